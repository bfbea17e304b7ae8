// The stand-in display-control library's desktops and display groups, called
// as the host calls them: the desktops and answers per machine fixture, the
// layout check's reasons, the changes of the group store and what they
// announce, and refusals of bad input.
#include "interfaces/VyxLib.h"
#include "platform/DriverLibrary.h"
#include "platform/FileUtil.h"
#include "platform/Types.h"
#include "platform/Window.h"
#include "standins/vyxlib/VyxGroups.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lists the library hands out, with the size each was allocated with.
std::mutex g_blocksMutex;
// Maps a block's address to its size in bytes. An entry leaves only through FreeList, so whatever
// remains at the end of a test is a list that nobody released. Access is under g_blocksMutex.
std::map<void*, int> g_blocks;

// Handed to the library as its allocation callback when a context is created, so the blocks it
// allocates through it are recorded here and can be checked for size and for release.
void* TrackedAlloc(int size)
{
    void* p = std::malloc(static_cast<size_t>(size));
    std::lock_guard lock(g_blocksMutex);
    g_blocks[p] = size;
    return p;
}

// Frees a list and answers the size it was allocated with (-1: not one of the library's).
int FreeList(void* p)
{
    // A null list counts as size 0, which is what List::Release expects of a call that handed
    // nothing out.
    if (!p)
        return 0;
    // The look-up, the erase and the free happen under one lock. A second call with the same
    // pointer finds no entry and gets -1 instead of freeing the block twice.
    std::lock_guard lock(g_blocksMutex);
    const auto it = g_blocks.find(p);
    if (it == g_blocks.end())
        return -1;
    const int size = it->second;
    g_blocks.erase(it);
    std::free(p);
    return size;
}

// Blocks handed out and not yet freed. It is expected to be 0 after each test and after a run of
// refused calls.
int OutstandingLists()
{
    std::lock_guard lock(g_blocksMutex);
    return static_cast<int>(g_blocks.size());
}

// A returned list, freed with its end; checks that its block holds exactly its records.
template <class T>
struct List {
    // The addresses of count and items go to the library as output arguments. Copying is deleted
    // because two owners would release the same block, and the second release would get -1 from
    // FreeList.
    int count = 0;
    T* items = nullptr;
    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() { Release(); }
    // Must be called before the same List is passed to another call, since the library would
    // overwrite items and the old block would stay in g_blocks. It clears both members, so the
    // destructor's second run compares 0 with 0.
    void Release()
    {
        const int size = FreeList(items);
        // Compares the library's count with the bytes it asked for: three records must come from a
        // block of exactly 3 * sizeof(T). A null list must give 0 whatever the count says.
        EXPECT_EQ(size, items ? count * static_cast<int>(sizeof(T)) : 0);
        items = nullptr;
        count = 0;
    }
    // Copies the records, so the result stays valid after the block is freed. A null list gives an
    // empty vector.
    std::vector<T> Vector() const { return items ? std::vector<T>(items, items + count) : std::vector<T>{}; }
};

