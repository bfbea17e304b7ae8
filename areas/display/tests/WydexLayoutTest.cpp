// The layout of a new group from arrangements the stand-in driver does not
// make: the library's answers are played here, so that the cells given to
// the layout check can be seen for desktops that span several displays,
// grids that do not match the arrangement, counts that lie, and a creation
// that fails but still writes an index.
#include "areas/display/runtime/WydexManager.h"
#include "core/base/VyxApi.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Runtime::DesktopTopology;
using Runtime::WydexManager;

struct Played {
    std::vector<VyxSLSGridType> grids;
    int gridCount = -1; // reported; -1: the real one
    bool nullGrids = false;
    int createResult = 0;
    int createIndex = 0;
    std::vector<std::string> checks; // the cells each layout check got
};
Played g_played;

int PlayedGrids(VyxContext, int, int, const VyxDisplayTarget*, int* count, VyxSLSGridType** list, int)
{
    const std::size_t n = g_played.grids.size();
    *list = nullptr;
    if (!g_played.nullGrids && n) {
        *list = static_cast<VyxSLSGridType*>(VyxApi::MemoryAlloc(static_cast<int>(n * sizeof(VyxSLSGridType))));
        std::memcpy(*list, g_played.grids.data(), n * sizeof(VyxSLSGridType));
    }
    *count = g_played.gridCount == -1 ? static_cast<int>(n) : g_played.gridCount;
    return 0;
}

int PlayedCaps(VyxContext, int, int* value, int* mask)
{
    *value = *mask = 0;
    return 0;
}

int PlayedCommon(VyxContext, int, int, const VyxSLSTarget*, int* width, int* height)
{
    *width = 1920;
    *height = 1080;
    return 0;
}

int PlayedValid(VyxContext, int, const VyxSLSMap* map, int count, const VyxSLSTarget* targets, int* supported,
                int* reason, int)
{
    std::string cells = std::to_string(map->iNumRows) + "x" + std::to_string(map->iNumColumns);
    for (int i = 0; i < count; ++i) {
        const VyxSLSTarget& t = targets[i];
        cells += " " + std::to_string(t.displayTarget.displayID.iDisplayLogicalIndex) + "@" +
                 std::to_string(t.iSLSGridPositionX) + "," + std::to_string(t.iSLSGridPositionY) + "+" +
                 std::to_string(t.viewSize.iXPos) + "+" + std::to_string(t.viewSize.iYPos);
    }
    g_played.checks.push_back(cells);
    *supported = 0x700;
    // A cell without a view, or a display twice, is refused.
    *reason = 0;
    for (int i = 0; i < count; ++i) {
        if (targets[i].viewSize.iXRes == 0)
            *reason = 3;
        for (int j = 0; j < i; ++j)
            if (targets[j].displayTarget.displayID.iDisplayLogicalIndex ==
                targets[i].displayTarget.displayID.iDisplayLogicalIndex)
                *reason = 4;
    }
    return 0;
}

int PlayedCreate(VyxContext, int, const VyxSLSMap*, int, const VyxSLSTarget*, int, int* index, int)
{
    *index = g_played.createIndex;
    return g_played.createResult;
}

VyxSLSGridType Grid(int rows, int columns)
{
    VyxSLSGridType g{};
    g.iNumRows = rows;
    g.iNumColumns = columns;
    return g;
}

VyxDisplayID Id(int index)
{
    VyxDisplayID id;
    id.displayLogicalIndex = id.displayPhysicalIndex = index;
    id.logicalAdapterIndex = id.physicalAdapterIndex = 0;
    return id;
}

DesktopTopology Desktop(int x, int y, int width, int height, std::vector<int> displays)
{
    DesktopTopology d;
    d.gpuBdf = 0x100;
    d.originX = x;
    d.originY = y;
    d.width = width;
    d.height = height;
    for (int i : displays) {
        Runtime::TopologyDisplay t;
        t.display = Id(i);
        t.width = width;
        t.height = height;
        d.displays.push_back(t);
    }
    return d;
}

std::vector<VyxDisplayID> Ids(int n)
{
    std::vector<VyxDisplayID> ids;
    for (int i = 0; i < n; ++i)
        ids.push_back(Id(i));
    return ids;
}

class WydexLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = VyxApi::Table;
        g_played = {};
        VyxApi::Table.Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get = &PlayedGrids;
        VyxApi::Table.Vyx2_Adapter_Desktop_Caps = &PlayedCaps;
        VyxApi::Table.Vyx2_Display_SLSBuilder_CommonMode_Get = &PlayedCommon;
        VyxApi::Table.Vyx2_Display_SLSMapConfig_Valid = &PlayedValid;
        VyxApi::Table.Vyx2_Display_SLSMapConfig_Create = &PlayedCreate;
        VyxApi::Table.Vyx2_Adapter_AdapterInfoX3_Get = nullptr;
    }
    void TearDown() override { VyxApi::Table = saved_; }

private:
    KxTest::TempMachine machine_;
    VyxEntryPoints saved_;
};

