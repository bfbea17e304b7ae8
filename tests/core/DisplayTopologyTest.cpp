// The desktop place of a display: the installed lookup, and no display found
// without one.
#include "core/base/VyxApi.h"
#include "core/host/DisplayTopology.h"

#include <gtest/gtest.h>

namespace {

bool FoundEverywhere(const VyxDisplayID& display, DisplayTopologyInfo& info)
{
    info = {};
    info.found = true;
    info.x = display.displayLogicalIndex * 100;
    info.y = 7;
    return true;
}

// A record left filled by an earlier use.
DisplayTopologyInfo Stale()
{
    DisplayTopologyInfo info;
    info.found = true;
    info.x = 1920;
    info.y = 1080;
    return info;
}

void ExpectEmpty(const DisplayTopologyInfo& info)
{
    EXPECT_FALSE(info.found);
    EXPECT_EQ(info.x, 0);
    EXPECT_EQ(info.y, 0);
}

TEST(DisplayTopologyTest, TheInstalledLookupAnswersAndWithoutOneNoDisplayIsFound)
{
    VyxDisplayID display;
    display.displayLogicalIndex = 2;
    DisplayTopologyInfo info = Stale();
    EXPECT_FALSE(Core::GetDisplayTopologyInfo(display, info));
    ExpectEmpty(info);

    Core::SetDisplayTopologyLookup(&FoundEverywhere);
    EXPECT_TRUE(Core::GetDisplayTopologyInfo(display, info));
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.x, 200);
    EXPECT_EQ(info.y, 7);

    Core::SetDisplayTopologyLookup(nullptr);
    info = Stale();
    EXPECT_FALSE(Core::GetDisplayTopologyInfo(display, info));
    ExpectEmpty(info);
}

} // namespace
