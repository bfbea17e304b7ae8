// Event manager benchmarks:
//   - events posted by another process and dispatched to a subscriber
//     (goal: >= 200,000 events/s),
//   - what an idle host costs over 10 s with both wait threads waiting on a
//     driver event and a registry watch (goal: no wake-up at all).
#include "bench/BenchSupport.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/host/EventManager.h"
#include "platform/Event.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/Window.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kBenchEvent = 0x9100;
constexpr std::uint32_t kSettledEvent = 0x9101;

// A machine root of its own, removed at exit.
void UseEventBenchMachine()
{
    static KxBench::BenchMachine machine;
    machine.Use();
}

// The subscriber: counts the events and notes when the first and the last came.
struct Counter {
    std::atomic<std::uint64_t> count{0};
    std::uint64_t expected = 0;
    std::int64_t firstNs = 0;
    std::atomic<std::int64_t> lastNs{0};
    std::atomic<bool> inOrder{true};
};

int CountEvent(const EventArgs* args)
{
    auto* counter = static_cast<Counter*>(args->context);
    const std::uint64_t n = counter->count.load(std::memory_order_relaxed);
    if (n == 0)
        counter->firstNs = KxBench::MonotonicNs();
    if (args->wParam != n)
        counter->inOrder.store(false, std::memory_order_relaxed);
    if (n + 1 == counter->expected)
        counter->lastNs.store(KxBench::MonotonicNs(), std::memory_order_relaxed);
    counter->count.store(n + 1, std::memory_order_release);
    return 0;
}

int MarkSettled(const EventArgs* args)
{
    static_cast<std::atomic<bool>*>(args->context)->store(true);
    return 0;
}

