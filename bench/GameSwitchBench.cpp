// A game's start as the driver reports it (kxdriver app-start, a process of
// its own) until the game's tuning is in the driver: the driver's event, the
// start/stop record taken, the global state saved to gmrevert.blb and the
// game's values written, on 4 GPUs. Goal: under 50 ms.
#include "areas/gaming/runtime/FramerateRuntime.h"
#include "areas/gaming/runtime/GameManagerRuntime.h"
#include "areas/gaming/runtime/RuntimeGame.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "bench/BenchSupport.h"
#include "bench/GpuBenchMachine.h"
#include "bench/HostBenchSupport.h"
#include "core/base/EventIds.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "interfaces/VyxDriverNames.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "standins/vyxlib/VyxMachine.h"
#include "standins/vyxlib/VyxTuning.h"
#include "tests/support/EventLoopThread.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;

constexpr std::uint32_t kGpus = 4;
// An event id nobody handles: posting it succeeds once the event window exists.
constexpr std::uint32_t kReadyProbe = 0x9FF0;
constexpr const char* kResume = "Vyx2_ApplicationProfiles_AppStartStop_Resume";

std::vector<VyxSim::TuningState> DriverTuning()
{
    std::vector<VyxSim::TuningState> states;
    for (const VyxSim::Adapter& adapter : VyxSim::LoadMachine().adapters)
        states.push_back(VyxSim::ReadTuningState(adapter));
    return states;
}

bool Kxdriver(const std::vector<std::string>& args)
{
    const auto pid = Platform::StartProcess(Platform::ProgramDir() / "kxdriver", args, false);
    return pid && Platform::WaitProcess(*pid) == 0;
}

// The event manager's loop on a thread, as the host's main thread runs it.
class EventLoop {
public:
    EventLoop() { loop_.Start(kReadyProbe, 30000); }

private:
    KxTest::EventLoopThread loop_;
};

void BM_GameStartUntilItsTuningIsInTheDriver(benchmark::State& state)
{
    KxBench::GpuBenchMachine machine([] { return KxBench::FourGpusWithSeeded("tuning"); }, kGpus);
    if (!machine.Ready(state))
        return;
    const std::uint32_t revertDelay = 1;
    RegistryAccess::WriteDword(RegistryAccess::kHostKey, "RevertDelay", &revertDelay);
    auto* tunara = ServiceLocator::GetTunaraRuntime();
    auto* framerate = ServiceLocator::GetFramerateRuntime();
    for (Runtime::BasicRuntime* settings : {static_cast<Runtime::BasicRuntime*>(tunara),
                                            static_cast<Runtime::BasicRuntime*>(framerate)}) {
        settings->Initialize();
        settings->Preload();
    }

    // The game: every GPU's power limit at the lowest step.
    RuntimeGame game;
    game.title = QStringLiteral("Alpha");
    game.exe_path = QStringLiteral("C:\\Games\\Alpha\\alpha.exe");
    game.profileCustomized = true;
    TunaraSettingsByGpu tuning = tunara->CloneSettings();
    for (auto& [bdf, gpu] : tuning)
        for (int id : {POWER_CONTROL_ABS, POWER_CONTROL_PERCENTAGE})
            if (auto power = gpu.settings.find(id); power != gpu.settings.end()) {
                power->second.current = power->second.min;
                power->second.enableDisableValue = true;
            }
    game.SetTunaraSettings(true, std::move(tuning));
    game.SetFramerateSettings(true, framerate->CloneSettings());
    const QString folder = ServiceLocator::GetPreferences()->GetLocalDataFolder();
    {
        int result = 0;
        RuntimeGameDatabase library(folder + QStringLiteral("/gmdb.blb"), &result);
        auto record = std::make_unique<RuntimeGame>(game);
        library.AddGame(record, false);
        library.Save();
    }
    const QString snapshot = folder + QStringLiteral("/gmrevert.blb");

    EventLoop loop;
    auto* runtime = ServiceLocator::GetGameManagerRuntime();
    runtime->Initialize();
    // The driver's start and stop events are registered on the event loop.
    VyxLibControl control;
    if (!KxBench::WaitFor([&] { return control.RegisteredEvents(VYX_EVENT_QORRSTART) > 0; })) {
        state.SkipWithError("the start event was not registered with the driver");
        return;
    }
    const std::vector<VyxSim::TuningState> global = DriverTuning();
    int pid = 10000;
    // One start and stop first, untimed: the runtime answers a start after
    // the game's values were written, which gives the state to wait for.
    std::vector<VyxSim::TuningState> switched;
    const auto stopAndRevert = [&](const std::string& process) {
        return Kxdriver({"app-stop", process}) &&
               KxBench::WaitFor([&] { return !QFile::exists(snapshot) && DriverTuning() == global; });
    };
    if (!Kxdriver({"app-start", "alpha.exe", std::to_string(++pid)}) ||
        !KxBench::WaitFor([&] { return control.CountCalls(kResume) == 1; }) ||
        (switched = DriverTuning()) == global || !stopAndRevert(std::to_string(pid))) {
        state.SkipWithError("the game's tuning did not reach the driver, or did not go");
        return;
    }
    for (auto _ : state) {
        const std::string process = std::to_string(++pid);
        if (!Kxdriver({"app-start", "alpha.exe", process}) ||
            !KxBench::WaitFor([&] { return DriverTuning() == switched; })) {
            state.SkipWithError("the game's tuning did not reach the driver");
            break;
        }
        state.PauseTiming();
        const bool reverted = stopAndRevert(process);
        state.ResumeTiming();
        if (!reverted) {
            state.SkipWithError("the global tuning did not come back");
            break;
        }
    }
    runtime->Destroy();
}
BENCHMARK(BM_GameStartUntilItsTuningIsInTheDriver)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
