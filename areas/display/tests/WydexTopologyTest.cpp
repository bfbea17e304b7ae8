// The desktops' topology as the multi-display services read it from the
// stand-in driver: plain desktops, clones, rotated and mixed displays, two
// GPUs, stored and enabled groups; and where a display sits for the
// identify windows and the display runtimes.
#include "areas/display/runtime/DnDServices.h"
#include "areas/display/tests/support/WydexTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Each line drawn gives origin, size, rotation, rows x columns and group index (-1 without one),
// then the displays. "d1#5 1920x1080+1920+0 r0c1" is display 1 on its own GPU, number 5 over all
// GPUs, 1920 to the right inside its desktop, in row 0, column 1.
TEST(WydexTopologyTest, DesktopsDisplaysOffsetsCellsAndNumbersPerFixture)
{
    struct Case {
        const char* name;
        const char* fixture;
        // Commands run on the fixture before reading. "group-create 0 2 2 3 2 1 0" makes a 2 x 2
        // group on adapter 0 from displays 3, 2, 1, 0, filled row by row: display 3 lands in r0c0
        // and display 0 in r1c1.
        std::vector<std::vector<std::string>> setup;
        Strings desktops;
    } cases[] = {
        {"three in a row", "groups-row.json", {},
         {"0,0 1920x1080 @0 1x1 sls -1 layout 512 [ d0#1 1920x1080+0+0 r0c0 @0 ]",
          "1920,0 1920x1080 @0 1x1 sls -1 layout 512 [ d1#2 1920x1080+0+0 r0c0 @0 ]",
          "3840,0 1920x1080 @0 1x1 sls -1 layout 512 [ d2#3 1920x1080+0+0 r0c0 @0 ]"}},
        {"clone", "groups-clone.json", {},
         {"0,0 1920x1080 @0 1x1 sls -1 layout 512 [ d0#1 1920x1080+0+0 r0c0 @0 d1#2 1920x1080+0+0 r0c0 @0"
          " d2#3 1920x1080+0+0 r0c0 @0 ]"}},
        // Panels turned by 90 degrees: the mode's height is the desktop's width.
        {"rotated", "groups-rotated.json", {},
         {"0,0 1080x1920 @90 1x1 sls -1 layout 512 [ d0#1 1080x1920+0+0 r0c0 @0 ]",
          "1080,0 1080x1920 @90 1x1 sls -1 layout 512 [ d1#2 1080x1920+0+0 r0c0 @0 ]",
          "2160,0 1080x1920 @90 1x1 sls -1 layout 512 [ d2#3 1080x1920+0+0 r0c0 @0 ]"}},
        {"mixed sizes", "groups-mixed.json", {},
         {"0,0 1920x1080 @0 1x1 sls -1 layout 512 [ d0#1 1920x1080+0+0 r0c0 @0 ]",
          "1920,0 2560x1440 @0 1x1 sls -1 layout 512 [ d1#2 2560x1440+0+0 r0c0 @0 ]",
          "4480,0 1920x1200 @0 1x1 sls -1 layout 512 [ d2#3 1920x1200+0+0 r0c0 @0 ]"}},
        // The second GPU's displays are numbered after the first's, and its
        // desktops lie right of the first's.
        {"two GPUs", "groups-two-gpus.json", {},
         {"0,0 1920x1080 @0 1x1 sls -1 layout 512 [ d0#1 1920x1080+0+0 r0c0 @0 ]",
          "1920,0 1920x1080 @0 1x1 sls -1 layout 512 [ d1#2 1920x1080+0+0 r0c0 @0 ]",
          "3840,0 1920x1080 @0 1x1 sls -1 layout 512 [ d2#3 1920x1080+0+0 r0c0 @0 ]",
          "5760,0 1920x1080 @0 1x1 sls -1 layout 512 [ d0#4 1920x1080+0+0 r0c0 @0 ]",
          "7680,0 1920x1080 @0 1x1 sls -1 layout 512 [ d1#5 1920x1080+0+0 r0c0 @0 ]",
          "9600,0 1920x1080 @0 1x1 sls -1 layout 512 [ d2#6 1920x1080+0+0 r0c0 @0 ]",
          "11520,0 1920x1080 @0 1x1 sls -1 layout 512 [ d3#7 1920x1080+0+0 r0c0 @0 ]"}},
        // A disabled group claims no desktop.
        {"stored disabled group", "groups-stored.json", {},
         {"0,0 1920x1080 @0 1x1 sls -1 layout 512 [ d0#1 1920x1080+0+0 r0c0 @0 ]",
          "1920,0 1920x1080 @0 1x1 sls -1 layout 512 [ d1#2 1920x1080+0+0 r0c0 @0 ]",
          "3840,0 1920x1080 @0 1x1 sls -1 layout 512 [ d2#3 1920x1080+0+0 r0c0 @0 ]"}},
        {"enabled stored group", "groups-stored.json", {{"group-enable", "0", "0"}},
         {"0,0 5760x1080 @0 1x3 sls 0 layout 256 [ d0#1 1920x1080+0+0 r0c0 @0 d1#2 1920x1080+1920+0 r0c1 @0"
          " d2#3 1920x1080+3840+0 r0c2 @0 ]"}},
        // Cells follow the group's targets, not the display order.
        {"2 x 2 group", "groups-square.json", {{"group-create", "0", "2", "2", "3", "2", "1", "0"}},
         {"0,0 3840x2160 @0 2x2 sls 0 layout 256 [ d3#4 1920x1080+0+0 r0c0 @0 d2#3 1920x1080+1920+0 r0c1 @0"
          " d1#2 1920x1080+0+1080 r1c0 @0 d0#1 1920x1080+1920+1080 r1c1 @0 ]"}},
        {"group on the second GPU", "groups-two-gpus.json", {{"group-create", "1", "1", "4", "0", "1", "2", "3"}},
         {"0,0 1920x1080 @0 1x1 sls -1 layout 512 [ d0#1 1920x1080+0+0 r0c0 @0 ]",
          "1920,0 1920x1080 @0 1x1 sls -1 layout 512 [ d1#2 1920x1080+0+0 r0c0 @0 ]",
          "3840,0 1920x1080 @0 1x1 sls -1 layout 512 [ d2#3 1920x1080+0+0 r0c0 @0 ]",
          "5760,0 7680x1080 @0 1x4 sls 0 layout 256 [ d0#4 1920x1080+0+0 r0c0 @0 d1#5 1920x1080+1920+0 r0c1 @0"
          " d2#6 1920x1080+3840+0 r0c2 @0 d3#7 1920x1080+5760+0 r0c3 @0 ]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so a group created or enabled by one setup is not there for
        // the next.
        WydexTest::Machine machine(c.fixture, c.setup);
        EXPECT_EQ(WydexTest::Draw(machine.services()->GetTopology()), c.desktops);
    }
}

// Logical and physical numbers are set alike. Nothing checks that the display exists, which is how
// the cases ask for display 7 or adapter 5.
VyxDisplayID Display(int adapter, int index)
{
    VyxDisplayID id;
    id.displayLogicalIndex = index;
    id.displayPhysicalIndex = index;
    id.logicalAdapterIndex = adapter;
    id.physicalAdapterIndex = adapter;
    return id;
}

// Asks for one display at a time and checks every field of the answer, including what remains when
// the display is unknown.
TEST(WydexTopologyTest, WhereADisplaySitsItsGroupAndItsClones)
{
    struct Case {
        const char* name;
        const char* fixture;
        std::vector<std::vector<std::string>> setup;
        VyxDisplayID display;
        bool found, inGroup, cloned;
        // The number counts over all GPUs while indexInDesktop starts again in each desktop.
        // Display 3 of the second GPU follows three displays of the first, so it is number 7, and
        // six desktops of 1920 put its x at 11520.
        int number, indexInDesktop, x, y;
        // The display's own number comes first, then those of its clones: the last of three clones
        // gives "3,1,2". Displays of one group are not clones, so each lists itself alone.
        const char* numbers;
    } cases[] = {
        {"clone, first", "groups-clone.json", {}, Display(0, 0), true, false, true, 1, 0, 0, 0, "1,2,3"},
        {"clone, last", "groups-clone.json", {}, Display(0, 2), true, false, true, 3, 2, 0, 0, "3,1,2"},
        {"plain desktop", "groups-row.json", {}, Display(0, 1), true, false, false, 2, 0, 1920, 0, "2"},
        {"in a 1 x 3 group", "groups-stored.json", {{"group-enable", "0", "0"}}, Display(0, 2), true, true, false, 3,
         2, 3840, 0, "3"},
        {"second GPU", "groups-two-gpus.json", {}, Display(1, 3), true, false, false, 7, 0, 11520, 0, "7"},
        // Not a clone of the first GPU's display at the same place on its own GPU.
        {"second GPU, first display", "groups-two-gpus.json", {}, Display(1, 0), true, false, false, 4, 0, 5760, 0,
         "4"},
        {"unknown display", "groups-row.json", {}, Display(0, 7), false, false, false, 0, 0, 0, 0, ""},
        {"unknown adapter", "groups-row.json", {}, Display(5, 0), false, false, false, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WydexTest::Machine machine(c.fixture, c.setup);
        DisplayTopologyInfo info;
        // Starts with the opposite of the expected answer and a stale text, so a call that returns
        // without writing these fields fails the checks.
        info.found = !c.found;
        info.displayNumbers = "stale";
        EXPECT_EQ(machine.services()->GetDisplayTopologyInfo(c.display, info), c.found);
        EXPECT_EQ(info.found, c.found);
        EXPECT_EQ(info.inWydexGroup, c.inGroup);
        EXPECT_EQ(info.cloned, c.cloned);
        // The display asked for is reported back even when it is not found; the other fields are
        // then zero, false or empty.
        EXPECT_EQ(info.adapterIndex, c.display.logicalAdapterIndex);
        EXPECT_EQ(info.displayIndex, c.display.displayLogicalIndex);
        EXPECT_EQ(info.displayNumber, c.number);
        EXPECT_EQ(info.indexInDesktop, c.indexInDesktop);
        EXPECT_EQ(info.x, c.x);
        EXPECT_EQ(info.y, c.y);
        EXPECT_EQ(info.displayNumbers, c.numbers);
        EXPECT_EQ(info.secondText, "");
    }
}

// Display maps and targets as a faulty library might hand them out.
struct PlayedMaps {
    std::vector<VyxDisplayMap> maps;
    std::vector<VyxDisplayTarget> targets;
    // Since -1 stands for the real size, a negative lie has to be another number; the case below
    // uses -3.
    int mapCount = -1;    // reported; -1: the real one
    int targetCount = -1; // reported; -1: the real one
    bool nullMaps = false;
    bool nullTargets = false;
};
// Global because the library table takes plain function pointers, which cannot carry a case's data
// with them.
PlayedMaps g_maps;

// Copies the items into a block from VyxApi::MemoryAlloc that is exactly as long as the list. A
// reader that believed a count of 100000 would leave the block at the second record. An empty list
// gives null, the same as a missing one.
template <class T>
T* Handed(const std::vector<T>& items, bool null)
{
    if (null || items.empty())
        return nullptr;
    auto* list = static_cast<T*>(VyxApi::MemoryAlloc(static_cast<int>(items.size() * sizeof(T))));
    std::memcpy(list, items.data(), items.size() * sizeof(T));
    return list;
}

int PlayedMapConfig(VyxContext, int, int* mapCount, VyxDisplayMap** maps, int* targetCount,
                    VyxDisplayTarget** targets, int)
{
    *maps = Handed(g_maps.maps, g_maps.nullMaps);
    *targets = Handed(g_maps.targets, g_maps.nullTargets);
    *mapCount = g_maps.mapCount == -1 ? static_cast<int>(g_maps.maps.size()) : g_maps.mapCount;
    *targetCount = g_maps.targetCount == -1 ? static_cast<int>(g_maps.targets.size()) : g_maps.targetCount;
    // Reports success whatever the lists are like, so the reader cannot learn from the result that
    // a count is wrong.
    return 0;
}

// The last argument is the number of targets the map claims, which need not match the targets
// actually handed out.
VyxDisplayMap Map(int index, int x, int width, int height, int orientation, int targets)
{
    VyxDisplayMap m{};
    m.iDisplayMapIndex = index;
    m.displayMode.iXPos = x;
    m.displayMode.iXRes = width;
    m.displayMode.iYRes = height;
    m.displayMode.iOrientation = orientation;
    m.iNumDisplayTarget = targets;
    return m;
}

// Ties the display to a map by that map's iDisplayMapIndex, not by its place in the list:
// Target(2, 5) belongs to the single map numbered 5.
VyxDisplayTarget Target(int display, int map)
{
    VyxDisplayTarget t{};
    t.displayID = {display, display, 0, 0};
    t.iDisplayMapIndex = map;
    return t;
}

// Counts that lie, lists that are missing, targets of no map, a map that
// claims more targets than there are, an unknown orientation: every record
// read lies inside its list, and what is read is what the lists hold.
TEST(WydexTopologyTest, LyingListsAreReadOnlyAsFarAsTheyReach)
{
    struct Case {
        const char* name;
        // Filled in the order maps, targets, both counts, both null flags; what a case omits keeps
        // its honest default. In "map claiming more targets" the map claims 9 and two are listed,
        // but the second names map 3, which does not exist, so only d1 is drawn.
        PlayedMaps played;
        Strings desktops;
    } cases[] = {
        {"counts beyond the lists", {{Map(0, 0, 1920, 1080, 0, 1)}, {Target(0, 0)}, 100000, 100000},
         {"0,0 1920x1080 @0 1x1 sls -1 layout 512 [ d0#1 1920x1080+0+0 r0c0 @0 ]"}},
        {"negative counts", {{Map(0, 0, 1920, 1080, 0, 1)}, {Target(0, 0)}, -3, -3}, {}},
        {"null lists with counts", {{Map(0, 0, 1920, 1080, 0, 1)}, {Target(0, 0)}, 4, 4, true, true}, {}},
        {"map without its targets", {{Map(0, 0, 1920, 1080, 0, 1)}, {}, -1, 6},
         {"0,0 1920x1080 @0 1x1 sls -1 layout 512 [ ]"}},
        {"map claiming more targets", {{Map(0, 0, 1920, 1080, 0, 9)}, {Target(1, 0), Target(7, 3)}},
         {"0,0 1920x1080 @0 1x1 sls -1 layout 512 [ d1#2 1920x1080+0+0 r0c0 @0 ]"}},
        {"orientation 45 and zero size", {{Map(5, 0, 0, 0, 45, 1)}, {Target(2, 5)}},
         {"0,0 0x0 @45 1x1 sls -1 layout 512 [ d2#3 0x0+0+0 r0c0 @0 ]"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        WydexTest::Machine machine("groups-row.json");
        // Copied once the machine is up, so the saved table is the one it works with. Only the map
        // query is replaced; the other calls are still answered as before.
        const VyxEntryPoints saved = VyxApi::Table;
        g_maps = c.played;
        VyxApi::Table.Vyx2_Display_DisplayMapConfig_Get = &PlayedMapConfig;
        EXPECT_EQ(WydexTest::Draw(machine.services()->GetTopology()), c.desktops);
        // Put back inside the loop, before this machine is destroyed and the next is built. The
        // check above does not end the test when it fails, so this line is still reached.
        VyxApi::Table = saved;
    }
}

} // namespace
