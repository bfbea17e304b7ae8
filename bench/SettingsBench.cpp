// Benchmarks of the settings controls, on the X display of the session (run
// it under tests/support/run-with-xvfb):
//   - a drop-down's pop-up from the call to exposed (goals: under 150 ms the
//     first time, under 50 ms after),
//   - a 200-entry menu built and drawn (goal: under 300 ms),
//   - an application panel of 8 pages with 40 toggle rows, radio rows and
//     drop-downs in a column flow, created and drawn once (goal: under 800 ms
//     at DPI 1), and its relayout after a width change (goal: under 16 ms);
//     with --after-preload, the first such panel after the hidden preload
//     window has run (goal: faster than the first panel of a fresh engine),
//   - private memory per closed drop-down, its pop-up window included (goal:
//     under 1 MB), and per toggle row (goal: under 300 KB).
//
//   kx_settings_bench [--dpi F] [--after-preload]
#include "bench/SceneBench.h"

#include <QQmlContext>
#include <QQuickItem>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using KxBench::Median;
using KxBench::MillisecondsSince;

const QString kScene = QStringLiteral(KX_BENCH_SCENES_DIR "/settings.qml");

struct Rows {
    int toggles = 0;
    int radios = 0;
    int dropDowns = 0;
};

std::unique_ptr<KxScene::Scene> MakeSettings(double dpi, const Rows& rows)
{
    return KxBench::MakeScene(dpi, kScene, {}, [&](QQmlContext* context) {
        context->setContextProperty("benchToggles", rows.toggles);
        context->setContextProperty("benchRadios", rows.radios);
        context->setContextProperty("benchDropDowns", rows.dropDowns);
    });
}

void BenchPanel(double dpi)
{
    std::vector<double> create;
    std::vector<double> relayout;
    for (int i = 0; i < 5; ++i) {
        const std::int64_t start = KxBench::MonotonicNs();
        auto scene = MakeSettings(dpi, {14, 13, 13});
        if (!scene)
            return;
        scene->Grab();
        create.push_back(MillisecondsSince(start));
        QQuickItem* flow = scene->Window()->findChild<QQuickItem*>("flow");
        const std::int64_t change = KxBench::MonotonicNs();
        flow->setWidth(flow->width() - 310);
        scene->Window()->contentItem()->polish();
        QCoreApplication::processEvents();
        relayout.push_back(MillisecondsSince(change));
    }
    std::printf("panel_40_rows dpi=%.2f create_median_ms=%.1f create_first_ms=%.1f goal_ms=800\n", dpi,
                Median(create), create[0]);
    std::printf("panel_relayout dpi=%.2f median_ms=%.2f goal_ms=16\n", dpi, Median(relayout));
}

void BenchPopupAndMenu(double dpi)
{
    auto scene = MakeSettings(dpi, {});
    if (!scene)
        return;
    auto* drop = scene->Window()->findChild<QQuickItem*>("benchDrop");
    auto* popup = drop->findChild<QQuickWindow*>();
    std::vector<double> opens;
    for (int i = 0; i < 6; ++i) {
        const std::int64_t start = KxBench::MonotonicNs();
        QMetaObject::invokeMethod(drop, "openPopup", Q_ARG(QVariant, QVariant::fromValue<QObject*>(drop)));
        KxBench::RunUntil([&] { return popup->isExposed(); });
        opens.push_back(MillisecondsSince(start));
        QMetaObject::invokeMethod(popup, "closeDropDown");
        KxBench::RunUntil([&] { return !popup->isVisible(); });
        popup->findChild<QObject*>("reopenGuard")->setProperty("running", false);
    }
    std::vector<double> later(opens.begin() + 1, opens.end());
    std::printf("popup_exposed dpi=%.2f first_ms=%.1f later_median_ms=%.1f goal_first_ms=150 goal_later_ms=50\n", dpi,
                opens[0], Median(later));

    QVariantList entries;
    for (int i = 0; i < 200; ++i)
        entries << QStringLiteral("Entry %1").arg(i);
    const std::int64_t start = KxBench::MonotonicNs();
    scene->Window()->setProperty("menuEntries", entries);
    scene->Grab();
    std::printf("menu_200_entries dpi=%.2f ms=%.1f goal_ms=300\n", dpi, MillisecondsSince(start));
}

void BenchMemory(double dpi, const char* kind, const Rows& rows, int goalKiB)
{
    auto scene = MakeSettings(dpi, {});
    if (!scene)
        return;
    scene->Grab();
    scene->Wait(200);
    const long before = KxBench::PrivateKiB();
    QQuickWindow* window = scene->Window();
    window->setProperty("toggleCount", rows.toggles);
    window->setProperty("radioCount", rows.radios);
    window->setProperty("dropDownCount", rows.dropDowns);
    scene->Wait(200);
    scene->Grab();
    const long after = KxBench::PrivateKiB();
    const int instances = rows.toggles + rows.radios + rows.dropDowns;
    std::printf("memory_per_%s dpi=%.2f kib=%.1f goal_kib=%d\n", kind, dpi, double(after - before) / instances, goalKiB);
}

} // namespace

int main(int argc, char** argv)
{
    const bool afterPreload = argc > 1 && std::string(argv[argc - 1]) == "--after-preload";
    const double dpi = KxBench::DpiArgument(afterPreload ? argc - 1 : argc, argv);
    if (!(dpi > 0)) {
        std::fprintf(stderr, "usage: kx_settings_bench [--dpi F] [--after-preload]\n");
        return 1;
    }
    KxBench::BenchMachine machine;
    KxScene::PrepareScreen(dpi);
    QGuiApplication app(argc, argv);
    if (afterPreload) {
        std::printf("preload_window_first_paint dpi=%.2f ms=%.1f\n", dpi, KxBench::PreloadToFirstPaint(dpi));
        BenchPanel(dpi);
        return 0;
    }
    // The panel first: its first run is that of a fresh engine.
    BenchPanel(dpi);
    BenchPopupAndMenu(dpi);
    BenchMemory(dpi, "drop_down", {0, 0, 200}, 1024);
    BenchMemory(dpi, "toggle_row", {200, 0, 0}, 300);
    return 0;
}
