// The quick-setup page's arrange mode over the stand-in display-control
// library, with a group of 3 x 2 displays of 1920 x 1080 made by Quick Setup.
// Starting arrange mode, which grabs the surface from the screen and cuts it
// into the cells' images (goal: under 100 ms; run under an X server whose
// screen holds the whole surface, 5760 x 2160), with the bare grab as Qt and
// as the page make it, warm and cold; and the last cell clicked
// until the rearranged group is read back and the grid's models rebuilt
// (goal, with the documents' drawing: under 300 ms).
#include "areas/display/pages/WydexUI.h"
#include "areas/display/runtime/DnDServices.h"
#include "bench/BenchApplication.h"
#include "bench/VyxBenchMachine.h"
#include "bench/WydexPageBenchSupport.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/Foundations.h"
#include "platform/Desktop.h"
#include "platform/ScreenGrab.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QScreen>

#include <memory>

namespace {

// The page shown on its completion grid of the group Quick Setup made.
class ArrangeBench {
public:
    ArrangeBench() : driver_(KxBench::SixDisplayMachine())
    {
        KxBench::GuiApplication();
        Platform::InstallTaskBar();
        if (!VyxApi::Load())
            return;
        page_ = std::make_unique<UI_Wydex::WydexUI>();
        page_->ConnectModel(nullptr, Foundations::LauncherShell);
        page_->Show(Foundations::LauncherShell);
        page_->doSimpleWydex();
        EventArgs args{WM_DISPLAYCHANGE_GROUPED, 0, 0, page_.get()};
        UI_Wydex::WydexUI::OnEvent(&args);
    }
    ~ArrangeBench()
    {
        if (page_) {
            page_->Hide(Foundations::LauncherShell);
            page_->Unload(Foundations::LauncherShell);
        }
        page_.reset();
        ServiceLocator::GetDnDServices()->Destroy();
    }
    // Whether the page shows a 3 x 2 group.
    bool Ok() const
    {
        return page_ && page_->State() == UI_Wydex::St_SLSComplete && page_->Composition()->Cells().size() == 6;
    }
    UI_Wydex::WydexUI& Page() { return *page_; }

private:
    KxBench::DriverBenchMachine driver_;
    std::unique_ptr<UI_Wydex::WydexUI> page_;
};

// Arrange mode started until the cells are grabbed: the first start on a
// shown page (warm 0: the screen reader's buffer and shared segment made and
// faulted in anew, as after the page was hidden), and a start again (warm 1:
// the page keeps the reader's memory while it is shown).
void BM_WydexCellGrab3x2(benchmark::State& state)
{
    ArrangeBench bench;
    if (!bench.Ok()) {
        state.SkipWithError("no 3 x 2 group on the page");
        return;
    }
    const bool warm = state.range(0) != 0;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            Platform::ReleaseScreenGrab();
            state.ResumeTiming();
        }
        bench.Page().startArrange();
        state.PauseTiming();
        const bool grabbed = bench.Page().CellPixmapIds().size() == 6;
        QSize size;
        const QPixmap cell = bench.Page().GetCellPixmap(QStringLiteral("1_2"), &size, QSize());
        bench.Page().stopArrange();
        if (!grabbed || size != QSize(1920, 1080)) {
            state.SkipWithError("the cells were not grabbed whole (is the screen 5760 x 2160?)");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WydexCellGrab3x2)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WydexLastCellToRearrangedGrid(benchmark::State& state)
{
    ArrangeBench bench;
    if (!bench.Ok()) {
        state.SkipWithError("no 3 x 2 group on the page");
        return;
    }
    KxBench::RearrangeRounds rounds;
    for (auto _ : state) {
        state.PauseTiming();
        UI_Wydex::WydexUI& page = bench.Page();
        rounds.Begin(page);
        state.ResumeTiming();
        rounds.End(page);
        state.PauseTiming();
        if (page.Arranging() || page.State() != UI_Wydex::St_SLSComplete || page.Composition()->Cells().size() != 6) {
            state.SkipWithError("the group was not rearranged");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WydexLastCellToRearrangedGrid)->Unit(benchmark::kMillisecond)->Iterations(20);

// The screen's part under the group: as Qt grabs it (argument 0), through
// the X server's shared memory (1).
void BM_ScreenGrab5760x2160(benchmark::State& state)
{
    KxBench::GuiApplication();
    const bool shared = state.range(0) != 0;
    // Warm: the reader's buffer and segment are made before the timing.
    if (shared)
        benchmark::DoNotOptimize(Platform::GrabScreenArea(0, 0, 5760, 2160));
    for (auto _ : state) {
        if (shared)
            benchmark::DoNotOptimize(Platform::GrabScreenArea(0, 0, 5760, 2160));
        else
            benchmark::DoNotOptimize(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 5760, 2160));
    }
}
BENCHMARK(BM_ScreenGrab5760x2160)->Arg(0)->Arg(1)->ArgName("shared")->Unit(benchmark::kMillisecond);

// The first grab after the reader let its memory go: the buffer and the
// shared segment made and faulted in anew.
void BM_ScreenGrab5760x2160Cold(benchmark::State& state)
{
    KxBench::GuiApplication();
    for (auto _ : state) {
        state.PauseTiming();
        Platform::ReleaseScreenGrab();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Platform::GrabScreenArea(0, 0, 5760, 2160));
    }
    Platform::ReleaseScreenGrab();
}
BENCHMARK(BM_ScreenGrab5760x2160Cold)->Unit(benchmark::kMillisecond);

} // namespace
