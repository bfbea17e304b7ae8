// The quick-setup page with its document in a window, as the launcher hosts
// it, over the stand-in display-control library with a GPU of six displays
// of 1920 x 1080 in two rows of three; the host's event loop on a thread of
// its own. Timed until the window has drawn a frame after the document shows
// the result:
// - Quick Setup pressed until the completion grid shows the new group's six
//   cells, which follows the grouped display change (WM_DISPLAYCHANGE_DELAY
//   50 ms here). Goal: under 300 ms.
// - the last cell clicked in arrange mode until the grid's cells stand for
//   the rearranged group and arrange mode has ended. Goal: under 300 ms.
// The page is driven through its slots; the document's state is looked at
// on this thread, between its events.
#include "areas/display/pages/WydexUI.h"
#include "areas/display/runtime/DnDServices.h"
#include "areas/display/tests/support/WydexDocumentWindow.h"
#include "bench/BenchApplication.h"
#include "bench/BenchEventLoop.h"
#include "bench/BenchSupport.h"
#include "bench/VyxBenchMachine.h"
#include "bench/WydexPageBenchSupport.h"
#include "core/base/EventIds.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/Foundations.h"
#include "core/host/SystemServices.h"
#include "platform/Desktop.h"
#include "platform/OpenGLDriver.h"
#include "tests/support/EventWait.h"
#include "ui/common/HiddenPreloadWindow.h"
#include "ui/common/KXApplicationItem.h"
#include "ui/common/KXApplicationWindow.h"
#include "ui/common/QmlResources.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

constexpr std::uint32_t kDocBenchDisplayChangeDelayMs = 50;
constexpr std::uint32_t kDocBenchReadyProbe = 0x9FF1;
constexpr int kDocBenchTimeoutMs = 20000;

QObject* DocBenchCreate(QQmlEngine& engine, const QByteArray& qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench.qml")));
    return component.isReady() ? component.create(engine.rootContext()) : nullptr;
}

void DocBenchWalk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit)
{
    for (QQuickItem* child : item->childItems()) {
        visit(child);
        DocBenchWalk(child, visit);
    }
}

