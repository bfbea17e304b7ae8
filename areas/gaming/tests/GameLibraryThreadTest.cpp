// The game library shared by a detection's worker thread, a page on the UI
// thread and the runtime on the main thread: every operation under the one
// lock, readers working on copies, saves never interleaved.
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/tests/support/RandomLibrary.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;

TEST(GameLibraryThreads, DetectionPagesAndRuntimeShareTheLibrary)
{
    KxTest::TempMachine machine;
    const QString path = QString::fromStdString((machine.Root() / "gmdb.blb").string());
    int result = -1;
    RuntimeGameDatabase library(path, &result);
    ASSERT_EQ(result, 0);
    std::atomic<int> handlerCalls{0};
    library.SetProfileChangedHandler([&] {
        ++handlerCalls;
        library.GetInstalledGames(); // the runtime reads the library here
    });
    constexpr int kRounds = 30;
    constexpr int kGames = 20;

    KxTest::RandomLibrary random(5);
    const auto detected = [&random] {
        std::map<QString, std::unique_ptr<RuntimeGame>> found;
        for (int n = 0; n < kGames; ++n) {
            auto game = std::make_unique<RuntimeGame>(random.Game(n));
            game->installer_id = QStringLiteral("setup-%1").arg(n);
            game->uninstall_location = 0;
            found.emplace(game->installer_id, std::move(game));
        }
        return found;
    };
    // The games are there before the threads start, so that every thread
    // finds some whichever runs first.
    library.MergeDetected(0, detected(), false);

    std::thread detection([&] {
        for (int round = 0; round < kRounds; ++round) {
            library.MergeDetected(0, detected(), round % 2 == 0);
            library.SetLastDetectionTimeNow();
            EXPECT_EQ(library.Save(), 0);
        }
    });
    std::thread page([&] {
        for (int round = 0; round < kRounds; ++round) {
            for (RuntimeGame game : library.GetGames()) {
                game.tunara_enabled = !game.tunara_enabled;
                game.tuning[round].settings[4].current = round;
                library.UpdateGameProfile(game);
                library.FindByStoreKey(QStringLiteral("steamappid=%1").arg(game.steam_id));
            }
            library.HideGame(library.FindByExecutableName(QStringLiteral("game.exe")));
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        for (RuntimeGame game : library.GetInstalledGames()) {
            game.profileEnabled = round % 2 == 0;
            library.UpdateProfileFlags(game);
        }
        EXPECT_EQ(library.Save(), 0);
    }
    detection.join();
    page.join();

    EXPECT_EQ(library.GetGames().size(), std::size_t(kGames));
    EXPECT_GT(handlerCalls.load(), 0);
    ASSERT_EQ(library.Save(), 0);
    RuntimeGameDatabase read(path, &result);
    ASSERT_EQ(result, 0);
    std::vector<QByteArray> saved, loaded;
    for (const RuntimeGame& game : library.GetGames())
        saved.push_back(KxTest::StoredForm(game));
    for (const RuntimeGame& game : read.GetGames())
        loaded.push_back(KxTest::StoredForm(game));
    EXPECT_EQ(loaded, saved);
}
