// A group made from the current arrangement, as the stand-in driver sees
// it: the grid and cells from the desktops' positions, the orientations, the
// layout checks tried in turn, and the group the driver stores; a group the
// driver still knows is re-enabled instead. Then the changes of one group
// leave every other stored group as it was.
#include "areas/display/runtime/DnDServices.h"
#include "areas/display/tests/support/WydexTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The layout checks the driver was asked, as "{RxC oO lL} N {display@column,row oView ...}".
Strings LayoutChecks(WydexTest::Machine& machine)
{
    Strings out;
    const std::string prefix = "Vyx2_Display_SLSMapConfig_Valid ptr ";
    for (const std::string& line : machine.CallsOf(prefix)) {
        const std::size_t start = line.find('{');
        const std::size_t end = line.rfind(" ptr ptr ");
        out.push_back(line.substr(start, end - start));
    }
    return out;
}

TEST(WydexCreationTest, TheArrangementBecomesAGroup)
{
    struct Case {
        const char* name;
        const char* fixture;
        int mode;
        int forcedReason; // the layout check refuses the first this many checks (-1: every one)
        int forcedChecks;
        int result;
        bool created;
        int adapter;
        Strings checks;
        Strings desktops; // of the group's GPU after the change
    } cases[] = {
        {"three in a row", "groups-row.json", 0, 0, 0, 0, true, 0,
         {"{1x3 o0 l256} 3 {0@0,0o0 1@1,0o0 2@2,0o0}"},
         {"0,0 5760x1080 @0 1x3 sls 0 layout 256 [ d0#1 1920x1080+0+0 r0c0 @0 d1#2 1920x1080+1920+0 r0c1 @0"
          " d2#3 1920x1080+3840+0 r0c2 @0 ]"}},
        {"2 x 2", "groups-square.json", 0, 0, 0, 0, true, 0,
         {"{2x2 o0 l256} 4 {0@0,0o0 1@1,0o0 2@0,1o0 3@1,1o0}"},
         {"0,0 3840x2160 @0 2x2 sls 0 layout 256 [ d0#1 1920x1080+0+0 r0c0 @0 d1#2 1920x1080+1920+0 r0c1 @0"
          " d2#3 1920x1080+0+1080 r1c0 @0 d3#4 1920x1080+1920+1080 r1c1 @0 ]"}},
        // One desktop on three displays: the desktop's display first, the
        // clones after it.
        {"clone", "groups-clone.json", 0, 0, 0, 0, true, 0,
         {"{1x3 o0 l256} 3 {0@0,0o0 1@1,0o0 2@2,0o0}"},
         {"0,0 5760x1080 @0 1x3 sls 0 layout 256 [ d0#1 1920x1080+0+0 r0c0 @0 d1#2 1920x1080+1920+0 r0c1 @0"
          " d2#3 1920x1080+3840+0 r0c2 @0 ]"}},
        // The adapter keeps each display's rotation: the group unturned,
        // every display turned, each 1080 wide.
        {"rotated", "groups-rotated.json", 0, 0, 0, 0, true, 0,
         {"{1x3 o0 l256} 3 {0@0,0o90 1@1,0o90 2@2,0o90}"},
         {"0,0 3240x1920 @0 1x3 sls 0 layout 256 [ d0#1 1080x1920+0+0 r0c0 @90 d1#2 1080x1920+1080+0 r0c1 @90"
          " d2#3 1080x1920+2160+0 r0c2 @90 ]"}},
        // Without it the group turns: the transposed grid takes the row down
        // its column, the views unturned and stacked in the group's own frame.
        {"rotated, no rotation kept", "groups-rotated-plain.json", 0, 0, 0, 0, true, 0,
         {"{3x1 o90 l256} 3 {0@0,0o0 1@0,1o0 2@0,2o0}"},
         {"0,0 3240x1920 @90 3x1 sls 0 layout 256 [ d0#1 1920x1080+0+0 r0c0 @0 d1#2 1920x1080+0+1080 r1c0 @0"
          " d2#3 1920x1080+0+2160 r2c0 @0 ]"}},
        // Refused as built, the common view orientation goes to the group.
        {"rotated, second check", "groups-rotated.json", 0, 7, 1, 0, true, 0,
         {"{1x3 o0 l256} 3 {0@0,0o90 1@1,0o90 2@2,0o90}", "{1x3 o90 l256} 3 {0@0,0o0 1@1,0o0 2@2,0o0}"},
         {}},
        // Each display at its preferred size.
        {"mixed sizes", "groups-mixed.json", 0, 0, 0, 0, true, 0,
         {"{1x3 o0 l256} 3 {0@0,0o0 1@1,0o0 2@2,0o0}"},
         {"0,0 6400x1440 @0 1x3 sls 0 layout 256 [ d0#1 1920x1080+0+0 r0c0 @0 d1#2 2560x1440+1920+0 r0c1 @0"
          " d2#3 1920x1200+4480+0 r0c2 @0 ]"}},
        // Unturned displays skip the orientation attempt: the layout values follow.
        {"last layout value", "groups-row.json", 0, 7, 2, 0, true, 0,
         {"{1x3 o0 l256} 3 {0@0,0o0 1@1,0o0 2@2,0o0}", "{1x3 o0 l512} 3 {0@0,0o0 1@1,0o0 2@2,0o0}",
          "{1x3 o0 l1024} 3 {0@0,0o0 1@1,0o0 2@2,0o0}"},
         {"0,0 5760x1080 @0 1x3 sls 0 layout 1024 [ d0#1 1920x1080+0+0 r0c0 @0 d1#2 1920x1080+1920+0 r0c1 @0"
          " d2#3 1920x1080+3840+0 r0c2 @0 ]"}},
        {"every check refused", "groups-rotated.json", 0, 7, -1, -1, false, -1,
         {"{1x3 o0 l256} 3 {0@0,0o90 1@1,0o90 2@2,0o90}", "{1x3 o90 l256} 3 {0@0,0o0 1@1,0o0 2@2,0o0}",
          "{1x3 o90 l512} 3 {0@0,0o0 1@1,0o0 2@2,0o0}", "{1x3 o90 l1024} 3 {0@0,0o0 1@1,0o0 2@2,0o0}"},
         {"0,0 1080x1920 @90 1x1 sls -1 layout 512 [ d0#1 1080x1920+0+0 r0c0 @0 ]",
          "1080,0 1080x1920 @90 1x1 sls -1 layout 512 [ d1#2 1080x1920+0+0 r0c0 @0 ]",
          "2160,0 1080x1920 @90 1x1 sls -1 layout 512 [ d2#3 1080x1920+0+0 r0c0 @0 ]"}},
        // The quick setup takes the GPU with the most displays.
        {"quick setup, two GPUs", "groups-two-gpus.json", 1, 0, 0, 0, true, 1,
         {"{1x4 o0 l256} 4 {0@0,0o0 1@1,0o0 2@2,0o0 3@3,0o0}"},
         {}},
        // The driver still knows a group of these displays: re-enabled, no check.
        {"stored group", "groups-stored.json", 0, 0, 0, 0, false, 0, {},
         {"0,0 5760x1080 @0 1x3 sls 0 layout 256 [ d0#1 1920x1080+0+0 r0c0 @0 d1#2 1920x1080+1920+0 r0c1 @0"
          " d2#3 1920x1080+3840+0 r0c2 @0 ]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WydexTest::Machine machine(c.fixture);
        machine.control.ClearJournal();
        if (c.forcedReason)
            machine.control.ForceValidationReason(c.forcedReason, c.forcedChecks);
        Runtime::WydexEnableResult result;
        result.created = !c.created;
        EXPECT_EQ(machine.services()->EnableWydex(c.mode, &result), c.result);
        EXPECT_EQ(result.slsMapIndex, c.result);
        EXPECT_EQ(result.created, c.created);
        EXPECT_EQ(result.adapterIndex, c.adapter);
        EXPECT_EQ(LayoutChecks(machine), c.checks);
        machine.control.ForceValidationReason(0);
        if (c.desktops.empty())
            continue;
        EXPECT_EQ(WydexTest::Draw(machine.services()->GetTopology()), c.desktops);
        const auto groups = WydexTest::GroupLines();
        if (c.result == -1)
            EXPECT_TRUE(groups.empty());
        else
            EXPECT_EQ(groups.count("adapter " + std::to_string(c.adapter) + "  group " + std::to_string(c.result)), 1u);
    }
}

// A failing library call ends the creation with -1 and stores nothing.
TEST(WydexCreationTest, AFailingCallCreatesNothing)
{
    for (const char* call : {"Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get", "Vyx2_Display_SLSBuilder_CommonMode_Get",
                             "Vyx2_Display_SLSMapConfig_Valid", "Vyx2_Display_SLSMapConfig_Create"}) {
        SCOPED_TRACE(call);
        WydexTest::Machine machine("groups-row.json");
        machine.control.FailCall(call, -1);
        Runtime::WydexEnableResult result;
        EXPECT_EQ(machine.services()->EnableWydex(0, &result), -1);
        EXPECT_EQ(result.slsMapIndex, -1);
        EXPECT_FALSE(result.created);
        machine.control.FailCall(nullptr, 0);
        EXPECT_TRUE(WydexTest::GroupLines().empty());
        EXPECT_FALSE(machine.services()->IsWydexEnabled());
    }
}

// Two GPUs, three groups stored that are not the one changed here.
constexpr const char* kStoreMachine = R"({
  "primaryAdapter": 0,
  "adapters": [
    { "bus": 3, "vendorId": 1701, "name": "Ovrin Korvane RX 7900", "present": 1,
      "driverPath": "{4d36e968-e325-11ce-bfc1-08002be10318}\\0000",
      "canGroup": true, "coreClock": 250000, "memoryClock": 125000,
      "displays": [ { "name": "A1" }, { "name": "A2" }, { "name": "A3" } ],
      "storedGroups": [
        { "index": 0, "rows": 1, "columns": 3, "layout": 512, "enabled": false, "displays": [2, 1, 0] }
      ] },
    { "bus": 6, "vendorId": 1701, "name": "Ovrin Korvane RX 6600", "present": 1,
      "driverPath": "{4d36e968-e325-11ce-bfc1-08002be10318}\\0001",
      "canGroup": true, "coreClock": 200000, "memoryClock": 100000,
      "displays": [ { "name": "B1" }, { "name": "B2" }, { "name": "B3" }, { "name": "B4" } ],
      "storedGroups": [
        { "index": 0, "rows": 1, "columns": 3, "layout": 256, "enabled": false, "displays": [0, 1, 2] },
        { "index": 1, "rows": 3, "columns": 1, "layout": 1024, "enabled": false, "displays": [3, 2, 1] }
      ] }
  ]
})";

