// The game-library runtime over the stand-in driver: the list of games the
// driver intercepts (as kxdriver shows it), when it is handed over again, the
// restore of factory defaults, the driver's own application profiles added
// at Preload, the detection it starts (on the caller's thread with the
// Benchmark preference) and a detection that outlives Unload and Destroy.
#include "runtime/games/GameManagerRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "platform/FileUtil.h"
#include "runtime/games/RuntimeGameDatabase.h"
#include "runtime/graphics/Velar3DRuntime.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "tests/support/GameMachine.h"
#include "tests/support/HomeTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Runtime::GameManagerRuntime;
using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;

namespace {

constexpr const char* kListSet = "Vyx2_ApplicationProfiles_AppInterceptionList_Set";
constexpr const char* kSwitchSet = "Vyx2_ApplicationProfiles_AppInterception_Set";

// The library file of the machine's user.
QString LibraryFile()
{
    return ServiceLocator::GetPreferences()->GetLocalDataFolder() + QStringLiteral("/gmdb.blb");
}

// Writes these games as the user's library.
void WriteLibrary(const std::vector<RuntimeGame>& games)
{
    int result = 0;
    RuntimeGameDatabase library(LibraryFile(), &result);
    ASSERT_EQ(result, 0);
    for (const RuntimeGame& game : games) {
        auto record = std::make_unique<RuntimeGame>(game);
        ASSERT_EQ(library.AddGame(record, false), 0) << game.title.toStdString();
    }
    ASSERT_EQ(library.Save(), 0);
}

std::vector<RuntimeGame> ReadLibrary()
{
    int result = 0;
    RuntimeGameDatabase library(LibraryFile(), &result);
    EXPECT_EQ(result, 0);
    return library.GetGames();
}

// What kxdriver shows of the driver's interception: the on/off line, then
// one line per entry.
std::vector<std::string> Interception()
{
    std::string output;
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"interception"}, &output), 0) << output;
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind("pid:", 0) != 0 && line.rfind("entries:", 0) != 0)
            lines.push_back(line);
    }
    return lines;
}

// A game with its own settings switched on.
RuntimeGame Game(const char* title, const char* exe)
{
    RuntimeGame game;
    game.title = QString::fromUtf8(title);
    game.exe_path = QString::fromUtf8(exe);
    game.profileCustomized = true;
    game.tunara_enabled = true;
    return game;
}

class GameManagerTest : public ::testing::Test {
protected:
    GameManagerTest() : machine({KX_EVENT_GAMES_LIST_CHANGED}), runtime(ServiceLocator::GetGameManagerRuntime()) {}
    ~GameManagerTest() override
    {
        runtime->Destroy();
        runtime->WaitForDetection();
    }

    void Start()
    {
        ASSERT_EQ(runtime->Initialize(), 0);
        ASSERT_EQ(runtime->Preload(), 1);
        runtime->WaitForDetection();
        machine.Sync();
    }
    void Post(std::uint32_t eventId)
    {
        ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(eventId, 0, 0));
        machine.Sync();
    }

    HomeTest::Machine machine;
    VyxLibControl control;
    GameManagerRuntime* runtime;
};

