// The game-library runtime over the stand-in driver: the list of games the
// driver intercepts (as kxdriver shows it), when it is handed over again, the
// restore of factory defaults, the driver's own application profiles added
// at Preload, the detection it starts (on the caller's thread with the
// Benchmark preference) and a detection that outlives Unload and Destroy.
// The switch of a game's own settings while it runs: random sequences of
// reported starts and ends against the driver's state, a real process's
// report, a host killed while a game runs, bad reports and snapshots, the
// snapshot as the driver holds the state at the start, and a restore of
// factory defaults and the user's global changes while a game runs, also
// from another thread.
#include "areas/gaming/runtime/GameManagerRuntime.h"

#include "areas/gaming/runtime/FramerateRuntime.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "areas/gaming/tests/support/GameMachine.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/FeatureServices.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "standins/vyxlib/VyxFrameRate.h"
#include "standins/vyxlib/VyxInterception.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "standins/vyxlib/VyxMachine.h"
#include "standins/vyxlib/VyxTuning.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/HomeTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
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

// Holds the main thread in an event handler until released, so that what the
// test posts meanwhile is queued together.
struct MainThreadHold {
    static constexpr std::uint32_t kEvent = 0x9F10;
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};

    explicit MainThreadHold(HomeTest::Machine& machine) : machine_(machine)
    {
        ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::DisplayUi, kEvent, &Hold, this);
        machine_.Sync();
        EXPECT_TRUE(ServiceLocator::GetEventManager()->PostEvent(kEvent, 0, 0));
        EXPECT_TRUE(KxTest::WaitUntil([this] { return held.load(); }));
    }
    ~MainThreadHold()
    {
        released = true;
        machine_.Sync();
        ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::DisplayUi, kEvent, this);
    }
    static int Hold(const EventArgs* args)
    {
        auto* self = static_cast<MainThreadHold*>(args->context);
        self->held = true;
        EXPECT_TRUE(KxTest::WaitUntil([self] { return self->released.load(); }));
        return 0;
    }

private:
    HomeTest::Machine& machine_;
};

// An interception write the driver refuses (kxdriver fail) is logged with
// what was asked; the driver keeps what it reported before, and the next
// update of the list hands it over again.
TEST_F(GameManagerTest, ARefusedInterceptionIsLoggedAndHandedOverAgain)
{
    RuntimeGame beta = Game("Beta", "C:\\Games\\Beta\\Beta.exe");
    RuntimeGame gamma = Game("Gamma", "C:\\Games\\Gamma\\Gamma.exe");
    beta.tunara_enabled = gamma.tunara_enabled = false;
    WriteLibrary({beta, gamma});
    Start();
    struct Case {
        const char* call;
        const char* logged;
        RuntimeGame* game; // its settings switched on hand the list over
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {kSwitchSet, "The driver refused to report the starts and ends of the games with settings of their own (-3)",
         &beta, {"interception: on", "Beta.exe  exe"}},
        {kListSet, "The driver refused the list of games whose starts and ends it reports (-3)", &gamma,
         {"interception: on", "Gamma.exe  exe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        KxTest::CapturedLog log;
        ASSERT_EQ(Interception().front(), "interception: off");
        std::string error;
        ASSERT_TRUE(VyxSim::SetCallFailure(c.call, -3, &error)) << error;
        c.game->tunara_enabled = true;
        runtime->GetGameDatabase()->UpdateGameProfile(*c.game);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(c.logged) != std::string::npos;
        }));
        EXPECT_NE(Interception(), c.reported);
        ASSERT_TRUE(VyxSim::SetCallFailure(c.call, 0, &error)) << error;
        runtime->UpdateAppInterceptionList();
        EXPECT_EQ(Interception(), c.reported);
        c.game->tunara_enabled = false;
        runtime->GetGameDatabase()->UpdateGameProfile(*c.game);
    }
}

// A burst of GPU changes hands the list over at the first change and once
// more for the rest of the burst, not once per change; a change after the
// burst is followed at once again, and a mark that the runtime did not post
// follows nothing.
TEST_F(GameManagerTest, ABurstOfGpuChangesHandsTheListOverTwice)
{
    WriteLibrary({Game("Alpha", "C:\\Games\\Alpha\\Alpha.exe")});
    Start();
    const std::vector<std::string> intercepted = Interception();
    ASSERT_EQ(intercepted.front(), "interception: on");
    Core::EventManager* events = ServiceLocator::GetEventManager();
    const int before = control.CountCalls(kListSet);
    {
        MainThreadHold hold(machine);
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(events->PostEvent(i % 2 ? KX_EVENT_GD_MULTIGPU : KX_EVENT_GPUS_DIRTY, 0, 0));
    }
    // The burst, then its mark, then the second mark (nothing came before it).
    machine.Sync();
    machine.Sync();
    EXPECT_EQ(control.CountCalls(kListSet), before + 2);
    EXPECT_EQ(events->HandlerCount(ComponentId::GameManagerRuntime, KX_EVENT_GD_QORRSTART), 1);
    EXPECT_EQ(Interception(), intercepted);

    Post(KX_EVENT_GPUS_DIRTY);
    EXPECT_EQ(control.CountCalls(kListSet), before + 3);
    machine.Sync();
    Post(KX_EVENT_GAMES_GPU_CHANGES_TAKEN);
    EXPECT_EQ(control.CountCalls(kListSet), before + 3);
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

// The restore takes one pass over the library: the driver is told once that
// nothing is left to intercept (not once per game as the list shrinks), and
// games that share an executable's file name each keep their own saved values.
TEST_F(GameManagerTest, RestoringFactoryDefaultsHandsOverOneListAndKeepsEachGamesValues)
{
    struct Saved {
        const char* title;
        const char* exe;
        int clock;
    };
    const Saved saved[] = {
        {"Alpha", "C:\\Games\\Alpha\\game.exe", 1200},
        {"Beta", "D:\\Other\\Beta\\game.exe", 900},
        {"Gamma", "C:\\Games\\Gamma.exe", 700},
        {"Delta", "C:\\Games\\Delta.exe", 500},
    };
    std::vector<RuntimeGame> games;
    for (const Saved& s : saved) {
        RuntimeGame game = Game(s.title, s.exe);
        TunaraSettingsByGpu tuning;
        tuning[0x300].settings[GPU_CLOCK_ABS].current = s.clock;
        game.SetTunaraSettings(true, std::move(tuning));
        games.push_back(std::move(game));
    }
    WriteLibrary(games);
    Start();
    ASSERT_EQ(Interception().front(), "interception: on");
    const int switches = control.CountCalls(kSwitchSet);
    const int lists = control.CountCalls(kListSet);

    Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
    EXPECT_EQ(Interception().front(), "interception: off");
    EXPECT_EQ(control.CountCalls(kSwitchSet), switches + 1);
    EXPECT_EQ(control.CountCalls(kListSet), lists);
    std::map<std::string, int> clocks;
    for (const RuntimeGame& game : ReadLibrary()) {
        EXPECT_FALSE(game.profileCustomized || game.tunara_enabled) << game.title.toStdString();
        clocks[game.title.toStdString()] = game.tuning.at(0x300).settings.at(GPU_CLOCK_ABS).current;
    }
    EXPECT_EQ(clocks, (std::map<std::string, int>{{"Alpha", 1200}, {"Beta", 900}, {"Delta", 500}, {"Gamma", 700}}));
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
    KxTest::CapturedLog log;
    ASSERT_EQ(runtime->Preload(), 1);
    runtime->WaitForDetection();
    // Each application says where it went: in the library since the start.
    const auto lines = log.Lines();
    for (const char* path : {"C:\\Old\\old.exe", "C:\\Tools\\render.bench.exe"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             std::string("DEBUG\tgame_manager_runtime_component\tApplication ") + path +
                                 " of the driver's profiles is a stored game"),
                  1)
            << path << "\n" << ::testing::PrintToString(lines);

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

// --- A game's own settings while it runs -------------------------------------

constexpr const char* kResume = "Vyx2_ApplicationProfiles_AppStartStop_Resume";
// A revert delay no test waits for: the revert timer is driven by posting its id.
constexpr std::uint32_t kRevertDelayNeverReached = 3600000;

QString SnapshotFile()
{
    return ServiceLocator::GetPreferences()->GetLocalDataFolder() + QStringLiteral("/gmrevert.blb");
}

bool SnapshotExists()
{
    return QFile::exists(SnapshotFile());
}

// The files beside the snapshot that an unreadable one was moved to.
std::vector<std::filesystem::path> MovedAsideSnapshots()
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ServiceLocator::GetPreferences()->GetLocalDataFolder().toStdString()), ec))
        if (entry.path().filename().string().rfind("gmrevert.blb.", 0) == 0)
            files.push_back(entry.path());
    return files;
}

