// The video page in the real host, as a user meets it through assistive
// technology: the notice that video quality is off and its "Proceed", which
// the system's announcement keeps away after a refresh and a restart of the
// host; a preset reaching both GPUs, a custom toggle, a drop-down's entry, a
// brightness step, and the defaults; a write the driver refuses.
#include "core/base/EventIds.h"
#include "interfaces/VyxDriverNames.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/Power.h"
#include "platform/Registry.h"
#include "platform/ScreenGrab.h"
#include "platform/Shell.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/HostAccess.h"
#include "tests/support/HostMachine.h"
#include "tests/support/ScreenPictures.h"
#include "tests/support/Wait.h"
#include "tests/support/XInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kLongWait = "60000";
constexpr const char* kScheme = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr int kLauncherShell = 12;

// The page's panel, as its document names it after its description.
const std::string kPanel =
    "Video App - description - Select a video profile to enhance your viewing experience.\n\nVideo profiles contain "
    "graphics settings that provide different visual experiences. Select the profile that best matches your video "
    "content or create a custom profile to meet your needs. Custom profile allows you to personalize video settings "
    "such as Ovrin Stabilo and Ovrin Smoothra Video.\nFor a preview of your selection, turn on demo mode.";

KxTest::AccessResult WaitFor(const std::string& name)
{
    return KxTest::Access({"wait", name, "--timeout", kLongWait});
}

// The driver of the adapter shows this line of its video values.
bool DriverShows(int adapter, const std::string& line)
{
    return KxTest::WaitUntil([&] {
        std::string shown;
        return KxTest::RunTool("kxdriver", {"video", std::to_string(adapter)}, &shown) == 0 &&
               shown.find(line) != std::string::npos;
    });
}

// Whether the host shows the object of that name (with the "checked" state).
bool Shown(const std::string& name, bool checked = false)
{
    const auto tree = KxTest::Access({"tree"});
    for (std::size_t at = tree.output.find('"' + name + "\" ["); at != std::string::npos;
         at = tree.output.find('"' + name + "\" [", at + 1)) {
        const std::string states = tree.output.substr(at, tree.output.find('\n', at) - at);
        if (states.find("visible") != std::string::npos && (!checked || states.find("[checked") != std::string::npos))
            return true;
    }
    return false;
}

// The launcher's "Video" tile pressed: the page is shown.
void OpenThePage(KxTest::RunningHost& host)
{
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Post(WMKX_SHOW, kLauncherShell, 0));
    const auto tile = WaitFor("main app list - Video");
    ASSERT_EQ(tile.code, 0) << tile.output;
    const auto pressed = KxTest::Access({"press", "main app list - Video"});
    ASSERT_EQ(pressed.code, 0) << pressed.output;
}

// The system's video-playback setting, on mains and on battery alike: 0
// favours quality, 2 power saving.
void SetVideoPlayback(std::uint32_t index)
{
    for (bool ac : {true, false})
        ASSERT_TRUE(Platform::PowerWriteValueIndex(kScheme, Platform::kPowerMultimediaSubgroup,
                                                   Platform::kPowerVideoPlaybackSetting, ac, index));
}

