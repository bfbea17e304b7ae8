#pragma once
// What the tests of the gaming page and its settings pages share: a private machine
// of a driver fixture with the tuning, frame-rate and game-library runtimes
// started over a library of games written first, the models' parent, and the
// library as a fresh read of gmdb.blb gives it.
#include "areas/gaming/runtime/FramerateRuntime.h"
#include "areas/gaming/runtime/GameManagerRuntime.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/Preferences.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VyxTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PageTest {

using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;

inline QString LibraryFile()
{
    return ServiceLocator::GetPreferences()->GetLocalDataFolder() + QStringLiteral("/gmdb.blb");
}

// The user's library as a new read of the file gives it.
inline std::vector<RuntimeGame> ReloadedLibrary()
{
    int result = 0;
    RuntimeGameDatabase library(LibraryFile(), &result);
    EXPECT_EQ(result, 0);
    return library.GetGames();
}

// The game of that title in a fresh read of the library file.
inline RuntimeGame SavedGame(const QString& title)
{
    for (const RuntimeGame& game : ReloadedLibrary())
        if (game.title == title)
            return game;
    ADD_FAILURE() << "no game " << title.toStdString() << " in the library file";
    return RuntimeGame();
}

inline RuntimeGame Game(const char* title)
{
    RuntimeGame game;
    game.title = QString::fromUtf8(title);
    game.exe_path = QStringLiteral("C:\\Games\\") + game.title + QStringLiteral(".exe");
    return game;
}

// Whether a captured log line holds the text.
inline bool Logged(KxTest::CapturedLog& log, const std::string& text)
{
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Releases the models that were handed to deleteLater (with an application
// object only).
inline void ReleaseDeferred()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class PageMachine : public GpuRuntimeTest::DriverMachine {
public:
    PageMachine(const char* fixture, const std::vector<RuntimeGame>& games = {Game("Alpha"), Game("Beta")})
        : PageMachine([&] { VyxTest::UseFixture(fixture); }, games)
    {
    }
    // The same with a machine file that writeMachine writes.
    PageMachine(const std::function<void()>& writeMachine, const std::vector<RuntimeGame>& games)
    {
        writeMachine();
        VyxApi::Unload();
        VyxApi::Load();
        {
            int result = 0;
            RuntimeGameDatabase library(LibraryFile(), &result);
            for (const RuntimeGame& game : games) {
                auto record = std::make_unique<RuntimeGame>(game);
                EXPECT_EQ(library.AddGame(record, false), 0);
            }
            EXPECT_EQ(library.Save(), 0);
        }
        tuning = ServiceLocator::GetTunaraRuntime();
        framerate = ServiceLocator::GetFramerateRuntime();
        library = ServiceLocator::GetGameManagerRuntime();
        EXPECT_EQ(tuning->Initialize(), 0);
        EXPECT_EQ(tuning->Preload(), 1);
        EXPECT_EQ(framerate->Initialize(), 0);
        EXPECT_EQ(framerate->Preload(), 1);
        EXPECT_EQ(library->Initialize(), 0);
        machine.Sync();
    }
    ~PageMachine()
    {
        models.reset();
        ReleaseDeferred();
        library->Destroy();
        framerate->Destroy();
        tuning->Destroy();
    }

    // A copy of the library's game, as the gaming page keeps one.
    RuntimeGame LibraryGame(const char* title)
    {
        for (const RuntimeGame& game : library->GetGameDatabase()->GetGames())
            if (game.title == QString::fromUtf8(title))
                return game;
        ADD_FAILURE() << "no game " << title;
        return RuntimeGame();
    }

    Runtime::TunaraRuntime* tuning = nullptr;
    Runtime::FramerateRuntime* framerate = nullptr;
    Runtime::GameManagerRuntime* library = nullptr;
    // The parent of the models, as the gaming page's model is.
    std::unique_ptr<QObject> models = std::make_unique<QObject>();
};

} // namespace PageTest