// The tuning and frame-rate state the driver keeps for every adapter.
struct DriverState {
    std::vector<VyxSim::TuningState> tuning;
    std::vector<VyxSim::FrameRateTargets> frameRate;
    bool operator==(const DriverState&) const = default;
};

void PrintTo(const DriverState& state, std::ostream* out)
{
    for (size_t i = 0; i < state.tuning.size(); ++i) {
        const VyxSim::TuningState& t = state.tuning[i];
        const VyxSim::FrameRateTargets& f = state.frameRate[i];
        *out << "{power " << t.powerControl << ", engine " << (t.levels.empty() ? 0 : t.levels.back().engineClock)
             << ", fan " << t.fanUser << "/" << t.fanSpeed << ", AC " << f.acEnabled << " " << f.acTarget << ", DC "
             << f.dcEnabled << " " << f.dcTarget << "} ";
    }
}

DriverState ReadDriverState()
{
    DriverState state;
    for (const VyxSim::Adapter& adapter : VyxSim::LoadMachine().adapters) {
        state.tuning.push_back(VyxSim::ReadTuningState(adapter));
        state.frameRate.push_back(VyxSim::ReadFrameRateTargets(adapter));
    }
    return state;
}

// What a program with a library context of its own reads: every adapter's
// frame-rate targets and power control.
std::vector<std::vector<int>> ReadThroughNewContext()
{
    const VyxEntryPoints& vyx = VyxApi::Table;
    VyxContext context = nullptr;
    EXPECT_EQ(vyx.Vyx2_Main_ControlX2_Create(&VyxApi::MemoryAlloc, 1, &context, 1), VYX_OK);
    std::vector<std::vector<int>> adapters;
    for (const VyxSim::Adapter& adapter : VyxSim::LoadMachine().adapters) {
        VyxFpsSettings fps{};
        EXPECT_EQ(vyx.Vyx2_FPS_Settings_Get(context, adapter.index, &fps), VYX_OK);
        int power = 0;
        int powerDefault = 0;
        const auto powerGet = adapter.tuning.version == 6 ? vyx.Vyx2_Tunara6_PowerControl_Get
                                                          : vyx.Vyx2_Tunara5_PowerControl_Get;
        EXPECT_EQ(powerGet(context, adapter.index, &power, &powerDefault), VYX_OK);
        adapters.push_back({fps.iACFPSEnabled, fps.iACFPSCurrent, fps.iDCFPSEnabled, fps.iDCFPSCurrent, power});
    }
    vyx.Vyx2_Main_Control_Destroy(context);
    return adapters;
}

// The single large surface, as a test sees the runtime switch it.
class FakeSurface final : public Core::ISingleSurface {
public:
    bool IsWydexEnabled() override { return enabled; }
    int EnableWydex(int mode) override
    {
        EXPECT_EQ(mode, 1);
        enabled = true;
        return 0;
    }
    bool DisableWydex() override
    {
        enabled = false;
        return true;
    }
    bool IsEasyWydexAvailable(int) override { return false; }

    std::atomic<bool> enabled{false};
};

// A child process, killed (SIGKILL) and waited for when the test is done
// with it, also when it stops early.
class ChildProcess {
public:
    explicit ChildProcess(std::optional<int> pid) : pid_(pid) {}
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_.has_value(); }
    int Pid() const { return *pid_; }
    void Kill()
    {
        if (!pid_)
            return;
        ::kill(*pid_, SIGKILL);
        Platform::WaitProcess(*pid_);
        pid_.reset();
    }

private:
    std::optional<int> pid_;
};

VyxAppStartStopInfo StartStop(const std::u16string& name, int pid, int nameType, int state)
{
    VyxAppStartStopInfo record{};
    std::copy_n(name.begin(), std::min<size_t>(name.size(), VYX_APP_NAME_SIZE - 1), record.name);
    record.pid = pid;
    record.nameType = nameType;
    record.state = state;
    return record;
}

// The game runtime over a machine whose GPUs have tuning and frame-rate
// targets, with the tuning and frame-rate runtimes beside it.
class GameSwitchTest : public GameManagerTest {
protected:
    void SetUp() override
    {
        VyxTest::UseFixture("game-switch.json");
        VyxApi::Unload();
        ASSERT_TRUE(VyxApi::Load());
        ASSERT_TRUE(RegistryAccess::WriteDword(RegistryAccess::kHostKey, "RevertDelay", &kRevertDelayNeverReached));
        Core::SetSingleSurface(&surface);
    }
    void TearDown() override { Core::SetSingleSurface(nullptr); }

    // Initialize and Preload of the tuning and frame-rate runtimes.
    void StartSettingsRuntimes()
    {
        for (Runtime::BasicRuntime* settings : {static_cast<Runtime::BasicRuntime*>(tunara),
                                                static_cast<Runtime::BasicRuntime*>(framerate)}) {
            ASSERT_EQ(settings->Initialize(), 0);
            ASSERT_EQ(settings->Preload(), 1);
        }
    }

    // A game with tuning and frame-rate values of its own on every GPU,
    // `shift` steps away from the global ones.
    RuntimeGame SettingsGame(const char* title, const char* exe, int shift)
    {
        RuntimeGame game = Game(title, exe);
        TunaraSettingsByGpu tuning = tunara->CloneSettings();
        EXPECT_FALSE(tuning.empty());
        for (auto& [bdf, gpu] : tuning)
            for (int id : {POWER_CONTROL_ABS, POWER_CONTROL_PERCENTAGE})
                if (auto power = gpu.settings.find(id); power != gpu.settings.end()) {
                    power->second.current = power->second.min + shift * std::max(power->second.step, 1);
                    power->second.enableDisableValue = true;
                }
        FramerateSettingsByGpu rates = framerate->CloneSettings();
        for (const auto& [bdf, record] : rates) {
            record->acFPSEnabled_ = 1;
            record->acFPSCurrent_ = record->acFPSMin_ + shift;
            record->dcFPSEnabled_ = 1;
            record->dcFPSCurrent_ = record->dcFPSMin_ + shift;
        }
        game.SetTunaraSettings(true, std::move(tuning));
        game.SetFramerateSettings(true, std::move(rates));
        return game;
    }