// Which games the driver is told to report, and under which names: only
// games whose own settings are on and switch something, by executable file
// name first, then by each store's key.
TEST_F(GameManagerTest, TheDriverInterceptsTheGamesWhoseOwnSettingsAreOn)
{
    struct Row {
        RuntimeGame game;
        std::vector<std::string> entries;
    };
    std::vector<Row> rows;
    rows.push_back({Game("Alpha", "C:\\Games\\Alpha\\Alpha.exe"), {"Alpha.exe  exe"}});
    {
        RuntimeGame game = Game("Steam game", "D:\\Steam\\steamapps\\common\\Dune\\dune.exe");
        game.steam_id = 570;
        game.tunara_enabled = false;
        game.framerate_enabled = true;
        rows.push_back({game, {"dune.exe  exe", "steamappid=570  store key"}});
    }
    {
        RuntimeGame game = Game("Uplay game", "");
        game.uplay_id = 12;
        game.tunara_enabled = false;
        game.appDisplayScalingSet = true;
        rows.push_back({game, {"upc_product_id=12  store key"}});
    }
    {
        RuntimeGame game = Game("Origin game", "");
        game.origin_id = 71;
        game.tunara_enabled = false;
        game.wydex_enabled = true;
        rows.push_back({game, {"contentid=71  store key"}});
    }
    // A file name of 256 characters in the longest path a record keeps.
    rows.push_back({Game("Long name", ("C:\\" + std::string(252, 'x') + ".exe").c_str()), {std::string(252, 'x') + ".ex  exe"}});
    auto without = [](const char* title, auto change) {
        RuntimeGame game = Game(title, (std::string("C:\\Games\\") + title + ".exe").c_str());
        change(game);
        return Row{game, {}};
    };
    rows.push_back(without("switched off", [](RuntimeGame& g) { g.profileEnabled = false; }));
    rows.push_back(without("hidden", [](RuntimeGame& g) { g.hidden = true; }));
    rows.push_back(without("uninstalled", [](RuntimeGame& g) { g.uninstalled = true; }));
    rows.push_back(without("not customized", [](RuntimeGame& g) { g.profileCustomized = false; }));
    rows.push_back(without("nothing switched", [](RuntimeGame& g) { g.tunara_enabled = false; }));

    std::vector<RuntimeGame> games;
    std::vector<std::string> expected = {"interception: on"};
    for (const Row& row : rows) {
        games.push_back(row.game);
        expected.insert(expected.end(), row.entries.begin(), row.entries.end());
    }
    WriteLibrary(games);
    Start();
    EXPECT_EQ(Interception(), expected);
}

// A list that did not change goes to the driver once; after a GPU change the
// driver is told again; an empty list switches interception off each time.
TEST_F(GameManagerTest, AnUnchangedListIsHandedOverOnceUntilTheGpusChange)
{
    WriteLibrary({Game("Alpha", "C:\\Games\\Alpha\\Alpha.exe")});
    Start();
    EXPECT_EQ(control.CountCalls(kListSet), 1);
    runtime->UpdateAppInterceptionList();
    runtime->UpdateAppInterceptionList();
    EXPECT_EQ(control.CountCalls(kListSet), 1);

    for (std::uint32_t gpuEvent : {KX_EVENT_GPUS_DIRTY, KX_EVENT_GD_MULTIGPU}) {
        const int before = control.CountCalls(kListSet);
        Post(gpuEvent);
        EXPECT_EQ(control.CountCalls(kListSet), before + 1) << std::hex << gpuEvent;
        // The start and stop reports are subscribed anew, not twice.
        EXPECT_EQ(ServiceLocator::GetEventManager()->HandlerCount(ComponentId::GameManagerRuntime,
                                                                   KX_EVENT_GD_QORRSTART),
                  1);
    }

    RuntimeGame game = runtime->GetGameDatabase()->GetGames().front();
    game.tunara_enabled = false;
    runtime->GetGameDatabase()->UpdateGameProfile(game);
    EXPECT_EQ(Interception().front(), "interception: off");
    const int switches = control.CountCalls(kSwitchSet);
    runtime->UpdateAppInterceptionList();
    runtime->UpdateAppInterceptionList();
    EXPECT_EQ(control.CountCalls(kSwitchSet), switches + 2);
}

// Restoring factory defaults switches every game's own settings off, keeps
// the values it saved and leaves nothing for the driver to intercept.
TEST_F(GameManagerTest, RestoringFactoryDefaultsSwitchesEveryGameOffAndKeepsItsValues)
{
    std::vector<RuntimeGame> games;
    for (const char* title : {"Alpha", "Beta", "Gamma"}) {
        RuntimeGame game = Game(title, (std::string("C:\\Games\\") + title + ".exe").c_str());
        game.framerate_enabled = game.wydex_enabled = game.useWydex = game.appDisplayScalingSet = true;
        game.profileEnabled = std::string(title) != "Beta";
        TunaraSettingsByGpu tuning;
        tuning[0x300].settings[GPU_CLOCK_ABS].current = 1200;
        game.SetTunaraSettings(true, std::move(tuning));
        games.push_back(std::move(game));
    }
    WriteLibrary(games);
    Start();
    ASSERT_EQ(Interception().front(), "interception: on");

    Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
    EXPECT_EQ(Interception().front(), "interception: off");
    const std::vector<RuntimeGame> restored = ReadLibrary();
    ASSERT_EQ(restored.size(), 3u);
    for (const RuntimeGame& game : restored) {
        SCOPED_TRACE(game.title.toStdString());
        EXPECT_TRUE(game.profileEnabled);
        EXPECT_FALSE(game.profileCustomized || game.tunara_enabled || game.framerate_enabled ||
                     game.wydex_enabled || game.useWydex || game.appDisplayScalingSet);
        EXPECT_EQ(game.tuning.at(0x300).settings.at(GPU_CLOCK_ABS).current, 1200);
    }
}

