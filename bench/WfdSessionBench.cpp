// The Wi-Fi Display session on loopback in test mode, against a sink that
// answers at once: M1 to the PLAY reply, and connect-teardown cycles with
// the process's memory, threads and descriptors before and after.
#include "bench/BenchSupport.h"
#include "bench/WirelessBenchSupport.h"
#include "platform/WindowsPath.h"
#include "tools/wdsink/WDSink.h"
#include "wireless/server/CMirova_WD1.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using KxBench::FreePort;

struct TestModeServer {
    TestModeServer()
    {
        core = std::make_unique<CMirova_WD1>(Platform::WindowsPath(std::filesystem::temp_directory_path()) + "\\");
        MirovaConnectionConfig_t config{};
        core->GetConnectionConfig(-1, &config);
        config.eMode = 0;
        core->SetConnectionConfig(-1, &config);
    }
    // One session from Connect to the sink's TEARDOWN and the connection's end;
    // the nanoseconds from M1 to the PLAY reply.
    std::int64_t Cycle()
    {
        const std::uint16_t port = FreePort();
        MirovaDisplayDesc_t display{};
        MirovaRemoteDeviceDesc_t remote{};
        remote.eProtocol = MIROVA_PROTOCOL_WFD10;
        remote.uiPort = port;
        MirovaHandle handle = -1;
        core->Connect(&display, &remote, &handle);
        WDSink sink;
        std::int64_t elapsed = -1;
        if (sink.Connect(port, 10000)) {
            const std::int64_t start = KxBench::MonotonicNs();
            if (sink.PlayThrough())
                elapsed = KxBench::MonotonicNs() - start;
            sink.Call("TEARDOWN");
        }
        core->WaitForStateChange(10000, [&] { return core->GetConnectionCount() == 0; });
        return elapsed;
    }
    KxBench::BenchMachine machine;
    std::unique_ptr<CMirova_WD1> core;
};

void BM_WfdM1ToPlayReply(benchmark::State& state)
{
    TestModeServer server;
    for (auto _ : state) {
        const std::int64_t ns = server.Cycle();
        if (ns < 0) {
            state.SkipWithError("the session did not reach PLAY");
            return;
        }
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
}
BENCHMARK(BM_WfdM1ToPlayReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_WfdConnectTeardownCycles(benchmark::State& state)
{
    TestModeServer server;
    server.Cycle();
    const KxBench::ProcessFigures before = KxBench::SampleProcess();
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            server.Cycle();
    const KxBench::ProcessFigures after = KxBench::SampleProcess();
    state.counters["rss_growth_kb"] = static_cast<double>(after.rssKb - before.rssKb);
    state.counters["thread_growth"] = static_cast<double>(after.threads - before.threads);
    state.counters["fd_growth"] = static_cast<double>(after.fds - before.fds);
}
BENCHMARK(BM_WfdConnectTeardownCycles)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