// Two GPUs; the system's video-playback setting favours power saving. The
// notice's "Proceed" switches video quality on in the power schemes; the
// system announces it, so the settings stay through the refreshes that the
// user's changes bring, and a restarted host shows them at once. A preset
// and a toggle reach both GPUs; the defaults come back.
TEST(VideoHost, TheNoticePresetsAToggleAndTheDefaults)
{
    KxTest::TempMachine machine;
    ASSERT_TRUE(KxTest::AddGpuLikeTheFirst(6, 0, 0));
    ASSERT_NO_FATAL_FAILURE(SetVideoPlayback(2));
    const std::string proceed = kPanel + " dialog - dialog button - Proceed";
    {
        KxTest::RunningHost host;
        OpenThePage(host);
        const auto notice = WaitFor(proceed);
        ASSERT_EQ(notice.code, 0) << notice.output;
        EXPECT_FALSE(Shown("Default - Main")) << "the notice stands in for the settings";
        const auto pressed = KxTest::Access({"press", proceed});
        ASSERT_EQ(pressed.code, 0) << pressed.output;
        const auto settings = WaitFor("Default - Main");
        ASSERT_EQ(settings.code, 0) << settings.output;
        for (bool ac : {true, false})
            EXPECT_EQ(Platform::PowerReadValueIndex(kScheme, Platform::kPowerMultimediaSubgroup,
                                                    Platform::kPowerVideoPlaybackSetting, ac, 99),
                      0u);
        // A full refresh after Proceed: the driver's preset changed elsewhere
        // and announced. The page showing it proves the refresh ran; the
        // notice stays away after it.
        for (int adapter : {0, 1})
            ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine,
                                                     VyxSim::MultimediaKey(*VyxSim::LoadMachine().FindAdapter(adapter)),
                                                     VYX_MMD_PRESET, Platform::RegValue::Dword(8)));
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"event", std::to_string(VYX_EVENT_QUERYVIDEOVALUES)}), 0);
        EXPECT_TRUE(KxTest::WaitUntil([] { return Shown("Vivid - Main", true); }));
        EXPECT_FALSE(Shown(proceed)) << "after the refresh";
        EXPECT_TRUE(Shown("Default - Main"));

        // Each change below makes the driver announce new values, and the
        // page refreshes: its settings stay, or the next press finds nothing.
        ASSERT_EQ(KxTest::Access({"press", "Vivid - Main"}).code, 0);
        EXPECT_TRUE(DriverShows(0, "  Preset 8 "));
        EXPECT_TRUE(DriverShows(1, "  Preset 8 "));
        EXPECT_TRUE(KxTest::WaitUntil([] { return Shown("Vivid - Main", true); }));
        ASSERT_EQ(KxTest::Access({"press", "Custom - Main"}).code, 0);
        ASSERT_EQ(WaitFor("Ovrin Stabilo").code, 0);
        ASSERT_EQ(KxTest::Access({"press", "Ovrin Stabilo"}).code, 0);
        EXPECT_TRUE(DriverShows(0, "  Stabilo 1 "));
        EXPECT_TRUE(DriverShows(1, "  Stabilo 1 "));
        // A drop-down's entry: sharpness "High", the top of its range.
        ASSERT_EQ(KxTest::Access({"press", "Custom Sharpness - comboboxdropdown button"}).code, 0);
        ASSERT_EQ(WaitFor("Custom Sharpness - menu - High").code, 0);
        ASSERT_EQ(KxTest::Access({"press", "Custom Sharpness - menu - High"}).code, 0);
        EXPECT_TRUE(DriverShows(0, "  Sharpness 3 "));
        EXPECT_TRUE(DriverShows(1, "  Sharpness 3 "));

        // The brightness slider's first action steps it up, as a drag would.
        ASSERT_EQ(KxTest::Access({"press", "video custom brightness slider"}).code, 0);
        EXPECT_TRUE(DriverShows(0, "  Brightness 1 "));
        EXPECT_TRUE(DriverShows(1, "  Brightness 1 "));

        // The defaults: the question, "Yes".
        ASSERT_EQ(KxTest::Access({"press", kPanel + " - default button"}).code, 0);
        const std::string yes = kPanel + " dialog - dialog button - Yes";
        ASSERT_EQ(WaitFor(yes).code, 0);
        ASSERT_EQ(KxTest::Access({"press", yes}).code, 0);
        EXPECT_TRUE(DriverShows(0, "  Preset 1 "));
        EXPECT_TRUE(DriverShows(1, "  Stabilo 0 "));
        EXPECT_TRUE(DriverShows(1, "  Brightness 0 "));
        EXPECT_TRUE(DriverShows(0, "  Sharpness 2 "));
        EXPECT_TRUE(KxTest::WaitUntil([] { return Shown("Default - Main", true); }));
        EXPECT_FALSE(Shown(proceed));
        EXPECT_EQ(host.Exit(), 0);
    }
    {
        KxTest::RunningHost host;
        OpenThePage(host);
        const auto settings = WaitFor("Default - Main");
        ASSERT_EQ(settings.code, 0) << settings.output;
        EXPECT_FALSE(Shown(proceed)) << "the system told the new host the setting in effect";
        EXPECT_EQ(host.Exit(), 0);
    }
}

