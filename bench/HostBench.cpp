// The resident host as a process: from its start to the "sorvekready" event
// without preloading (PreloadDelay -1), and its private working set once it
// idles without any user interface; the launcher's show, from the request
// posted by another process to the window shown on the desktop, with the
// window preloaded and cold, and the working set with the launcher preloaded.
// The user-interface benchmarks need an X server (make bench starts one).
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

constexpr std::uint32_t WMKX_SHOW = 0x8001;
constexpr std::uint32_t WMKX_HIDE = 0x8002;
constexpr std::uint32_t WMKX_EXIT = 0x8004;
constexpr int kLauncherId = 12;

// A machine root of its own, in mode 2 (nothing preloaded), removed at exit.
void UseHostBenchMachine(int preloadDelay = -1)
{
    static KxBench::BenchMachine machine;
    machine.Use();
    Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX", "PreloadDelay",
                                 Platform::RegValue::Dword(static_cast<std::uint32_t>(preloadDelay)));
}

bool HasDisplay()
{
    return std::getenv("DISPLAY") != nullptr;
}

// The launcher window's desktop entry: 1 shown, 0 hidden, -1 none.
int LauncherVisibility()
{
    for (const auto& window : Platform::EnumWindows()) {
        auto id = window.properties.find("UIComponentId");
        if (id != window.properties.end() && id->second == kLauncherId)
            return window.visible ? 1 : 0;
    }
    return -1;
}

bool WaitForLauncher(int visibility, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (LauncherVisibility() != visibility) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool PostToHost(std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
{
    auto window = Platform::FindWindow("KXEventWindowClass");
    return window && Platform::PostMessage(*window, message, wParam, lParam);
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

// Starts a host, lets it settle, and reports its private working set; the
// time measured is that of the last iteration's measurement only.
void MeasureIdleWorkingSet(benchmark::State& state, int settleMs)
{
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Platform::NamedEvent> ready;
        const int pid = StartHostAndWaitReady(ready);
        if (pid == 0) {
            state.SkipWithError("the host did not become ready");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        bytes = PrivateBytesOf(pid);
        StopHost(pid);
        state.ResumeTiming();
    }
    state.counters["private_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_HostIdleWorkingSet(benchmark::State& state)
{
    UseHostBenchMachine();
    // Let the start-up settle before measuring the idle host.
    MeasureIdleWorkingSet(state, 500);
}
BENCHMARK(BM_HostIdleWorkingSet)->Iterations(3)->Unit(benchmark::kMillisecond);

// From WMKX_SHOW posted by this process to the launcher window shown on the
// desktop, the window preloaded (PreloadDelay 0); hidden again between shows.
void BM_ShowPreloadedLauncher(benchmark::State& state)
{
    if (!HasDisplay()) {
        state.SkipWithError("no X server (DISPLAY)");
        return;
    }
    UseHostBenchMachine(0);
    std::unique_ptr<Platform::NamedEvent> ready;
    const int pid = StartHostAndWaitReady(ready);
    if (pid == 0 || !WaitForLauncher(0)) {
        state.SkipWithError("the host did not preload the launcher");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!PostToHost(WMKX_SHOW, kLauncherId, 0) || !WaitForLauncher(1)) {
            state.SkipWithError("the launcher was not shown");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        PostToHost(WMKX_HIDE, kLauncherId, 0);
        WaitForLauncher(0);
    }
    StopHost(pid);
}
BENCHMARK(BM_ShowPreloadedLauncher)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The same with nothing preloaded (PreloadDelay -1): the show starts the UI
// thread, builds the launcher window and shows it. A new host each time.
void BM_ShowColdLauncher(benchmark::State& state)
{
    if (!HasDisplay()) {
        state.SkipWithError("no X server (DISPLAY)");
        return;
    }
    UseHostBenchMachine(-1);
    for (auto _ : state) {
        std::unique_ptr<Platform::NamedEvent> ready;
        const int pid = StartHostAndWaitReady(ready);
        if (pid == 0) {
            state.SkipWithError("the host did not become ready");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool shown = PostToHost(WMKX_SHOW, kLauncherId, 0) && WaitForLauncher(1);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        StopHost(pid);
        if (!shown) {
            state.SkipWithError("the launcher was not shown");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(BM_ShowColdLauncher)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The private working set of an idle host whose launcher is preloaded (and
// hidden), after the hidden preload window has hidden itself.
void BM_HostWorkingSetWithLauncherPreloaded(benchmark::State& state)
{
    if (!HasDisplay()) {
        state.SkipWithError("no X server (DISPLAY)");
        return;
    }
    UseHostBenchMachine(0);
    // The hidden preload window hides itself after 3 seconds.
    MeasureIdleWorkingSet(state, 4000);
}
BENCHMARK(BM_HostWorkingSetWithLauncherPreloaded)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
