// The desktop place of a display: the installed lookup, and no display found
// without one.
#include "core/base/VyxApi.h"
#include "core/host/DisplayTopology.h"
#include "tests/support/DisplayTopologyRecords.h"

#include <gtest/gtest.h>

namespace {

bool FoundEverywhere(const VyxDisplayID& display, DisplayTopologyInfo& info)
{
    info = {};
    info.found = true;
    // Deriving x from the index shows that the display was passed through: index 2 gives 200.
    info.x = display.displayLogicalIndex * 100;
    info.y = 7;
    return true;
}

TEST(DisplayTopologyTest, TheInstalledLookupAnswersAndWithoutOneNoDisplayIsFound)
{
    VyxDisplayID display;
    display.displayLogicalIndex = 2;
    DisplayTopologyInfo info = KxTest::StaleTopology();
    // Relies on no lookup being installed yet, so a test that leaves one behind in the same
    // process would break this.
    EXPECT_FALSE(Core::GetDisplayTopologyInfo(display, info));
    KxTest::ExpectNoPlace(info);

    Core::SetDisplayTopologyLookup(&FoundEverywhere);
    EXPECT_TRUE(Core::GetDisplayTopologyInfo(display, info));
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.x, 200);
    EXPECT_EQ(info.y, 7);

    // Null removes the lookup, which also keeps it from reaching later tests.
    Core::SetDisplayTopologyLookup(nullptr);
    // The successful query left found set and x at 200, so info is refilled before the next
    // failing query.
    info = KxTest::StaleTopology();
    EXPECT_FALSE(Core::GetDisplayTopologyInfo(display, info));
    KxTest::ExpectNoPlace(info);
}

} // namespace