// The machine, the event loop on its thread, the services started, and the
// page connected to the document's window and shown on its invitation.
class WydexDocumentBenchMachine {
public:
    WydexDocumentBenchMachine() : driver_(KxBench::SixDisplayMachine())
    {
        KxBench::GuiApplication();
        static const bool registered = [] {
            UI_Common::InitQmlResources();
            UI_Common::KXApplicationWindow::RegisterType();
            UI_Common::KXApplicationItem::RegisterType();
            UI_Common::HiddenPreloadWindow::RegisterType();
            return true;
        }();
        (void)registered;
        RegistryAccess::WriteDword(RegistryAccess::kHostKey, "WM_DISPLAYCHANGE_DELAY", &kDocBenchDisplayChangeDelayMs);
        Platform::InstallTaskBar();
        if (!VyxApi::Load())
            return;
        ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::Lifecycle, WM_DISPLAYCHANGE_GROUPED,
                                                                &CountGrouped, &grouped_);
        if (!loop_.Start(kDocBenchReadyProbe) ||
            !loop_.StartRuntimes({ServiceLocator::GetSystemServices(), ServiceLocator::GetDnDServices()}))
            return;
        engine_ = std::make_unique<QQmlEngine>();
        shell_.reset(DocBenchCreate(*engine_, KxTest::kWydexShellQml));
        if (!shell_)
            return;
        engine_->rootContext()->setContextProperty(QStringLiteral("shell"), shell_.get());
        engine_->rootContext()->setContextProperty(QStringLiteral("launcherWindow"), nullptr);
        page_ = std::make_unique<UI_Wydex::WydexUI>();
        if (page_->ConnectModel(engine_->rootContext(), Foundations::LauncherShell) != 0)
            return;
        window_.reset(qobject_cast<QQuickWindow*>(DocBenchCreate(*engine_, KxTest::WydexPageWindowQml(0))));
        if (!window_)
            return;
        engine_->rootContext()->setContextProperty(QStringLiteral("launcherWindow"), window_.get());
        QObject::connect(window_.get(), &QQuickWindow::frameSwapped, [this] { ++frames_; });
        page_->Show(Foundations::LauncherShell);
        ok_ = WaitFor([this] {
            return window_->isExposed() && Visible("createWydexPanel") && Visible("simpleWydex") &&
                   page_->State() == UI_Wydex::St_SLSCreate;
        });
    }
    ~WydexDocumentBenchMachine()
    {
        if (page_) {
            page_->stopArrange();
            page_->Hide(Foundations::LauncherShell);
            page_->Unload(Foundations::LauncherShell);
        }
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // As the host's UI thread does: the OpenGL driver the window loaded
        // stays until the application object goes at exit.
        Platform::KeepOpenGLDriverLoaded();
        loop_.Stop();
        page_.reset();
        shell_.reset();
        engine_.reset();
    }
    bool Ok() const { return ok_; }
    UI_Wydex::WydexUI& Page() { return *page_; }
    int Grouped() const { return grouped_.load(); }
    bool WaitFor(const std::function<bool()>& done) { return KxTest::RunEventsUntil(done, kDocBenchTimeoutMs); }

    // A visible item of the document by its object name.
    QQuickItem* Visible(const QString& name) const
    {
        QQuickItem* found = nullptr;
        DocBenchWalk(window_->contentItem(), [&](QQuickItem* item) {
            if (!found && item->objectName() == name && item->isVisible())
                found = item;
        });
        return found;
    }
    // The completion panel shows one visible cell per display of the page's
    // group, each drawn from the group's current cell (the models the page
    // made last), none of them lit.
    bool GridShows(int cells) const
    {
        QQuickItem* grid = Visible(QStringLiteral("Wydex surface control"));
        if (!Visible(QStringLiteral("wydexCompletePanel")) || !grid || !page_->Composition())
            return false;
        std::set<QObject*> current;
        for (QObject* cell : page_->Composition()->Cells())
            current.insert(cell);
        if (static_cast<int>(current.size()) != cells)
            return false;
        int shown = 0;
        bool whole = true;
        DocBenchWalk(grid, [&](QQuickItem* item) {
            if (!item->objectName().startsWith(QLatin1String("slsCell_")) || !item->isVisible())
                return;
            // The delegate's model object, as its bindings see it.
            QQmlExpression modelData(QQmlEngine::contextForObject(item), item, QStringLiteral("modelData"));
            auto* model = qobject_cast<UI_Wydex::SLSDisplayModel*>(modelData.evaluate().value<QObject*>());
            if (!model || !current.count(model) || model->highlighted() ||
                item->objectName() != QStringLiteral("slsCell_%1_%2").arg(model->row()).arg(model->col()) ||
                item->width() <= 0)
                whole = false;
            ++shown;
        });
        return whole && shown == cells;
    }
    // What the document shows, for a failure's message.
    std::string Describe() const
    {
        int cells = 0;
        if (QQuickItem* grid = Visible(QStringLiteral("Wydex surface control")))
            DocBenchWalk(grid, [&](QQuickItem* item) {
                cells += item->objectName().startsWith(QLatin1String("slsCell_")) && item->isVisible();
            });
        return "state " + std::to_string(page_->State()) + ", completion panel " +
               (Visible(QStringLiteral("wydexCompletePanel")) ? "shown" : "hidden") + ", " + std::to_string(cells) +
               " cells shown of " + std::to_string(page_->Composition() ? page_->Composition()->Cells().size() : 0);
    }
    // Waits until the condition holds, then for the next frame the window draws.
    bool WaitShownAndDrawn(const std::function<bool()>& done)
    {
        int frame = 0;
        return WaitFor([&] {
            if (frame == 0 && done())
                frame = frames_ + 1;
            if (frame != 0 && frames_ < frame)
                window_->update();
            return frame != 0 && frames_ >= frame;
        });
    }
    // The page's group discarded, the page back on its invitation, and the
    // deletion's grouped display change handled.
    bool Discard()
    {
        const int before = Grouped();
        page_->doDestroySLS();
        return WaitFor([&] {
            return Grouped() > before && page_->State() == UI_Wydex::St_SLSCreate && Visible("simpleWydex");
        }) && (Settle(), true);
    }
    // Runs the events for three display-change delays, so that a grouped
    // display change still in flight reaches the page before the next round.
    void Settle()
    {
        const std::int64_t until = KxBench::MonotonicNs() + 3 * kDocBenchDisplayChangeDelayMs * 1000000;
        KxTest::RunEventsUntil([&] { return KxBench::MonotonicNs() >= until; }, kDocBenchTimeoutMs);
    }

