// The display page in the real host, as a user reaches it: opened by its
// show request, read and pressed through the accessibility bus. Each toggle
// switches its own display in the stand-in driver; Identify and Identify All
// answer; "Additional Settings" starts the advanced-settings program on the
// page that fits the displays. The toggles show what the driver holds when
// another program changes it (kxdriver feature), and what it kept when it
// refuses a switch (kxdriver fail), which the host's log tells.
#include "areas/display/tests/support/DisplayPageSupport.h"
#include "core/base/EventIds.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/HostAccess.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace DisplayPageTest;

constexpr const char* kLongWait = "60000";

const std::string kPanel =
    "Display App - description - Configure display settings to optimize your viewing experience.\n\nUse this page "
    "to control how your desktop, videos, games, and applications appear on screen. For more display options, such "
    "as overscan/underscan, click Additional Settings.\n\n- Ovrin Glidra: Provides smooth, responsive gameplay by "
    "updating the refresh rate of your display as new frames become available. Ovrin Glidra requires a "
    "Glidra-enabled Ovrin product and display.\n- Dravex: Allows games to render at increased resolutions then "
    "rescales them back down for your display to provide enriched image detail and visual quality.\n- GPU Scaling: "
    "Provides a greater range of resolutions and scaling options that are not natively supported by your display. "
    "When enabled, image scaling is carried out by the GPU (versus display) when possible.\n- Scaling Mode: Resizes "
    "and repositions images to fit on your display.";

std::string PellorLog()
{
    return Platform::ReadFile(Platform::MachineRoot() / "programs" / "Pellor.log").value_or("");
}

// Pressed once shown: a page's controls appear after the press that opens it.
void Press(const std::string& name)
{
    const auto shown = KxTest::Access({"wait", name, "--timeout", kLongWait});
    ASSERT_EQ(shown.code, 0) << name << ": " << shown.output;
    const auto pressed = KxTest::Access({"press", name});
    ASSERT_EQ(pressed.code, 0) << name << ": " << pressed.output;
}

// The machine of these displays, with the advanced-settings program beside
// the host's programs.
void WriteMachine(const std::vector<std::string>& displays)
{
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(),
                                          MachineJson({AdapterJson(3, "Ovrin Korvane RX 7600", displays)})));
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine,
                                             "SOFTWARE\\Brenn\\Vesk\\Packages\\Core-Static", "Location",
                                             Platform::RegValue::String(KxTest::BinDir().string())));
}

TEST(DisplayHost, TogglesIdentifyAndAdditionalSettings)
{
    KxTest::TempMachine machine;
    WriteMachine({DisplayJson("Left", 3, 2), DisplayJson("Right", 3, 15)});
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 47));
    const auto shown = KxTest::Access({"wait", "Glidra display 1 2 checkbox", "--timeout", kLongWait});
    ASSERT_EQ(shown.code, 0) << shown.output;
    // The rows, named by their numbers.
    const auto second = KxTest::Access({"wait", "Display: 2", "--timeout", kLongWait});
    EXPECT_EQ(second.code, 0) << second.output;

    // Each toggle switches its own display, on and off.
    const struct {
        const char* name;
        int display;
        const char* on;
        const char* off;
    } toggles[] = {
        {"Glidra display 1 2 checkbox", 1, "glidra=on", "glidra=off"},
        {"Dravex display 0 1 checkbox", 0, "virtualResolution=on", "virtualResolution=off"},
        {"displayscaling display 1 2 checkbox", 1, "gpuScaling=on", "gpuScaling=off"},
    };
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.name);
        Press(t.name);
        ASSERT_TRUE(KxTest::WaitUntil([&] { return Holds(0, t.display, t.on); })) << Features(0, t.display);
        EXPECT_TRUE(Holds(0, 1 - t.display, t.off)) << Features(0, 1 - t.display);
        Press(t.name);
        ASSERT_TRUE(KxTest::WaitUntil([&] { return Holds(0, t.display, t.off); })) << Features(0, t.display);
    }

    // Identify one display, then all; the page answers on.
    Press("Glidra display 0 1 - identify button");
    Press(kPanel + " - custom button - Identify All");
    const auto still = KxTest::Access({"wait", "Glidra display 0 1 checkbox", "--timeout", kLongWait});
    EXPECT_EQ(still.code, 0) << still.output;

    // Two digital flat panels, no HDMI: the panels' attributes page.
    EXPECT_EQ(PellorLog(), "");
    Press(kPanel + " - custom button - Additional Settings");
    ASSERT_TRUE(KxTest::WaitUntil([] { return !PellorLog().empty(); }));
    EXPECT_EQ(PellorLog(), "start dashboard LeafName=Leaf_DFP_Attributes\n");
    EXPECT_EQ(host.Exit(), 0);
}