    // A start or end reported by the driver, handled by the runtime when
    // this returns.
    void Report(const VyxAppStartStopInfo& record)
    {
        ASSERT_TRUE(VyxSim::QueueAppStartStop(record));
        Post(record.state == VYX_APP_ENDED ? KX_EVENT_GD_QORRSTOP : KX_EVENT_GD_QORRSTART);
    }
    void ExpireRevertTimer()
    {
        const int timerId = runtime->PendingRevertTimer();
        ASSERT_NE(timerId, 0);
        Post(static_cast<std::uint32_t>(timerId));
    }
    // The settings runtimes and the game runtime started over the library of
    // these games; the driver's state before any game started.
    DriverState StartWith(const std::vector<RuntimeGame>& games)
    {
        StartSettingsRuntimes();
        WriteLibrary(games);
        Start();
        return ReadDriverState();
    }
    // The revert timer fires: the driver holds the state from before and
    // the snapshot is gone.
    void ExpectRevertedTo(const DriverState& before)
    {
        ExpireRevertTimer();
        EXPECT_EQ(ReadDriverState(), before);
        EXPECT_FALSE(SnapshotExists());
    }

    // Global values other than the driver's defaults, `shift` steps above the
    // lowest: both frame-rate targets on every GPU, set as another program
    // sets them, and the power control through the tuning runtime.
    void SetGlobalValues(int shift)
    {
        for (const VyxSim::Adapter& adapter : VyxSim::LoadMachine().adapters)
            ASSERT_EQ(VyxSim::SetFrameRateTargets(adapter, adapter.fps.ac.minimum + shift,
                                                  adapter.fps.dc.minimum + shift),
                      VyxSim::FrameRateChange::Done);
        for (const auto& [bdf, gpu] : tunara->CloneSettings())
            for (int id : {POWER_CONTROL_ABS, POWER_CONTROL_PERCENTAGE})
                if (auto power = gpu.settings.find(id); power != gpu.settings.end())
                    tunara->SetValues(bdf, {{id, power->second.min + shift * std::max(power->second.step, 1)}});
    }
    // A library of these games only, and the game runtime started anew over
    // it.
    void Restart(const std::vector<RuntimeGame>& games)
    {
        runtime->Destroy();
        QFile::remove(LibraryFile());
        ASSERT_NO_FATAL_FAILURE(WriteLibrary(games));
        Start();
    }
    // The BDF of the driver's first adapter, whose state ReadDriverState
    // gives first.
    static int FirstGpu()
    {
        Core::SystemServices* system = ServiceLocator::GetSystemServices();
        for (int bdf : system->GetGPUsBDFs())
            if (system->GetGPUAdapterIndex(bdf) == VyxSim::LoadMachine().adapters.front().index)
                return bdf;
        ADD_FAILURE() << "no GPU of the first adapter";
        return -1;
    }
    void StartGame(const char16_t* name, int pid)
    {
        Report(StartStop(name, pid, VYX_APP_NAME_EXECUTABLE, VYX_APP_CREATED));
    }
    void EndGame(int pid) { Report(StartStop(u"", pid, VYX_APP_NAME_EXECUTABLE, VYX_APP_ENDED)); }

    FakeSurface surface;
    Runtime::TunaraRuntime* tunara = ServiceLocator::GetTunaraRuntime();
    Runtime::FramerateRuntime* framerate = ServiceLocator::GetFramerateRuntime();
};

// Random starts and ends of games with and without settings, hidden and
// unknown applications, reused process ids and expiring revert timers: while
// a followed process runs, the driver holds the settings of the game that
// started first; once none is left and the timer has fired, it holds the
// state from before that start again and the snapshot is gone. Every start
// is answered.
TEST_F(GameSwitchTest, RandomStartsAndEndsAlwaysComeBackToTheGlobalState)
{
    StartSettingsRuntimes();
    struct Reported {
        std::u16string name;
        int nameType;
        bool switches;     // a visible game of the library
        bool hasSettings;  // it brings values of its own
    };
    const std::vector<Reported> names = {
        {u"alpha.exe", VYX_APP_NAME_EXECUTABLE, true, true},
        {u"BETA.EXE", VYX_APP_NAME_EXECUTABLE, true, true},
        {u"steamappid=570", VYX_APP_NAME_STORE_KEY, true, true},
        // A game without settings of its own switched on is only answered.
        {u"plain.exe", VYX_APP_NAME_EXECUTABLE, false, false},
        {u"hidden.exe", VYX_APP_NAME_EXECUTABLE, false, false},
        {u"notepad.exe", VYX_APP_NAME_EXECUTABLE, false, false},
        {u"steamappid=999", VYX_APP_NAME_STORE_KEY, false, false},
        {u"", VYX_APP_NAME_EXECUTABLE, false, false},
        {std::u16string(255, u'z'), VYX_APP_NAME_EXECUTABLE, false, false},
    };
    RuntimeGame alpha = SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 1);
    alpha.wydex_enabled = alpha.useWydex = true;
    RuntimeGame beta = SettingsGame("Beta", "C:\\Games\\Beta\\beta.exe", 2);
    beta.wydex_enabled = true;
    RuntimeGame gamma = SettingsGame("Gamma", "", 3);
    gamma.steam_id = 570;
    RuntimeGame plain;
    plain.title = QStringLiteral("Plain");
    plain.exe_path = QStringLiteral("C:\\Games\\plain.exe");
    RuntimeGame hidden = SettingsGame("Hidden", "C:\\Games\\hidden.exe", 4);
    hidden.hidden = true;
    WriteLibrary({alpha, beta, gamma, plain, hidden});
    Start();

    const DriverState global = ReadDriverState();
    std::map<std::u16string, DriverState> gameStates;
    const std::vector<int> pids = {1001, 1002, 1003, 1004, 1005};
    int starts = 0;
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const bool surfaceBefore = seed % 2 == 1;
        surface.enabled = surfaceBefore;
        bool running = false;
        bool pending = false;
        std::multiset<int> followed;
        DriverState expected = global;
        for (int step = 0; step < 120 || running || pending; ++step) {
            const int pick = static_cast<int>(random() % 100);
            const int pid = pids[random() % pids.size()];
            std::string what;
            if (step >= 120) {
                // Wind down: end what runs, then let the timer fire.
                if (!followed.empty()) {
                    what = "end " + std::to_string(*followed.begin());
                    Report(StartStop(u"", *followed.begin(), VYX_APP_NAME_EXECUTABLE, VYX_APP_ENDED));
                    followed.erase(followed.begin());
                } else {
                    what = "timer";
                    ExpireRevertTimer();
                    pending = false;
                    expected = global;
                }
                if (running && followed.empty()) {
                    running = false;
                    pending = true;
                }
            } else if (pick < 45) {
                const Reported& name = names[random() % names.size()];
                what = "start " + QString::fromStdU16String(name.name).toStdString() + " " + std::to_string(pid);
                Report(StartStop(name.name, pid, name.nameType, VYX_APP_CREATED));
                ++starts;
                if (running) {
                    followed.insert(pid);
                } else if (name.switches) {
                    running = true;
                    pending = false;
                    followed.insert(pid);
                    if (name.hasSettings) {
                        const DriverState now = ReadDriverState();
                        auto [known, first] = gameStates.emplace(name.name, now);
                        if (first) {
                            EXPECT_NE(now, global) << what;
                        }
                        expected = known->second;
                    }
                }
            } else if (pick < 85) {
                what = "end " + std::to_string(pid);
                Report(StartStop(u"whatever.exe", pid, VYX_APP_NAME_EXECUTABLE, VYX_APP_ENDED));
                if (auto it = followed.find(pid); it != followed.end())
                    followed.erase(it);
                if (running && followed.empty()) {
                    running = false;
                    pending = true;
                }
            } else if (pending) {
                what = "timer";
                ExpireRevertTimer();
                pending = false;
                expected = global;
            } else {
                what = "stray timer";
                Post(KX_EVENT_TIMER_BASE + KX_EVENT_POOL_SIZE - 1);
            }
            SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
            ASSERT_EQ(ReadDriverState(), expected);
            ASSERT_EQ(SnapshotExists(), running || pending);
            ASSERT_EQ(runtime->PendingRevertTimer() != 0, pending);
            if (!running && !pending) {
                ASSERT_EQ(surface.enabled.load(), surfaceBefore);
            }
        }
    }
    EXPECT_EQ(control.CountCalls(kResume), starts);
    EXPECT_EQ(gameStates.size(), 3u);
    EXPECT_TRUE(MovedAsideSnapshots().empty());
}

