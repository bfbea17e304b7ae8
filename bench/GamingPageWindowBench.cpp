// The gaming page with its documents in the launcher's canvas, over a
// library of N games (--games N, one count per run, so that each run's memory
// is its own), as the host shows it; run under an X server (see "make bench").
// Figures, printed one line per run:
// - visible_ms: Show until the list has flown in with its first tiles drawn.
//   Goal: under 1 s at 2,000 games.
// - busy_cpu_ms / busy_ms: the process's CPU time and the wall time from Show
//   until the page is idle (no frame for 500 ms).
// - rss_mb: resident memory once the list is shown; page_mb: what showing it
//   added. Goal: under 300 MB at 2,000 games.
// - exit_ms: the page unloaded and its documents and engine gone, as at the
//   host's exit.
// With --idle: the page shown and left idle for 10 s: idle_cpu_pct is the
// process's CPU time over that wall time (goal: under 1 % at 2,000 games,
// whatever the library's size); then another program assigns a listed store
// game its own 3D settings in the driver's store, and change_shown_ms is the
// time until its mark in the list shows it (goal: within 2 s); idle_frames
// counts the frames drawn meanwhile (none: nothing changed).
// With --flood: the page shown, another thread posts 3,000 x 0x8074 (a GPU
// changed) to the event loop while a tile is clicked; click_ms is the click
// until the panel is asked for (quiet_click_ms: the same without a flood),
// flood_ms the posts until all were handled, list_rebuilds the application
// lists built meanwhile (nothing changed); rss_before_flood_mb and
// rss_after_flood_mb the resident memory with the panel built once, and once
// the flood was handled (its panel shown again).
#include "areas/gaming/pages/GameManager.h"
#include "areas/gaming/runtime/GameManagerRuntime.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "bench/BenchEventLoop.h"
#include "bench/BenchSupport.h"
#include "bench/GameBenchLibrary.h"
#include "bench/GpuBenchMachine.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "platform/OpenGLDriver.h"
#include "tools/scene/Scene.h"
#include "tests/support/EventWait.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kTimeoutMs = 120000;
constexpr int kFloodPosts = 3000;
// An event no one else handles, posted after the flood.
constexpr std::uint32_t kFloodEnd = 0x9FE3;
constexpr std::uint32_t kReadyProbe = 0x9FE4;

std::int64_t CpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double Ms(std::int64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

double RssMb()
{
    return static_cast<double>(KxBench::SampleProcess().rssKb) / 1024.0;
}

QQuickItem* FindItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = FindItem(child, name))
            return found;
    }
    return nullptr;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "kx_gaming_page_bench: %s\n", what);
    return 1;
}

int CountEnd(const EventArgs* args)
{
    ++*static_cast<std::atomic<int>*>(args->context);
    return 0;
}

// The page idle for 10 s, then a change of the store by another program.
void MeasureIdle(UI_GameManager::GameManagerModel* model, const std::atomic<int>& frames)
{
    constexpr int kIdleMs = 10000;
    // The application's own event loop, as the host runs it: nothing but the
    // page's timers and events wakes it.
    QEventLoop loop;
    const std::int64_t cpu0 = CpuNs();
    const std::int64_t wall0 = KxBench::MonotonicNs();
    const int frames0 = frames.load();
    QTimer::singleShot(kIdleMs, &loop, &QEventLoop::quit);
    loop.exec();
    const std::int64_t cpu1 = CpuNs();
    const std::int64_t wall1 = KxBench::MonotonicNs();
    std::printf(" idle_s=%.1f idle_cpu_ms=%.0f idle_cpu_pct=%.2f idle_frames=%d", Ms(wall1 - wall0) / 1000,
                Ms(cpu1 - cpu0), 100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(wall1 - wall0),
                frames.load() - frames0);

    UI_GameManager::AppModel* entry = nullptr;
    for (QObject* object : model->apps())
        if (auto* app = qobject_cast<UI_GameManager::AppModel*>(object);
            app && app->profilePath().startsWith(QLatin1String("steamappid:")) &&
            app->profileFlag() == UI_GameManager::AppModel::NoProfile) {
            entry = app;
            break;
        }
    if (!entry) {
        std::printf(" change_shown_ms=(no store game listed)");
        return;
    }
    const std::vector<int> gpus = ServiceLocator::GetSystemServices()->GetGPUsBDFs();
    if (gpus.empty()) {
        std::printf(" change_shown_ms=(no GPU)");
        return;
    }
    Runtime::VelarAppProfile own;
    own.values[QStringLiteral("MLF")][gpus.front()] = QStringLiteral("1");
    if (ServiceLocator::GetVelar3DRuntime()->ReplaceApplicationProfile(entry->profilePath(), QString(), own, false) !=
        0) {
        std::printf(" change_shown_ms=(refused)");
        return;
    }
    // From the moment the store holds the change.
    const std::int64_t t0 = KxBench::MonotonicNs();
    QEventLoop wait;
    QObject::connect(entry, &UI_GameManager::AppModel::profileFlagChanged, &wait, &QEventLoop::quit);
    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
    wait.exec();
    const bool shown = entry->profileFlag() == UI_GameManager::AppModel::ProfileInForce;
    std::printf(" change_shown_ms=%.0f%s", Ms(KxBench::MonotonicNs() - t0), shown ? "" : "(not shown)");
}

