// Enumerating GPUs and displays through the system services, on a machine
// of 4 GPUs with 12 connected displays: from the warm cache (the common case
// of every page model), and after a device change, which refreshes the
// display-control library's view and reads every record again.
#include "bench/BenchSupport.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/DriverLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// 4 GPUs, each with 3 connected displays.
std::string FourGpuMachine()
{
    std::string json = "{ \"adapters\": [";
    for (int gpu = 0; gpu < 4; ++gpu) {
        json += gpu ? ", " : "";
        json += "{ \"bus\": " + std::to_string(gpu + 1) +
                ", \"vendorId\": 1701, \"name\": \"Ovrin Korvane RX 7600\", " +
                "\"present\": 1, \"driverPath\": \"{4d36e968-e325-11ce-bfc1-08002be10318}\\\\000" +
                std::to_string(gpu) + "\", \"aspects\": \"MMVideo;Velar3D;Tunara5.Desktop\", \"displays\": [";
        for (int display = 0; display < 3; ++display)
            json += std::string(display ? ", " : "") + "{ \"name\": \"Display " + std::to_string(gpu * 3 + display) +
                    "\" }";
        json += "] }";
    }
    return json + "] }";
}

// A private machine root with that machine, the library bound from the
// program's folder, and the system services read once.
class Machine {
public:
    Machine()
    {
        Platform::WriteFileAtomic(Platform::MachineRoot() / "driver" / "vyxlib.json", FourGpuMachine());
        Platform::SetDriverLibraryDirectory(Platform::ProgramDir());
        ok_ = VyxApi::Load();
        services_ = new Core::SystemServices;
    }
    ~Machine()
    {
        services_->Destroy();
        delete services_;
        ServiceLocator::DestroyAll();
        VyxApi::Unload();
    }
    bool Ok() const { return ok_; }
    Core::SystemServices& Services() { return *services_; }

private:
    KxBench::BenchMachine root_;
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

} // namespace
