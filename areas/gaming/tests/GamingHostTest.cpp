// The gaming page in the real host, as a user reaches it: the launcher's
// "Gaming" tile opens the list with the game of the user's library, and the
// game's tile opens its panel. Read and pressed through the accessibility bus.
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "core/base/EventIds.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "tests/support/HostAccess.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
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

// What the driver says of adapter 0's frame-rate target on mains power:
// "on   target N" or "off  target N".
std::string MainsTarget()
{
    std::string output;
    if (KxTest::RunTool("kxdriver", {"fps", "0"}, &output) != 0)
        return "kxdriver failed: " + output;
    const auto ac = output.find("  ac  ");
    if (ac == std::string::npos)
        return output;
    const auto range = output.find("  range", ac);
    return output.substr(ac + 6, range - ac - 6);
}

std::string Interception()
{
    std::string output;
    KxTest::RunTool("kxdriver", {"interception"}, &output);
    return output;
}

// The host ends while a game with its own frame-rate target runs; started
// again, it brings the global target back at once, with no page opened
// (the gaming page's runtimes are read only minutes later).
TEST(GamingHost, AGamesTargetIsRevertedAtTheNextStartWithoutThePage)
{
    KxTest::TempMachine machine;
    const auto folder = DataFolder();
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
    ASSERT_NO_FATAL_FAILURE(SaveLibrary(std::move(game)));
    ASSERT_EQ(MainsTarget(), "off  target 60");
    {
        // The user has had the gaming page open in this run.
        KxTest::RunningHost host;
        ASSERT_TRUE(host.Started());
        ASSERT_NO_FATAL_FAILURE(ShowAndPress({"main app list - Gaming"}));
        const auto listed = KxTest::Access({"wait", "Game 1", "--timeout", kLongWait});
        ASSERT_EQ(listed.code, 0) << listed.output;
        ASSERT_TRUE(KxTest::WaitUntil([] { return Interception().find("alpha.exe") != std::string::npos; }, 60000))
            << Interception();
        std::string output;
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"app-start", "alpha.exe", "4242"}, &output), 0) << output;
        ASSERT_TRUE(KxTest::WaitUntil([] { return MainsTarget() == "on   target 90"; }, 60000)) << MainsTarget();
        EXPECT_EQ(host.Exit(), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(folder / "gmrevert.blb"));

    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    EXPECT_TRUE(KxTest::WaitUntil([] { return MainsTarget() == "off  target 60"; }, 60000)) << MainsTarget();
    EXPECT_TRUE(KxTest::WaitUntil([&] { return !std::filesystem::exists(folder / "gmrevert.blb"); }, 60000));
    EXPECT_EQ(host.Exit(), 0);
}

} // namespace