// A real process reported by kxdriver: its parent is found for the log; its
// game's settings hold until it ends and the revert timer has fired.
TEST_F(GameSwitchTest, ARealProcessReportedByTheDriver)
{
    const DriverState global = StartWith({SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 5)});
    ChildProcess child(Platform::StartProcess("/bin/sleep", {"600"}, false));
    ASSERT_TRUE(child.Started());
    const std::string pid = std::to_string(child.Pid());
    KxTest::CapturedLog log;
    std::string output;
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"app-start", "Alpha.exe", pid}, &output), 0) << output;
    ASSERT_TRUE(KxTest::WaitUntil([&] { return control.CountCalls(kResume) == 1; }));
    machine.Sync();
    EXPECT_NE(ReadDriverState(), global);
    const std::string line =
        "pid " + pid + " ppid " + std::to_string(Platform::CurrentProcessId()) + " state CREATION, Alpha.exe";
    const auto lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(line); }))
        << line;

    child.Kill();
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"app-stop", pid}, &output), 0) << output;
    ASSERT_TRUE(KxTest::WaitUntil([&] { return runtime->PendingRevertTimer() != 0; }));
    ExpectRevertedTo(global);
}

// Bad reports change nothing and break nothing: stops without starts and of
// unknown processes, empty and 255-character names, kinds the runtime does
// not know, and 10,000 reports in one burst for one signal.
TEST_F(GameSwitchTest, BadReportsAndBurstsChangeNothingOrFollowThrough)
{
    const DriverState global = StartWith({SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 1)});
    for (const VyxAppStartStopInfo& record :
         {StartStop(u"alpha.exe", 77, VYX_APP_NAME_EXECUTABLE, VYX_APP_ENDED),
          StartStop(u"", 0, VYX_APP_NAME_EXECUTABLE, VYX_APP_ENDED),
          StartStop(u"", 5, VYX_APP_NAME_EXECUTABLE, VYX_APP_CREATED),
          StartStop(std::u16string(255, u'a'), 6, VYX_APP_NAME_EXECUTABLE, VYX_APP_CREATED),
          StartStop(u"alpha.exe", 7, 9, VYX_APP_CREATED),
          StartStop(u"alpha.exe", 8, VYX_APP_NAME_EXECUTABLE, 4),
          StartStop(u"alpha.exe=12", -1, VYX_APP_NAME_STORE_KEY, VYX_APP_CREATED)}) {
        SCOPED_TRACE(QString::fromUtf16(record.name).left(20).toStdString() + " " + std::to_string(record.pid));
        Report(record);
        EXPECT_EQ(ReadDriverState(), global);
        EXPECT_FALSE(SnapshotExists());
        EXPECT_EQ(runtime->PendingRevertTimer(), 0);
    }

    // 10,000 reports, one signal: 5,000 starts of the game, then their ends.
    constexpr int kBurst = 5000;
    for (int state : {VYX_APP_CREATED, VYX_APP_ENDED})
        for (int pid = 1; pid <= kBurst; ++pid)
            ASSERT_TRUE(VyxSim::QueueAppStartStop(StartStop(u"alpha.exe", pid, VYX_APP_NAME_EXECUTABLE, state)));
    Post(KX_EVENT_GD_QORRSTART);
    EXPECT_EQ(VyxSim::QueuedAppStartStops(), 0);
    EXPECT_NE(ReadDriverState(), global);
    EXPECT_TRUE(SnapshotExists());
    ExpectRevertedTo(global);
}

// When the snapshot cannot be written nothing is switched in, the start is
// still answered, and the game is not followed.
TEST_F(GameSwitchTest, NothingIsSwitchedInWithoutASnapshot)
{
    const DriverState global = StartWith({SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 1)});
    // A folder where the file should go: it cannot be written.
    std::filesystem::create_directories(SnapshotFile().toStdString());
    KxTest::CapturedLog log;
    Report(StartStop(u"alpha.exe", 40, VYX_APP_NAME_EXECUTABLE, VYX_APP_CREATED));
    EXPECT_EQ(ReadDriverState(), global);
    EXPECT_EQ(control.CountCalls(kResume), 1);
    Report(StartStop(u"alpha.exe", 40, VYX_APP_NAME_EXECUTABLE, VYX_APP_ENDED));
    EXPECT_EQ(runtime->PendingRevertTimer(), 0);
    const auto lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Failed to open revert profile file for writing") != std::string::npos;
    }));
}

// A snapshot that is no snapshot is moved aside at the next start, as it
// was, and nothing is applied.
TEST_F(GameSwitchTest, AnUnreadableSnapshotIsMovedAside)
{
    StartSettingsRuntimes();
    const DriverState global = ReadDriverState();
    const std::string whole = [&] {
        RuntimeGame game = SettingsGame("global", "sorvek:global", 3);
        QJsonObject object;
        game.ToJson(object);
        return QJsonDocument(object).toJson().toStdString();
    }();
    int round = 0;
    for (const std::string& content : {std::string(), whole.substr(0, whole.size() / 2), std::string("[1, 2]"),
                                       std::string("{}"), std::string("{\"title\": 5}")}) {
        SCOPED_TRACE(content.substr(0, 30));
        ASSERT_TRUE(Platform::WriteFileAtomic(SnapshotFile().toStdString(), content));
        ASSERT_EQ(runtime->Initialize(), 0);
        EXPECT_FALSE(SnapshotExists());
        const auto aside = MovedAsideSnapshots();
        ASSERT_EQ(aside.size(), static_cast<size_t>(++round));
        EXPECT_EQ(ReadDriverState(), global);
        runtime->Destroy();
    }
    for (const auto& file : MovedAsideSnapshots())
        std::filesystem::remove(file);
}