// An event manager running its loop on a thread of its own, as the host's
// main thread does; ended with WMKX_EXIT.
class RunningHost {
public:
    explicit RunningHost(const std::function<void(Core::EventManager&)>& beforeRun)
    {
        beforeRun(manager_);
        manager_.RegisterEventHandler(ComponentId::Utilities, kSettledEvent, &MarkSettled, &settled_);
        thread_ = std::thread([this] { manager_.Run(); });
        // Settled: the window exists and its loop runs.
        while (!settled_.load()) {
            manager_.PostEvent(kSettledEvent, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~RunningHost()
    {
        manager_.PostEvent(WMKX_EXIT, 0, 0);
        thread_.join();
    }
    Core::EventManager& operator*() { return manager_; }
    Core::EventManager* operator->() { return &manager_; }

private:
    Core::EventManager manager_;
    std::atomic<bool> settled_{false};
    std::thread thread_;
};

// Has the peer post batches of events to the window, once per iteration, and
// reports the dispatch rate from each batch's first event to its last, which
// leaves the peer's start-up out.
void MeasurePeerPosts(benchmark::State& state, Platform::Hwnd hwnd, std::uint64_t batch, Counter& counter)
{
    double seconds = 0;
    std::uint64_t dispatched = 0;
    for (auto _ : state) {
        counter.count = 0;
        counter.lastNs = 0;
        counter.expected = batch;
        if (KxBench::RunPeer({"post-flood", std::to_string(hwnd), std::to_string(kBenchEvent), std::to_string(batch)}) != 0) {
            state.SkipWithError("kx_test_peer could not post");
            break;
        }
        while (counter.count.load(std::memory_order_acquire) < batch)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double s = static_cast<double>(counter.lastNs.load() - counter.firstNs) / 1e9;
        state.SetIterationTime(s);
        seconds += s;
        dispatched += batch;
    }
    state.counters["events_per_s"] = seconds > 0 ? static_cast<double>(dispatched) / seconds : 0;
}

// Another process posts a batch of events to the event window; the host
// dispatches each to one subscriber. The figure is the dispatch rate from
// the first event to the last, which leaves the peer's start-up out.
void BM_EventsFromAnotherProcess(benchmark::State& state)
{
    UseEventBenchMachine();
    const auto batch = static_cast<std::uint64_t>(state.range(0));
    Counter counter;
    RunningHost host([&](Core::EventManager& em) {
        em.RegisterEventHandler(ComponentId::Lifecycle, kBenchEvent, &CountEvent, &counter);
    });
    MeasurePeerPosts(state, host->GetEventWindow(), batch, counter);
    if (!counter.inOrder)
        state.SkipWithError("events came out of order");
}
BENCHMARK(BM_EventsFromAnotherProcess)->Arg(200'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same traffic to a plain window with a loop of its own and no event
// manager: what the message queue alone allows, for comparison.
void BM_PostsFromAnotherProcessToAPlainWindow(benchmark::State& state)
{
    UseEventBenchMachine();
    const auto batch = static_cast<std::uint64_t>(state.range(0));
    Counter counter;
    std::atomic<Platform::Hwnd> hwnd{0};
    std::thread loop([&] {
        Platform::Hwnd h = Platform::CreateMessageWindow(
            "KxBenchPlain", "",
            [&counter](Platform::Hwnd w, std::uint32_t m, Platform::WParam wParam, Platform::LParam) -> Platform::LResult {
                if (m == kBenchEvent) {
                    EventArgs args{m, wParam, 0, &counter};
                    CountEvent(&args);
                } else if (m == Platform::WM_CLOSE) {
                    Platform::DestroyWindow(w);
                    Platform::PostQuitMessage(0);
                }
                return 0;
            });
        hwnd = h;
        Platform::Msg msg;
        while (Platform::GetMessage(msg) > 0)
            Platform::DispatchMessage(msg);
    });
    while (hwnd.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    MeasurePeerPosts(state, hwnd.load(), batch, counter);
    Platform::PostMessage(hwnd.load(), Platform::WM_CLOSE, 0, 0);
    loop.join();
}
BENCHMARK(BM_PostsFromAnotherProcessToAPlainWindow)
    ->Arg(200'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The CPU time (ns) and context switches of every thread of this process
// but the calling one.
struct ThreadCosts {
    std::map<pid_t, std::pair<std::uint64_t, std::uint64_t>> perThread; // tid -> cpu ns, switches
};

ThreadCosts ReadThreadCosts()
{
    ThreadCosts costs;
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const auto tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        if (tid == self)
            continue;
        std::uint64_t cpuNs = 0, switches = 0;
        std::ifstream schedstat(entry.path() / "schedstat");
        schedstat >> cpuNs;
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += std::stoull(line.substr(line.find(':') + 1));
        }
        costs.perThread[tid] = {cpuNs, switches};
    }
    return costs;
}

// A driver binding that takes every registration and never signals.
class QuietRegistrar : public Core::DriverEventRegistrar {
public:
    bool CanRegisterEvents() override { return true; }
    int RegisterEvent(int, int, int, int) override { return 0; }
    int UnregisterEvent(int, int, int, int) override { return 0; }
};

int Ignore(const EventArgs*)
{
    return 0;
}

// The host at rest for 10 s: its loop thread and both wait threads (one
// waiting on a driver event, one on a registry watch). wakeups: context
// switches of those threads meanwhile (must be 0); cpu_us: their CPU time.
void BM_IdleHostWithWaitThreads(benchmark::State& state)
{
    UseEventBenchMachine();
    QuietRegistrar registrar;
    Core::EventManager::SetDriverEventRegistrar(&registrar);
    const char* key = "SOFTWARE\\Ovrin\\KX\\BenchWatched";
    Platform::Registry::CreateKey(Platform::Hive::CurrentUser, key);
    for (auto _ : state) {
        RunningHost host([&](Core::EventManager& em) {
            em.RegisterEventHandler(ComponentId::SystemServices, KX_EVENT_GD_HOTPLUG, &Ignore, nullptr);
        });
        unsigned watchId = 0;
        if (host->CreateRegistryEvent(Platform::Hive::CurrentUser, key, &watchId) != 0) {
            state.SkipWithError("registry watch failed");
            break;
        }
        host->RegisterEventHandler(ComponentId::Velar3dRuntime, static_cast<int>(watchId), &Ignore, nullptr);
        // Let the wait threads rebuild their arrays and the loop take the
        // registration change.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const ThreadCosts before = ReadThreadCosts();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const ThreadCosts after = ReadThreadCosts();
        double cpuNs = 0, switches = 0;
        for (const auto& [tid, cost] : after.perThread) {
            auto it = before.perThread.find(tid);
            if (it == before.perThread.end())
                continue;
            cpuNs += static_cast<double>(cost.first - it->second.first);
            switches += static_cast<double>(cost.second - it->second.second);
        }
        state.counters["threads"] = static_cast<double>(after.perThread.size());
        state.counters["wakeups"] = switches;
        state.counters["cpu_us"] = cpuNs / 1000.0;
        host->UnregisterEventHandler(ComponentId::Velar3dRuntime, static_cast<int>(watchId), nullptr);
    }
    Core::EventManager::SetDriverEventRegistrar(nullptr);
}
BENCHMARK(BM_IdleHostWithWaitThreads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