private:
    static int CountGrouped(const EventArgs* args)
    {
        ++*static_cast<std::atomic<int>*>(args->context);
        return 0;
    }

    KxBench::DriverBenchMachine driver_;
    KxBench::BenchEventLoop loop_{kDocBenchTimeoutMs};
    std::atomic<int> grouped_{0};
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QObject> shell_;
    std::unique_ptr<UI_Wydex::WydexUI> page_;
    std::unique_ptr<QQuickWindow> window_;
    int frames_ = 0;
    bool ok_ = false;
};

void BM_WydexQuickSetupToCompletionGrid(benchmark::State& state)
{
    WydexDocumentBenchMachine machine;
    if (!machine.Ok()) {
        state.SkipWithError("the page did not show its invitation");
        return;
    }
    for (auto _ : state) {
        const std::int64_t start = KxBench::MonotonicNs();
        machine.Page().doSimpleWydex();
        const bool shown = machine.WaitShownAndDrawn([&] {
            return machine.Page().State() == UI_Wydex::St_SLSComplete && machine.GridShows(6);
        });
        const std::int64_t end = KxBench::MonotonicNs();
        if (!shown) {
            static std::string message;
            message = "the completion grid did not show: " + machine.Describe();
            state.SkipWithError(message.c_str());
            break;
        }
        state.SetIterationTime(static_cast<double>(end - start) / 1e9);
        machine.Settle();
        if (!machine.Discard()) {
            state.SkipWithError("the group was not discarded");
            break;
        }
    }
}
BENCHMARK(BM_WydexQuickSetupToCompletionGrid)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_WydexLastCellToRearrangedGridShown(benchmark::State& state)
{
    WydexDocumentBenchMachine machine;
    if (!machine.Ok()) {
        state.SkipWithError("the page did not show its invitation");
        return;
    }
    UI_Wydex::WydexUI& page = machine.Page();
    page.doSimpleWydex();
    if (!machine.WaitShownAndDrawn([&] { return page.State() == UI_Wydex::St_SLSComplete && machine.GridShows(6); })) {
        state.SkipWithError("no 3 x 2 group on the page");
        return;
    }
    machine.Settle();
    KxBench::RearrangeRounds rounds;
    for (auto _ : state) {
        rounds.Begin(page);
        const QList<UI_Wydex::SLSDisplayModel*> before = page.Composition()->Cells();
        const std::int64_t start = KxBench::MonotonicNs();
        rounds.End(page);
        const bool shown = machine.WaitShownAndDrawn([&] {
            const QList<UI_Wydex::SLSDisplayModel*> now = page.Composition()->Cells();
            return !page.Arranging() && page.State() == UI_Wydex::St_SLSComplete && !now.isEmpty() &&
                   !before.contains(now.front()) && machine.GridShows(6);
        });
        const std::int64_t end = KxBench::MonotonicNs();
        if (!shown) {
            state.SkipWithError("the rearranged grid did not show");
            break;
        }
        state.SetIterationTime(static_cast<double>(end - start) / 1e9);
        machine.Settle();
    }
    machine.Discard();
}
BENCHMARK(BM_WydexLastCellToRearrangedGridShown)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

// Qt Quick's windows leave clean-up routines to the application object that
// use Qt's globals: the object goes at the end of main, before they do.
int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