// Declares a member with the name and the type of the header's function, so its signature follows
// the header. The leading :: is needed because inside the struct the plain name means the member
// itself. The initializer uses handle, which therefore has to be declared before the first use of
// this macro.
#define VYX_FN(name)                                                                                                   \
    decltype(&::name) name = reinterpret_cast<decltype(&::name)>(Platform::GetDriverProc(handle, #name));

// The library loaded by name from the programs' folder, with one context.
struct Library {
    // Stays the first member: members are initialized in the order of declaration, and every
    // function pointer below is looked up through this handle. The folder searched is the one set
    // in DisplayGroupsTest::SetUp.
    Platform::LibraryHandle handle = Platform::LoadDriverLibrary("vyxlibxx");
    VYX_FN(Vyx2_Main_ControlX2_Create)
    VYX_FN(Vyx2_Main_Control_Destroy)
    VYX_FN(Vyx2_Main_Control_Refresh)
    VYX_FN(Vyx2_Adapter_Caps)
    VYX_FN(Vyx2_Adapter_Desktop_Caps)
    VYX_FN(Vyx2_Adapter_ObservedClockInfo_Get)
    VYX_FN(Vyx2_Adapter_OvrinAndNonOvrinDIsplayClone_Get)
    VYX_FN(Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get)
    VYX_FN(Vyx2_Display_DisplayMapConfig_Get)
    VYX_FN(Vyx2_Display_SLSMapIndexList_Get)
    VYX_FN(Vyx2_Display_SLSMapConfigX2_Get)
    VYX_FN(Vyx2_Display_PossibleMode_Get)
    VYX_FN(Vyx2_Display_Modes_Set)
    VYX_FN(Vyx2_Display_SLSBuilder_CommonMode_Get)
    VYX_FN(Vyx2_Display_DDCInfo2_Get)
    VYX_FN(Vyx2_Display_SLSMapConfig_Valid)
    VYX_FN(Vyx2_Display_SLSMapConfig_Create)
    VYX_FN(Vyx2_Display_SLSMapConfig_SetState)
    VYX_FN(Vyx2_Display_SLSMapConfig_Delete)
    VYX_FN(Vyx2_Display_SLSMapConfig_Rearrange)
    VyxContext context = nullptr;

    // Passes TrackedAlloc, which is what lets List check and free what the library returns. The
    // checks are EXPECT because a constructor cannot use gtest's ASSERT macros, which return from
    // the function.
    Library()
    {
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(Vyx2_Main_ControlX2_Create(&TrackedAlloc, 1, &context, 1), VYX_OK);
    }
    // The context goes first, since the function that destroys it lives in the library being
    // freed.
    ~Library()
    {
        Vyx2_Main_Control_Destroy(context);
        Platform::FreeDriverLibrary(handle);
    }
    // Needed between a change and the next reading through the same context, which otherwise keeps
    // answering from the machine it had before.
    void Refresh() { EXPECT_EQ(Vyx2_Main_Control_Refresh(context), VYX_OK); }
};

#undef VYX_FN

// One desktop as the library describes it.
struct DesktopView {
    // Taken as they are from the desktop's mode. For a turned display the width stays that of the
    // panel: in groups-rotated.json a desktop reads 1920x1080 at 90 degrees while its neighbour
    // begins 1080 to the right.
    int x, y, width, height, orientation;
    std::vector<int> displays; // logical indices of its targets
    // Compares the displays in order too, so {0, 2} and {2, 0} are different desktops.
    bool operator==(const DesktopView&) const = default;
};

// Lets gtest print a desktop in a failure. A group of three displays reads "0,0 5760x1080 @0 [ 0 1
// 2 ]".
std::ostream& operator<<(std::ostream& out, const DesktopView& d)
{
    out << d.x << "," << d.y << " " << d.width << "x" << d.height << " @" << d.orientation << " [";
    for (int i : d.displays)
        out << " " << i;
    return out << " ]";
}

// Reads maps and targets in one call and joins them by iDisplayMapIndex. The desktops come back in
// the library's order, which the expected lists of the tests rely on.
std::vector<DesktopView> Desktops(Library& lib, int adapter)
{
    List<VyxDisplayMap> maps;
    List<VyxDisplayTarget> targets;
    EXPECT_EQ(lib.Vyx2_Display_DisplayMapConfig_Get(lib.context, adapter, &maps.count, &maps.items, &targets.count,
                                                    &targets.items, 1),
              VYX_OK);
    std::vector<DesktopView> out;
    // Counts the targets that found a desktop. Compared with the library's total at the end, it
    // shows up a target that names no desktop. For groups-clone.json one map takes all three.
    int taken = 0;
    for (const VyxDisplayMap& m : maps.Vector()) {
        DesktopView d{m.displayMode.iXPos, m.displayMode.iYPos, m.displayMode.iXRes, m.displayMode.iYRes,
                      m.displayMode.iOrientation, {}};
        for (const VyxDisplayTarget& t : targets.Vector())
            if (t.iDisplayMapIndex == m.iDisplayMapIndex) {
                d.displays.push_back(t.displayID.iDisplayLogicalIndex);
                ++taken;
            }
        // The map's own number of targets has to agree with the targets that point at it.
        EXPECT_EQ(static_cast<int>(d.displays.size()), m.iNumDisplayTarget);
        out.push_back(d);
    }
    EXPECT_EQ(taken, targets.count);
    return out;
}

// Lists disabled groups as well as enabled ones: groups-stored.json gives {0} while its group is
// off. An empty list is a good answer, not a failure.
std::vector<int> GroupIndices(Library& lib, int adapter)
{
    List<int> list;
    EXPECT_EQ(lib.Vyx2_Display_SLSMapIndexList_Get(lib.context, adapter, &list.count, &list.items, 1), VYX_OK);
    return list.Vector();
}

// A group's records as SLSMapConfigX2_Get hands them out.
struct GroupRecords {
    // The caller checks this before using the rest, because on a refusal the lists may be empty.
    int result = VYX_ERR;
    VyxSLSMap map{};
    std::vector<VyxSLSTarget> targets;
    std::vector<VyxSLSMode> nativeModes;
    std::vector<VyxSLSOffset> nativeOffsets;
};

// The call fills six lists, and each needs an owner here even though only three are copied out.
// The bezel, transient and last offset lists are taken just so that their sizes are checked and
// their blocks freed.
GroupRecords ReadGroup(Library& lib, int adapter, int index)
{
    GroupRecords g;
    List<VyxSLSTarget> targets;
    List<VyxSLSMode> native;
    List<VyxSLSOffset> nativeOffsets;
    List<VyxSLSBezelMode> bezel;
    List<VyxSLSBezelMode> transient;
    List<VyxSLSOffset> offsets;
    g.result = lib.Vyx2_Display_SLSMapConfigX2_Get(
        lib.context, adapter, index, &g.map, &targets.count, &targets.items, &native.count, &native.items,
        &nativeOffsets.count, &nativeOffsets.items, &bezel.count, &bezel.items, &transient.count, &transient.items,
        &offsets.count, &offsets.items, 2);
    g.targets = targets.Vector();
    g.nativeModes = native.Vector();
    g.nativeOffsets = nativeOffsets.Vector();
    return g;
}

// Repeats the display's number in the first two fields of the ID and the adapter's in the last
// two. HostLayout below puts 0 in the second field instead.
VyxDisplayTarget DisplayTarget(int adapter, int display)
{
    return VyxDisplayTarget{{display, display, adapter, adapter}, 0, 0, 0};
}

// A group as the host builds one: the displays row by row in cells of
// width x height, layout 256.
struct Layout {
    VyxSLSMap map{};
    std::vector<VyxSLSTarget> targets;
};

// Display k goes to column k % columns and row k / columns. With two columns, display number 3
// lands in cell 1,1 and its view begins at 1920,1080. Columns must not be 0 when there are
// displays; tests that want a bad grid edit the map afterwards.
Layout HostLayout(int adapter, int rows, int columns, const std::vector<int>& displays, int width = 1920,
                  int height = 1080)
{
    Layout l;
    l.map.iAdapterIndex = adapter;
    l.map.iNumRows = rows;
    l.map.iNumColumns = columns;
    l.map.iLayout = VYX_SLS_LAYOUT_FIT;
    for (size_t k = 0; k < displays.size(); ++k) {
        VyxSLSTarget t{};
        // No group exists yet. Once the group is stored, its targets are read back with the
        // group's real index.
        t.iSLSMapIndex = -1;
        t.displayTarget.displayID = VyxDisplayIDRecord{displays[k], 0, adapter, adapter};
        t.iSLSGridPositionX = static_cast<int>(k) % columns;
        t.iSLSGridPositionY = static_cast<int>(k) / columns;
        t.viewSize.iAdapterIndex = adapter;
        // The view's place follows from its cell, so all cells have the same size here, whatever
        // the size of the real display.
        t.viewSize.iXPos = t.iSLSGridPositionX * width;
        t.viewSize.iYPos = t.iSLSGridPositionY * height;
        t.viewSize.iXRes = width;
        t.viewSize.iYRes = height;
        t.iSLSTargetMask = t.iSLSTargetValue = 1;
        l.targets.push_back(t);
    }
    return l;
}

// Checks the exit code and returns the output. In these tests 2 goes with arguments that do not
// fit together, such as two displays for a 1x3 grid, and 1 with a request the current groups do
// not allow.
std::string Tool(const std::vector<std::string>& args, int expectedExit = 0)
{
    std::string out;
    EXPECT_EQ(KxTest::RunTool("kxdriver", args, &out), expectedExit) << out;
    return out;
}

// The "kxdriver groups" lines by "adapter A group I".
std::map<std::string, std::string> GroupLines()
{
    std::map<std::string, std::string> lines;
    std::istringstream in(Tool({"groups"}));
    for (std::string line; std::getline(in, line);) {
        // The key is the text before the grid, such as "adapter 0  group 1", so a group can be
        // found again after its state or layout has changed. A line without that text is kept
        // whole as its own key.
        const size_t end = line.find("  grid ");
        lines[line.substr(0, end)] = line;
    }
    return lines;
}

// Gives each test a temporary machine of its own. A test writes its machine file with UseFixture
// or UseMachine first and creates a Library afterwards, since the context takes its answers from
// the machine it finds.
class DisplayGroupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine_.emplace();
        // Must come before a Library is created, which loads the library by its bare name.
        Platform::SetDriverLibraryDirectory(KxTest::BinDir());
    }
    void TearDown() override
    {
        // Undoes the folder set in SetUp, so tests outside this class do not inherit it.
        Platform::SetDriverLibraryDirectory({});
        // The locals of the test body are gone by now, so each List has released its block and
        // anything still counted is a leak.
        EXPECT_EQ(OutstandingLists(), 0);
    }
    // Puts a fixture in place of the machine file. It returns nothing because gtest's ASSERT
    // macros need a void function, and a failed one leaves this helper only, not the test that
    // called it.
    static void UseFixture(const std::string& name)
    {
        auto content = Platform::ReadFile(std::filesystem::path(KX_DRIVER_FIXTURES) / name);
        ASSERT_TRUE(content) << name;
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), *content));
    }
    // Same as UseFixture for a machine written out in the test, where no fixture file has the
    // combination wanted.
    static void UseMachine(const std::string& json)
    {
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), json));
    }

private:
    std::optional<KxTest::TempMachine> machine_;
};

