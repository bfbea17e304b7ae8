// How long the small programs a user or a script runs from a terminal take
// from their start to their exit: a registry query, and the wireless-display
// server's status. Each loads only what it uses, so the start is the
// loader's and the program's own work.
#include "bench/BenchSupport.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The program's exit code; nullopt when it did not run.
std::optional<int> Run(const char* program, const std::vector<std::string>& args)
{
    const auto pid = Platform::StartProcess(Platform::ProgramDir() / program, args, false);
    return pid ? Platform::WaitProcess(*pid) : std::nullopt;
}

void TimeProgram(benchmark::State& state, const char* program, const std::vector<std::string>& args)
{
    for (auto _ : state) {
        const std::int64_t start = KxBench::MonotonicNs();
        const auto status = Run(program, args);
        state.SetIterationTime(static_cast<double>(KxBench::MonotonicNs() - start) / 1e9);
        if (status != 0) {
            state.SkipWithError("the program did not succeed");
            break;
        }
    }
}

void BM_KxregQueryStartToExit(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    TimeProgram(state, "kxreg", {"query", "HKLM\\SOFTWARE\\Ovrin\\KX"});
}
BENCHMARK(BM_KxregQueryStartToExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The status asked of the running server, installed and started as the
// service (its answer is printed by each run).
void BM_MirovactlStatusStartToExit(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    if (Run("mirovasvc", {"/Service"}) != 0 || Run("mirovactl", {"service", "start"}) != 0) {
        state.SkipWithError("the server did not start");
        return;
    }
    TimeProgram(state, "mirovactl", {"status"});
    Run("mirovactl", {"service", "stop"});
}
BENCHMARK(BM_MirovactlStatusStartToExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