// The driver's applications with a 3D profile of their own join the library
// once, by their path without the ":disabled" mark, titled by their file name.
TEST_F(GameManagerTest, PreloadAddsTheDriversApplicationProfilesOnce)
{
    Runtime::Velar3DRuntime* velar = ServiceLocator::GetVelar3DRuntime();
    ASSERT_EQ(velar->CreateApplicationProfile(QStringLiteral("render.bench.exe"), QStringLiteral("C:\\Tools\\"), {},
                                              false),
              0);
    ASSERT_EQ(velar->CreateApplicationProfile(QStringLiteral("old.exe"), QStringLiteral("C:\\Old\\"), {}, true), 0);
    Start();
    ASSERT_EQ(runtime->Preload(), 1);
    runtime->WaitForDetection();

    std::vector<std::pair<std::string, std::string>> added;
    for (const RuntimeGame& game : ReadLibrary())
        added.emplace_back(game.title.toStdString(), game.exe_path.toStdString());
    std::sort(added.begin(), added.end());
    const std::vector<std::pair<std::string, std::string>> expected = {{"old", "C:\\Old\\old.exe"},
                                                                       {"render", "C:\\Tools\\render.bench.exe"}};
    EXPECT_EQ(added, expected);
}

// With the Benchmark preference the detection has run when Preload returns;
// its end is announced.
TEST_F(GameManagerTest, WithBenchmarkPreloadReturnsAfterTheDetection)
{
    ASSERT_TRUE(RegistryAccess::WriteString(RegistryAccess::kHostKey, "Benchmark", "TRUE"));
    ASSERT_EQ(runtime->Initialize(), 0);
    ASSERT_EQ(runtime->GetGameDatabase()->GetLastDetectionTime(), 0u);
    ASSERT_EQ(runtime->Preload(), 1);
    EXPECT_NE(runtime->GetGameDatabase()->GetLastDetectionTime(), 0u);
    machine.Sync();
    EXPECT_EQ(machine.Log().Of(KX_EVENT_GAMES_LIST_CHANGED).size(), 1u);
}

// An unreadable library is set aside and the runtime goes on with an empty
// one: the driver's start and stop reports are still followed.
TEST_F(GameManagerTest, AnUnreadableLibraryLeavesTheStartAndStopReportsFollowed)
{
    ASSERT_TRUE(Platform::WriteFileAtomic(LibraryFile().toStdString(), "{\"games\": [ {\"title\""));
    KxTest::CapturedLog log;
    Start();
    const auto lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with("\tFailed to initialize Runtime games database");
    }));
    EXPECT_EQ(ServiceLocator::GetEventManager()->HandlerCount(ComponentId::GameManagerRuntime, KX_EVENT_GD_QORRSTART),
              1);
    EXPECT_EQ(Interception(), std::vector<std::string>{"interception: off"});
}

// Detections requested from another thread while the lifecycle unloads and
// destroys the runtime: a run goes on with its own share of the known games
// after Unload, Destroy waits for the run in progress, later requests find
// no library, and the library saved is whole.
TEST_F(GameManagerTest, DetectionsOutliveUnloadAndDestroy)
{
    ASSERT_TRUE(KxTest::ApplyGameMachine(KxTest::GamesFixtureDir() / "machine-50.json", LibraryFile()));
    ASSERT_EQ(runtime->Initialize(), 0);
    ASSERT_EQ(runtime->Preload(), 1);
    std::thread page([this] {
        for (int i = 0; i < 4; ++i)
            runtime->DetectInstalledGames(i % 2 == 0);
    });
    runtime->Unload();
    runtime->Destroy();
    page.join();
    runtime->WaitForDetection();
    EXPECT_EQ(runtime->GetGameDatabase(), nullptr);
    EXPECT_EQ(runtime->GetKnownGames(), nullptr);
    EXPECT_FALSE(ReadLibrary().empty());
}

} // namespace
