// The tuning runtime over the stand-in display-control library on a machine
// of 4 GPUs of tuning interface version 6, each as the default machine's GPU
// (clocks, power, target temperature, the automatic fan controller): every
// GPU read cold (a fresh runtime, whose first copy asks the driver for every
// GPU).
#include "bench/TunaraBenchMachine.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>

namespace {

constexpr std::size_t kV6Gpus = 4;

constexpr const char* kV6Tuning = R"({ "supported": true, "enabled": true, "version": 6,
  "levels": [ { "engine": 50000, "memory": 10000 }, { "engine": 170000, "memory": 200000 },
              { "engine": 262500, "memory": 225000 } ],
  "engineClock": { "min": 50000, "max": 300000, "step": 100 },
  "memoryClock": { "min": 10000, "max": 250000, "step": 500 },
  "powerControl": { "min": -15, "max": 15, "step": 1, "default": 0 },
  "targetTemperature": { "min": 60, "max": 95, "step": 1, "default": 90 },
  "fanController": { "min": 20, "max": 100, "step": 1, "default": 55 },
  "fan": { "flags": 1793, "minPercent": 0, "maxPercent": 100, "minRpm": 0, "maxRpm": 3300, "percent": 32, "rpm": 1100 },
  "measured": { "activity": 4, "engineClock": 50000, "memoryClock": 10000, "temperature": 42000 } })";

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
    KxBench::TunaraBenchMachine machine(
        KxBench::FourGpusWith("tuning", QJsonDocument::fromJson(QByteArray(kV6Tuning)).object()), kV6Gpus);
    if (!machine.Ready(state))
        return;
    KxBench::ReadEveryGpuCold(state, EveryV6GpuRead);
}
BENCHMARK(BM_TunaraV6ReadFourGpusCold)->Unit(benchmark::kMillisecond);

} // namespace
