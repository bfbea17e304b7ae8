// The desktop place of a display: the installed lookup, and the multi-display
// services' answer while they read no topology.
#include "core/base/ServiceLocator.h"
#include "core/host/DisplayTopology.h"
#include "runtime/display/DnDServices.h"

#include <gtest/gtest.h>

namespace {

bool FoundEverywhere(const VyxDisplayID& display, DisplayTopologyInfo& info)
{
    info = {true, display.displayLogicalIndex * 100, 7};
    return true;
}

// A record left filled by an earlier use.
DisplayTopologyInfo Stale()
{
    return {true, 1920, 1080};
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

TEST(DisplayTopologyTest, TheMultiDisplayServicesFindNoDisplayYet)
{
    VyxDisplayID known;
    known.displayLogicalIndex = 0;
    known.logicalAdapterIndex = 0;
    for (const VyxDisplayID& display : {VyxDisplayID{}, known}) {
        DisplayTopologyInfo info = Stale();
        EXPECT_FALSE(ServiceLocator::GetDnDServices()->GetDisplayTopologyInfo(display, info));
        ExpectEmpty(info);
    }
    ServiceLocator::DestroyAll();
}

} // namespace
