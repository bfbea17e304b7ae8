// The gaming page in the real host, as a user reaches it: the launcher's
// "Gaming" tile opens the list with the game of the user's library, and the
// game's tile opens its panel; the frame-rate row follows the driver, and a
// game's own target comes and goes around the user's global changes and a
// restore of factory defaults. Read through the accessibility bus, pressed
// through it or clicked with the pointer through the X server; the driver
// set and read with kxdriver.
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "core/base/EventIds.h"
#include "platform/MachineJson.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "areas/gaming/tests/support/StoredGameProfile.h"
#include "tests/support/HostAccess.h"
#include "tests/support/Wait.h"
#include "tests/support/XInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;

constexpr const char* kLongWait = "60000";

std::filesystem::path DataFolder()
{
    return Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX";
}

// The user's library as the host finds it: this one game.
void SaveLibrary(std::unique_ptr<RuntimeGame> game)
{
    std::filesystem::create_directories(DataFolder());
    int result = -1;
    RuntimeGameDatabase library(QString::fromStdString((DataFolder() / "gmdb.blb").string()), &result);
    ASSERT_EQ(library.AddGame(game, false), 0);
    ASSERT_EQ(library.Save(), 0);
}

// The library with one game of a store, "Harbor Lights".
void SaveHarborLights()
{
    auto game = std::make_unique<RuntimeGame>();
    game->title = QStringLiteral("Harbor Lights");
    game->steam_id = 20010;
    game->manual = true;
    SaveLibrary(std::move(game));
}

// The launcher shown, then each object waited for and pressed in turn.
void ShowAndPress(std::initializer_list<const char*> names)
{
    ASSERT_TRUE(KxTest::RunningHost::Post(WMKX_SHOW, 12, 0));
    for (const char* name : names) {
        const auto shown = KxTest::Access({"wait", name, "--timeout", kLongWait});
        ASSERT_EQ(shown.code, 0) << shown.output;
        const auto pressed = KxTest::Access({"press", name});
        ASSERT_EQ(pressed.code, 0) << pressed.output;
    }
}

TEST(GamingHost, TheGamingTileOpensTheListAndAGamesPanel)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(SaveHarborLights());
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    // The global entry first, then the library's game, whose panel names it.
    ASSERT_NO_FATAL_FAILURE(ShowAndPress({"main app list - Gaming", "Game 1"}));
    const auto panel = KxTest::Access({"wait", "Game Manager - Harbor Lights", "--timeout", kLongWait});
    EXPECT_EQ(panel.code, 0) << panel.output;
    EXPECT_EQ(host.Exit(), 0);
}

// A game's tile menu through the accessibility bus: its menu button opens
// the menu, whose "Launch" starts the game through the shell.
TEST(GamingHost, ATilesMenuLaunchesTheGame)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(SaveHarborLights());
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_NO_FATAL_FAILURE(ShowAndPress({"main app list - Gaming", "Game Menu Button 1", "Game - app menu - Launch"}));
    EXPECT_TRUE(KxTest::WaitUntil([] { return !Platform::ShellOpenRecord().empty(); }, 60000));
    EXPECT_EQ(Platform::ShellOpenRecord(), std::vector<std::string>{"steam://rungameid/20010\t"});
    EXPECT_EQ(host.Exit(), 0);
}

