// Message queue benchmarks:
//   - posting and dispatching inside one thread (goal: >= 1,000,000 messages/s),
//   - the latency of a post to another process (goal: median one way < 50 us),
//   - what an idle message loop costs over 10 s (goal: no wake-up at all).
#include "bench/BenchSupport.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "tests/support/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kPing = Platform::WM_USER + 1; // as the peer's echo window takes them
constexpr std::uint32_t kPong = Platform::WM_USER + 2;
constexpr std::uint32_t kWork = Platform::WM_USER + 3;

// The benchmarks run on a machine root of their own, removed at exit.
void UseBenchMachine()
{
    static KxBench::BenchMachine machine;
    machine.Use();
}

// The tests' peer program with an echo window (see tests/support/TestPeer.cpp),
// started beside this program; ended at destruction.
class Peer {
public:
    Peer()
        : process_(KxTest::PeerProcess::ProgramPath{Platform::ProgramDir() / "kx_test_peer"},
                   {"window", "KxBenchEcho", "echo"})
    {
        if (auto ready = process_.WaitReady(10'000))
            hwnd_ = std::stoull(*ready, nullptr, 16);
    }
    Platform::Hwnd Handle() const { return hwnd_; }

private:
    KxTest::PeerProcess process_;
    Platform::Hwnd hwnd_ = 0;
};

Platform::LResult Ignore(Platform::Hwnd, std::uint32_t, Platform::WParam, Platform::LParam)
{
    return 0;
}

// Post one message and take it out again, in one thread.
void BM_PostAndDispatch(benchmark::State& state)
{
    UseBenchMachine();
    std::uint64_t handled = 0;
    Platform::Hwnd hwnd = Platform::CreateMessageWindow("KxBenchLocal", "", [&handled](Platform::Hwnd, std::uint32_t m, Platform::WParam, Platform::LParam) -> Platform::LResult {
        handled += m == kWork;
        return 0;
    });
    Platform::Msg msg;
    for (auto _ : state) {
        Platform::PostMessage(hwnd, kWork, 1, 2);
        Platform::GetMessage(msg);
        Platform::DispatchMessage(msg);
    }
    Platform::DestroyWindow(hwnd);
    if (handled != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("messages were lost");
    state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(handled), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PostAndDispatch);

// Post a batch, then take the whole batch out.
void BM_PostBatchThenDispatch(benchmark::State& state)
{
    UseBenchMachine();
    const auto batch = state.range(0);
    std::uint64_t handled = 0;
    Platform::Hwnd hwnd = Platform::CreateMessageWindow("KxBenchBatch", "", [&handled](Platform::Hwnd, std::uint32_t m, Platform::WParam, Platform::LParam) -> Platform::LResult {
        handled += m == kWork;
        return 0;
    });
    Platform::Msg msg;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < batch; ++i)
            Platform::PostMessage(hwnd, kWork, static_cast<Platform::WParam>(i), 0);
        for (std::int64_t i = 0; i < batch; ++i) {
            Platform::GetMessage(msg);
            Platform::DispatchMessage(msg);
        }
    }
    Platform::DestroyWindow(hwnd);
    if (handled != state.iterations() * static_cast<std::uint64_t>(batch))
        state.SkipWithError("messages were lost");
    state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(handled), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PostBatchThenDispatch)->Arg(1000);

// Another thread posts, this one takes the messages out (the owner sleeps
// whenever it catches up, so wake-ups are part of the figure).
void BM_PostFromAnotherThread(benchmark::State& state)
{
    UseBenchMachine();
    constexpr int kBatch = 10'000;
    std::uint64_t handled = 0;
    Platform::Hwnd hwnd = Platform::CreateMessageWindow("KxBenchThreads", "", [&handled](Platform::Hwnd, std::uint32_t m, Platform::WParam, Platform::LParam) -> Platform::LResult {
        handled += m == kWork;
        return 0;
    });
    Platform::Msg msg;
    for (auto _ : state) {
        std::thread poster([hwnd] {
            for (int i = 0; i < kBatch; ++i)
                Platform::PostMessage(hwnd, kWork, static_cast<Platform::WParam>(i), 0);
        });
        for (int i = 0; i < kBatch; ++i) {
            Platform::GetMessage(msg);
            Platform::DispatchMessage(msg);
        }
        poster.join();
    }
    Platform::DestroyWindow(hwnd);
    state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(handled), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PostFromAnotherThread)->Unit(benchmark::kMillisecond);

// A post to a window of another process, which posts back at once. One
// iteration is one round trip; the one-way figure comes from time stamps
// (CLOCK_MONOTONIC is the same clock in both processes).
void BM_CrossProcessPost(benchmark::State& state)
{
    UseBenchMachine();
    Peer peer;
    if (!peer.Handle()) {
        state.SkipWithError("kx_test_peer did not start");
        return;
    }
    Platform::Hwnd hwnd = Platform::CreateMessageWindow("KxBenchPing", "", Ignore);
    std::vector<double> roundTrips, oneWay;
    Platform::Msg msg;
    for (auto _ : state) {
        std::int64_t sent = KxBench::MonotonicNs();
        if (!Platform::PostMessage(peer.Handle(), kPing, hwnd, sent)) {
            state.SkipWithError("post failed");
            break;
        }
        while (Platform::GetMessage(msg) > 0 && !(msg.message == kPong && msg.lParam == sent)) {
        }
        std::int64_t back = KxBench::MonotonicNs();
        roundTrips.push_back(static_cast<double>(back - sent) / 1000.0);
        oneWay.push_back(static_cast<double>(static_cast<std::int64_t>(msg.wParam) - sent) / 1000.0);
    }
    Platform::DestroyWindow(hwnd);
    auto percentile = [](std::vector<double> v, double p) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
    };
    state.counters["rtt_median_us"] = percentile(roundTrips, 0.5);
    state.counters["rtt_p99_us"] = percentile(roundTrips, 0.99);
    state.counters["one_way_median_us"] = percentile(oneWay, 0.5);
    state.counters["one_way_p99_us"] = percentile(oneWay, 0.99);
}
BENCHMARK(BM_CrossProcessPost)->Iterations(20'000);

// A thread blocked in GetMessage for 10 s with a window and no traffic.
// wakeups: how often it woke up without a message (it must be 0); cpu_us:
// the CPU time it used meanwhile.
void BM_IdleMessageLoop(benchmark::State& state)
{
    UseBenchMachine();
    for (auto _ : state) {
        std::promise<Platform::Hwnd> created;
        auto hwndFuture = created.get_future();
        rusage before{}, after{};
        std::thread idle([&] {
            Platform::Hwnd hwnd = Platform::CreateMessageWindow("KxBenchIdle", "", Ignore);
            Platform::SetWindowProperty(hwnd, "Idle", 1);
            created.set_value(hwnd);
            Platform::Msg msg;
            getrusage(RUSAGE_THREAD, &before);
            Platform::GetMessage(msg); // sleeps until the WM_CLOSE below
            getrusage(RUSAGE_THREAD, &after);
            Platform::DestroyWindow(hwnd);
        });
        Platform::Hwnd hwnd = hwndFuture.get();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        Platform::PostMessage(hwnd, Platform::WM_CLOSE, 0, 0);
        idle.join();
        auto cpuUs = [](const rusage& r) {
            return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 +
                   static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
        };
        // Falling asleep once and being woken by the WM_CLOSE is one
        // voluntary switch; every other one is a wake-up for nothing.
        state.counters["wakeups"] = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw - 1);
        state.counters["cpu_us"] = cpuUs(after) - cpuUs(before);
    }
}
BENCHMARK(BM_IdleMessageLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