// The data folder linked out of the machine: a snapshot found beyond the
// link, unreadable or whole, is neither moved aside nor removed there; that
// it stays is logged.
TEST_F(GameSwitchTest, NoSnapshotIsMovedOrRemovedThroughALinkedDataFolder)
{
    StartSettingsRuntimes();
    const std::string whole = [&] {
        RuntimeGame game = SettingsGame("global", "sorvek:global", 3);
        QJsonObject object;
        game.ToJson(object);
        return QJsonDocument(object).toJson().toStdString();
    }();
    const std::filesystem::path data = ServiceLocator::GetPreferences()->GetLocalDataFolder().toStdString();
    const std::filesystem::path root = Platform::MachineRoot();
    const std::filesystem::path outside = root.parent_path() / ("outside-" + root.filename().string());
    std::filesystem::rename(data, outside);
    std::filesystem::create_directory_symlink(outside, data);
    for (const std::string& content : {std::string("{}"), whole}) {
        SCOPED_TRACE(content.substr(0, 30));
        ASSERT_TRUE(Platform::WriteFileAtomic(outside / "gmrevert.blb", content));
        KxTest::CapturedLog log;
        ASSERT_EQ(runtime->Initialize(), 0);
        EXPECT_EQ(Platform::ReadFile(outside / "gmrevert.blb"), content) << "the file beyond the link stays";
        EXPECT_TRUE(MovedAsideSnapshots().empty());
        const auto lines = log.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("is not removed: it is reached through a symbolic link") != std::string::npos;
        }));
        runtime->Destroy();
    }
    std::filesystem::remove(data);
    std::filesystem::remove(outside / "gmrevert.blb");
    std::filesystem::rename(outside, data);
}

// The host killed while a game runs: its snapshot stays; at the next start
// the runtime waits until the tuning and frame-rate runtimes have read their
// GPUs, then brings the values back (as a program with a library context of
// its own reads them) and deletes the snapshot.
TEST_F(GameSwitchTest, AHostKilledWhileAGameRunsIsRevertedAtTheNextStart)
{
    StartSettingsRuntimes();
    WriteLibrary({SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 6)});
    const auto before = ReadThroughNewContext();
    const DriverState global = ReadDriverState();
    runtime->Destroy();

    const auto ready = Platform::MachineRoot() / "child-ready";
    setenv("KX_GAME_SWITCH_ROOT", Platform::MachineRoot().c_str(), 1);
    ChildProcess host(Platform::StartProcess(Platform::ProgramPath(), {"--gtest_filter=GameSwitchHost.*"}, false));
    unsetenv("KX_GAME_SWITCH_ROOT");
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(KxTest::WaitUntil([&] { return std::filesystem::exists(ready); }, 120000));
    host.Kill();
    ASSERT_TRUE(SnapshotExists());
    ASSERT_NE(ReadThroughNewContext(), before);

    // The next start, in the host's order: the game runtime's Initialize
    // first, before the tuning and frame-rate runtimes have read anything,
    // and no page (no Preload) at all.
    tunara->Unload();
    framerate->Unload();
    ASSERT_EQ(runtime->Initialize(), 0);
    EXPECT_FALSE(SnapshotExists());
    EXPECT_EQ(ReadThroughNewContext(), before);
    EXPECT_EQ(ReadDriverState(), global);
    EXPECT_TRUE(MovedAsideSnapshots().empty());
    ASSERT_EQ(tunara->Initialize(), 0);
    ASSERT_EQ(framerate->Initialize(), 0);
    EXPECT_EQ(ReadDriverState(), global);
}

// A game that starts and ends while the tuning and frame-rate runtimes have
// not read their GPUs (before their first Preload, or unloaded) had its
// values switched in all the same: the timer brings the global state back
// without waiting for a Preload.
TEST_F(GameSwitchTest, AGameEndedBeforeTheSettingsRuntimesPreloadIsRevertedOnTheTimer)
{
    const DriverState global = StartWith({SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 2)});
    tunara->Unload();
    framerate->Unload();
    Report(StartStop(u"alpha.exe", 50, VYX_APP_NAME_EXECUTABLE, VYX_APP_CREATED));
    EXPECT_NE(ReadDriverState(), global);
    Report(StartStop(u"alpha.exe", 50, VYX_APP_NAME_EXECUTABLE, VYX_APP_ENDED));
    ExpectRevertedTo(global);
}

// With the frame-rate feature switched off, a snapshot left by an earlier
// run brings the tuning back at the start and leaves the frame-rate targets
// alone.
TEST_F(GameSwitchTest, WithFrameRateSwitchedOffALeftSnapshotRestoresTheTuning)
{
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX",
                                             "framerate_runtime_component_NA", Platform::RegValue::String("True")));
    ASSERT_EQ(tunara->Initialize(), 0);
    ASSERT_EQ(tunara->Preload(), 1);
    ASSERT_EQ(framerate->Initialize(), 1);
    const DriverState global = ReadDriverState();
    ASSERT_TRUE(runtime->SaveGlobalSettings());
    tunara->ApplySettings(SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 4).GetTunaraSettings());
    ASSERT_NE(ReadDriverState(), global);

    const auto frameRate = ReadDriverState().frameRate;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fps", "0", "ac", "90"}), 0);
    const auto frameRateChanged = ReadDriverState().frameRate;
    ASSERT_NE(frameRateChanged, frameRate);

    tunara->Unload();
    ASSERT_EQ(runtime->Initialize(), 0);
    EXPECT_FALSE(SnapshotExists());
    EXPECT_EQ(ReadDriverState().tuning, global.tuning);
    EXPECT_EQ(ReadDriverState().frameRate, frameRateChanged);
}

// Unloaded (the page gone), the runtime switches interception off; the next
// Preload hands the list over again, so the driver reports the games again
// and their settings still come in.
TEST_F(GameSwitchTest, APreloadAfterAnUnloadInterceptsTheGamesAgain)
{
    const DriverState global = StartWith({SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 3)});
    runtime->Unload();
    EXPECT_EQ(Interception().front(), "interception: off");
    ASSERT_EQ(runtime->Preload(), 1);
    EXPECT_EQ(Interception(), (std::vector<std::string>{"interception: on", "alpha.exe  exe"}));
    ASSERT_EQ(VyxSim::ReportAppStart("alpha.exe", 90, VyxSim::InterceptedName::Executable), VyxSim::Report::Queued);
    Post(KX_EVENT_GD_QORRSTART);
    EXPECT_NE(ReadDriverState(), global);
    ASSERT_EQ(VyxSim::ReportAppStop(90), VyxSim::Report::Queued);
    Post(KX_EVENT_GD_QORRSTOP);
    ExpectRevertedTo(global);
}

