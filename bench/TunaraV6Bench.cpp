// The tuning runtime over the stand-in display-control library on a machine
// of 4 GPUs of tuning interface version 6, each with the tuning facts of the
// default machine's GPU: every GPU read cold (a fresh runtime, whose first
// copy asks the driver for every GPU).
#include "bench/BenchSupport.h"
#include "bench/VyxBenchMachine.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"
#include "runtime/graphics/TunaraRuntime.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr std::size_t kTunaraGpus = 4;

class TunaraV6Machine {
public:
    TunaraV6Machine()
    {
        KxBench::UseStoreMachine(KxBench::FourGpusWithSeeded("tuning"));
        ok_ = VyxApi::Load() && ServiceLocator::GetSystemServices()->GetGPUsBDFs().size() == kTunaraGpus;
    }
    ~TunaraV6Machine()
    {
        ServiceLocator::DestroyAll();
        VyxApi::Unload();
    }
    bool Ready(benchmark::State& state) const
    {
        if (!ok_)
            state.SkipWithError("the display-control library or its 4 GPUs are missing");
        return ok_;
    }

private:
    KxBench::BenchMachine root_;
    bool ok_ = false;
};

void BM_TunaraV6ReadFourGpusCold(benchmark::State& state)
{
    TunaraV6Machine machine;
    if (!machine.Ready(state))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        auto runtime = std::make_unique<Runtime::TunaraRuntime>();
        runtime->Initialize();
        state.ResumeTiming();
        const TunaraSettingsByGpu all = runtime->CloneSettings();
        state.PauseTiming();
        bool complete = all.size() == kTunaraGpus;
        for (const auto& [bdf, gpu] : all)
            complete = complete && gpu.version == 6 && gpu.settings.size() > 1;
        runtime->Destroy();
        runtime.reset();
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("not every GPU was read through version 6");
            break;
        }
    }
}
BENCHMARK(BM_TunaraV6ReadFourGpusCold)->Unit(benchmark::kMillisecond);

} // namespace
