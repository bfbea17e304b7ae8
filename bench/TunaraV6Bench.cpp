// The tuning runtime over the stand-in display-control library on a machine
// of 4 GPUs of tuning interface version 6, each with the default machine's
// tuning (clocks, power, target temperature, the automatic fan controller)
// as the seeded machine root holds it: every GPU read cold (a fresh
// runtime, whose first copy asks the driver for every GPU).
#include "bench/GpuBenchMachine.h"

#include <benchmark/benchmark.h>

namespace {

constexpr std::size_t kV6Gpus = 4;

// Every GPU read through version 6 with its clocks, power, target
// temperature and fan limit.
bool EveryV6GpuRead(const TunaraSettingsByGpu& all)
{
    bool complete = all.size() == kV6Gpus;
    for (const auto& [bdf, gpu] : all)
        complete = complete && gpu.version == 6 && gpu.settings.count(GPU_CLOCK_ABS) &&
                   gpu.settings.count(POWER_CONTROL_ABS) && gpu.settings.count(GPU_TEMPERATURE_ABS) &&
                   gpu.settings.count(FAN_SPEED_FUZZY_ABS);
    return complete;
}

void BM_TunaraV6ReadFourGpusCold(benchmark::State& state)
{
    KxBench::GpuBenchMachine machine([] { return KxBench::FourGpusWithSeeded("tuning"); }, kV6Gpus);
    if (!machine.Ready(state))
        return;
    KxBench::ReadEveryGpuCold(state, EveryV6GpuRead);
}
BENCHMARK(BM_TunaraV6ReadFourGpusCold)->Unit(benchmark::kMillisecond);

} // namespace
