// How long the small programs a user or a script runs from a terminal take
// from their start to their exit: a registry query, and the wireless-display
// server's status. Each loads only what it uses, so the start is the
// loader's and the program's own work.
#include "bench/BenchSupport.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void TimeProgram(benchmark::State& state, const char* program, const std::vector<std::string>& args)
{
    KxBench::BenchMachine machine;
    for (auto _ : state) {
        const std::int64_t start = KxBench::MonotonicNs();
        const auto pid = Platform::StartProcess(Platform::ProgramDir() / program, args, false);
        const auto status = pid ? Platform::WaitProcess(*pid) : std::nullopt;
        state.SetIterationTime(static_cast<double>(KxBench::MonotonicNs() - start) / 1e9);
        if (!status) {
            state.SkipWithError("the program did not run");
            break;
        }
    }
}

void BM_KxregQueryStartToExit(benchmark::State& state)
{
    TimeProgram(state, "kxreg", {"query", "HKLM\\SOFTWARE\\Ovrin\\KX"});
}
BENCHMARK(BM_KxregQueryStartToExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The status of a server that is not running: the client asks and is told.
void BM_MirovactlStatusStartToExit(benchmark::State& state)
{
    TimeProgram(state, "mirovactl", {"status"});
}
BENCHMARK(BM_MirovactlStatusStartToExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
