// The multi-display services over the stand-in display-control library.
// The desktops' topology of 4 GPUs with 6 displays each: read afresh after a
// display change (goal: under 5 ms), with the library's own view refreshed
// too, and answered from the cache (goal: under 20 us). A group of 3 x 2
// displays created from their arrangement, the library's work included
// (goal: under 20 ms); the group is deleted outside the timing.
#include "areas/display/runtime/DnDServices.h"
#include "bench/VyxBenchMachine.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// gpus GPUs of the maker that can group, each with its displays in rows of
// perRow, side by side and row under row.
std::string GroupMachine(int gpus, int displays, int perRow)
{
    std::string json = "{ \"adapters\": [";
    for (int gpu = 0; gpu < gpus; ++gpu) {
        json += gpu ? ", " : "";
        json += "{ \"bus\": " + std::to_string(gpu + 1) +
                ", \"vendorId\": 1701, \"name\": \"Ovrin Korvane RX 7600\", \"present\": 1, \"canGroup\": true, " +
                "\"coreClock\": 200000, \"memoryClock\": 100000, " +
                "\"driverPath\": \"{4d36e968-e325-11ce-bfc1-08002be10318}\\\\000" + std::to_string(gpu) +
                "\", \"displays\": [";
        for (int d = 0; d < displays; ++d)
            json += std::string(d ? ", " : "") + "{ \"name\": \"Display " + std::to_string(d) +
                    "\", \"mode\": { \"x\": " + std::to_string(d % perRow * 1920) +
                    ", \"y\": " + std::to_string(d / perRow * 1080) + ", \"width\": 1920, \"height\": 1080 } }";
        json += "] }";
    }
    return json + "] }";
}

class WydexMachine {
public:
    explicit WydexMachine(const std::string& machine) : driver_(machine)
    {
        ok_ = VyxApi::Load();
        services_ = ServiceLocator::GetDnDServices();
    }
    ~WydexMachine() { services_->Destroy(); }
    bool Ok() const { return ok_; }
    Runtime::DnDServices* Services() { return services_; }
    // What a display change does to the runtime's caches.
    void DisplayChanged()
    {
        EventArgs args;
        args.eventId = Platform::WM_DISPLAYCHANGE;
        args.context = services_;
        Runtime::DnDServices::OnEvent(&args);
    }

private:
    KxBench::DriverBenchMachine driver_;
    bool ok_ = false;
    Runtime::DnDServices* services_ = nullptr;
};

void BM_WydexTopologyCold(benchmark::State& state)
{
    WydexMachine machine(GroupMachine(4, 6, 6));
    const bool refreshLibrary = state.range(0) != 0;
    if (!machine.Ok() || machine.Services()->GetTopology().size() != 24) {
        state.SkipWithError("no machine of 24 desktops");
        return;
    }
    for (auto _ : state) {
        machine.DisplayChanged();
        if (refreshLibrary)
            VyxApi::SetDirty();
        benchmark::DoNotOptimize(machine.Services()->GetTopology());
    }
}
BENCHMARK(BM_WydexTopologyCold)->Arg(0)->Arg(1)->ArgName("libraryRefreshed")->Unit(benchmark::kMillisecond);

void BM_WydexTopologyCached(benchmark::State& state)
{
    WydexMachine machine(GroupMachine(4, 6, 6));
    if (!machine.Ok() || machine.Services()->GetTopology().size() != 24) {
        state.SkipWithError("no machine of 24 desktops");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(machine.Services()->GetTopology());
}
BENCHMARK(BM_WydexTopologyCached)->Unit(benchmark::kMicrosecond);

void BM_WydexCreate3x2(benchmark::State& state)
{
    WydexMachine machine(GroupMachine(1, 6, 3));
    if (!machine.Ok()) {
        state.SkipWithError("no machine");
        return;
    }
    for (auto _ : state) {
        Runtime::WydexEnableResult result;
        const int index = machine.Services()->EnableWydex(0, &result);
        state.PauseTiming();
        if (index == -1 || !result.created) {
            state.SkipWithError("no group created");
            break;
        }
        machine.Services()->DeleteWydex(result.adapterIndex, index);
        machine.DisplayChanged();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WydexCreate3x2)->Unit(benchmark::kMillisecond);

} // namespace