// An assistive technology's press on a greyed-out "Not supported" toggle
// does nothing, as the pointer's click does: the driver is not asked. A
// press on an enabled one after it acts, so the first was handled.
TEST(DisplayHost, PressesOnDisabledTogglesDoNothing)
{
    KxTest::TempMachine machine;
    setenv("log_enabled", "1", 1);
    setenv("log_destination", "1", 1);
    setenv("log_minpriority", "0", 1);
    WriteMachine({DisplayJson("Plain", 3, 15, ""), DisplayJson("Full", 3, 15)});
    {
        KxTest::RunningHost host;
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 47));
        const auto shown = KxTest::Access({"wait", "Glidra display 1 2 checkbox", "--timeout", kLongWait});
        ASSERT_EQ(shown.code, 0) << shown.output;
        const std::string before = Features(0, 0);
        for (const char* disabled :
             {"Glidra display 0 1 checkbox", "Dravex display 0 1 checkbox", "displayscaling display 0 1 checkbox"})
            KxTest::Access({"press", disabled});
        Press("Glidra display 1 2 checkbox");
        ASSERT_TRUE(KxTest::WaitUntil([&] { return Holds(0, 1, "glidra=on"); })) << Features(0, 1);
        EXPECT_EQ(Features(0, 0), before);
        EXPECT_EQ(host.Exit(), 0);
    }
    unsetenv("log_enabled");
    unsetenv("log_destination");
    unsetenv("log_minpriority");
    const std::string output = KxTest::DebugOutput();
    EXPECT_NE(output.find("Glidra"), std::string::npos) << "the host's log was read";
    EXPECT_EQ(output.find("Failed to set Glidra"), std::string::npos) << output;
    EXPECT_EQ(output.find("Failed to set virtual resolution"), std::string::npos) << output;
}

// "Additional Settings" opens the advanced-settings page that fits the
// displays: a case each, so that the host's starts can run side by side.
struct AdditionalSettingsCase {
    const char* name;
    std::vector<std::string> displays;
    const char* started;
};

class DisplayHostAdditionalSettings : public ::testing::TestWithParam<AdditionalSettingsCase> {};

TEST_P(DisplayHostAdditionalSettings, OpenTheFittingPage)
{
    const AdditionalSettingsCase& c = GetParam();
    KxTest::TempMachine machine;
    WriteMachine(c.displays);
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 47));
    const std::string button = kPanel + " - custom button - Additional Settings";
    if (*c.started) {
        Press(button);
        ASSERT_TRUE(KxTest::WaitUntil([] { return !PellorLog().empty(); }));
    } else {
        const auto dialog = KxTest::Access({"wait", kPanel + " dialog - dialog text", "--timeout", kLongWait});
        ASSERT_EQ(dialog.code, 0) << dialog.output;
        const auto pressed = KxTest::Access({"press", button});
        EXPECT_EQ(pressed.code, 1) << pressed.output;
        EXPECT_NE(pressed.output.find(": a dialog covers it"), std::string::npos) << pressed.output;
    }
    EXPECT_EQ(PellorLog(), c.started);
    EXPECT_EQ(host.Exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, DisplayHostAdditionalSettings,
    ::testing::Values(
        AdditionalSettingsCase{"HdmiWithUnderscan",
                               {DisplayJson("TV", 3, 10, R"("underscan": true)")},
                               "start dashboard LeafName=Leaf_DFP_DisplayScaling\n"},
        AdditionalSettingsCase{"HdmiWithoutUnderscanBesideADviPanel",
                               {DisplayJson("TV", 3, 11, ""), DisplayJson("Panel", 3, 2, "")},
                               "start dashboard \n"},
        AdditionalSettingsCase{"DviPanel", {DisplayJson("Panel", 3, 3, "")},
                               "start dashboard LeafName=Leaf_DFP_Attributes\n"},
        AdditionalSettingsCase{"Lcd", {DisplayJson("Laptop", 2, 16, "")},
                               "start dashboard LeafName=Leaf_LCD_Attributes\n"},
        // The no-display dialog covers the page's buttons: a press there
        // fails, saying so, and starts nothing.
        AdditionalSettingsCase{"None", {}, ""}),
    [](const ::testing::TestParamInfo<AdditionalSettingsCase>& info) { return std::string(info.param.name); });