// A game installed while the host runs, found by `kxgames detect` beside
// it: the host's next save (a restore of factory defaults) keeps it, and
// the gaming page, shown then, lists it; one found while the page shows is
// listed at once.
TEST(GamingHost, ADetectionBesideTheHostIsShownAndKept)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(SaveHarborLights());
    // The host runs no detection of its own meanwhile.
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX", "PreloadDelay",
                                             Platform::RegValue::Dword(3600)));
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    const auto install = [](const char* entry, const char* title) {
        const std::string key = std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + entry;
        ASSERT_TRUE(Platform::Registry::CreateKey(Platform::Hive::LocalMachine, key));
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, key, "DisplayName",
                                                 Platform::RegValue::String(title)));
        std::string output;
        ASSERT_EQ(KxTest::RunTool("kxgames", {"detect"}, &output), 0) << output;
        ASSERT_NE(output.find(title), std::string::npos) << output;
    };
    ASSERT_NO_FATAL_FAILURE(install("Steam App 20090", "Ironwood Rally"));
    const std::filesystem::path file = DataFolder() / "gmdb.blb";
    const auto detected = Platform::FileStateOf(file);
    ASSERT_TRUE(detected);
    ASSERT_TRUE(KxTest::RunningHost::Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS));
    ASSERT_TRUE(KxTest::WaitUntil([&] { return Platform::FileStateOf(file) != detected; }, 60000))
        << "the host saved its library";
    std::string listed;
    ASSERT_EQ(KxTest::RunTool("kxgames", {"list"}, &listed), 0) << listed;
    EXPECT_NE(listed.find("games: 2\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Ironwood Rally"), std::string::npos) << listed;

    // By title: Harbor Lights, Ironwood Rally, then the one found now.
    ASSERT_NO_FATAL_FAILURE(ShowAndPress({"main app list - Gaming"}));
    const auto two = KxTest::Access({"wait", "Game 2", "--timeout", kLongWait});
    ASSERT_EQ(two.code, 0) << two.output;
    ASSERT_NO_FATAL_FAILURE(install("Steam App 20100", "Signal Garden"));
    const auto three = KxTest::Access({"wait", "Game 3", "--timeout", kLongWait});
    ASSERT_EQ(three.code, 0) << three.output;
    const auto pressed = KxTest::Access({"press", "Game 3"});
    ASSERT_EQ(pressed.code, 0) << pressed.output;
    const auto panel = KxTest::Access({"wait", "Game Manager - Signal Garden", "--timeout", kLongWait});
    EXPECT_EQ(panel.code, 0) << panel.output;
    EXPECT_EQ(host.Exit(), 0);
}

std::string Umd(const char* key)
{
    std::string output;
    KxTest::RunTool("kxdriver", {"umd", "0", key}, &output);
    return output.substr(0, output.find('\n'));
}

// Another program changes a 3D value while the global 3D page is open; the
// user's next change there keeps it.
TEST(GamingHost, TheGlobalGraphicsPageKeepsAnOutsideChange)
{
    KxTest::TempMachine machine;
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_NO_FATAL_FAILURE(ShowAndPress({"main app list - Gaming", "Game 0"}));
    const auto page = KxTest::Access({"wait", "3d settings Morphological Filtering", "--timeout", kLongWait});
    ASSERT_EQ(page.code, 0) << page.output;
    ASSERT_EQ(Umd("VSyncControl"), "1");
    ASSERT_EQ(Umd("MLF"), "0");

    ASSERT_EQ(KxTest::RunTool("kxdriver", {"umd", "0", "VSyncControl", "3"}), 0);
    const auto toggled = KxTest::Access({"press", "3d settings Morphological Filtering"});
    ASSERT_EQ(toggled.code, 0) << toggled.output;
    EXPECT_TRUE(KxTest::WaitUntil([] { return Umd("MLF") == "1"; }, 60000)) << Umd("MLF");
    EXPECT_EQ(Umd("VSyncControl"), "3");
    EXPECT_EQ(host.Exit(), 0);
}

// Clicks the visible object of that name with the pointer once it rests
// where it is (a page flying in moves it), then moves the pointer away.
::testing::AssertionResult ClickAtRest(KxTest::XInput& user, const std::string& name)
{
    std::optional<KxTest::ScreenRect> rect;
    int still = 0;
    const bool rested = KxTest::WaitUntil(
        [&] {
            const std::optional<KxTest::ScreenRect> before = rect;
            rect = KxTest::Locate(name);
            still = rect && before && *rect == *before ? still + 1 : 0;
            return still >= 2;
        },
        60000);
    if (!rested)
        return ::testing::AssertionFailure() << "no visible \"" << name << "\" at rest";
    user.Click(rect->CentreX(), rect->CentreY());
    user.MoveTo(0, 0);
    return ::testing::AssertionSuccess();
}

// Whether the host shows an object of that name.
bool Showing(const std::string& name)
{
    const auto tree = KxTest::VisibleTree();
    return tree &&
           std::any_of(tree->begin(), tree->end(), [&](const KxTest::AccessObject& o) { return o.name == name; });
}

// The launcher shown, Gaming clicked, and the list's tile of that index
// clicked once the list rests.
void OpenEntry(KxTest::XInput& user, int tile)
{
    ASSERT_TRUE(KxTest::RunningHost::Post(WMKX_SHOW, 12, 0));
    ASSERT_TRUE(ClickAtRest(user, "main app list - Gaming"));
    ASSERT_TRUE(ClickAtRest(user, "Game " + std::to_string(tile)));
}

