// The video runtime over the stand-in display-control library on a machine
// of 4 GPUs that all offer every preset: a preset set and written to every
// GPU, alternating between two presets so that each write changes the
// drivers' values.
#include "areas/video/runtime/VideoRuntime.h"
#include "bench/GpuBenchMachine.h"
#include "core/base/ServiceLocator.h"

#include <benchmark/benchmark.h>

#include <QJsonObject>

namespace {

// The 4 GPUs offering every preset, with the video runtime preloaded.
class VideoMachine : public KxBench::GpuBenchMachine {
public:
    VideoMachine() : GpuBenchMachine([] { return KxBench::FourGpusWith("video", QJsonObject{{"presetMask", 255}}); }, 4)
    {
        if (!Loaded())
            return;
        runtime_ = ServiceLocator::GetVideoRuntime();
        runtime_->Preload();
        writable_ = runtime_->WritableGpus().size() == 4;
    }
    // False, with the benchmark skipped, when the machine is not there or
    // the runtime cannot write to every GPU.
    bool Ready(benchmark::State& state) const
    {
        if (!GpuBenchMachine::Ready(state))
            return false;
        if (!writable_)
            state.SkipWithError("the video runtime cannot write to the 4 GPUs");
        return writable_;
    }
    Runtime::VideoRuntime* Runtime() const { return runtime_; }

private:
    Runtime::VideoRuntime* runtime_ = nullptr;
    bool writable_ = false;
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
