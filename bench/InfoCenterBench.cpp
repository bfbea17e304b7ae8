// The system page over a machine of four maker GPUs. Goals: the hardware
// and software records gathered under 50 ms (the machine record's processor
// tool, a program start, is timed apart); the page refreshed on 0x8074
// (GPUs changed) while a hardware page is shown under 20 ms: the records
// rebuilt, the page's copy, rows, menu and the shown page's rows again.
#include "areas/info/pages/InfoCenterUI.h"
#include "areas/info/pages/InfoCenterViewModel.h"
#include "areas/info/runtime/InfoCenter.h"
#include "bench/BenchApplication.h"
#include "bench/GpuBenchMachine.h"
#include "core/base/ServiceLocator.h"

#include <QCoreApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string FourGpus()
{
    std::string adapters;
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        if (i)
            adapters += ",";
        adapters += R"({"bus": )";
        adapters += std::to_string(3 + i);
        adapters += R"(, "vendorId": 1701, "name": "Ovrin Korvane RX 7600", "present": 1,
            "driverPath": "{4d36e968-e325-11ce-bfc1-08002be10318}\\000)" + n + R"(",
            "pnp": "PCI\\VEN_1701&DEV_7480&SUBSYS_05101701&REV_C7\\6&1A2B3C4D&0&0000000)" + n + R"(",
            "displays": [{"name": "Panel )" + n + R"("}],
            "bios": {"partNumber": "113-D7480100-102", "version": "022.001.002.008.000001", "date": "2023/05/10"},
            "clocks": {"core": 2250, "memory": 1125},
            "memory": {"type": "GDDR6", "size": 8589934592, "bandwidth": 288000},
            "chipset": {"busType": 4, "speedType": 4, "maxLanes": 16, "currentLanes": 16},
            "configureState": [0, 0],
            "multiGpu": {"supported": true, "enabled": true, "combinations": [[0, 1], [2, 3]]}})";
    }
    return R"({"primaryAdapter": 0, "ombrelVersion": 7,
        "versions": {"driver": "23.20.17.03-231026a", "release": "23.11.1", "packaging": "23.20.17.03"},
        "adapters": [)" + adapters + "]}";
}

class InfoBenchMachine : public KxBench::GpuBenchMachine {
public:
    InfoBenchMachine() : GpuBenchMachine(FourGpus, 4), runtime(ServiceLocator::GetInfoCenter()) {}
    ~InfoBenchMachine() { runtime->Destroy(); }
    // What the runtime's handler does on 0x8074.
    void GpusChanged()
    {
        EventArgs args;
        args.eventId = KX_EVENT_GPUS_DIRTY;
        args.context = runtime;
        Runtime::InfoCenter::OnEvent(&args);
    }

    Runtime::InfoCenter* runtime = nullptr;
};

void BM_InfoRecordsFourGpus(benchmark::State& state)
{
    InfoBenchMachine machine;
    if (!machine.Ready(state))
        return;
    machine.runtime->Initialize();
    for (auto _ : state) {
        machine.GpusChanged();
        const Runtime::HWInfoList records = machine.runtime->GetHWInfo();
        machine.runtime->EnsureSWInfoCache();
        if (records.size() != 4) {
            state.SkipWithError("not every GPU has its record");
            break;
        }
    }
}
BENCHMARK(BM_InfoRecordsFourGpus)->Unit(benchmark::kMillisecond);

// The machine record with its processor tool (a program started and read).
void BM_InfoMachineRecordWithProcessorTool(benchmark::State& state)
{
    InfoBenchMachine machine;
    if (!machine.Ready(state))
        return;
    for (auto _ : state)
        machine.runtime->GetOSAndMachineInfo();
    if (machine.runtime->GetMachineInfo().value_or(Runtime::MachineInfo{}).CPUName_.isEmpty())
        state.SkipWithError("the processor tool gave no name");
}
BENCHMARK(BM_InfoMachineRecordWithProcessorTool)->Unit(benchmark::kMillisecond);

void BM_InfoPageRefreshOnGpuChange(benchmark::State& state)
{
    KxBench::GuiApplication();
    InfoBenchMachine machine;
    if (!machine.Ready(state))
        return;
    machine.runtime->Initialize();
    machine.runtime->EnsureHWInfoCache();
    machine.runtime->EnsureSWInfoCache();
    {
        UI_InfoCenter::InfoCenterUI page;
        page.ConnectModel(nullptr, 12);
        page.Show(12);
        UI_InfoCenter::InfoCenterViewModel* model = page.Model();
        model->HWData(2);
        EventArgs args;
        args.eventId = KX_EVENT_GPUS_DIRTY;
        args.context = &page;
        for (auto _ : state) {
            machine.GpusChanged();
            UI_InfoCenter::InfoCenterUI::OnUIEvent(&args);
            // The document fetches the menu and the shown page's rows again.
            for (int i = 0; i < model->MenuCount(); ++i)
                model->MenuItem(i);
            model->HWData(2);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (model->MenuCount() != 6)
            state.SkipWithError("the menu does not show the four GPUs");
        page.Unload(12);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_InfoPageRefreshOnGpuChange)->Unit(benchmark::kMillisecond);

} // namespace