int Run(int games, bool flood, bool idle)
{
    KxBench::GpuBenchMachine machine([] { return KxBench::FourGpusWithSeeded("tuning"); }, 4);
    // The pages jump instead of flying, as in benchmark mode.
    RegistryAccess::WriteString(RegistryAccess::kHostKey, "Benchmark", "TRUE");
    if (!KxBench::WriteGameLibrary(games, false))
        return Fail("the library could not be written");
    KxBench::BenchEventLoop loop(kTimeoutMs);
    if (!loop.Start(kReadyProbe))
        return Fail("the event loop did not start");
    auto* velar = ServiceLocator::GetVelar3DRuntime();
    auto* library = ServiceLocator::GetGameManagerRuntime();
    velar->Initialize();
    velar->Preload();
    library->Initialize();

    auto ui = std::make_unique<UI_GameManager::GameManager>();
    ui->RegisterQmlTypes();
    auto scene = std::make_unique<KxScene::Scene>(KxScene::Options{});
    QQmlContext* context = scene->Engine().rootContext();
    if (ui->ConnectModel(context, Foundations::LauncherShell) != 0)
        return Fail("the page did not connect");
    UI_GameManager::GameManagerModel* model = ui->Model();
    if (!scene->Load(QStringLiteral(KX_GAMES_SCENES_DIR "/gaming.qml")) || !scene->Activate())
        return Fail("the launcher's canvas did not show");
    context->setContextProperty(QStringLiteral("launcherWindow"), scene->Window());
    QQmlComponent component(&scene->Engine(), QUrl(QStringLiteral("qrc:/Qml/GameManager/GameManager.qml")));
    auto* pageRoot = qobject_cast<QQuickItem*>(component.create(context));
    QQuickItem* area = scene->Window()->findChild<QQuickItem*>(QStringLiteral("kxAppArea"));
    if (!pageRoot || !area)
        return Fail("the page's document did not load");
    pageRoot->setParent(area);
    pageRoot->setParentItem(area);
    // The X server's pointer starts at the screen's centre, on a tile once the
    // list shows: a tile under a resting pointer shows its tooltip once, a
    // window of its own (about 150 ms at its first show under Mesa), which is
    // the user's doing, not the idle page's. The pointer rests off the window.
    const QRect frame = scene->Window()->frameGeometry();
    const QRect screen = scene->Window()->screen()->geometry().adjusted(2, 2, -2, -2);
    for (const QPoint& corner : {screen.bottomRight(), screen.topLeft(), screen.topRight(), screen.bottomLeft()})
        if (!frame.contains(corner)) {
            QCursor::setPos(corner);
            break;
        }
    std::atomic<std::int64_t> lastFrame{KxBench::MonotonicNs()};
    std::atomic<int> frames{0};
    QObject::connect(scene->Window(), &QQuickWindow::frameSwapped, [&] {
        lastFrame = KxBench::MonotonicNs();
        ++frames;
    });
    KxTest::RunEventsUntil([] { return false; }, 300);

    malloc_trim(0);
    const double rssBefore = RssMb();
    const std::int64_t cpu0 = CpuNs();
    const std::int64_t t0 = KxBench::MonotonicNs();
    ui->Show(0);
    QQuickItem* content = scene->Window()->contentItem();
    auto listShown = [&] {
        QQuickItem* list = FindItem(content, QStringLiteral("gameList"));
        return list && list->isVisible() && list->y() == 0 && list->opacity() == 1 &&
               FindItem(content, QStringLiteral("gameTile1")) != nullptr && lastFrame.load() > t0;
    };
    if (!KxTest::RunEventsUntil(listShown, kTimeoutMs))
        return Fail("the list never showed");
    const std::int64_t tVisible = std::max<std::int64_t>(KxBench::MonotonicNs(), lastFrame.load());
    // Idle: no frame for 500 ms.
    KxTest::RunEventsUntil([&] { return KxBench::MonotonicNs() - lastFrame.load() > 500'000'000; }, kTimeoutMs);
    const std::int64_t cpuIdle = CpuNs();
    const double rssShown = RssMb();
    std::printf("gaming_page games=%d visible_ms=%.0f busy_cpu_ms=%.0f busy_ms=%.0f rss_mb=%.0f page_mb=%.0f",
                games, Ms(tVisible - t0), Ms(cpuIdle - cpu0), Ms(lastFrame.load() - t0), rssShown,
                rssShown - rssBefore);

    if (idle)
        MeasureIdle(model, frames);

    if (flood) {
        int rebuilds = 0;
        QObject::connect(model, &UI_GameManager::GameManagerModel::appListChanged, [&] { ++rebuilds; });
        std::atomic<int> ended{0};
        Core::EventManager* events = ServiceLocator::GetEventManager();
        events->RegisterEventHandler(ComponentId::DisplayUi, kFloodEnd, &CountEnd, &ended);
        auto centreOf = [&](const char* name) {
            QQuickItem* tile = FindItem(content, QString::fromLatin1(name));
            return tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();
        };
        auto panelAsked = [&] { return model->currentPage() == UI_GameManager::PageMenuItemModel::Velar3D; };
        // The same click without a flood, and back to the list.
        const std::int64_t q0 = KxBench::MonotonicNs();
        scene->Click(centreOf("gameButton2"));
        KxTest::RunEventsUntil(panelAsked, kTimeoutMs);
        const std::int64_t q1 = KxBench::MonotonicNs();
        model->writeCurrentPage(UI_GameManager::PageMenuItemModel::GameList);
        KxTest::RunEventsUntil(listShown, kTimeoutMs);
        KxTest::RunEventsUntil([] { return false; }, 1000);
        // The panel has been built once: what the flood adds is measured from here.
        const double rssBeforeFlood = RssMb();
        const QPoint centre = centreOf("gameButton1");
        const std::int64_t f0 = KxBench::MonotonicNs();
        std::thread poster([events] {
            for (int i = 0; i < kFloodPosts; ++i)
                events->PostEvent(KX_EVENT_GPUS_DIRTY, 0, 0);
            events->PostEvent(kFloodEnd, 0, 0);
        });
        // The click comes once the flood is under way.
        KxTest::RunEventsUntil([] { return false; }, 50);
        const std::int64_t c0 = KxBench::MonotonicNs();
        scene->Click(centre);
        const bool answered = KxTest::RunEventsUntil(panelAsked, kTimeoutMs);
        const std::int64_t c1 = KxBench::MonotonicNs();
        KxTest::RunEventsUntil([&] { return ended.load() > 0; }, 30 * 60 * 1000);
        poster.join();
        const std::int64_t f1 = KxBench::MonotonicNs();
        events->UnregisterEventHandler(ComponentId::DisplayUi, kFloodEnd, &ended);
        std::printf(" quiet_click_ms=%.0f flood_posts=%d click_ms=%.0f%s flood_ms=%.0f list_rebuilds=%d "
                    "rss_before_flood_mb=%.0f rss_after_flood_mb=%.0f",
                    Ms(q1 - q0), kFloodPosts, Ms(c1 - c0), answered ? "" : "(unanswered)", Ms(f1 - f0), rebuilds,
                    rssBeforeFlood, RssMb());
    }

    const std::int64_t e0 = KxBench::MonotonicNs();
    ui->Unload(Foundations::LauncherShell);
    delete pageRoot;
    scene.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::int64_t e1 = KxBench::MonotonicNs();
    std::printf(" exit_ms=%.0f\n", Ms(e1 - e0));
    std::fflush(stdout);
    ui.reset();
    library->Destroy();
    velar->Destroy();
    loop.Stop();
    Platform::KeepOpenGLDriverLoaded();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int games = 1000;
    bool flood = false;
    bool idle = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--games") == 0 && i + 1 < argc)
            games = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--flood") == 0)
            flood = true;
        else if (std::strcmp(argv[i], "--idle") == 0)
            idle = true;
        else
            return Fail("usage: kx_gaming_page_bench [--games N] [--idle] [--flood]");
    }
    KxScene::PrepareScreen(1);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return Run(games, flood, idle);
}
