// The display page's models over the stand-in driver with the host's event
// loop on a thread of its own, as the host runs them: from `kxdriver plug`
// (a process of its own) returning until the shown page lists the new
// display, and until that display's three feature cells show, which follow
// the grouped display change (WM_DISPLAYCHANGE_DELAY 50 ms here). Goals:
// under 100 ms and under 150 ms. The page's events are waited for on this
// thread, 1 ms apart.
#include "areas/display/pages/DisplayUI.h"
#include "areas/display/runtime/DisplayScalingRuntime.h"
#include "areas/display/runtime/DnDServices.h"
#include "areas/display/runtime/GlidraRuntime.h"
#include "areas/display/runtime/VirtualResolutionRuntime.h"
#include "bench/BenchApplication.h"
#include "bench/BenchEventLoop.h"
#include "bench/BenchSupport.h"
#include "bench/VyxBenchMachine.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"
#include "tests/support/EventWait.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPageBenchDisplayChangeDelayMs = 50;
constexpr std::uint32_t kPageBenchReadyProbe = 0x9FF0;
constexpr int kPageBenchTimeoutMs = 10000;

// One GPU with a display shown and a second one unplugged, both with every feature.
std::string PagePlugMachine()
{
    const std::string features =
        R"("gpuScaling": { "supported": true }, "preservedAspectRatio": { "supported": true, "current": 1 },
           "imageExpansion": { "supported": true, "current": 1 },
           "glidra": { "supported": true, "minimumRefresh": 48000000, "maximumRefresh": 144000000 },
           "virtualResolution": { "supported": true })";
    return R"({ "primaryAdapter": 0, "adapters": [ { "bus": 3, "vendorId": 1701, "name": "Ovrin Korvane RX 7600",
        "present": 1, "aspects": "DisplayDevice", "driverPath": "{4d36e968-e325-11ce-bfc1-08002be10318}\\0000",
        "displays": [ { "name": "Shown", "type": 3, "connector": 12, )" +
           features + R"( },
                      { "name": "Plugged", "type": 3, "connector": 12, "connected": false, )" +
           features + R"( } ] } ] })";
}

// The machine, the event loop on its thread, the services and the display
// runtimes started, and the page connected and shown on this thread.
class PagePlugBenchMachine {
public:
    PagePlugBenchMachine() : driver_(PagePlugMachine())
    {
        KxBench::GuiApplication();
        RegistryAccess::WriteDword(RegistryAccess::kHostKey, "WM_DISPLAYCHANGE_DELAY", &kPageBenchDisplayChangeDelayMs);
        if (!VyxApi::Load() || !loop_.Start(kPageBenchReadyProbe) ||
            !loop_.StartRuntimes({ServiceLocator::GetSystemServices(), ServiceLocator::GetDnDServices(),
                                  ServiceLocator::GetDisplayScalingRuntime(), ServiceLocator::GetGlidraRuntime(),
                                  ServiceLocator::GetVirtualResolutionRuntime()}))
            return;
        page_ = std::make_unique<UI_Display::DisplayUI>(0);
        page_->ConnectModel(nullptr, Foundations::LauncherShell);
        page_->Show(Foundations::LauncherShell);
        ok_ = page_->Model() && Rows() == 1;
    }
    ~PagePlugBenchMachine()
    {
        if (page_) {
            page_->Unload(Foundations::LauncherShell);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        loop_.Stop();
        page_.reset();
    }
    bool Ok() const { return ok_; }

    int Rows() const { return static_cast<int>(page_->Model()->displays().size()); }
    // The row's three feature cells stand for a display that has the feature.
    bool CellsShow(int row) const
    {
        static const char* const kSupport[] = {"gpuscalingsupport", "glidrasupport", "supported"};
        const std::vector<UI_Display::DisplayProfileModel*> profiles = page_->Model()->Profiles();
        for (size_t column = 0; column < profiles.size(); ++column) {
            const QList<QObject*> cells = profiles[column] ? profiles[column]->settings() : QList<QObject*>();
            if (row >= cells.size() || !cells[row]->property(kSupport[column]).toBool())
                return false;
        }
        return true;
    }
    bool WaitFor(const std::function<bool()>& done) { return KxTest::RunEventsUntil(done, kPageBenchTimeoutMs); }
    // The second display unplugged again and the runtimes' lists back to one
    // display (their grouped display change handled), so the next plug starts
    // from a settled page.
    bool Unplug()
    {
        return KxBench::RunProgram("kxdriver", {"unplug", "0", "1"}) == 0 && WaitFor([this] {
                   return Rows() == 1 && ServiceLocator::GetDisplayScalingRuntime()->GetDisplays().size() == 1 &&
                          ServiceLocator::GetGlidraRuntime()->GetDisplays().size() == 1 &&
                          ServiceLocator::GetVirtualResolutionRuntime()->GetDisplays().size() == 1;
               });
    }

private:
    KxBench::DriverBenchMachine driver_;
    KxBench::BenchEventLoop loop_{kPageBenchTimeoutMs};
    std::unique_ptr<UI_Display::DisplayUI> page_;
    bool ok_ = false;
};

// cells 0: until the row is listed; 1: until its feature cells show.
void BM_DisplayPageHotPlug(benchmark::State& state)
{
    const bool cells = state.range(0) != 0;
    PagePlugBenchMachine machine;
    if (!machine.Ok()) {
        state.SkipWithError("the page did not show the machine's display");
        return;
    }
    for (auto _ : state) {
        if (KxBench::RunProgram("kxdriver", {"plug", "0", "1"}) != 0) {
            state.SkipWithError("kxdriver plug failed");
            break;
        }
        const std::int64_t start = KxBench::MonotonicNs();
        const bool shown = cells ? machine.WaitFor([&] { return machine.Rows() == 2 && machine.CellsShow(1); })
                                 : machine.WaitFor([&] { return machine.Rows() == 2; });
        const std::int64_t end = KxBench::MonotonicNs();
        if (!shown) {
            state.SkipWithError(cells ? "the new display's cells did not show" : "the new display was not listed");
            break;
        }
        state.SetIterationTime(static_cast<double>(end - start) / 1e9);
        if (!machine.Unplug()) {
            state.SkipWithError("the unplugged display stayed");
            break;
        }
    }
}
BENCHMARK(BM_DisplayPageHotPlug)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cells")
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

} // namespace