TEST_F(DisplayGroupsTest, DesktopsFollowTheConnectedDisplays)
{
    struct Case {
        const char* fixture;
        int adapter;
        // In the library's order, from the left edge on. A desktop's x is the sum of the widths
        // before it in its row: in groups-mixed.json the third begins at 1920 + 2560 = 4480. For
        // the second GPU the sum starts at 3 * 1920 = 5760.
        std::vector<DesktopView> desktops;
        // Indices of the stored groups, enabled or not.
        std::vector<int> groups;
    } cases[] = {
        {"groups-row.json", 0,
         {{0, 0, 1920, 1080, 0, {0}}, {1920, 0, 1920, 1080, 0, {1}}, {3840, 0, 1920, 1080, 0, {2}}}, {}},
        {"groups-square.json", 0,
         {{0, 0, 1920, 1080, 0, {0}},
          {1920, 0, 1920, 1080, 0, {1}},
          {0, 1080, 1920, 1080, 0, {2}},
          {1920, 1080, 1920, 1080, 0, {3}}},
         {}},
        {"groups-clone.json", 0, {{0, 0, 1920, 1080, 0, {0, 1, 2}}}, {}},
        // Panels of 1920 x 1080 turned by 90 degrees: desktops 1080 wide side by side.
        {"groups-rotated.json", 0,
         {{0, 0, 1920, 1080, 90, {0}}, {1080, 0, 1920, 1080, 90, {1}}, {2160, 0, 1920, 1080, 90, {2}}}, {}},
        {"groups-mixed.json", 0,
         {{0, 0, 1920, 1080, 0, {0}}, {1920, 0, 2560, 1440, 0, {1}}, {4480, 0, 1920, 1200, 0, {2}}}, {}},
        // The second GPU's desktops right of the first's three.
        {"groups-two-gpus.json", 1,
         {{5760, 0, 1920, 1080, 0, {0}},
          {7680, 0, 1920, 1080, 0, {1}},
          {9600, 0, 1920, 1080, 0, {2}},
          {11520, 0, 1920, 1080, 0, {3}}},
         {}},
        // A disabled group leaves its displays their desktops.
        {"groups-stored.json", 0,
         {{0, 0, 1920, 1080, 0, {0}}, {1920, 0, 1920, 1080, 0, {1}}, {3840, 0, 1920, 1080, 0, {2}}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        UseFixture(c.fixture);
        // Created inside the loop after the fixture is written, so each case has a context that
        // sees its own machine.
        Library lib;
        EXPECT_EQ(Desktops(lib, c.adapter), c.desktops);
        EXPECT_EQ(GroupIndices(lib, c.adapter), c.groups);
    }

    // The stored group's records: one native mode of the whole row and an
    // offset per display.
    UseFixture("groups-stored.json");
    Library lib;
    const GroupRecords g = ReadGroup(lib, 0, 0);
    ASSERT_EQ(g.result, VYX_OK);
    EXPECT_EQ(g.map.iNumRows, 1);
    EXPECT_EQ(g.map.iNumColumns, 3);
    EXPECT_EQ(g.map.iLayout, 256);
    ASSERT_EQ(g.targets.size(), 3u);
    ASSERT_EQ(g.nativeModes.size(), 1u);
    // Three cells of 1920 side by side make 5760, at the height of one display.
    EXPECT_EQ(g.nativeModes[0].displayMode.iXRes, 5760);
    EXPECT_EQ(g.nativeModes[0].displayMode.iYRes, 1080);
    ASSERT_EQ(g.nativeOffsets.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(g.targets[k].iSLSGridPositionX, k);
        // An offset names its mode by index. This link, not the order of the lists, says which
        // mode the offset belongs to.
        EXPECT_EQ(g.nativeOffsets[k].iBezelModeIndex, g.nativeModes[0].iSLSModeIndex);
        // Column k starts at 1920 * k, so the three offsets are 0, 1920 and 3840.
        EXPECT_EQ(g.nativeOffsets[k].iBezelOffsetX, 1920 * k);
        EXPECT_EQ(g.nativeOffsets[k].iDisplayWidth, 1920);
    }
}

// Desktops follow what is connected now; a group is in force only while all
// its displays are; a store file that is not one is left aside.
TEST_F(DisplayGroupsTest, ConnectionsAndTheStoreDecideTheDesktops)
{
    UseFixture("groups-stored.json");
    // Display 1 is the middle one. Its neighbour closes the gap: display 2 moves from x 3840 to x
    // 1920 and keeps its index 2.
    Tool({"unplug", "0", "1"});
    {
        // Each block creates a new Library, so its context sees the machine as the tool has just
        // left it and no Refresh is needed.
        Library lib;
        EXPECT_EQ(Desktops(lib, 0),
                  (std::vector<DesktopView>{{0, 0, 1920, 1080, 0, {0}}, {1920, 0, 1920, 1080, 0, {2}}}));
        // The stored group's display 1 is missing: its size is not offered.
        List<VyxMode> modes;
        ASSERT_EQ(lib.Vyx2_Display_PossibleMode_Get(lib.context, 0, &modes.count, &modes.items), VYX_OK);
        // Two modes for the two displays still connected. With three displays and a disabled group
        // that could be enabled, the group life test below counts four.
        EXPECT_EQ(modes.count, 2);
        // Enabling is refused for the same reason: the group needs display 1, which is unplugged.
        EXPECT_EQ(lib.Vyx2_Display_SLSMapConfig_SetState(lib.context, 0, 0, 1), VYX_ERR);
    }
    // The new group gets index 1 because the disabled group 0 still holds its index. Displays 0
    // and 2 are free to join it since a disabled group does not claim them.
    EXPECT_EQ(Tool({"group-create", "0", "1", "2", "0", "2"}), "group 1\n");
    {
        Library lib;
        // The group in force replaces the two desktops by one of 2 * 1920 = 3840, which lists both
        // displays.
        EXPECT_EQ(Desktops(lib, 0), (std::vector<DesktopView>{{0, 0, 3840, 1080, 0, {0, 2}}}));
    }
    Tool({"unplug", "0", "2"});
    {
        Library lib;
        // Group 1 has lost display 2, so it is out of force and display 0 has a desktop of its own
        // size again.
        EXPECT_EQ(Desktops(lib, 0), (std::vector<DesktopView>{{0, 0, 1920, 1080, 0, {0}}}));
    }
    // The map text is no valid record, so the whole store file is set aside. The tool names it as
    // malformed and shows the fixture's group 0 again, while group 1, which only the store knew,
    // is gone.
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::GroupStoreFile(0), R"({"groups": [{"index": 0, "map": "zz"}]})"));
    const std::string shown = Tool({"groups"});
    EXPECT_NE(shown.find("malformed " + VyxSim::GroupStoreFile(0).string()), std::string::npos) << shown;
    EXPECT_NE(shown.find("adapter 0  group 0  grid 1x3  orientation 0  layout 256  disabled  map "), std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("group 1"), std::string::npos) << shown;
}