// A snapshot never switched back (no timer could be had when the game
// ended) still holds the global state: the next game's start keeps it
// rather than taking the first game's values, and the global state comes
// back after that game.
TEST_F(GameSwitchTest, ASnapshotNeverSwitchedBackIsNotOverwritten)
{
    const DriverState global = StartWith({SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 1),
                                          SettingsGame("Beta", "C:\\Games\\Beta\\beta.exe", 2)});
    Core::EventManager* events = ServiceLocator::GetEventManager();
    std::vector<int> timers;
    // Every timer taken: the end of Alpha leaves no revert pending.
    for (int id = 0; timers.size() <= KX_EVENT_POOL_SIZE &&
                     events->CreateTimerEvent(kRevertDelayNeverReached, &id) == 0;)
        timers.push_back(id);
    ASSERT_EQ(timers.size(), KX_EVENT_POOL_SIZE);
    Report(StartStop(u"alpha.exe", 60, VYX_APP_NAME_EXECUTABLE, VYX_APP_CREATED));
    Report(StartStop(u"alpha.exe", 60, VYX_APP_NAME_EXECUTABLE, VYX_APP_ENDED));
    EXPECT_EQ(runtime->PendingRevertTimer(), 0);
    EXPECT_TRUE(SnapshotExists());
    for (int id : timers)
        events->KillTimerEvent(id);

    Report(StartStop(u"beta.exe", 61, VYX_APP_NAME_EXECUTABLE, VYX_APP_CREATED));
    EXPECT_NE(ReadDriverState(), global);
    Report(StartStop(u"beta.exe", 61, VYX_APP_NAME_EXECUTABLE, VYX_APP_ENDED));
    ExpectRevertedTo(global);
}

// The snapshot holds what the driver holds when the game starts, whatever the
// settings runtimes read before: targets another program set after a page
// read them, and tuning values a page read while an earlier game's were in.
TEST_F(GameSwitchTest, TheSnapshotHoldsWhatTheDriverHoldsAtTheStart)
{
    StartWith({SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 1),
               SettingsGame("Beta", "C:\\Games\\Beta\\beta.exe", 2)});
    const struct {
        const char* what;
        std::function<void()> before;
    } cases[] = {
        {"targets another program set after a page read them",
         [&] {
             framerate->CloneSettings();
             SetGlobalValues(5);
         }},
        {"tuning a page read while an earlier game's values were in",
         [&] {
             StartGame(u"alpha.exe", 80);
             for (int bdf : ServiceLocator::GetSystemServices()->GetGPUsBDFs())
                 tunara->ReadGpu(bdf);
             EndGame(80);
             ExpireRevertTimer();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        const DriverState global = ReadDriverState();
        StartGame(u"beta.exe", 81);
        EXPECT_NE(ReadDriverState(), global);
        EndGame(81);
        ExpectRevertedTo(global);
    }
}

// Restoring factory defaults while a game's values are in: the driver holds
// the defaults, and they stay when the game ends, when another game starts
// and ends before the revert (its values come in and go), and at the next
// start of a host that ended meanwhile. The surface the game switched on
// still goes off with the revert.
TEST_F(GameSwitchTest, ARestoreWhileAGameRunsKeepsTheDefaults)
{
    StartSettingsRuntimes();
    const DriverState defaults = ReadDriverState();
    RuntimeGame alpha = SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 1);
    alpha.wydex_enabled = alpha.useWydex = true;
    const RuntimeGame beta = SettingsGame("Beta", "C:\\Games\\Beta\\beta.exe", 2);
    const struct {
        const char* what;
        std::function<void()> after; // what follows the restore, up to the revert
        bool surfaceAfter;
    } cases[] = {
        {"the game ends",
         [&] {
             EndGame(90);
             ExpireRevertTimer();
         },
         false},
        {"another game's values come in and go before the revert",
         [&] {
             EndGame(90);
             // The user switches the other game's own settings on again.
             runtime->GetGameDatabase()->UpdateGameProfile(beta);
             StartGame(u"beta.exe", 91);
             EXPECT_NE(ReadDriverState(), defaults);
             EndGame(91);
             ExpireRevertTimer();
         },
         false},
        {"the host ends and starts again",
         [&] {
             runtime->Destroy();
             ASSERT_EQ(runtime->Initialize(), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(SetGlobalValues(3));
        ASSERT_NE(ReadDriverState(), defaults);
        ASSERT_NO_FATAL_FAILURE(Restart({alpha, beta}));
        surface.enabled = false;
        StartGame(u"alpha.exe", 90);
        ASSERT_TRUE(surface.enabled);
        Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
        EXPECT_EQ(ReadDriverState(), defaults);
        c.after();
        EXPECT_EQ(ReadDriverState(), defaults);
        EXPECT_FALSE(SnapshotExists());
        EXPECT_EQ(surface.enabled.load(), c.surfaceAfter);
    }
    EXPECT_TRUE(MovedAsideSnapshots().empty());
}

// A restore of factory defaults while a game's values are in, then ten
// starts and ends of that game as the driver reports them, with another
// program changing the global values before each start and while the game
// runs: once the game has ended the driver no longer reports it, and a start
// it still reports (it refused to stop reporting) switches nothing in and
// nothing back, so the driver always holds what the other program set last.
TEST_F(GameSwitchTest, AfterARestoreDuringAGameItsStartsAndEndsKeepWhatOthersSet)
{
    StartSettingsRuntimes();
    const DriverState defaults = ReadDriverState();
    RuntimeGame alpha = SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 1);
    alpha.wydex_enabled = alpha.useWydex = true;
    const struct {
        const char* what;
        const char* refused; // the interception write the driver refuses, or null
        const char* interception; // once the game has ended
    } cases[] = {
        {"the driver stops reporting", nullptr, "interception: off"},
        {"the driver refuses to stop", kSwitchSet, "interception: on"},
    };
    int pid = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::CapturedLog log;
        ASSERT_NO_FATAL_FAILURE(SetGlobalValues(2));
        ASSERT_NO_FATAL_FAILURE(Restart({alpha}));
        surface.enabled = false;
        ASSERT_EQ(Interception(), (std::vector<std::string>{"interception: on", "alpha.exe  exe"}));
        std::string error;
        if (c.refused)
            ASSERT_TRUE(VyxSim::SetCallFailure(c.refused, -3, &error)) << error;
        // The game starts and its values come in; the restore; the game ends.
        ASSERT_EQ(VyxSim::ReportAppStart("alpha.exe", ++pid, VyxSim::InterceptedName::Executable),
                  VyxSim::Report::Queued);
        Post(KX_EVENT_GD_QORRSTART);
        ASSERT_TRUE(surface.enabled);
        ASSERT_NE(ReadDriverState(), defaults);
        Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
        EXPECT_EQ(ReadDriverState(), defaults);
        ASSERT_EQ(VyxSim::ReportAppStop(pid), VyxSim::Report::Queued);
        Post(KX_EVENT_GD_QORRSTOP);
        ExpireRevertTimer();
        EXPECT_EQ(ReadDriverState(), defaults);
        EXPECT_FALSE(surface.enabled);
        EXPECT_EQ(Interception().front(), c.interception);

        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_NO_FATAL_FAILURE(SetGlobalValues(3 + round % 4));
            const VyxSim::Report started =
                VyxSim::ReportAppStart("alpha.exe", ++pid, VyxSim::InterceptedName::Executable);
            ASSERT_EQ(started, c.refused ? VyxSim::Report::Queued : VyxSim::Report::Ignored);
            if (started == VyxSim::Report::Queued)
                Post(KX_EVENT_GD_QORRSTART);
            EXPECT_FALSE(SnapshotExists());
            ASSERT_NO_FATAL_FAILURE(SetGlobalValues(4 + round % 5));
            const DriverState set = ReadDriverState();
            if (VyxSim::ReportAppStop(pid) == VyxSim::Report::Queued)
                Post(KX_EVENT_GD_QORRSTOP);
            EXPECT_EQ(runtime->PendingRevertTimer(), 0);
            EXPECT_EQ(ReadDriverState(), set);
            EXPECT_FALSE(surface.enabled);
        }
        EXPECT_FALSE(SnapshotExists());
        if (c.refused) {
            ASSERT_TRUE(VyxSim::SetCallFailure(c.refused, 0, &error)) << error;
            const std::vector<std::string> lines = log.Lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("The driver refused to stop reporting the starts and ends of applications (-3)") !=
                       std::string::npos;
            }));
        }
    }
}