constexpr const char* kMorphological = "3d settings Morphological Filtering";

// Restore Factory Defaults on a run that has built the gaming page (as the
// host does at start with a PreloadDelay of 0, or after the delay) but not
// shown it yet: Gaming then shows the list, which comes to rest, and the
// global settings' tile opens their own two tabs with the 3D settings.
TEST(GamingHost, AfterARestoreGamingShowsTheList)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(SaveHarborLights());
    ASSERT_TRUE(KxTest::TurnTheHostLogOn());
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX", "PreloadDelay",
                                             Platform::RegValue::Dword(0)));
    KxTest::XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(KxTest::WaitUntil([] { return KxTest::HostLogHolds("Preload Shell End"); }, 60000))
        << "the pages are built";
    ASSERT_TRUE(KxTest::RunningHost::Post(WMKX_SHOW, 12, 0));
    const auto launcher = KxTest::Access({"wait", "main app list - Gaming", "--timeout", kLongWait});
    ASSERT_EQ(launcher.code, 0) << launcher.output;
    // A value off its default tells when the restore has been carried out.
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"umd", "0", "MLF", "1"}), 0);
    ASSERT_TRUE(KxTest::RunningHost::Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS));
    ASSERT_TRUE(KxTest::WaitUntil([] { return Umd("MLF") == "0"; }, 60000)) << Umd("MLF");

    ASSERT_NO_FATAL_FAILURE(OpenEntry(user, 0));
    const auto page = KxTest::Access({"wait", kMorphological, "--timeout", kLongWait});
    ASSERT_EQ(page.code, 0) << page.output;
    EXPECT_TRUE(Showing("Game Manager - Global Settings page button - 1"));
    EXPECT_FALSE(Showing("Game Manager - Global Settings page button - 2")) << "a game's third tab";
    EXPECT_EQ(host.Exit(), 0);
}

// Opening Global Graphics over values another program set, which none of
// the page's choices stands for, writes nothing.
TEST(GamingHost, OpeningGlobalGraphicsWritesNothing)
{
    KxTest::TempMachine machine;
    KxTest::XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    const std::vector<std::pair<const char*, const char*>> outside = {
        {"AntiAlias", "0"}, {"AntiAliasSamples", "6"}, {"EQAA", "1"}, {"VSyncControl", "7"}};
    for (const auto& [key, value] : outside)
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"umd", "0", key, value}), 0);
    ASSERT_NO_FATAL_FAILURE(OpenEntry(user, 0));
    const auto page = KxTest::Access({"wait", kMorphological, "--timeout", kLongWait});
    ASSERT_EQ(page.code, 0) << page.output;
    for (const auto& [key, value] : outside)
        EXPECT_EQ(Umd(key), value) << key;
    EXPECT_EQ(host.Exit(), 0);
}