// One feature switched off by preference: the Display tile still opens the
// page, which shows the features that remain.
TEST(DisplayHost, AFeatureSwitchedOffLeavesThePageWithTheOthers)
{
    KxTest::TempMachine machine;
    WriteMachine({DisplayJson("Left", 3, 2)});
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX",
                                             "glidra_runtime_component_NA", Platform::RegValue::String("true")));
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 0));
    Press("main app list - Display");
    const auto shown = KxTest::Access({"wait", "Dravex display 0 1 checkbox", "--timeout", kLongWait});
    EXPECT_EQ(shown.code, 0) << shown.output;
    EXPECT_EQ(KxTest::Access({"wait", kPanel, "--timeout", kLongWait}).code, 0);
    EXPECT_EQ(host.Exit(), 0);
}

// Display 1 ("Right") with every feature on: GPU scaling, variable refresh,
// virtual resolution, preserving the aspect ratio.
const std::string kAllOn = R"("gpuScaling": { "supported": true, "current": 1 },
       "preservedAspectRatio": { "supported": true, "current": 1 },
       "imageExpansion": { "supported": true, "current": 1 },
       "glidra": { "supported": true, "current": 7, "minimumRefresh": 48000000, "maximumRefresh": 144000000 },
       "virtualResolution": { "supported": true, "current": 1 })";

constexpr const char* kScalingToggle = "displayscaling display 1 2 checkbox";
constexpr const char* kGlidraToggle = "Glidra display 1 2 checkbox";
constexpr const char* kDravexToggle = "Dravex display 1 2 checkbox";

// Waits until the host shows the toggle in that state.
::testing::AssertionResult Shows(const std::string& name, bool checked)
{
    if (KxTest::WaitUntil([&] { return KxTest::ShownChecked(name) == checked; }, 60000))
        return ::testing::AssertionSuccess();
    const auto now = KxTest::ShownChecked(name);
    return ::testing::AssertionFailure() << name << " shows " << (now ? (*now ? "checked" : "unchecked") : "nothing")
                                         << ", not " << (checked ? "checked" : "unchecked");
}

// Display 1 of adapter 0 changed as another program changes it.
void SetFeature(const char* name, const char* value)
{
    std::string out;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"feature", "0", "1", name, value}, &out), 0) << out;
}

// The three toggles of display 1 set by another program to on or off; the
// host shows each so.
void SetAndExpect(bool on)
{
    ASSERT_NO_FATAL_FAILURE(SetFeature("gpuScaling", on ? "1" : "0"));
    ASSERT_NO_FATAL_FAILURE(SetFeature("glidra", on ? "7" : "0"));
    ASSERT_NO_FATAL_FAILURE(SetFeature("virtualResolution", on ? "1" : "0"));
}

void ExpectShown(bool on)
{
    EXPECT_TRUE(Shows(kScalingToggle, on));
    EXPECT_TRUE(Shows(kGlidraToggle, on));
    EXPECT_TRUE(Shows(kDravexToggle, on));
}