// The revert switches the single large surface off only when a game
// switched it on: a surface the user or another program switched on while a
// game without one ran stays on.
TEST_F(GameSwitchTest, TheRevertSwitchesOffOnlyTheSurfaceAGameSwitchedOn)
{
    RuntimeGame plain = SettingsGame("Plain", "C:\\Games\\Plain\\plain.exe", 1);
    RuntimeGame wide = SettingsGame("Wide", "C:\\Games\\Wide\\wide.exe", 2);
    wide.wydex_enabled = wide.useWydex = true;
    const DriverState global = StartWith({plain, wide});
    const struct {
        const char* what;
        std::function<void()> during; // between the first start and the revert
        bool surfaceAfter;
    } cases[] = {
        {"switched on by another program while a game without it runs",
         [&] {
             StartGame(u"plain.exe", 301);
             surface.enabled = true;
             EndGame(301);
         },
         true},
        {"switched on by the game",
         [&] {
             StartGame(u"wide.exe", 302);
             ASSERT_TRUE(surface.enabled);
             EndGame(302);
         },
         false},
        {"switched on by a game started before the revert of another",
         [&] {
             StartGame(u"plain.exe", 303);
             EndGame(303);
             StartGame(u"wide.exe", 304);
             ASSERT_TRUE(surface.enabled);
             EndGame(304);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        surface.enabled = false;
        ASSERT_NO_FATAL_FAILURE(c.during());
        ExpectRevertedTo(global);
        EXPECT_EQ(surface.enabled.load(), c.surfaceAfter);
    }
}

// What the user changes of the global settings while a game's values are in
// (the game running, or ended with the revert pending) stays when the revert
// brings the rest back: a frame-rate side's switch or target, a GPU's
// targets reset, a tuning value, a GPU's tuning reset. Only what changed
// stays: the other side keeps its target from before the game.
TEST_F(GameSwitchTest, AGlobalChangeWhileAGameRunsOutlivesIt)
{
    using Change = GameManagerRuntime::FramerateChange;
    constexpr int kAC = Runtime::FramerateRuntime::kAC;
    constexpr int kDC = Runtime::FramerateRuntime::kDC;
    StartSettingsRuntimes();
    const DriverState defaults = ReadDriverState();
    const RuntimeGame alpha = SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 1);
    const int bdf = FirstGpu();
    const int dcTarget = VyxSim::LoadMachine().adapters.front().fps.dc.minimum + 7;
    // The power control at its highest, as the game and SetGlobalValues do
    // not set it.
    std::unordered_map<int, int> power;
    for (const auto& [id, feature] : tunara->GetGpuSettings(bdf).value_or(TunaraGpuSettings{}).settings)
        if (id == POWER_CONTROL_ABS || id == POWER_CONTROL_PERCENTAGE)
            power[id] = feature.max;
    ASSERT_FALSE(power.empty());
    std::vector<int> powerIds;
    for (const auto& [id, value] : power)
        powerIds.push_back(id);
    const struct {
        const char* what;
        std::function<void()> change;
        // The first GPU's state that stays: from the driver after the change.
        std::function<void(DriverState& kept, const DriverState& after)> keep;
    } cases[] = {
        {"mains switched off",
         [&] {
             runtime->ChangeGlobalFramerate(bdf, kAC, Change::Switch, [&] { framerate->SetEnabled(bdf, kAC, false); });
         },
         [](DriverState& kept, const DriverState& after) {
             ASSERT_FALSE(after.frameRate[0].acEnabled);
             kept.frameRate[0].acEnabled = false;
         }},
        {"a battery target",
         [&] {
             runtime->ChangeGlobalFramerate(bdf, kDC, Change::Target, [&] { framerate->SetValue(bdf, kDC, dcTarget); });
         },
         [&](DriverState& kept, const DriverState& after) {
             ASSERT_EQ(after.frameRate[0].dcTarget, dcTarget);
             kept.frameRate[0].dcTarget = dcTarget;
         }},
        {"the targets reset",
         [&] { runtime->ChangeGlobalFramerate(bdf, 0, Change::Reset, [&] { framerate->Reset(bdf); }); },
         [&](DriverState& kept, const DriverState& after) {
             ASSERT_EQ(after.frameRate[0], defaults.frameRate[0]);
             kept.frameRate[0] = defaults.frameRate[0];
         }},
        {"the power control",
         [&] {
             runtime->ChangeGlobalTunara(bdf, powerIds, [&] { tunara->SetValues(bdf, power); });
         },
         [&](DriverState& kept, const DriverState& after) {
             ASSERT_NE(after.tuning[0], kept.tuning[0]);
             kept.tuning[0] = after.tuning[0];
         }},
        {"the tuning reset",
         [&] { runtime->ChangeGlobalTunara(bdf, std::nullopt, [&] { tunara->ResetToDefaults(bdf); }); },
         [&](DriverState& kept, const DriverState& after) {
             ASSERT_EQ(after.tuning[0], defaults.tuning[0]);
             kept.tuning[0] = defaults.tuning[0];
         }},
    };
    for (bool running : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (running ? ", the game running" : ", the revert pending"));
            ASSERT_NO_FATAL_FAILURE(SetGlobalValues(3));
            ASSERT_NO_FATAL_FAILURE(Restart({alpha}));
            DriverState kept = ReadDriverState();
            StartGame(u"alpha.exe", 95);
            if (!running)
                EndGame(95);
            c.change();
            ASSERT_NO_FATAL_FAILURE(c.keep(kept, ReadDriverState()));
            if (running)
                EndGame(95);
            ExpectRevertedTo(kept);
        }
    }
}

// The main thread's reports of a game's start and end, posted from another
// thread.
constexpr std::uint32_t kGameStarts = 0x9F30;
constexpr std::uint32_t kGameEnds = 0x9F31;

int ReportOnMainThread(const EventArgs* args)
{
    const bool start = args->eventId == kGameStarts;
    static_cast<GameManagerRuntime*>(args->context)
        ->OnApplicationProcessEvent(
            StartStop(start ? u"alpha.exe" : u"", 100, VYX_APP_NAME_EXECUTABLE, start ? VYX_APP_CREATED : VYX_APP_ENDED));
    return 0;
}