// Another program changes the driver's preset (kxreg on the GPU's MMD values;
// the driver announces nothing): the page that shows follows it, and after
// a change while the launcher went home the page comes back with it.
TEST(VideoHost, OutsideChangesReachThePageShownAndAfterHome)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(SetVideoPlayback(0));
    KxTest::RunningHost host;
    OpenThePage(host);
    ASSERT_EQ(WaitFor("Default - Main").code, 0);
    ASSERT_TRUE(KxTest::WaitUntil([] { return Shown("Default - Main", true); }));
    {
        // The profiles are one choice: radio buttons, one of them checked;
        // each control is one object with its name (the custom switches too).
        const auto tree = KxTest::Access({"tree"});
        ASSERT_EQ(tree.code, 0) << tree.output;
        const auto objects = KxTest::ParseTree(tree.output);
        const std::string suffix = " - Main";
        std::vector<std::string> profiles;
        std::vector<std::string> checked;
        for (const auto& object : objects) {
            if (object.name.size() <= suffix.size() ||
                object.name.compare(object.name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            profiles.push_back(object.name);
            EXPECT_EQ(object.role, "radio button") << object.name;
            if (object.Has("checked"))
                checked.push_back(object.name);
        }
        EXPECT_EQ(profiles.size(), 8u) << tree.output;
        EXPECT_EQ(checked, std::vector<std::string>{"Default - Main"});
        EXPECT_EQ(KxTest::ChoiceFaults(objects), std::vector<std::string>{}) << tree.output;
    }
    const std::string key = "HKLM\\" + VyxSim::MultimediaKey(*VyxSim::LoadMachine().FindAdapter(0));
    const auto outside = [&](const char* preset) {
        std::string output;
        ASSERT_EQ(KxTest::RunTool("kxreg", {"add", key, "/v", VYX_MMD_PRESET, "/t", "REG_DWORD", "/d", preset, "/f"},
                                  &output),
                  0)
            << output;
    };

    outside("8");
    EXPECT_TRUE(KxTest::WaitUntil([] { return Shown("Vivid - Main", true); })) << "while the page shows";

    ASSERT_EQ(KxTest::Access({"press", "main app list - home"}).code, 0);
    ASSERT_TRUE(KxTest::WaitUntil([] { return !Shown("Vivid - Main"); }));
    outside("4");
    ASSERT_EQ(KxTest::Access({"press", "main app list - Video"}).code, 0);
    EXPECT_TRUE(KxTest::WaitUntil([] { return Shown("Sports - Main", true); })) << "back from home";
    EXPECT_TRUE(DriverShows(0, "  Preset 4 ")) << "the page wrote nothing back";
    EXPECT_EQ(host.Exit(), 0);
}

// A preset the driver refuses (`kxdriver fail`) is logged, and the page
// shows the preset the driver kept; once the driver takes writes again, the
// same press writes.
TEST(VideoHost, ARefusedWriteIsLoggedAndShowsWhatTheDriverKept)
{
    KxTest::TempMachine machine;
    ASSERT_TRUE(KxTest::TurnTheHostLogOn());
    ASSERT_NO_FATAL_FAILURE(SetVideoPlayback(0));
    KxTest::RunningHost host;
    OpenThePage(host);
    ASSERT_EQ(WaitFor("Default - Main").code, 0);
    ASSERT_TRUE(KxTest::WaitUntil([] { return Shown("Default - Main", true); }));

    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx2_MMD_FeatureValues_Set", "-3"}), 0);
    ASSERT_EQ(KxTest::Access({"press", "Vivid - Main"}).code, 0);
    EXPECT_TRUE(
        KxTest::WaitUntil([] {
            return KxTest::HostLogHolds("The driver refused the video feature Preset of adapter 0 (-3)");
        }));
    EXPECT_TRUE(KxTest::WaitUntil([] { return Shown("Default - Main", true); }));
    EXPECT_FALSE(Shown("Vivid - Main", true));
    EXPECT_TRUE(DriverShows(0, "  Preset 1 "));

    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx2_MMD_FeatureValues_Set", "0"}), 0);
    ASSERT_EQ(KxTest::Access({"press", "Vivid - Main"}).code, 0);
    EXPECT_TRUE(DriverShows(0, "  Preset 8 "));
    EXPECT_TRUE(KxTest::WaitUntil([] { return Shown("Vivid - Main", true); }));
    EXPECT_EQ(host.Exit(), 0);
}

// The custom settings lie under the partially-supported preset's warning:
// an assistive technology's press reaches them no more than the pointer
// does, until the warning is answered.
TEST(VideoHost, CoveredCustomSettingsTakeNoAccessibilityAction)
{
    KxTest::TempMachine machine;
    ASSERT_TRUE(KxTest::AddGpuLikeTheFirst(6, 0, 0));
    // Video playback favours quality: no notice stands in for the presets.
    ASSERT_NO_FATAL_FAILURE(SetVideoPlayback(0));
    {
        // The second GPU lacks the "Vivid" preset (driver bit 8).
        const auto path = VyxSim::MachineFile();
        auto root = Platform::ParseJson(Platform::ReadFile(path).value_or("")).value_or(Platform::JsonValue{});
        auto& adapters = root.MutableMembers()["adapters"].MutableItems();
        ASSERT_EQ(adapters.size(), 2u);
        adapters[1].MutableMembers()["video"].MutableMembers()["presetMask"] = Platform::JsonValue(255 - 8);
        ASSERT_TRUE(Platform::WriteFileAtomic(path, Platform::FormatJson(root)));
    }
    KxTest::RunningHost host;
    OpenThePage(host);
    ASSERT_EQ(WaitFor("Custom - Main").code, 0);
    ASSERT_EQ(KxTest::Access({"press", "Custom - Main"}).code, 0);
    ASSERT_EQ(WaitFor("Ovrin Stabilo").code, 0);
    ASSERT_EQ(KxTest::Access({"press", "Vivid - Main"}).code, 0);
    const std::string cancel = kPanel + " dialog - dialog button - Cancel";
    ASSERT_EQ(WaitFor(cancel).code, 0);
    // Under the warning: pressed, and nothing happens.
    KxTest::Access({"press", "Ovrin Stabilo"});
    KxTest::Access({"press", "video custom brightness slider"});
    ASSERT_EQ(KxTest::Access({"press", cancel}).code, 0);
    // Answered: the same press acts, once.
    ASSERT_EQ(WaitFor("Ovrin Stabilo").code, 0);
    ASSERT_EQ(KxTest::Access({"press", "Ovrin Stabilo"}).code, 0);
    EXPECT_TRUE(DriverShows(0, "  Stabilo 1 ")) << "one press reached the driver, not two";
    EXPECT_TRUE(DriverShows(1, "  Stabilo 1 "));
    EXPECT_TRUE(DriverShows(0, "  Brightness 0 ")) << "the covered slider did not move";
    std::string shown;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"video", "0"}, &shown), 0);
    EXPECT_EQ(shown.find("  Preset 8 "), std::string::npos) << "the warning's preset was not chosen: " << shown;
    EXPECT_EQ(host.Exit(), 0);
}

