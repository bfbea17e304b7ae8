// The video runtime over the stand-in display-control library on a machine
// of 4 GPUs that all offer every preset: a preset set and written to every
// GPU, alternating between two presets so that each write changes the
// drivers' values.
#include "bench/BenchSupport.h"
#include "bench/VyxBenchMachine.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"
#include "runtime/video/VideoRuntime.h"

#include <benchmark/benchmark.h>

#include <QJsonObject>

namespace {

class VideoMachine {
public:
    VideoMachine()
    {
        KxBench::UseStoreMachine(KxBench::FourGpusWith("video", QJsonObject{{"presetMask", 255}}));
        ok_ = VyxApi::Load() && ServiceLocator::GetSystemServices()->GetGPUsBDFs().size() == 4;
        if (ok_) {
            runtime_ = ServiceLocator::GetVideoRuntime();
            runtime_->Preload();
            ok_ = runtime_->WritableGpus().size() == 4;
        }
    }
    ~VideoMachine()
    {
        ServiceLocator::DestroyAll();
        VyxApi::Unload();
    }
    bool Ready(benchmark::State& state) const
    {
        if (!ok_)
            state.SkipWithError("the display-control library or its 4 GPUs with video are missing");
        return ok_;
    }
    Runtime::VideoRuntime* Runtime() const { return runtime_; }

private:
    KxBench::BenchMachine root_;
    Runtime::VideoRuntime* runtime_ = nullptr;
    bool ok_ = false;
};

void BM_VideoSetPresetFourGpus(benchmark::State& state)
{
    VideoMachine machine;
    if (!machine.Ready(state))
        return;
    int preset = 0;
    for (auto _ : state) {
        preset = preset == 6 ? 5 : 6;
        machine.Runtime()->SetPreset(preset);
    }
    if (machine.Runtime()->GetPresets().current != preset)
        state.SkipWithError("the preset was not kept");
}
BENCHMARK(BM_VideoSetPresetFourGpus)->Unit(benchmark::kMillisecond);

} // namespace