// Another program switches display 1's features: the page shows it while
// it is in view, when it is shown again after another page, and after the
// launcher was closed and opened again; only display 1 changes.
TEST(DisplayHost, ThePageShowsWhatAnotherProgramSets)
{
    KxTest::TempMachine machine;
    WriteMachine({DisplayJson("Left", 3, 2), DisplayJson("Right", 3, 15, kAllOn)});
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 47));
    ASSERT_NO_FATAL_FAILURE(ExpectShown(true));

    // In view.
    ASSERT_NO_FATAL_FAILURE(SetAndExpect(false));
    ExpectShown(false);
    EXPECT_TRUE(Shows("Glidra display 0 1 checkbox", false));

    // Home, changed, and the page again.
    ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 0));
    const auto home = KxTest::Access({"wait", "main app list - Display", "--timeout", kLongWait});
    ASSERT_EQ(home.code, 0) << home.output;
    ASSERT_TRUE(KxTest::WaitUntil([] { return !KxTest::ShownChecked(kScalingToggle).has_value(); }, 60000));
    ASSERT_NO_FATAL_FAILURE(SetAndExpect(true));
    ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 47));
    ExpectShown(true);

    // The launcher closed, changed, and the page opened again.
    Press("close button");
    ASSERT_TRUE(KxTest::WaitUntil([] {
        const auto tree = KxTest::VisibleTree();
        return tree && std::none_of(tree->begin(), tree->end(),
                                    [](const KxTest::AccessObject& o) { return o.name == "kx-launcher"; });
    }, 60000));
    ASSERT_NO_FATAL_FAILURE(SetAndExpect(false));
    ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 47));
    ExpectShown(false);

    // A switch by the user keeps what the other program set.
    Press(kGlidraToggle);
    ASSERT_TRUE(KxTest::WaitUntil([] { return Holds(0, 1, "glidra=on"); })) << Features(0, 1);
    EXPECT_TRUE(Holds(0, 1, "gpuScaling=off  scalingMode=preserve")) << Features(0, 1);
    EXPECT_TRUE(Holds(0, 1, "virtualResolution=off")) << Features(0, 1);
    EXPECT_TRUE(Holds(0, 0, "gpuScaling=off  scalingMode=preserve  glidra=off")) << Features(0, 0);
    EXPECT_TRUE(Shows(kGlidraToggle, true));
    EXPECT_EQ(host.Exit(), 0);
}

// A switch the driver refuses is logged with what was asked and what the
// display keeps, and the toggle shows what the driver kept. A refused copy
// of the GPU-scaling state in the GPU's class key is logged, and the toggle
// shows the state the driver switched to. The scaling mode's combo box says
// the mode it shows as its text.
TEST(DisplayHost, ARefusedSwitchIsLoggedAndShowsWhatTheDriverKept)
{
    KxTest::TempMachine machine;
    ASSERT_TRUE(KxTest::TurnTheHostLogOn());
    WriteMachine({DisplayJson("Left", 3, 2), DisplayJson("Right", 3, 15, kAllOn)});
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 47));
    ASSERT_NO_FATAL_FAILURE(ExpectShown(true));
    const auto mode = KxTest::Access(
        {"wait", "displayscaling display 1 2 combobox", "Preserve aspect ratio", "--timeout", "60000"});
    EXPECT_EQ(mode.code, 0) << mode.output;
    EXPECT_NE(mode.output.find("combo box \"displayscaling display 1 2 combobox\" text=\"Preserve aspect ratio\""),
              std::string::npos)
        << mode.output;
    const struct {
        const char* call;
        const char* toggle;
        const char* logged;
        bool shown;        // after the refusal
        const char* held;  // in the driver after it
    } cases[] = {
        {"Vyx2_DFP_GPUScalingEnable_Set", kScalingToggle,
         "The driver refused GPU scaling off for display 1 of adapter 0; it keeps on", true, "gpuScaling=on"},
        {"Vyx2_Display_GlidraState_Set", kGlidraToggle,
         "The driver refused variable refresh off for display 1 of adapter 0; it keeps on", true, "glidra=on"},
        {"Vyx2_Display_Property_Set", kDravexToggle,
         "The driver refused virtual resolution off for display 1 of adapter 0; it keeps on", true,
         "virtualResolution=on"},
        {"Vyx2_Adapter_RegValueInt_Set", kScalingToggle, "Failed to store GPUScaling01", false, "gpuScaling=off"},
        {"Vyx2_DFP_GPUScalingEnable_Set", kScalingToggle,
         "The driver refused GPU scaling on for display 1 of adapter 0; it keeps off", false, "gpuScaling=off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        std::string out;
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", c.call, "-3"}, &out), 0) << out;
        Press(c.toggle);
        EXPECT_TRUE(KxTest::WaitUntil([&] { return KxTest::HostLogHolds(c.logged); }, 60000)) << c.logged;
        EXPECT_TRUE(Shows(c.toggle, c.shown));
        EXPECT_TRUE(Holds(0, 1, c.held)) << Features(0, 1);
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", c.call, "0"}, &out), 0) << out;
    }
    EXPECT_EQ(host.Exit(), 0);
}

} // namespace
