// Enumerating GPUs and displays through the system services, on a machine
// of 4 GPUs with 12 connected displays: from the warm cache (the common case
// of every page model), and after a device change, which refreshes the
// display-control library's view and reads every record again. The driver's
// profile store as the multi-GPU cache and the game library use it: one
// search per listed application of 5,000 (goal: well under 200 ms for all),
// and listing an area of 1,000 applications (goal: well under 50 ms).
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "bench/GpuBenchMachine.h"
#include "core/base/EventIds.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A private machine root with that machine, the library bound from the
// program's folder, and the system services read once.
class Machine {
public:
    Machine() : driver_(KxBench::FourGpuMachine())
    {
        ok_ = VyxApi::Load();
        services_ = new Core::SystemServices;
    }
    ~Machine()
    {
        services_->Destroy();
        delete services_;
    }
    bool Ok() const { return ok_; }
    Core::SystemServices& Services() { return *services_; }

private:
    KxBench::DriverBenchMachine driver_;
    bool ok_ = false;
    Core::SystemServices* services_ = nullptr;
};

bool Enumerate(benchmark::State& state, Core::SystemServices& services)
{
    const auto gpus = services.GetGPUs();
    const auto displays = services.GetAllDisplays();
    benchmark::DoNotOptimize(gpus.data());
    benchmark::DoNotOptimize(displays.data());
    if (gpus.size() != 4 || displays.size() != 12) {
        state.SkipWithError("the machine has not 4 GPUs and 12 displays");
        return false;
    }
    return true;
}

void BM_EnumerateGpusAndDisplaysWarm(benchmark::State& state)
{
    Machine machine;
    if (!machine.Ok()) {
        state.SkipWithError("the display-control library is not beside the program");
        return;
    }
    Enumerate(state, machine.Services());
    for (auto _ : state)
        if (!Enumerate(state, machine.Services()))
            break;
}
BENCHMARK(BM_EnumerateGpusAndDisplaysWarm);

void BM_EnumerateGpusAndDisplaysAfterRefresh(benchmark::State& state)
{
    Machine machine;
    if (!machine.Ok()) {
        state.SkipWithError("the display-control library is not beside the program");
        return;
    }
    Enumerate(state, machine.Services());
    const EventArgs deviceChange{Platform::WM_DEVICECHANGE, 0x0007, 0, &machine.Services()};
    for (auto _ : state) {
        // A device change: the context goes dirty and both lists stale.
        Core::SystemServices::OnEvent(&deviceChange);
        if (!Enumerate(state, machine.Services()))
            break;
    }
}
BENCHMARK(BM_EnumerateGpusAndDisplaysAfterRefresh);

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// One search per application of "TDX", as a rebuild of the multi-GPU cache
// makes them; an iteration is all 5,000.
void BM_ProfileStoreSearch5000(benchmark::State& state)
{
    KxBench::GpuBenchMachine machine(KxBench::FourGpuMachine, 4);
    if (!machine.Ready(state))
        return;
    std::vector<std::u16string> files;
    for (int i = 0; i < 5000; ++i)
        files.push_back(Wide("game" + std::to_string(i) + ".exe"));
    const std::u16string area = u"TDX";
    const std::u16string path = u"";
    for (auto _ : state) {
        for (const std::u16string& file : files) {
            VyxPropertyList* list = nullptr;
            if (VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search, file.c_str(),
                             path.c_str(), nullptr, area.c_str(), &list) != VYX_OK) {
                state.SkipWithError("an application was not found");
                return;
            }
            VyxApi::FreeBuffer(&list);
        }
    }
}
BENCHMARK(BM_ProfileStoreSearch5000)->Unit(benchmark::kMillisecond);

// Listing the 1,000 applications of "3D_User" and freeing the records.
void BM_ProfileStoreList1000(benchmark::State& state)
{
    KxBench::GpuBenchMachine machine(KxBench::FourGpuMachine, 4);
    if (!machine.Ready(state))
        return;
    const std::u16string area = u"3D_User";
    for (auto _ : state) {
        int count = 0;
        VyxApplicationRecord* records = nullptr;
        if (VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Applications_Get, area.c_str(), &count, &records) !=
                VYX_OK ||
            count != 1000) {
            state.SkipWithError("the area does not list 1,000 applications");
            return;
        }
        for (int i = 0; i < count; ++i)
            Runtime::Velar3DRuntime::FreeApplicationRecord(&records[i]);
        VyxApi::FreeBuffer(&records);
    }
}
BENCHMARK(BM_ProfileStoreList1000)->Unit(benchmark::kMillisecond);

} // namespace