TEST_F(DisplayGroupsTest, AdapterAnswersPerFixture)
{
    struct Grid {
        // The flags are 0 for displays of equal size that are not turned. The turned fixture gives
        // 0x40 and the one of mixed sizes 0x20.
        int rows, columns, flags;
        bool operator==(const Grid&) const = default;
    };
    struct Case {
        const char* fixture;
        int adapter;
        int displays;
        int desktopCaps;
        int coreClock;
        // One grid for each way to write the number of displays as rows times columns, with the
        // rows rising: four displays give 1x4, 2x2 and 4x1, three give 1x3 and 3x1.
        std::vector<Grid> grids;
        // A size that all displays share. Panels of 1920x1080, 2560x1440 and 1920x1200 come down
        // to 1920x1080.
        int commonWidth, commonHeight;
    } cases[] = {
        {"groups-row.json", 0, 3, 0, 250000, {{1, 3, 0}, {3, 1, 0}}, 1920, 1080},
        {"groups-square.json", 0, 4, 0, 250000, {{1, 4, 0}, {2, 2, 0}, {4, 1, 0}}, 1920, 1080},
        {"groups-clone.json", 0, 3, 0, 250000, {{1, 3, 0}, {3, 1, 0}}, 1920, 1080},
        {"groups-rotated.json", 0, 3, 4, 250000, {{1, 3, 0x40}, {3, 1, 0x40}}, 1920, 1080},
        {"groups-mixed.json", 0, 3, 0, 250000, {{1, 3, 0x20}, {3, 1, 0x20}}, 1920, 1080},
        {"groups-two-gpus.json", 0, 3, 0, 250000, {{1, 3, 0}, {3, 1, 0}}, 1920, 1080},
        {"groups-two-gpus.json", 1, 4, 0, 200000, {{1, 4, 0}, {2, 2, 0}, {4, 1, 0}}, 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " adapter " + std::to_string(c.adapter));
        UseFixture(c.fixture);
        Library lib;
        VyxAdapterCaps caps{};
        ASSERT_EQ(lib.Vyx2_Adapter_Caps(lib.context, c.adapter, &caps), VYX_OK);
        // Only the grouping bit is compared, so an adapter may report other capabilities beside
        // it.
        EXPECT_EQ(caps.iCapsValue & VYX_ADAPTER_CAPS_GROUPS, VYX_ADAPTER_CAPS_GROUPS);
        // The outputs start at -1, a value no case expects, so a call that returns VYX_OK without
        // writing them fails the check.
        int value = -1;
        int mask = -1;
        ASSERT_EQ(lib.Vyx2_Adapter_Desktop_Caps(lib.context, c.adapter, &value, &mask), VYX_OK);
        EXPECT_EQ(value, c.desktopCaps);
        int core = -1;
        int memory = -1;
        ASSERT_EQ(lib.Vyx2_Adapter_ObservedClockInfo_Get(lib.context, c.adapter, &core, &memory), VYX_OK);
        EXPECT_EQ(core, c.coreClock);
        int cloned = -1;
        // Here -1 is accepted in place of an adapter index, unlike in the calls for maps or
        // clocks, where it is refused.
        ASSERT_EQ(lib.Vyx2_Adapter_OvrinAndNonOvrinDIsplayClone_Get(lib.context, -1, &cloned), VYX_OK);
        EXPECT_EQ(cloned, 0);

        // The same displays in two forms, because the grid query takes display targets and the
        // common mode query takes group targets. Only displayTarget is filled in for the second.
        std::vector<VyxDisplayTarget> displays;
        std::vector<VyxSLSTarget> slsTargets;
        for (int d = 0; d < c.displays; ++d) {
            displays.push_back(DisplayTarget(c.adapter, d));
            VyxSLSTarget t{};
            t.displayTarget = displays.back();
            slsTargets.push_back(t);
        }
        List<VyxSLSGridType> grids;
        ASSERT_EQ(lib.Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get(lib.context, c.adapter, c.displays,
                                                                     displays.data(), &grids.count, &grids.items, 1),
                  VYX_OK);
        std::vector<Grid> got;
        for (const VyxSLSGridType& g : grids.Vector())
            got.push_back({g.iNumRows, g.iNumColumns, g.iSLSGridFlags});
        // Compares order as well as content, so the library has to list the grids by rising rows.
        EXPECT_EQ(got, c.grids);
        int width = 0;
        int height = 0;
        ASSERT_EQ(lib.Vyx2_Display_SLSBuilder_CommonMode_Get(lib.context, c.adapter, c.displays, slsTargets.data(),
                                                             &width, &height),
                  VYX_OK);
        EXPECT_EQ(width, c.commonWidth);
        EXPECT_EQ(height, c.commonHeight);
    }

    // Preferred sizes over DDC; a display that is not connected has none.
    UseFixture("groups-mixed.json");
    Library lib;
    VyxDDCInfo2 ddc{};
    ASSERT_EQ(lib.Vyx2_Display_DDCInfo2_Get(lib.context, 0, 1, &ddc), VYX_OK);
    EXPECT_EQ(ddc.iPreferredWidth, 2560);
    EXPECT_EQ(ddc.iPreferredHeight, 1440);
    ASSERT_EQ(lib.Vyx2_Display_DDCInfo2_Get(lib.context, 0, 2, &ddc), VYX_OK);
    EXPECT_EQ(ddc.iPreferredHeight, 1200);
    // The fixture's displays are 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(lib.Vyx2_Display_DDCInfo2_Get(lib.context, 0, 3, &ddc), VYX_ERR_INVALID_PARAM);
}

// What a fixture can say instead: grids listed per number of displays, a
// clone with another vendor's GPU, refused layout values, no grouping.
TEST_F(DisplayGroupsTest, FixtureListsGridsAndRefusesLayouts)
{
    UseMachine(R"({"adapters": [
        {"canGroup": true, "clonedWithOtherVendor": true, "refusedLayouts": [256, 512],
         "gridTypes": {"4": [{"rows": 1, "columns": 4, "flags": 1}]},
         "displays": [{}, {}, {}, {}]},
        {"displays": [{}, {}, {}]}]})");
    // Created once for the whole test: both adapters are in the one machine file, and nothing
    // below changes it.
    Library lib;
    std::vector<VyxDisplayTarget> four;
    for (int d = 0; d < 4; ++d)
        four.push_back(DisplayTarget(0, d));
    List<VyxSLSGridType> grids;
    ASSERT_EQ(lib.Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get(lib.context, 0, 4, four.data(), &grids.count,
                                                                 &grids.items, 1),
              VYX_OK);
    ASSERT_EQ(grids.count, 1);
    EXPECT_EQ(grids.items[0].iNumRows, 1);
    EXPECT_EQ(grids.items[0].iNumColumns, 4);
    EXPECT_EQ(grids.items[0].iSLSGridFlags, 1);
    // The list is used again for the next query, so its block has to go first.
    grids.Release();
    // Three displays are not listed: every factorisation.
    ASSERT_EQ(lib.Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get(lib.context, 0, 3, four.data(), &grids.count,
                                                                 &grids.items, 1),
              VYX_OK);
    // Passes the same array with a count of 3, which takes displays 0 to 2. The fixture lists
    // grids for four displays only, so the answer is worked out as 1x3 and 3x1.
    EXPECT_EQ(grids.count, 2);
    grids.Release();

    int cloned = 0;
    ASSERT_EQ(lib.Vyx2_Adapter_OvrinAndNonOvrinDIsplayClone_Get(lib.context, 0, &cloned), VYX_OK);
    EXPECT_EQ(cloned, 1);
    ASSERT_EQ(lib.Vyx2_Adapter_OvrinAndNonOvrinDIsplayClone_Get(lib.context, 1, &cloned), VYX_OK);
    EXPECT_EQ(cloned, 0);

    // The four layout values the host tries: only 1024 passes.
    Layout layout = HostLayout(0, 1, 4, {0, 1, 2, 3});
    for (const auto& [value, expected] : std::vector<std::pair<int, int>>{
             {256, VyxSim::kReasonLayout}, {512, VyxSim::kReasonLayout}, {1024, 0}, {300, VyxSim::kReasonLayout}}) {
        SCOPED_TRACE(value);
        // Only the layout value changes from one check to the next, so the reason can come from
        // nothing else. 300 is refused although the fixture does not list it, because it is no
        // layout value at all.
        layout.map.iLayout = value;
        int supported = 0;
        int reason = -1;
        ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_Valid(lib.context, 0, &layout.map, 4, layout.targets.data(),
                                                      &supported, &reason, 2),
                  VYX_OK);
        EXPECT_EQ(reason, expected);
        // The values the adapter would take are reported even when the check fails. With 256 and
        // 512 refused by the fixture, 1024 is what remains.
        EXPECT_EQ(supported, VYX_SLS_LAYOUT_EXPAND);
    }

    // An adapter without the capability forms no groups.
    VyxAdapterCaps caps{};
    ASSERT_EQ(lib.Vyx2_Adapter_Caps(lib.context, 1, &caps), VYX_OK);
    EXPECT_EQ(caps.iCapsValue & VYX_ADAPTER_CAPS_GROUPS, 0);
    std::vector<VyxDisplayTarget> three{DisplayTarget(1, 0), DisplayTarget(1, 1), DisplayTarget(1, 2)};
    EXPECT_EQ(lib.Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get(lib.context, 1, 3, three.data(), &grids.count,
                                                                 &grids.items, 1),
              VYX_ERR_NOT_SUPPORTED);
    // The refusal must leave the released list null. A stray pointer here would also upset the
    // size check when the list is destroyed.
    EXPECT_EQ(grids.items, nullptr);
}

