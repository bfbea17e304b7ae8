#pragma once
// The GPU benchmarks' machine (tuning, 3D, video, gaming page, system page):
// a machine file of the stand-in display-control library with the large
// profile store in a private machine root, the library loaded from it, and
// the service locator's singletons ended with it.
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "bench/VyxBenchMachine.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace KxBench {

class GpuBenchMachine : public DriverBenchMachine {
public:
    // machine: makes the machine file once the private root is in use, so
    // it may start from the seeded default machine; gpus: how many GPUs it
    // must show.
    GpuBenchMachine(const std::function<std::string()>& machine, std::size_t gpus) : DriverBenchMachine(machine)
    {
        UseBigProfileStore();
        ready_ = VyxApi::Load() && ServiceLocator::GetSystemServices()->GetGPUsBDFs().size() == gpus;
    }
    // False, with the benchmark skipped, when the machine is not there.
    bool Ready(benchmark::State& state) const
    {
        if (!ready_)
            state.SkipWithError("the display-control library or the machine's GPUs are missing");
        return ready_;
    }

protected:
    // Whether the library and the machine's GPUs are there.
    bool Loaded() const { return ready_; }

private:
    bool ready_ = false;
};

// Times the first copy of a fresh runtime, which reads every GPU from the
// driver; complete(copy) tells whether every GPU was read as expected.
template <class Complete>
void ReadEveryGpuCold(benchmark::State& state, Complete complete)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto runtime = std::make_unique<Runtime::TunaraRuntime>();
        runtime->Initialize();
        state.ResumeTiming();
        const TunaraSettingsByGpu all = runtime->CloneSettings();
        state.PauseTiming();
        const bool read = complete(all);
        runtime->Destroy();
        runtime.reset();
        state.ResumeTiming();
        if (!read) {
            state.SkipWithError("not every GPU was read through its tuning version");
            break;
        }
    }
}

} // namespace KxBench