// The store's 3D_User listing of the application: its assignment line and
// the properties of its profile, up to the next assignment.
std::string UserProfile(const std::string& application)
{
    std::string output;
    KxTest::RunTool("kxdriver", {"profiles", "3D_User"}, &output);
    const auto at = output.find("\"" + application + "\"");
    if (at == std::string::npos)
        return {};
    const auto next = output.find("\n  \"", at);
    return output.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

// A 3D write the driver refuses is logged and the page shows what the driver
// kept: a global value, and a game's profile, which the store keeps as it
// was.
TEST(GamingHost, ARefused3DWriteIsShownAsRefused)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(SaveHarborLights());
    ASSERT_TRUE(KxTest::TurnTheHostLogOn());
    KxTest::XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_NO_FATAL_FAILURE(OpenEntry(user, 0));
    ASSERT_TRUE(KxTest::WaitUntil([] { return KxTest::ShownChecked(kMorphological) == false; }, 60000));

    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx2_Adapter_RegValueString_Set", "-3"}), 0);
    ASSERT_TRUE(ClickAtRest(user, kMorphological));
    EXPECT_TRUE(KxTest::WaitUntil(
        [] { return KxTest::HostLogHolds("The driver refused MLF \""); }, 60000));
    EXPECT_TRUE(KxTest::WaitUntil([] { return KxTest::ShownChecked(kMorphological) == false; }, 60000));
    EXPECT_EQ(Umd("MLF"), "0");
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx2_Adapter_RegValueString_Set", "0"}), 0);

    // The game's own profile: stored with its first change, then a change
    // whose new profile the store refuses.
    ASSERT_TRUE(ClickAtRest(user, "Game Manager - Global Settings - back button"));
    ASSERT_TRUE(ClickAtRest(user, "Game 1"));
    const auto panel = KxTest::Access({"wait", "Game Manager - Harbor Lights - back button", "--timeout", kLongWait});
    ASSERT_EQ(panel.code, 0) << panel.output;
    ASSERT_TRUE(ClickAtRest(user, kMorphological));
    ASSERT_TRUE(KxTest::WaitUntil([] { return UserProfile("steamappid:20010").find("MLF = \"0x0300::1;;\"") !=
                                              std::string::npos; },
                                  60000))
        << UserProfile("steamappid:20010");
    ASSERT_TRUE(KxTest::WaitUntil([] { return KxTest::ShownChecked(kMorphological) == true; }, 60000));
    const std::string stored = UserProfile("steamappid:20010");

    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx2_ApplicationProfiles_Profile_Create", "-3"}), 0);
    ASSERT_TRUE(ClickAtRest(user, kMorphological));
    EXPECT_TRUE(KxTest::WaitUntil(
        [] { return KxTest::HostLogHolds("The driver refused the 3D profile of \"steamappid:20010\" (-3)"); }, 60000));
    EXPECT_TRUE(KxTest::WaitUntil([] { return KxTest::ShownChecked(kMorphological) == true; }, 60000));
    EXPECT_EQ(UserProfile("steamappid:20010"), stored);
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx2_ApplicationProfiles_Profile_Create", "0"}), 0);
    EXPECT_EQ(host.Exit(), 0);
}

// What another program writes: the value of Morphological Filtering in the
// game's own profile in the driver's store, on the default machine's GPU.
void StoreMorphological(const std::string& application, const char* value)
{
    ASSERT_EQ(PageTest::SetStoredGameValue(application, "MLF", std::string("0x0300::") + value + ";;"), 1)
        << UserProfile(application);
}

// Another program changes a game's own 3D value in the driver's store while
// the game's "Profile Graphics" shows: the page follows it; the launcher
// closed, a change, and the game's page shown again shows what the store
// holds then.
TEST(GamingHost, AGamesProfileGraphicsFollowsTheStore)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(SaveHarborLights());
    KxTest::XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_NO_FATAL_FAILURE(OpenEntry(user, 1));
    ASSERT_TRUE(KxTest::WaitUntil([] { return KxTest::ShownChecked(kMorphological) == false; }, 60000));
    // The game's first change stores its own profile.
    ASSERT_TRUE(ClickAtRest(user, kMorphological));
    ASSERT_TRUE(KxTest::WaitUntil([] { return UserProfile("steamappid:20010").find("MLF = \"0x0300::1;;\"") !=
                                              std::string::npos; },
                                  60000))
        << UserProfile("steamappid:20010");
    ASSERT_TRUE(KxTest::WaitUntil([] { return KxTest::ShownChecked(kMorphological) == true; }, 60000));

    ASSERT_NO_FATAL_FAILURE(StoreMorphological("steamappid:20010", "0"));
    EXPECT_TRUE(KxTest::WaitUntil([] { return KxTest::ShownChecked(kMorphological) == false; }, 60000));

    const auto closed = KxTest::Access({"press", "close button"});
    ASSERT_EQ(closed.code, 0) << closed.output;
    ASSERT_TRUE(KxTest::WaitUntil([] { return !KxTest::ShownChecked(kMorphological); }, 60000)) << "the launcher is gone";
    ASSERT_NO_FATAL_FAILURE(StoreMorphological("steamappid:20010", "1"));
    ASSERT_NO_FATAL_FAILURE(ShowAndPress({"main app list - Gaming", "Game 1"}));
    EXPECT_TRUE(KxTest::WaitUntil([] { return KxTest::ShownChecked(kMorphological) == true; }, 60000));
    EXPECT_EQ(host.Exit(), 0);
}

// What the driver says of adapter 0's frame-rate target on a power source
// ("ac", "dc"): "on   target N" or "off  target N".
std::string Target(const std::string& side)
{
    std::string output;
    if (KxTest::RunTool("kxdriver", {"fps", "0"}, &output) != 0)
        return "kxdriver failed: " + output;
    const auto at = output.find("  " + side + "  ");
    if (at == std::string::npos)
        return output;
    const auto range = output.find("  range", at);
    return output.substr(at + 6, range - at - 6);
}