// The user's global changes on the page's thread while the main thread
// switches a game in and out again and again: each change lands in the
// driver and, while the game's values are in, in the snapshot, so once the
// game has ended and the revert ran, the driver holds the state from before
// with the last changes.
TEST_F(GameSwitchTest, GlobalChangesWhileTheMainThreadSwitchesAGame)
{
    using Change = GameManagerRuntime::FramerateChange;
    constexpr int kAC = Runtime::FramerateRuntime::kAC;
    constexpr int kDC = Runtime::FramerateRuntime::kDC;
    constexpr int kRounds = 20;
    StartWith({SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 1)});
    ASSERT_NO_FATAL_FAILURE(SetGlobalValues(3));
    const DriverState global = ReadDriverState();
    const int bdf = FirstGpu();
    const int acTarget = VyxSim::LoadMachine().adapters.front().fps.ac.minimum + 10;
    std::vector<int> powerIds;
    for (const auto& [id, feature] : tunara->GetGpuSettings(bdf).value_or(TunaraGpuSettings{}).settings)
        if (id == POWER_CONTROL_ABS || id == POWER_CONTROL_PERCENTAGE)
            powerIds.push_back(id);
    ASSERT_FALSE(powerIds.empty());
    const auto power = [&](int round) {
        std::unordered_map<int, int> values;
        for (int id : powerIds) {
            const TunaraSetting f = tunara->GetGpuSettings(bdf)->settings.at(id);
            values[id] = f.min + (round % 5 + 1) * std::max(f.step, 1);
        }
        return values;
    };
    const std::vector<std::unordered_map<int, int>> powers = {power(0), power(1), power(2), power(3), power(4)};

    Core::EventManager* events = ServiceLocator::GetEventManager();
    for (std::uint32_t id : {kGameStarts, kGameEnds})
        events->RegisterEventHandler(ComponentId::GameManagerRuntime, static_cast<int>(id), &ReportOnMainThread,
                                     runtime);
    machine.Sync();
    GpuRuntimeTest::WhileTheMainThreadWorks(kRounds, {kGameStarts, kGameEnds}, [&](int i) {
        runtime->ChangeGlobalFramerate(bdf, kAC, Change::Target, [&] { framerate->SetValue(bdf, kAC, acTarget + i); });
        runtime->ChangeGlobalFramerate(bdf, kDC, Change::Switch, [&] { framerate->SetEnabled(bdf, kDC, i % 2 == 0); });
        runtime->ChangeGlobalTunara(bdf, powerIds, [&] { tunara->SetValues(bdf, powers[i % 5]); });
    });
    machine.Sync();
    for (std::uint32_t id : {kGameStarts, kGameEnds})
        events->UnregisterEventHandler(ComponentId::GameManagerRuntime, static_cast<int>(id), runtime);

    ExpireRevertTimer();
    EXPECT_FALSE(SnapshotExists());
    const DriverState now = ReadDriverState();
    VyxSim::FrameRateTargets targets = global.frameRate[0];
    targets.acEnabled = true;
    targets.acTarget = acTarget + kRounds - 1;
    targets.dcEnabled = (kRounds - 1) % 2 == 0;
    EXPECT_EQ(now.frameRate[0], targets);
    tunara->ReadGpu(bdf);
    for (int id : powerIds)
        EXPECT_EQ(tunara->GetGpuSettings(bdf)->settings.at(id).current, powers[(kRounds - 1) % 5].at(id)) << id;
    EXPECT_EQ(now.frameRate[1], global.frameRate[1]);
    EXPECT_EQ(now.tuning[1], global.tuning[1]);
}

// Interception stays on while a game is followed, whatever would switch it
// off meanwhile, so the driver reports the game's end and its settings come
// back. Unload otherwise switches it off, and the next update hands the
// same list over again.
TEST_F(GameSwitchTest, InterceptionStaysOnWhileAGameIsFollowed)
{
    const DriverState global = StartWith({SettingsGame("Alpha", "C:\\Games\\Alpha\\alpha.exe", 3)});
    runtime->Unload();
    EXPECT_EQ(Interception().front(), "interception: off");
    runtime->UpdateAppInterceptionList();
    EXPECT_EQ(Interception(), (std::vector<std::string>{"interception: on", "alpha.exe  exe"}));

    const auto switchGameOff = [&] {
        RuntimeGame game = runtime->GetGameDatabase()->GetGames().front();
        game.tunara_enabled = game.framerate_enabled = false;
        runtime->GetGameDatabase()->UpdateGameProfile(game);
    };
    const struct {
        const char* what;
        std::function<void()> switchOff;
        const char* afterUpdate; // once the game ended
    } cases[] = {
        {"unload", [&] { runtime->Unload(); }, "interception: on"},
        {"the game's settings switched off", switchGameOff, "interception: off"},
    };
    int pid = 70;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++pid;
        ASSERT_EQ(VyxSim::ReportAppStart("alpha.exe", pid, VyxSim::InterceptedName::Executable),
                  VyxSim::Report::Queued);
        Post(KX_EVENT_GD_QORRSTART);
        EXPECT_NE(ReadDriverState(), global);
        c.switchOff();
        EXPECT_EQ(Interception().front(), "interception: on");
        ASSERT_EQ(VyxSim::ReportAppStop(pid), VyxSim::Report::Queued);
        Post(KX_EVENT_GD_QORRSTOP);
        ExpectRevertedTo(global);
        runtime->UpdateAppInterceptionList();
        EXPECT_EQ(Interception().front(), c.afterUpdate);
    }
}

// The host that the test above kills: it switches a game in and stays.
TEST(GameSwitchHost, RunsAGameUntilKilled)
{
    const char* root = std::getenv("KX_GAME_SWITCH_ROOT");
    if (!root)
        GTEST_SKIP() << "run by AHostKilledWhileAGameRunsIsRevertedAtTheNextStart";
    // The root this program made for itself is not needed: it works on the
    // test's, and ends without cleaning up.
    std::error_code ec;
    std::filesystem::remove_all(Platform::MachineRoot(), ec);
    Platform::SetMachineRoot(root);
    setenv("KX_MACHINE_ROOT", root, 1);
    VyxTest::UseProgramFolder();
    ASSERT_TRUE(VyxApi::Load());
    VyxTest::RunningEventManager events;
    VyxLibControl control;
    for (Runtime::BasicRuntime* settings :
         {static_cast<Runtime::BasicRuntime*>(ServiceLocator::GetTunaraRuntime()),
          static_cast<Runtime::BasicRuntime*>(ServiceLocator::GetFramerateRuntime())}) {
        ASSERT_EQ(settings->Initialize(), 0);
        ASSERT_EQ(settings->Preload(), 1);
    }
    GameManagerRuntime* runtime = ServiceLocator::GetGameManagerRuntime();
    ASSERT_EQ(runtime->Initialize(), 0);
    ASSERT_TRUE(VyxSim::QueueAppStartStop(StartStop(u"alpha.exe", 4242, VYX_APP_NAME_EXECUTABLE, VYX_APP_CREATED)));
    ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_GD_QORRSTART, 0, 0));
    ASSERT_TRUE(KxTest::WaitUntil([&] { return control.CountCalls(kResume) == 1; }));
    ASSERT_TRUE(Platform::WriteFileAtomic(Platform::MachineRoot() / "child-ready", "ready"));
    for (;;)
        ::pause();
}

} // namespace