TEST(WydexCreationTest, ChangingOneGroupLeavesEveryOtherStoredGroupAsItWas)
{
    WydexTest::Machine machine("groups-row.json");
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), kStoreMachine));
    VyxApi::Unload();
    VyxApi::Load();
    ServiceLocator::GetSystemServices()->Unload();
    const std::map<std::string, std::string> others = WydexTest::GroupLines();
    ASSERT_EQ(others.size(), 3u);
    Runtime::DnDServices* services = machine.services();

    auto expectOthersUnchanged = [&](const char* step, const char* ownState) {
        SCOPED_TRACE(step);
        std::map<std::string, std::string> now = WydexTest::GroupLines();
        const std::string own = "adapter 1  group 2";
        if (ownState) {
            ASSERT_EQ(now.count(own), 1u);
            EXPECT_NE(now[own].find(ownState), std::string::npos) << now[own];
            now.erase(own);
        } else {
            EXPECT_EQ(now.count(own), 0u);
        }
        EXPECT_EQ(now, others);
    };

    Runtime::WydexEnableResult created;
    ASSERT_EQ(services->EnableWydex(1, &created), 2);
    EXPECT_TRUE(created.created);
    EXPECT_EQ(created.adapterIndex, 1);
    expectOthersUnchanged("create", "grid 1x4  orientation 0  layout 256  enabled");

    std::vector<Runtime::TopologyDisplay> order;
    for (const Runtime::DesktopTopology& d : services->GetTopology())
        if (d.slsMapIndex == 2)
            order = d.displays;
    ASSERT_EQ(order.size(), 4u);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i].gridColumn = 3 - static_cast<int>(i);
    EXPECT_TRUE(services->RearrangeWydex(2, order));
    expectOthersUnchanged("rearrange", "enabled");
    for (const Runtime::DesktopTopology& d : services->GetTopology())
        if (d.slsMapIndex == 2) {
            ASSERT_EQ(d.displays.size(), 4u);
            EXPECT_EQ(d.displays.front().display.displayLogicalIndex, 3);
        }

    EXPECT_TRUE(services->DisableWydex());
    expectOthersUnchanged("disable", "disabled");
    EXPECT_FALSE(services->IsWydexEnabled());

    Runtime::WydexEnableResult again;
    EXPECT_EQ(services->EnableWydex(1, &again), 2);
    EXPECT_FALSE(again.created);
    expectOthersUnchanged("enable", "enabled");

    EXPECT_TRUE(services->DeleteWydex(again.adapterIndex, again.slsMapIndex));
    expectOthersUnchanged("delete", nullptr);
    EXPECT_FALSE(services->IsWydexEnabled());
}

} // namespace