std::string MainsTarget()
{
    return Target("ac");
}

// Sets adapter 0's target on a power source as another program does.
void SetTarget(const char* side, const char* target)
{
    std::string output;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fps", "0", side, target}, &output), 0) << output;
}

std::string Interception()
{
    std::string output;
    KxTest::RunTool("kxdriver", {"interception"}, &output);
    return output;
}

// The library of one game, "Alpha" (alpha.exe), whose own mains target is
// 90 on the default machine's GPU.
void SaveAlphaWithItsOwnTarget()
{
    auto game = std::make_unique<RuntimeGame>();
    game->title = QStringLiteral("Alpha");
    game->exe_path = QStringLiteral("C:\\Games\\Alpha\\alpha.exe");
    game->manual = true;
    game->profileCustomized = true;
    game->profileEnabled = true;
    FramerateSettingsByGpu targets;
    auto record = std::make_unique<FramerateSetting>();
    record->acFPSEnabled_ = 1;
    record->acFPSCurrent_ = 90;
    targets.Set(0x300, std::move(record));
    game->SetFramerateSettings(true, std::move(targets));
    SaveLibrary(std::move(game));
}

// Waits until the driver's mains target is the one given ("on   target 90").
bool DriverHolds(const std::string& mainsTarget)
{
    return KxTest::WaitUntil([&] { return MainsTarget() == mainsTarget; }, 60000);
}

void WaitUntilAlphaIsIntercepted()
{
    ASSERT_TRUE(KxTest::WaitUntil([] { return Interception().find("alpha.exe") != std::string::npos; }, 60000))
        << Interception();
}

// The gaming page opened, its list shown and the driver told of Alpha.
void OpenTheGameList()
{
    ASSERT_NO_FATAL_FAILURE(ShowAndPress({"main app list - Gaming"}));
    const auto listed = KxTest::Access({"wait", "Game 1", "--timeout", kLongWait});
    ASSERT_EQ(listed.code, 0) << listed.output;
    ASSERT_NO_FATAL_FAILURE(WaitUntilAlphaIsIntercepted());
}

// The driver reports that Alpha started (pid 4242), or that it ended.
void StartAlpha()
{
    std::string output;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"app-start", "alpha.exe", "4242"}, &output), 0) << output;
}

void EndAlpha()
{
    std::string output;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"app-stop", "4242"}, &output), 0) << output;
}

// The host ends while a game with its own frame-rate target runs; started
// again, it brings the global target back at once, with no page opened
// (the gaming page's runtimes are read only minutes later).
TEST(GamingHost, AGamesTargetIsRevertedAtTheNextStartWithoutThePage)
{
    KxTest::TempMachine machine;
    const auto folder = DataFolder();
    ASSERT_NO_FATAL_FAILURE(SaveAlphaWithItsOwnTarget());
    ASSERT_EQ(MainsTarget(), "off  target 60");
    {
        // The user has had the gaming page open in this run.
        KxTest::RunningHost host;
        ASSERT_TRUE(host.Started());
        ASSERT_NO_FATAL_FAILURE(OpenTheGameList());
        ASSERT_NO_FATAL_FAILURE(StartAlpha());
        ASSERT_TRUE(DriverHolds("on   target 90")) << MainsTarget();
        EXPECT_EQ(host.Exit(), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(folder / "gmrevert.blb"));

    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    EXPECT_TRUE(DriverHolds("off  target 60")) << MainsTarget();
    EXPECT_TRUE(KxTest::WaitUntil([&] { return !std::filesystem::exists(folder / "gmrevert.blb"); }, 60000));
    EXPECT_EQ(host.Exit(), 0);
}

// --- The frame-rate row of Global Graphics and a game's own target --------

constexpr const char* kMainsToggle = "framerate Frame Rate Target ComboBoxToggle";
constexpr const char* kMainsSlider = "framerate Frame Rate Target slider";

// What the mains row shows: "on 75" or "off 60" (the toggle's mark and the
// slider's value); empty while the row is not shown.
std::string MainsRow()
{
    const KxTest::AccessResult tree = KxTest::Access({"tree", "--visible"});
    if (tree.code != 0)
        return {};
    std::optional<bool> checked;
    for (const KxTest::AccessObject& object : KxTest::ParseTree(tree.output))
        if (object.name == kMainsToggle)
            checked = object.Has("checked");
    std::string value;
    std::istringstream lines(tree.output);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(" value=");
        if (line.find(std::string("\"") + kMainsSlider + "\"") != std::string::npos && at != std::string::npos)
            value = line.substr(at + 7, line.find(' ', at + 7) - at - 7);
    }
    if (!checked || value.empty())
        return {};
    return (*checked ? "on " : "off ") + value;
}