TEST_F(WydexLayoutTest, EveryDisplayGetsACellInsideTheGrid)
{
    struct Case {
        const char* name;
        std::vector<DesktopTopology> desktops;
        int displays;
        std::vector<VyxSLSGridType> grids;
        int result;
        std::vector<std::string> checks;
    } cases[] = {
        // The widest row is the third, but the only grid has two rows: its
        // cells would lie past the six; the displays fill the cells left.
        {"widest row below the grid",
         {Desktop(0, 0, 5760, 1080, {0, 1, 2}), Desktop(0, 1080, 1920, 1080, {3}), Desktop(0, 2160, 1920, 1080, {4}),
          Desktop(1920, 2160, 1920, 1080, {5})},
         6, {Grid(2, 3)}, 0,
         {"2x3 0@0,0+0+0 1@1,0+1920+0 2@2,0+3840+0 3@0,1+0+1080 4@1,1+1920+1080 5@2,1+3840+1080"}},
        // A wide desktop over two cells above two plain ones: the lower row
        // keeps its cells, the wide desktop's display the first above them,
        // the display left over the other.
        {"desktop over two cells",
         {Desktop(0, 0, 3840, 1080, {0, 1}), Desktop(0, 1080, 1920, 1080, {2}), Desktop(1920, 1080, 1920, 1080, {3})},
         4, {Grid(2, 2)}, 0,
         {"2x2 0@0,0+0+0 1@1,0+1920+0 2@0,1+0+1080 3@1,1+1920+1080"}},
        // More desktops than displays: no target is built, the grid is taken
        // as listed and the desktops' displays fill the row in order.
        {"more desktops than displays",
         {Desktop(0, 0, 1920, 1080, {0}), Desktop(1920, 0, 1920, 1080, {1}), Desktop(3840, 0, 1920, 1080, {2}),
          Desktop(5760, 0, 1920, 1080, {7})},
         3, {Grid(1, 3)}, 0,
         {"1x3 0@0,0+0+0 1@1,0+1920+0 2@2,0+3840+0"}},
        // The same in one column: nothing built stays nothing, every view
        // empty, every check refused.
        {"nothing built, one column",
         {Desktop(0, 0, 1920, 1080, {0}), Desktop(1920, 0, 1920, 1080, {1}), Desktop(3840, 0, 1920, 1080, {2}),
          Desktop(5760, 0, 1920, 1080, {7})},
         3, {Grid(3, 1)}, -1,
         {"3x1 0@0,0+0+0 0@0,0+0+0 0@0,0+0+0", "3x1 0@0,0+0+0 0@0,0+0+0 0@0,0+0+0",
          "3x1 0@0,0+0+0 0@0,0+0+0 0@0,0+0+0"}},
        // Two desktops on one display: it is given twice, which is refused.
        {"one display on two desktops",
         {Desktop(0, 0, 1920, 1080, {0}), Desktop(1920, 0, 1920, 1080, {0}), Desktop(0, 1080, 3840, 1080, {1})},
         3, {Grid(1, 3)}, -1,
         {"1x3 0@0,0+0+0 0@1,0+1920+0 1@2,0+3840+0", "1x3 0@0,0+0+0 0@1,0+1920+0 1@2,0+3840+0",
          "1x3 0@0,0+0+0 0@1,0+1920+0 1@2,0+3840+0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_played = {};
        g_played.grids = c.grids;
        EXPECT_EQ(WydexManager::CreateOnAdapter(0, Ids(c.displays), c.desktops), c.result);
        EXPECT_EQ(g_played.checks, c.checks);
    }
}

TEST_F(WydexLayoutTest, TheIndexIsOnlyOneACreationWrote)
{
    struct Case {
        int result, written, expected;
    } cases[] = {{0, 2, 2}, {0, 0, 0}, {-1, 4, -1}, {5, 1, -1}, {0, -7, -1}};
    const std::vector<DesktopTopology> row = {Desktop(0, 0, 1920, 1080, {0}), Desktop(1920, 0, 1920, 1080, {1}),
                                              Desktop(3840, 0, 1920, 1080, {2})};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + std::to_string(c.written));
        g_played = {};
        g_played.grids = {Grid(1, 3)};
        g_played.createResult = c.result;
        g_played.createIndex = c.written;
        EXPECT_EQ(WydexManager::CreateOnAdapter(0, Ids(3), row), c.expected);
    }
}

// Grid lists whose counts lie are read only as far as they reach.
TEST_F(WydexLayoutTest, GridListsAreReadWithinTheirRecords)
{
    struct Case {
        const char* name;
        int reported;
        bool null;
        int result;
    } cases[] = {
        {"count beyond the list", 1000000, false, 0},
        {"negative count", -5, false, -1},
        {"null list with a count", 4, true, -1},
        {"zero", 0, false, -1},
    };
    const std::vector<DesktopTopology> row = {Desktop(0, 0, 1920, 1080, {0}), Desktop(1920, 0, 1920, 1080, {1}),
                                              Desktop(3840, 0, 1920, 1080, {2})};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_played = {};
        g_played.grids = {Grid(1, 3)};
        g_played.gridCount = c.reported;
        g_played.nullGrids = c.null;
        EXPECT_EQ(WydexManager::CreateOnAdapter(0, Ids(3), row), c.result);
    }
}

} // namespace