TEST_F(DisplayGroupsTest, LayoutCheckNamesWhatIsWrong)
{
    UseFixture("groups-row.json");
    Library lib;
    using Edit = std::function<void(Layout&)>;
    // Each case makes one change to a valid 1x3 row and names the reason expected. The grid cases
    // show why the product of rows and columns is not enough: -1 times -3 is 3, just the number of
    // targets, and the two huge numbers multiplied do not fit in an int.
    struct Case {
        const char* what;
        Edit edit;
        int reason;
    } cases[] = {
        {"a valid row", [](Layout&) {}, 0},
        {"two rows for three", [](Layout& l) { l.map.iNumRows = 2; }, VyxSim::kReasonCount},
        {"no columns", [](Layout& l) { l.map.iNumColumns = 0; }, VyxSim::kReasonCount},
        {"negative grid", [](Layout& l) { l.map.iNumRows = -1, l.map.iNumColumns = -3; }, VyxSim::kReasonCount},
        {"huge grid", [](Layout& l) { l.map.iNumRows = 0x7FFFFFFF, l.map.iNumColumns = 0x7FFFFFFF; },
         VyxSim::kReasonCount},
        {"a display twice", [](Layout& l) { l.targets[2].displayTarget.displayID.iDisplayLogicalIndex = 0; },
         VyxSim::kReasonDisplayTwice},
        {"an unknown display", [](Layout& l) { l.targets[1].displayTarget.displayID.iDisplayLogicalIndex = 7; },
         VyxSim::kReasonNoDisplay},
        {"a display index of -1",
         [](Layout& l) { l.targets[1].displayTarget.displayID.iDisplayLogicalIndex = -1; }, VyxSim::kReasonNoDisplay},
        {"another adapter's display",
         [](Layout& l) { l.targets[0].displayTarget.displayID.iDisplayLogicalAdapterIndex = 1; },
         VyxSim::kReasonNoDisplay},
        {"a cell twice", [](Layout& l) { l.targets[2].iSLSGridPositionX = 1; }, VyxSim::kReasonCellTwice},
        {"a column outside", [](Layout& l) { l.targets[2].iSLSGridPositionX = 3; }, VyxSim::kReasonCellOutside},
        {"a row outside", [](Layout& l) { l.targets[0].iSLSGridPositionY = -1; }, VyxSim::kReasonCellOutside},
        {"a zero view", [](Layout& l) { l.targets[1].viewSize.iXRes = 0; }, VyxSim::kReasonZeroView},
        {"a negative height", [](Layout& l) { l.targets[1].viewSize.iYRes = -1080; }, VyxSim::kReasonZeroView},
        {"a view at 45 degrees", [](Layout& l) { l.targets[0].viewSize.iOrientation = 45; },
         VyxSim::kReasonOrientation},
        {"a group at 45 degrees", [](Layout& l) { l.map.iOrientation = 45; }, VyxSim::kReasonOrientation},
        {"views turned by 270", [](Layout& l) {
             // All three views are turned alike by a right angle, which is a valid layout, unlike
             // the 45 degrees in the cases above.
             for (VyxSLSTarget& t : l.targets)
                 t.viewSize.iOrientation = 270;
         }, 0},
        {"an unknown layout value", [](Layout& l) { l.map.iLayout = 0; }, VyxSim::kReasonLayout},
    };
    // The groups at the start, compared again after all cases to show that no refused creation
    // left anything behind.
    const std::string before = Tool({"groups"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so an edit does not carry over into the next.
        Layout layout = HostLayout(0, 1, 3, {0, 1, 2});
        c.edit(layout);
        int supported = 0;
        int reason = -1;
        ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_Valid(lib.context, 0, &layout.map, 3, layout.targets.data(),
                                                      &supported, &reason, 2),
                  VYX_OK);
        // The call itself succeeds for a bad layout. The verdict is in the reason, where 0 means
        // valid.
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(supported, VyxSim::kLayoutBits);
        // A valid layout stops here, since creating it would form a group and change the listing
        // compared at the end.
        if (c.reason == 0)
            continue;
        // Creation refuses the same layout and writes no index.
        int index = 5;
        EXPECT_EQ(lib.Vyx2_Display_SLSMapConfig_Create(lib.context, 0, &layout.map, 3, layout.targets.data(), 0,
                                                       &index, 2),
                  VYX_ERR_INVALID_PARAM);
        // The index goes in as 5 and must come back as -1, so the caller cannot take an old value
        // for a new group.
        EXPECT_EQ(index, -1);
    }
    EXPECT_EQ(Tool({"groups"}), before);

    // A reason forced by the test control holds for as many checks as asked.
    VyxLibControl control;
    // The first number is the reason and the second the number of checks it lasts. The layout is
    // valid, so the next check gives 0 again.
    control.ForceValidationReason(9, 1);
    Layout layout = HostLayout(0, 1, 3, {0, 1, 2});
    std::vector<int> reasons;
    for (int i = 0; i < 2; ++i) {
        int supported = 0;
        int reason = -1;
        ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_Valid(lib.context, 0, &layout.map, 3, layout.targets.data(),
                                                      &supported, &reason, 2),
                  VYX_OK);
        reasons.push_back(reason);
    }
    EXPECT_EQ(reasons, (std::vector<int>{9, 0}));
    // Without a number of checks the reason holds on, here over three checks, until it is set back
    // to 0.
    control.ForceValidationReason(4);
    for (int i = 0; i < 3; ++i) {
        int supported = 0;
        int reason = -1;
        lib.Vyx2_Display_SLSMapConfig_Valid(lib.context, 0, &layout.map, 3, layout.targets.data(), &supported,
                                            &reason, 2);
        EXPECT_EQ(reason, 4);
    }
    // Ends the forced reason, which would otherwise still be in force after this part.
    control.ForceValidationReason(0);
}

// A window of this thread that collects what reaches it.
class DisplayChangeWatch {
public:
    DisplayChangeWatch()
        : window_(Platform::CreateMessageWindow("KxGroupWatch", "", [](Platform::Hwnd, std::uint32_t, Platform::WParam,
                                                                      Platform::LParam) { return 0; }))
    {
        // A window handle of 0 means that creation failed, and no message could then arrive.
        EXPECT_NE(window_, 0u);
    }
    ~DisplayChangeWatch() { Platform::DestroyWindow(window_); }
    // Waits for the next WM_DISPLAYCHANGE; its lParam (height << 16 | width).
    std::optional<Platform::LParam> Next()
    {
        Platform::Msg msg;
        // Reads the queue of the thread that created the window, so the watch has to be used on
        // that thread. Other messages are taken and dropped, and the limit applies to each wait,
        // not to the sum of them.
        while (Platform::WaitMessage(msg, 30000))
            if (msg.message == Platform::WM_DISPLAYCHANGE)
                return msg.lParam;
        return std::nullopt;
    }
    // Whether one is waiting now (the library posts before it returns).
    bool Pending()
    {
        Platform::Msg msg;
        // Takes messages until the queue is empty or a display change turns up, without waiting.
        // The one it finds is used up, so a later Next waits for another.
        while (Platform::PeekMessage(msg))
            if (msg.message == Platform::WM_DISPLAYCHANGE)
                return true;
        return false;
    }

private:
    Platform::Hwnd window_;
};