bool RowShows(const std::string& shown)
{
    return KxTest::WaitUntil([&] { return MainsRow() == shown; }, 60000);
}

// The launcher shown, the gaming page and its global entry opened: Global
// Graphics with the frame-rate row.
void OpenGlobalGraphics()
{
    ASSERT_NO_FATAL_FAILURE(ShowAndPress({"main app list - Gaming", "Game 0"}));
    const auto row = KxTest::Access({"wait", kMainsSlider, "--timeout", kLongWait});
    ASSERT_EQ(row.code, 0) << row.output;
}

// The launcher closed by its close button, and gone.
void CloseTheLauncher()
{
    const auto closed = KxTest::Access({"press", "close button"});
    ASSERT_EQ(closed.code, 0) << closed.output;
    ASSERT_TRUE(KxTest::WaitUntil([] {
        const auto tree = KxTest::VisibleTree();
        return tree && std::none_of(tree->begin(), tree->end(),
                                    [](const KxTest::AccessObject& o) { return o.name == "kx-launcher"; });
    }, 60000));
}

// A library with Alpha, whose own mains target is 90; the global mains
// target set to `mainsTarget`; a revert that comes soon after a game's end.
void PrepareAlpha(const char* mainsTarget)
{
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX", "RevertDelay",
                                             Platform::RegValue::Dword(200)));
    ASSERT_NO_FATAL_FAILURE(SaveAlphaWithItsOwnTarget());
    ASSERT_NO_FATAL_FAILURE(SetTarget("ac", mainsTarget));
}

// Alpha ends, and its revert has run: the snapshot is gone.
void EndAlphaAndWaitForTheRevert()
{
    ASSERT_NO_FATAL_FAILURE(EndAlpha());
    ASSERT_TRUE(KxTest::WaitUntil([] { return !std::filesystem::exists(DataFolder() / "gmrevert.blb"); }, 60000));
}

// Global Graphics open: the mains row shows what another program sets; a
// click on its toggle changes the mains target only, and the battery target
// another program set stays; a page shown again after the launcher was
// closed shows what was set meanwhile.
TEST(GamingHost, TheFrameRateRowFollowsTheDriverAndChangesItsSideOnly)
{
    KxTest::TempMachine machine;
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_NO_FATAL_FAILURE(OpenGlobalGraphics());
    ASSERT_TRUE(RowShows("off 60")) << MainsRow();

    ASSERT_NO_FATAL_FAILURE(SetTarget("ac", "75"));
    EXPECT_TRUE(RowShows("on 75")) << MainsRow();

    ASSERT_NO_FATAL_FAILURE(SetTarget("dc", "45"));
    const auto toggled = KxTest::Access({"press", kMainsToggle});
    ASSERT_EQ(toggled.code, 0) << toggled.output;
    EXPECT_TRUE(DriverHolds("off  target 75")) << MainsTarget();
    EXPECT_EQ(Target("dc"), "on   target 45");
    EXPECT_TRUE(RowShows("off 75")) << MainsRow();

    ASSERT_NO_FATAL_FAILURE(CloseTheLauncher());
    ASSERT_NO_FATAL_FAILURE(SetTarget("ac", "90"));
    ASSERT_NO_FATAL_FAILURE(OpenGlobalGraphics());
    EXPECT_TRUE(RowShows("on 90")) << MainsRow();
    EXPECT_EQ(host.Exit(), 0);
}

