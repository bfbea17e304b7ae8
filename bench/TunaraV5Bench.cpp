// The tuning runtime over the stand-in display-control library on a machine
// of 4 GPUs of tuning interface version 5 (3 performance levels, power
// control, a fan in percent): every GPU read cold, and a whole 4-GPU set
// applied as a game's switch-in does.
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "bench/GpuBenchMachine.h"
#include "core/base/ServiceLocator.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>

namespace {

constexpr std::size_t kV5Gpus = 4;

constexpr const char* kV5Tuning = R"({ "supported": true, "enabled": true, "version": 5,
  "levels": [ { "engine": 30000, "memory": 15000, "vddc": 800 },
              { "engine": 50000, "memory": 125000, "vddc": 900 },
              { "engine": 94700, "memory": 125000, "vddc": 1100 } ],
  "engineClock": { "min": 30000, "max": 120000, "step": 100 },
  "memoryClock": { "min": 15000, "max": 150000, "step": 500 },
  "vddc": { "min": 800, "max": 1200, "step": 5 },
  "powerControl": { "min": -20, "max": 20, "step": 1, "default": 0 },
  "fan": { "flags": 3, "minPercent": 20, "maxPercent": 100, "percent": 35 },
  "measured": { "activity": 12, "engineClock": 50000, "memoryClock": 125000, "temperature": 65500 } })";

// The benchmarks' 4-GPU machine, each GPU of version 5.
class FourV5Machine : public KxBench::GpuBenchMachine {
public:
    FourV5Machine()
        : GpuBenchMachine(
              [] { return KxBench::FourGpusWith("tuning", QJsonDocument::fromJson(QByteArray(kV5Tuning)).object()); },
              kV5Gpus)
    {
    }
};

// Every GPU read through version 5 with its clocks, power and fan.
bool EveryGpuRead(const TunaraSettingsByGpu& all)
{
    bool complete = all.size() == kV5Gpus;
    for (const auto& [bdf, gpu] : all)
        complete = complete && gpu.version == 5 && gpu.settings.count(GPU_CLOCK_ABS) &&
                   gpu.settings.count(POWER_CONTROL_ABS) && gpu.settings.count(FAN_SPEED_PERCENTAGE);
    return complete;
}

void BM_TunaraV5ReadFourGpusCold(benchmark::State& state)
{
    FourV5Machine machine;
    if (!machine.Ready(state))
        return;
    KxBench::ReadEveryGpuCold(state, EveryGpuRead);
}
BENCHMARK(BM_TunaraV5ReadFourGpusCold)->Unit(benchmark::kMillisecond);

// Two sets of all 4 GPUs that differ in every value, applied in turn, so
// each apply writes clocks, power and fan speed on every GPU.
void BM_TunaraApplyFourGpuSet(benchmark::State& state)
{
    FourV5Machine machine;
    if (!machine.Ready(state))
        return;
    auto* runtime = ServiceLocator::GetTunaraRuntime();
    runtime->Initialize();
    runtime->Preload();
    const TunaraSettingsByGpu first = runtime->CloneSettings();
    if (!EveryGpuRead(first)) {
        state.SkipWithError("not every GPU was read through version 5");
        return;
    }
    TunaraSettingsByGpu second = first;
    for (auto& [bdf, gpu] : second) {
        gpu.settings[GPU_CLOCK_ABS].current += 10;
        gpu.settings[MEMORY_CLOCK_ABS].current += 5;
        gpu.settings[POWER_CONTROL_ABS].current += 5;
        gpu.settings[FAN_SPEED_PERCENTAGE].current = 60;
        gpu.settings[FAN_SPEED_PERCENTAGE].enableDisableValue = true;
    }
    bool odd = false;
    for (auto _ : state) {
        runtime->ApplySettings(odd ? first : second);
        odd = !odd;
    }
    runtime->Destroy();
}
BENCHMARK(BM_TunaraApplyFourGpuSet)->Unit(benchmark::kMillisecond);

} // namespace