TEST_F(DisplayGroupsTest, GroupLifeShowsAfterRefreshAndAnnouncesEachChange)
{
    UseFixture("groups-row.json");
    // Has to exist before the first change, because a message posted earlier would not reach its
    // window.
    DisplayChangeWatch watch;
    Library lib;
    // The width is in the low 16 bits and the height above them: 5760x1080 gives 1080 * 65536 +
    // 5760 = 70784640.
    const auto lParam = [](int width, int height) { return static_cast<Platform::LParam>(height << 16 | width); };

    Layout layout = HostLayout(0, 1, 3, {0, 1, 2});
    int index = -1;
    ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_Create(lib.context, 0, &layout.map, 3, layout.targets.data(), 0, &index,
                                                   2),
              VYX_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(watch.Next(), lParam(5760, 1080));
    // The journal names the group record's grid, orientation and layout, and
    // each target's display, cell and view orientation.
    VyxLibControl control;
    // Looks at the last entry, so no other library call may come between the creation and this
    // line. In the target list "2@2,0o0" is display 2 in column 2, row 0, not turned.
    EXPECT_EQ(control.Journal().back(),
              "Vyx2_Display_SLSMapConfig_Create ptr 0 {1x3 o0 l256} 3 {0@0,0o0 1@1,0o0 2@2,0o0} 0 ptr 2");
    // The context answers from its machine until it is refreshed.
    EXPECT_EQ(Desktops(lib, 0).size(), 3u);
    EXPECT_TRUE(GroupIndices(lib, 0).empty());
    lib.Refresh();
    const std::vector<DesktopView> grouped{{0, 0, 5760, 1080, 0, {0, 1, 2}}};
    EXPECT_EQ(Desktops(lib, 0), grouped);
    EXPECT_EQ(GroupIndices(lib, 0), std::vector<int>{0});
    GroupRecords g = ReadGroup(lib, 0, 0);
    ASSERT_EQ(g.result, VYX_OK);
    EXPECT_EQ(g.map.iSLSMapIndex, 0);
    EXPECT_EQ(g.map.iNumColumns, 3);
    ASSERT_EQ(g.targets.size(), 3u);
    // The target went in with -1 and now carries the index of its group.
    EXPECT_EQ(g.targets[2].iSLSMapIndex, 0);
    // The third cell begins at 2 * 1920.
    EXPECT_EQ(g.targets[2].viewSize.iXPos, 3840);

    // Disabled: the displays have their desktops again, and the group's size
    // is a possible mode; setting it enables the group.
    ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_SetState(lib.context, 0, 0, 0), VYX_OK);
    // Takes this change's message off the queue as well, so the next Next cannot mistake it for
    // its own.
    EXPECT_TRUE(watch.Next());
    lib.Refresh();
    EXPECT_EQ(Desktops(lib, 0).size(), 3u);
    List<VyxMode> modes;
    ASSERT_EQ(lib.Vyx2_Display_PossibleMode_Get(lib.context, 0, &modes.count, &modes.items), VYX_OK);
    std::optional<VyxMode> groupMode;
    for (const VyxMode& m : modes.Vector())
        if (m.iXRes == 5760 && m.iYRes == 1080)
            groupMode = m;
    ASSERT_TRUE(groupMode);
    // One mode for each of the three displays and one for the disabled group.
    EXPECT_EQ(modes.count, 4);
    // Hands back the very record the library offered. Setting that mode enables the group, as the
    // announced size of 5760x1080 shows.
    ASSERT_EQ(lib.Vyx2_Display_Modes_Set(lib.context, -1, -1, 1, &*groupMode), VYX_OK);
    EXPECT_EQ(watch.Next(), lParam(5760, 1080));
    lib.Refresh();
    EXPECT_EQ(Desktops(lib, 0), grouped);
    // Enabling what is enabled changes nothing and announces nothing.
    ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_SetState(lib.context, 0, 0, 1), VYX_OK);
    // The messages of the earlier steps have been taken by Next, so one found here could only come
    // from the call above. Pending does not wait, which is enough because the library posts before
    // it returns.
    EXPECT_FALSE(watch.Pending());

    // Rearranged: the displays swap cells, each cell keeps its place.
    std::vector<VyxSLSTarget> order = HostLayout(0, 1, 3, {2, 1, 0}).targets;
    // The order puts display 2 in column 0 and display 0 in column 2, so the display number is 2
    // minus the column. Offsets follow the display to its new cell: display 2 has 0 and display 0
    // has 3840.
    ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_Rearrange(lib.context, 0, 0, 3, order.data(), &layout.map, 2), VYX_OK);
    EXPECT_TRUE(watch.Next());
    lib.Refresh();
    g = ReadGroup(lib, 0, 0);
    ASSERT_EQ(g.targets.size(), 3u);
    for (const VyxSLSTarget& t : g.targets)
        EXPECT_EQ(t.displayTarget.displayID.iDisplayLogicalIndex, 2 - t.iSLSGridPositionX);
    for (const VyxSLSOffset& o : g.nativeOffsets)
        EXPECT_EQ(o.iBezelOffsetX, 1920 * (2 - o.displayID.iDisplayLogicalIndex));
    // The group is still one desktop of the full width after the swap.
    EXPECT_EQ(Desktops(lib, 0)[0].width, 5760);

    // Deleted: gone from the list, its displays back on desktops of their own.
    ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_Delete(lib.context, 0, 0), VYX_OK);
    EXPECT_TRUE(watch.Next());
    lib.Refresh();
    EXPECT_TRUE(GroupIndices(lib, 0).empty());
    EXPECT_EQ(Desktops(lib, 0).size(), 3u);
    // The index is no longer known, so a second deletion is refused and does not pass as done.
    EXPECT_EQ(lib.Vyx2_Display_SLSMapConfig_Delete(lib.context, 0, 0), VYX_ERR_INVALID_PARAM);
}

TEST_F(DisplayGroupsTest, AChangeOfOneGroupLeavesEveryOtherGroupAsItWas)
{
    UseFixture("groups-two-gpus.json");
    // Three other groups: two disabled, one enabled on the other adapter.
    EXPECT_EQ(Tool({"group-create", "0", "3", "1", "0", "1", "2"}), "group 0\n");
    // Disabled at once so that display 0, 1 and 2 are free for the group this test creates. The
    // same goes for group 0 of adapter 1, whose displays the next group takes.
    Tool({"group-disable", "0", "0"});
    EXPECT_EQ(Tool({"group-create", "1", "2", "2", "0", "1", "2", "3"}), "group 0\n");
    Tool({"group-disable", "1", "0"});
    EXPECT_EQ(Tool({"group-create", "1", "1", "4", "3", "2", "1", "0"}), "group 1\n");
    const std::map<std::string, std::string> others = GroupLines();
    // Guards the comparison below: with a line missing here, the loop would check too little and
    // still pass.
    ASSERT_EQ(others.size(), 3u);

    Library lib;
    // Runs the tool again and compares the three saved lines word for word, then returns all lines
    // so the caller can look at the group that did change. A saved group that has vanished shows
    // up as an empty text against its old line.
    const auto unchanged = [&](const char* step) {
        SCOPED_TRACE(step);
        std::map<std::string, std::string> now = GroupLines();
        for (const auto& [key, line] : others)
            EXPECT_EQ(now[key], line) << key;
        return now;
    };
    Layout layout = HostLayout(0, 1, 3, {0, 1, 2});
    int index = -1;
    ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_Create(lib.context, 0, &layout.map, 3, layout.targets.data(), 0, &index,
                                                   2),
              VYX_OK);
    // Index 0 belongs to the disabled group on this adapter, so the new one gets 1.
    EXPECT_EQ(index, 1);
    auto now = unchanged("create");
    EXPECT_NE(now["adapter 0  group 1"].find("  enabled  "), std::string::npos);
    std::vector<VyxSLSTarget> order = HostLayout(0, 1, 3, {1, 2, 0}).targets;
    // No Refresh comes between these steps, though the group was created through the same context.
    // Changes act on the stored groups, and the tool reads them from outside the context.
    ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_Rearrange(lib.context, 0, 1, 3, order.data(), &layout.map, 2), VYX_OK);
    // Kept to compare with the line after the group has been disabled and enabled again, which has
    // to bring back the same order of displays.
    const std::string rearranged = unchanged("rearrange")["adapter 0  group 1"];
    ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_SetState(lib.context, 0, 1, 0), VYX_OK);
    EXPECT_NE(unchanged("disable")["adapter 0  group 1"].find("  disabled  "), std::string::npos);
    ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_SetState(lib.context, 0, 1, 1), VYX_OK);
    EXPECT_EQ(unchanged("enable")["adapter 0  group 1"], rearranged);
    // The other adapter's enabled group holds its displays: a second one is refused.
    Layout onOther = HostLayout(1, 2, 2, {0, 1, 2, 3});
    // The layout is valid in itself, so the answer is VYX_ERR for displays in use and not
    // VYX_ERR_INVALID_PARAM. Enabling the disabled group 0 of those displays is refused in the
    // same way.
    EXPECT_EQ(lib.Vyx2_Display_SLSMapConfig_Create(lib.context, 1, &onOther.map, 4, onOther.targets.data(), 0,
                                                   &index, 2),
              VYX_ERR);
    EXPECT_EQ(lib.Vyx2_Display_SLSMapConfig_SetState(lib.context, 1, 0, 1), VYX_ERR);
    ASSERT_EQ(lib.Vyx2_Display_SLSMapConfig_Delete(lib.context, 0, 1), VYX_OK);
    // Just the three other groups are left.
    EXPECT_EQ(unchanged("delete").size(), 3u);
}

