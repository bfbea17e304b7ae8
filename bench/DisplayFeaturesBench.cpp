// The per-display feature runtimes over the stand-in display-control
// library: one rebuild of the three lists (GPU scaling, variable refresh,
// virtual resolution) after a grouped display change, for 2 GPUs with 3
// displays each and 4 GPUs with 6 each (goal for the latter: under 5 ms);
// with the caches below them warm, and with the library's view and the
// desktops' topology read afresh as after a real display change.
#include "areas/display/runtime/DisplayScalingRuntime.h"
#include "areas/display/runtime/DnDServices.h"
#include "areas/display/runtime/GlidraRuntime.h"
#include "areas/display/runtime/VirtualResolutionRuntime.h"
#include "bench/VyxBenchMachine.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// gpus GPUs of the maker, each with its displays side by side, every
// display with every feature.
std::string FeatureMachine(int gpus, int displays)
{
    std::string json = "{ \"adapters\": [";
    for (int gpu = 0; gpu < gpus; ++gpu) {
        json += gpu ? ", " : "";
        json += "{ \"bus\": " + std::to_string(gpu + 1) +
                ", \"vendorId\": 1701, \"name\": \"Ovrin Korvane RX 7600\", \"present\": 1, " +
                "\"aspects\": \"Velar3D;DisplayDevice\", " +
                "\"driverPath\": \"{4d36e968-e325-11ce-bfc1-08002be10318}\\\\000" + std::to_string(gpu) +
                "\", \"displays\": [";
        for (int d = 0; d < displays; ++d)
            json += std::string(d ? ", " : "") + "{ \"name\": \"Display " + std::to_string(d) +
                    "\", \"mode\": { \"x\": " + std::to_string(d * 1920) + ", \"y\": " + std::to_string(gpu * 1080) +
                    ", \"width\": 1920, \"height\": 1080 }, " +
                    "\"gpuScaling\": { \"supported\": true }, \"preservedAspectRatio\": { \"supported\": true }, " +
                    "\"imageExpansion\": { \"supported\": true, \"current\": 1 }, " +
                    "\"glidra\": { \"supported\": true, \"minimumRefresh\": 48000000, \"maximumRefresh\": 144000000 }, " +
                    "\"virtualResolution\": { \"supported\": true } }";
        json += "] }";
    }
    return json + "] }";
}

class FeatureBenchMachine {
public:
    explicit FeatureBenchMachine(const std::string& machine) : driver_(machine)
    {
        ok_ = VyxApi::Load();
        scaling_ = ServiceLocator::GetDisplayScalingRuntime();
        glidra_ = ServiceLocator::GetGlidraRuntime();
        dravex_ = ServiceLocator::GetVirtualResolutionRuntime();
    }
    bool Ok() const { return ok_; }
    // The three lists as the page reads them; how many records they hold.
    size_t Read()
    {
        return scaling_->GetDisplays().size() + glidra_->GetDisplays().size() + dravex_->GetDisplays().size();
    }
    // A grouped display change: the three lists stale; afresh: the desktops'
    // topology and the library's view too, as the display change before it does.
    void DisplayChanged(bool afresh)
    {
        if (afresh) {
            EventArgs args;
            args.eventId = Platform::WM_DISPLAYCHANGE;
            args.context = ServiceLocator::GetDnDServices();
            Runtime::DnDServices::OnEvent(&args);
            VyxApi::SetDirty();
        }
        scaling_->MarkDirty();
        glidra_->MarkDirty();
        dravex_->MarkDirty();
    }

private:
    KxBench::DriverBenchMachine driver_;
    bool ok_ = false;
    Runtime::DisplayScalingRuntime* scaling_ = nullptr;
    Runtime::GlidraRuntime* glidra_ = nullptr;
    Runtime::VirtualResolutionRuntime* dravex_ = nullptr;
};

void BM_DisplayFeatureListsRebuild(benchmark::State& state)
{
    const int gpus = static_cast<int>(state.range(0));
    const int displays = static_cast<int>(state.range(1));
    const bool afresh = state.range(2) != 0;
    FeatureBenchMachine machine(FeatureMachine(gpus, displays));
    const size_t expected = static_cast<size_t>(3 * gpus * displays);
    if (!machine.Ok() || machine.Read() != expected) {
        state.SkipWithError("the lists do not hold every display");
        return;
    }
    for (auto _ : state) {
        machine.DisplayChanged(afresh);
        benchmark::DoNotOptimize(machine.Read());
    }
}
BENCHMARK(BM_DisplayFeatureListsRebuild)
    ->Args({2, 3, 0})
    ->Args({2, 3, 1})
    ->Args({4, 6, 0})
    ->Args({4, 6, 1})
    ->ArgNames({"gpus", "displays", "afresh"})
    ->Unit(benchmark::kMillisecond);

} // namespace
