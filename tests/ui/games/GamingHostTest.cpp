// The gaming page in the real host, as a user reaches it: the launcher's
// "Gaming" tile opens the list with the game of the user's library, and the
// game's tile opens its panel. Read and pressed through the accessibility bus.
#include "core/base/EventIds.h"
#include "platform/Shell.h"
#include "runtime/games/RuntimeGameDatabase.h"
#include "tests/support/HostAccess.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;

constexpr const char* kLongWait = "60000";

TEST(GamingHost, TheGamingTileOpensTheListAndAGamesPanel)
{
    KxTest::TempMachine machine;
    {
        const auto folder = Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX";
        std::filesystem::create_directories(folder);
        int result = -1;
        RuntimeGameDatabase library(QString::fromStdString((folder / "gmdb.blb").string()), &result);
        auto game = std::make_unique<RuntimeGame>();
        game->title = QStringLiteral("Harbor Lights");
        game->steam_id = 20010;
        game->manual = true;
        ASSERT_EQ(library.AddGame(game, false), 0);
        ASSERT_EQ(library.Save(), 0);
    }
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 0));
    const auto shown = KxTest::Access({"wait", "main app list - Gaming", "--timeout", kLongWait});
    ASSERT_EQ(shown.code, 0) << shown.output;

    const auto pressed = KxTest::Access({"press", "main app list - Gaming"});
    ASSERT_EQ(pressed.code, 0) << pressed.output;
    // The global entry first, then the library's game, whose panel names it.
    const auto listed = KxTest::Access({"wait", "Game 1", "--timeout", kLongWait});
    ASSERT_EQ(listed.code, 0) << listed.output;

    const auto opened = KxTest::Access({"press", "Game 1"});
    ASSERT_EQ(opened.code, 0) << opened.output;
    const auto panel = KxTest::Access({"wait", "Game Manager - Harbor Lights", "--timeout", kLongWait});
    EXPECT_EQ(panel.code, 0) << panel.output;
    EXPECT_EQ(host.Exit(), 0);
}

} // namespace