TEST_F(DisplayGroupsTest, BadInputIsRefusedWithoutTouchingAnything)
{
    UseFixture("groups-stored.json");
    Library lib;
    VyxLibControl control;
    const std::string before = Tool({"groups"});
    Layout good = HostLayout(0, 1, 3, {0, 1, 2});
    std::vector<VyxDisplayTarget> displays{DisplayTarget(0, 0), DisplayTarget(0, 1), DisplayTarget(0, 2)};
    // Output arguments shared by the cases below. The lists start as null and no case is expected
    // to fill them.
    int count = 7;
    int* ints = nullptr;
    VyxSLSGridType* grids = nullptr;
    VyxDisplayMap* maps = nullptr;
    VyxDisplayTarget* targets = nullptr;
    int a = 0;
    int b = 0;
    VyxSLSMap map{};
    VyxSLSTarget* t1 = nullptr;
    VyxSLSMode* t2 = nullptr;
    VyxSLSOffset* t3 = nullptr;
    VyxSLSBezelMode* t4 = nullptr;
    VyxSLSBezelMode* t5 = nullptr;
    VyxSLSOffset* t6 = nullptr;
    // One variable serves for all six counts, because only the result of a refused call matters.
    auto config = [&](int adapter, int index) {
        return lib.Vyx2_Display_SLSMapConfigX2_Get(lib.context, adapter, index, &map, &a, &t1, &a, &t2, &a, &t3, &a,
                                                   &t4, &a, &t5, &a, &t6, 2);
    };
    // Orders for the stored 1 x 3 group.
    auto order = [&](std::vector<int> ds) { return HostLayout(0, 1, static_cast<int>(ds.size()), ds).targets; };
    std::vector<VyxSLSTarget> duplicates = order({0, 0, 2});
    std::vector<VyxSLSTarget> unknown = order({0, 1, 5});
    std::vector<VyxSLSTarget> outside = order({0, 1, 2});
    // Columns run from 0 to 2, so 3 is the first one outside.
    outside[2].iSLSGridPositionX = 3;
    std::vector<VyxSLSTarget> sameCell = order({0, 1, 2});
    // Column 1 already belongs to the second display.
    sameCell[2].iSLSGridPositionX = 1;
    // The array really has 10,000 entries, so the call is refused for not matching the group's
    // three displays and not for a count that goes beyond its data.
    std::vector<VyxSLSTarget> tooMany(10000, good.targets[0]);
    std::vector<VyxSLSTarget> two = order({0, 1});
    // A size that no display and no group of this fixture has.
    VyxMode unknownMode{};
    unknownMode.iXRes = 1234;
    unknownMode.iYRes = 567;

    struct Case {
        // Each case keeps its call as a function, so it runs in the loop below under its own name.
        // The functions use the variables above by reference. Most calls have a single bad
        // argument, so the result can be traced to it.
        const char* what;
        std::function<int()> call;
        int result;
    } cases[] = {
        {"grid types of -1 displays",
         [&] {
             return lib.Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get(lib.context, 0, -1, displays.data(), &count,
                                                                       &grids, 1);
         },
         VYX_ERR_INVALID_PARAM},
        {"grid types of a huge count",
         [&] {
             // Only three records stand behind the pointer, so the count has to be refused before
             // the list is read. The other cases with huge counts depend on the same order.
             return lib.Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get(lib.context, 0, 0x7FFFFFFF, displays.data(),
                                                                       &count, &grids, 1);
         },
         VYX_ERR_INVALID_PARAM},
        {"grid types of no list",
         [&] {
             return lib.Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get(lib.context, 0, 3, nullptr, &count, &grids, 1);
         },
         VYX_ERR_NULL_POINTER},
        {"grid types of another adapter",
         [&] {
             // The count and the list are good here, which leaves the adapter index as the only
             // thing to refuse.
             return lib.Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get(lib.context, 9, 3, displays.data(), &count,
                                                                       &grids, 1);
         },
         VYX_ERR_INVALID_ADAPTER_INDEX},
        {"maps of adapter -1",
         [&] { return lib.Vyx2_Display_DisplayMapConfig_Get(lib.context, -1, &a, &maps, &b, &targets, 1); },
         VYX_ERR_INVALID_ADAPTER_INDEX},
        {"maps without a target list",
         [&] { return lib.Vyx2_Display_DisplayMapConfig_Get(lib.context, 0, &a, &maps, &b, nullptr, 1); },
         VYX_ERR_NULL_POINTER},
        {"index list without a count",
         [&] { return lib.Vyx2_Display_SLSMapIndexList_Get(lib.context, 0, nullptr, &ints, 1); }, VYX_ERR_NULL_POINTER},
        {"group -1", [&] { return config(0, -1); }, VYX_ERR_INVALID_PARAM},
        {"group 99", [&] { return config(0, 99); }, VYX_ERR_INVALID_PARAM},
        {"group without its record",
         [&] {
             return lib.Vyx2_Display_SLSMapConfigX2_Get(lib.context, 0, 0, nullptr, &a, &t1, &a, &t2, &a, &t3, &a, &t4,
                                                        &a, &t5, &a, &t6, 2);
         },
         VYX_ERR_NULL_POINTER},
        {"possible modes without a list",
         [&] { return lib.Vyx2_Display_PossibleMode_Get(lib.context, 0, &count, nullptr); }, VYX_ERR_NULL_POINTER},
        {"no mode", [&] { return lib.Vyx2_Display_Modes_Set(lib.context, -1, -1, 1, nullptr); }, VYX_ERR_NULL_POINTER},
        {"mode count 0", [&] { return lib.Vyx2_Display_Modes_Set(lib.context, -1, -1, 0, &unknownMode); },
         VYX_ERR_INVALID_PARAM},
        {"mode count -1", [&] { return lib.Vyx2_Display_Modes_Set(lib.context, -1, -1, -1, &unknownMode); },
         VYX_ERR_INVALID_PARAM},
        {"a mode nothing offers", [&] { return lib.Vyx2_Display_Modes_Set(lib.context, -1, -1, 1, &unknownMode); },
         VYX_ERR_INVALID_PARAM},
        {"common mode of -1 displays",
         [&] { return lib.Vyx2_Display_SLSBuilder_CommonMode_Get(lib.context, 0, -1, good.targets.data(), &a, &b); },
         VYX_ERR_INVALID_PARAM},
        {"common mode of a huge count",
         [&] {
             // Multiplied by the size of a record, this count no longer fits in an int, so it must
             // be refused before a byte size is worked out in one.
             return lib.Vyx2_Display_SLSBuilder_CommonMode_Get(lib.context, 0, 1 << 30, good.targets.data(), &a, &b);
         },
         VYX_ERR_INVALID_PARAM},
        {"common mode of an unknown display",
         [&] { return lib.Vyx2_Display_SLSBuilder_CommonMode_Get(lib.context, 0, 3, unknown.data(), &a, &b); },
         VYX_ERR_INVALID_PARAM},
        {"DDC of display -1",
         [&] {
             VyxDDCInfo2 info{};
             return lib.Vyx2_Display_DDCInfo2_Get(lib.context, 0, -1, &info);
         },
         VYX_ERR_INVALID_PARAM},
        {"DDC without a record", [&] { return lib.Vyx2_Display_DDCInfo2_Get(lib.context, 0, 0, nullptr); },
         VYX_ERR_NULL_POINTER},
        {"check of -3 targets",
         [&] {
             return lib.Vyx2_Display_SLSMapConfig_Valid(lib.context, 0, &good.map, -3, good.targets.data(), &a, &b, 2);
         },
         VYX_ERR_INVALID_PARAM},
        {"check of a huge count",
         [&] {
             return lib.Vyx2_Display_SLSMapConfig_Valid(lib.context, 0, &good.map, 0x7FFFFFFF, good.targets.data(), &a,
                                                        &b, 2);
         },
         VYX_ERR_INVALID_PARAM},
        {"check without a reason",
         [&] {
             return lib.Vyx2_Display_SLSMapConfig_Valid(lib.context, 0, &good.map, 3, good.targets.data(), &a, nullptr,
                                                        2);
         },
         VYX_ERR_NULL_POINTER},
        {"create of 0 targets",
         [&] {
             return lib.Vyx2_Display_SLSMapConfig_Create(lib.context, 0, &good.map, 0, good.targets.data(), 0, &a, 2);
         },
         VYX_ERR_INVALID_PARAM},
        {"create of a huge count",
         [&] {
             return lib.Vyx2_Display_SLSMapConfig_Create(lib.context, 0, &good.map, 0x7FFFFFFF, good.targets.data(), 0,
                                                         &a, 2);
         },
         VYX_ERR_INVALID_PARAM},
        {"create without targets",
         [&] { return lib.Vyx2_Display_SLSMapConfig_Create(lib.context, 0, &good.map, 3, nullptr, 0, &a, 2); },
         VYX_ERR_NULL_POINTER},
        {"state 2", [&] { return lib.Vyx2_Display_SLSMapConfig_SetState(lib.context, 0, 0, 2); },
         VYX_ERR_INVALID_PARAM},
        {"state of group -1", [&] { return lib.Vyx2_Display_SLSMapConfig_SetState(lib.context, 0, -1, 1); },
         VYX_ERR_INVALID_PARAM},
        {"state on adapter -1", [&] { return lib.Vyx2_Display_SLSMapConfig_SetState(lib.context, -1, 0, 1); },
         VYX_ERR_INVALID_ADAPTER_INDEX},
        {"delete group 99", [&] { return lib.Vyx2_Display_SLSMapConfig_Delete(lib.context, 0, 99); },
         VYX_ERR_INVALID_PARAM},
        {"rearrange with a display twice",
         [&] { return lib.Vyx2_Display_SLSMapConfig_Rearrange(lib.context, 0, 0, 3, duplicates.data(), &good.map, 2); },
         VYX_ERR_INVALID_PARAM},
        {"rearrange with an unknown display",
         [&] { return lib.Vyx2_Display_SLSMapConfig_Rearrange(lib.context, 0, 0, 3, unknown.data(), &good.map, 2); },
         VYX_ERR_INVALID_PARAM},
        {"rearrange with a cell outside",
         [&] { return lib.Vyx2_Display_SLSMapConfig_Rearrange(lib.context, 0, 0, 3, outside.data(), &good.map, 2); },
         VYX_ERR_INVALID_PARAM},
        {"rearrange with a cell twice",
         [&] { return lib.Vyx2_Display_SLSMapConfig_Rearrange(lib.context, 0, 0, 3, sameCell.data(), &good.map, 2); },
         VYX_ERR_INVALID_PARAM},
        {"rearrange with 10,000 entries",
         [&] {
             // Group 0 has three displays, so neither more nor fewer entries will do. The next
             // case tries two.
             return lib.Vyx2_Display_SLSMapConfig_Rearrange(lib.context, 0, 0, 10000, tooMany.data(), &good.map, 2);
         },
         VYX_ERR_INVALID_PARAM},
        {"rearrange with too few entries",
         [&] { return lib.Vyx2_Display_SLSMapConfig_Rearrange(lib.context, 0, 0, 2, two.data(), &good.map, 2); },
         VYX_ERR_INVALID_PARAM},
        {"rearrange of group -1",
         [&] {
             // The targets are a valid order for a 1x3 group, so only the group's index is wrong.
             return lib.Vyx2_Display_SLSMapConfig_Rearrange(lib.context, 0, -1, 3, good.targets.data(), &good.map, 2);
         },
         VYX_ERR_INVALID_PARAM},
        {"caps without a record", [&] { return lib.Vyx2_Adapter_Caps(lib.context, 0, nullptr); }, VYX_ERR_NULL_POINTER},
        {"clocks of adapter -1", [&] { return lib.Vyx2_Adapter_ObservedClockInfo_Get(lib.context, -1, &a, &b); },
         VYX_ERR_INVALID_ADAPTER_INDEX},
        {"clone flag of adapter 9",
         [&] { return lib.Vyx2_Adapter_OvrinAndNonOvrinDIsplayClone_Get(lib.context, 9, &a); },
         VYX_ERR_INVALID_ADAPTER_INDEX},
        {"a context that is not one",
         [&] { return lib.Vyx2_Display_SLSMapConfig_Delete(reinterpret_cast<VyxContext>(&count), 0, 0); },
         VYX_ERR_NOT_INIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
    }
    // No list was handed out, and the store is as it was.
    EXPECT_EQ(OutstandingLists(), 0);
    EXPECT_EQ(Tool({"groups"}), before);
}

TEST_F(DisplayGroupsTest, KxdriverShowsAndChangesGroups)
{
    UseFixture("groups-clone.json");
    // The whole text is compared, spaces included, because these lines are the tool's format.
    // Cloned displays share one map, so all three targets name map 0.
    EXPECT_EQ(Tool({"desktops"}), "adapter 0\n"
                                  "  map 0  at 0,0  1920x1080  orientation 0  targets 3\n"
                                  "    target display 0 0 0 0  map 0\n"
                                  "    target display 1 1 0 0  map 0\n"
                                  "    target display 2 2 0 0  map 0\n");

    UseFixture("groups-stored.json");
    std::string groups = Tool({"groups"});
    // Searching backwards from position 0 can only match at the very start, so this checks how the
    // text begins. The long record after "map " is left out of the comparison.
    EXPECT_EQ(groups.rfind("adapter 0  group 0  grid 1x3  orientation 0  layout 256  disabled  map ", 0), 0u) << groups;
    EXPECT_NE(groups.find("  bezel-modes -  transient-modes -  offsets -\n"), std::string::npos) << groups;
    Tool({"group-enable", "0", "0"});
    // The map line ends in the group's index once a group is in force, which the cloned desktop
    // above does not have.
    EXPECT_EQ(Tool({"desktops"}), "adapter 0\n"
                                  "  map 0  at 0,0  5760x1080  orientation 0  targets 3  group 0\n"
                                  "    target display 0 0 0 0  map 0\n"
                                  "    target display 1 1 0 0  map 0\n"
                                  "    target display 2 2 0 0  map 0\n");
    // Its displays are taken: a second group of them is refused.
    Tool({"group-create", "0", "1", "3", "2", "1", "0"}, 1);
    // One shared display is enough for a refusal: this group would take just 0 and 1 of the three.
    Tool({"group-create", "0", "1", "2", "0", "1"}, 1);
    // Exit code 2, since a 1x3 grid needs three displays and only two are given. The command is
    // wrong whatever the machine holds, as is the deletion without a group index below.
    Tool({"group-create", "0", "1", "3", "0", "1"}, 2);
    Tool({"group-enable", "0", "4"}, 1);
    Tool({"group-delete", "0"}, 2);
    // The group is still enabled. Deletion does not ask for it to be disabled first, and a group
    // that came with the fixture can be deleted like a created one.
    Tool({"group-delete", "0", "0"});
    EXPECT_EQ(Tool({"groups"}), "");
}

} // namespace
