// The Wi-Fi Display session on loopback in test mode, against a sink that
// answers at once: M1 to the PLAY reply, and connect-teardown cycles with
// the process's memory, threads and descriptors before and after.
#include "bench/BenchSupport.h"
#include "platform/WindowsPath.h"
#include "tools/wdsink/WDSink.h"
#include "wireless/CMirova_WD1.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fstream>
#include <string>

namespace {

std::uint16_t FreePort()
{
    CWDSocket probe;
    probe.Create(CWDSocket::kTcp);
    probe.Bind("127.0.0.1", 0);
    return probe.LocalPort();
}

long CountEntries(const char* folder)
{
    long count = 0;
    if (DIR* dir = opendir(folder)) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

long RssKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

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
    const long rssBefore = RssKb();
    const long threadsBefore = CountEntries("/proc/self/task");
    const long fdsBefore = CountEntries("/proc/self/fd");
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            server.Cycle();
    state.counters["rss_growth_kb"] = static_cast<double>(RssKb() - rssBefore);
    state.counters["thread_growth"] = static_cast<double>(CountEntries("/proc/self/task") - threadsBefore);
    state.counters["fd_growth"] = static_cast<double>(CountEntries("/proc/self/fd") - fdsBefore);
}
BENCHMARK(BM_WfdConnectTeardownCycles)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