// A frame-rate write the driver refuses (`kxdriver fail`) is logged, and the
// row shows what the driver kept; once the driver takes writes again, the
// same press writes.
TEST(GamingHost, ARefusedFrameRateWriteIsLoggedAndShowsTheDriversTarget)
{
    KxTest::TempMachine machine;
    ASSERT_TRUE(KxTest::TurnTheHostLogOn());
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_NO_FATAL_FAILURE(OpenGlobalGraphics());
    ASSERT_TRUE(RowShows("off 60")) << MainsRow();

    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx2_FPS_Settings_Set", "-3"}), 0);
    const auto refused = KxTest::Access({"press", kMainsToggle});
    ASSERT_EQ(refused.code, 0) << refused.output;
    EXPECT_TRUE(KxTest::WaitUntil(
        [] {
            return KxTest::HostLogHolds(
                "The driver refused the frame-rate targets 60 (AC) and 30 (DC) of GPU 768 (-3)");
        },
        60000));
    EXPECT_TRUE(RowShows("off 60")) << MainsRow();
    EXPECT_EQ(MainsTarget(), "off  target 60");

    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx2_FPS_Settings_Set", "0"}), 0);
    const auto taken = KxTest::Access({"press", kMainsToggle});
    ASSERT_EQ(taken.code, 0) << taken.output;
    EXPECT_TRUE(DriverHolds("on   target 60")) << MainsTarget();
    EXPECT_TRUE(RowShows("on 60")) << MainsRow();
    EXPECT_EQ(host.Exit(), 0);
}

// The page showed the mains target at 75 and was closed; another program
// then sets 80. A game with its own target starts and ends: the driver holds
// 80 again.
TEST(GamingHost, AGamesEndBringsBackTheTargetTheDriverHeldAtItsStart)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(PrepareAlpha("75"));
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_NO_FATAL_FAILURE(OpenGlobalGraphics());
    ASSERT_TRUE(RowShows("on 75")) << MainsRow();
    ASSERT_NO_FATAL_FAILURE(WaitUntilAlphaIsIntercepted());
    ASSERT_NO_FATAL_FAILURE(CloseTheLauncher());

    ASSERT_NO_FATAL_FAILURE(SetTarget("ac", "80"));
    ASSERT_NO_FATAL_FAILURE(StartAlpha());
    ASSERT_TRUE(DriverHolds("on   target 90")) << MainsTarget();
    ASSERT_NO_FATAL_FAILURE(EndAlphaAndWaitForTheRevert());
    EXPECT_EQ(MainsTarget(), "on   target 80");
    EXPECT_EQ(host.Exit(), 0);
}

// The mains target is 70 when a game with its own target starts; the user
// restores factory defaults while it runs. When the game ends, the driver
// keeps its defaults.
TEST(GamingHost, FactoryDefaultsRestoredWhileAGameRunsStay)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(PrepareAlpha("70"));
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_NO_FATAL_FAILURE(OpenTheGameList());
    ASSERT_NO_FATAL_FAILURE(StartAlpha());
    ASSERT_TRUE(DriverHolds("on   target 90")) << MainsTarget();

    ASSERT_TRUE(KxTest::RunningHost::Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS));
    ASSERT_TRUE(DriverHolds("off  target 60")) << MainsTarget();
    ASSERT_NO_FATAL_FAILURE(EndAlphaAndWaitForTheRevert());
    EXPECT_EQ(MainsTarget(), "off  target 60");
    EXPECT_EQ(host.Exit(), 0);
}

// Global Graphics open at 70 while a game with its own target (90) starts:
// the row shows the driver's 90; the user switches the mains target off.
// When the game ends, the target from before the game comes back switched
// off, as the user left it, and the row shows it.
TEST(GamingHost, AGlobalChangeWhileAGameRunsOutlivesIt)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(PrepareAlpha("70"));
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_NO_FATAL_FAILURE(OpenGlobalGraphics());
    ASSERT_TRUE(RowShows("on 70")) << MainsRow();
    ASSERT_NO_FATAL_FAILURE(WaitUntilAlphaIsIntercepted());

    ASSERT_NO_FATAL_FAILURE(StartAlpha());
    ASSERT_TRUE(RowShows("on 90")) << MainsRow();
    const auto toggled = KxTest::Access({"press", kMainsToggle});
    ASSERT_EQ(toggled.code, 0) << toggled.output;
    ASSERT_TRUE(DriverHolds("off  target 90")) << MainsTarget();

    ASSERT_NO_FATAL_FAILURE(EndAlphaAndWaitForTheRevert());
    EXPECT_EQ(MainsTarget(), "off  target 70");
    EXPECT_TRUE(RowShows("off 70")) << MainsRow();
    EXPECT_EQ(host.Exit(), 0);
}

} // namespace
