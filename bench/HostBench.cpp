// The resident host as a process: from its start to the "sorvekready" event
// without preloading (PreloadDelay -1), and its private working set once it
// idles without any user interface.
#include "bench/BenchSupport.h"
#include "platform/Desktop.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/NamedEvent.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Window.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr std::uint32_t WMKX_EXIT = 0x8004;

// A machine root of its own, in mode 2 (nothing preloaded), removed at exit.
void UseHostBenchMachine()
{
    static KxBench::BenchMachine machine;
    machine.Use();
    Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX", "PreloadDelay",
                                 Platform::RegValue::Dword(static_cast<std::uint32_t>(-1)));
}

// Starts "sorvek atlogon" and waits for its ready event; the process id, or 0.
int StartHostAndWaitReady(std::unique_ptr<Platform::NamedEvent>& ready)
{
    ready = Platform::NamedEvent::Create("sorvekready");
    if (!ready)
        return 0;
    auto pid = Platform::StartProcess(Platform::ProgramDir() / "sorvek", {"atlogon"}, false);
    if (!pid || !ready->Wait(30000))
        return 0;
    return *pid;
}

void StopHost(int pid)
{
    if (auto window = Platform::FindWindow("KXEventWindowClass"))
        Platform::PostMessage(*window, WMKX_EXIT, 0, 0);
    Platform::WaitProcess(pid, 30000);
}

// Private resident memory of another process, as the host measures its own.
std::uint64_t PrivateBytesOf(int pid)
{
    auto text = Platform::ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!text)
        return 0;
    std::istringstream in(*text);
    std::string key;
    std::uint64_t kb = 0, total = 0;
    std::string unit;
    while (in >> key) {
        if (key == "Private_Clean:" || key == "Private_Dirty:") {
            in >> kb >> unit;
            total += kb * 1024;
        } else {
            in.ignore(1 << 16, '\n');
        }
    }
    return total;
}

void BM_HostStartToReady(benchmark::State& state)
{
    UseHostBenchMachine();
    for (auto _ : state) {
        std::unique_ptr<Platform::NamedEvent> ready;
        const auto start = std::chrono::steady_clock::now();
        const int pid = StartHostAndWaitReady(ready);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (pid == 0) {
            state.SkipWithError("the host did not become ready");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        StopHost(pid);
    }
}
BENCHMARK(BM_HostStartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_HostIdleWorkingSet(benchmark::State& state)
{
    UseHostBenchMachine();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Platform::NamedEvent> ready;
        const int pid = StartHostAndWaitReady(ready);
        if (pid == 0) {
            state.SkipWithError("the host did not become ready");
            break;
        }
        // Let the start-up settle before measuring the idle host.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        bytes = PrivateBytesOf(pid);
        StopHost(pid);
        state.ResumeTiming();
    }
    state.counters["private_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_HostIdleWorkingSet)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