// The object that has the keyboard, as kxaccess lists it: the innermost of
// those marked (the scopes that hold it are marked too).
std::optional<KxTest::AccessObject> Focused()
{
    std::optional<KxTest::AccessObject> focused;
    if (const auto tree = KxTest::VisibleTree())
        for (const auto& object : *tree)
            if (object.Has("focused"))
                focused = object;
    return focused;
}

// As a keyboard and screen-reader user meets the brightness slider, with 8
// in the driver: Tab reaches it by the X server's keys, and the object that
// takes the keyboard is the row's named slider saying 8, as the row shows;
// it is drawn focused; Right moves the driver's value and what is said.
TEST(VideoHost, TheBrightnessSliderByKeysHasItsNameTheDriversValueAndItsFocus)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(SetVideoPlayback(0));
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine,
                                             VyxSim::MultimediaKey(*VyxSim::LoadMachine().FindAdapter(0)),
                                             VYX_MMD_BRIGHTNESS, Platform::RegValue::String("8")));
    KxTest::XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    KxTest::RunningHost host;
    OpenThePage(host);
    ASSERT_EQ(WaitFor("Custom - Main").code, 0);
    // The pointer picks the custom preset, and the window has the keyboard.
    const auto custom = KxTest::Locate("Custom - Main");
    ASSERT_TRUE(custom);
    user.Click(custom->CentreX(), custom->CentreY());
    user.MoveTo(0, 0);
    const std::string name = "video custom brightness slider";
    ASSERT_EQ(WaitFor(name).code, 0);
    ASSERT_TRUE(DriverShows(0, "  Brightness 8 "));
    std::optional<KxTest::ScreenRect> where;
    std::optional<KxTest::ScreenRect> before;
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        before = where;
        where = KxTest::Locate(name);
        return where && before && *where == *before;
    })) << "the slider never comes to rest";
    const QImage unfocused = Platform::GrabScreenArea(where->x, where->y, where->width, where->height);

    std::optional<KxTest::AccessObject> focused;
    std::string visited;
    for (int tab = 0; tab < 60 && !(focused && focused->role == "slider"); ++tab) {
        ASSERT_TRUE(user.Key("Tab"));
        // The focus has moved once kxaccess lists another object with it.
        const std::string last = focused ? focused->name : std::string("\n");
        KxTest::WaitUntil([&] { return (focused = Focused()) && focused->name != last; }, 5000);
        visited += "\n  " + (focused ? focused->role + " \"" + focused->name + "\"" : std::string("nothing"));
    }
    ASSERT_TRUE(focused && focused->role == "slider") << "Tab never reached a slider:" << visited;
    EXPECT_EQ(focused->name, name);
    EXPECT_EQ(focused->value, "8") << "the driver holds 8";
    // What has the row's name is that slider alone, and says the same.
    const auto tree = KxTest::VisibleTree();
    ASSERT_TRUE(tree);
    int named = 0;
    for (const auto& object : *tree)
        if (object.name == name) {
            ++named;
            EXPECT_EQ(object.role, "slider");
            EXPECT_EQ(object.value, "8");
        }
    EXPECT_EQ(named, 1);
    long long differing = 0;
    EXPECT_TRUE(KxTest::WaitUntil([&] {
        differing = KxTest::PlainlyDifferingPixels(
            Platform::GrabScreenArea(where->x, where->y, where->width, where->height), unfocused);
        return differing >= 40;
    })) << "drawn focused: " << differing << " pixels differ";

    ASSERT_TRUE(user.Key("Right"));
    EXPECT_TRUE(DriverShows(0, "  Brightness 9 "));
    EXPECT_TRUE(KxTest::WaitUntil([&] {
        const auto now = Focused();
        return now && now->name == name && now->value == "9";
    }));
    EXPECT_EQ(host.Exit(), 0);
}

} // namespace
