// Benchmarks of the QML control library, on the X display of the session
// (run it under tests/support/run-with-xvfb):
//   - the hidden preload window from the start of its load to its first paint,
//     first in the process as in the host (goal: under 1.5 s),
//   - 100 controls (25 each of text button, rounded square button, small icon
//     button, rounded panel with text) created and drawn once
//     (goals: under 600 ms at DPI 1, under 1 s at DPI 2),
//   - the frames while a page of 50 controls flies in
//     (goals: median under 20 ms, 95th percentile under 40 ms),
//   - private memory per control over 200 instances
//     (goals: text button under 150 KB, 128-unit rounded square button under 400 KB, at DPI 1 and 2).
//
//   kx_controls_bench [--dpi F]
#include "bench/SceneBench.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using KxBench::Median;
using KxBench::PrivateKiB;

const QString kScene = QStringLiteral(KX_BENCH_SCENES_DIR "/controls.qml");

struct Counts {
    int text = 0;
    int square = 0;
    int small = 0;
    int panel = 0;
};

QVariantMap ToMap(const Counts& counts)
{
    return {{"text", counts.text}, {"square", counts.square}, {"small", counts.small}, {"panel", counts.panel}};
}

// A scene of the benchmark document with these counts; null when it fails.
std::unique_ptr<KxScene::Scene> MakeScene(double dpi, const Counts& counts, bool flying)
{
    const QStringList words = flying ? QStringList{QStringLiteral("animated")} : QStringList{};
    return KxBench::MakeScene(dpi, kScene, words, [&](QQmlContext* context) {
        context->setContextProperty("benchCounts", ToMap(counts));
        context->setContextProperty("benchFlying", flying);
    });
}

// Milliseconds from the start of creation to the first frame on screen.
double CreateAndDrawOnce(double dpi)
{
    const std::int64_t start = KxBench::MonotonicNs();
    auto scene = MakeScene(dpi, {25, 25, 25, 25}, false);
    if (!scene)
        return -1;
    scene->Grab();
    return KxBench::MillisecondsSince(start);
}

void BenchCreation(double dpi)
{
    std::vector<double> times;
    for (int i = 0; i < 7; ++i)
        times.push_back(CreateAndDrawOnce(dpi));
    std::printf("create_100_controls dpi=%.2f median_ms=%.1f first_ms=%.1f goal_ms=%d\n", dpi, Median(times), times[0],
                dpi > 1 ? 1000 : 600);
}

// The first run loads the controls' types, plugins, styles and glyphs, as
// the host's first load does; the later ones find what the process keeps.
void BenchPreload(double dpi)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i)
        times.push_back(KxBench::PreloadToFirstPaint(dpi));
    std::printf("preload_window_first_paint dpi=%.2f first_ms=%.1f median_ms=%.1f goal_ms=1500\n", dpi, times[0],
                Median(times));
}

void BenchFlyIn(double dpi)
{
    auto scene = MakeScene(dpi, {13, 12, 13, 12}, true);
    if (!scene)
        return;
    scene->Wait(300);
    emit scene->Model()->show();
    scene->Wait(600);
    const KxScene::FrameStats stats = scene->LastFrameStats();
    std::printf("fly_in_50_controls dpi=%.2f %s goal_median_ms=20 goal_p95_ms=40\n", dpi,
                qPrintable(KxScene::Format(stats)));
}

void BenchMemory(double dpi, const char* kind, Counts counts, int goalKiB)
{
    auto empty = MakeScene(dpi, {}, false);
    if (!empty)
        return;
    empty->Grab();
    empty->Wait(200);
    const long before = PrivateKiB();
    auto* window = empty->Window();
    window->setProperty("textCount", counts.text);
    window->setProperty("squareCount", counts.square);
    window->setProperty("smallCount", counts.small);
    window->setProperty("panelCount", counts.panel);
    empty->Wait(200);
    empty->Grab();
    const long after = PrivateKiB();
    const int instances = counts.text + counts.square + counts.small + counts.panel;
    std::printf("memory_per_%s dpi=%.2f kib=%.1f goal_kib=%d\n", kind, dpi, double(after - before) / instances, goalKiB);
}

} // namespace

int main(int argc, char** argv)
{
    const double dpi = KxBench::DpiArgument(argc, argv);
    if (!(dpi > 0)) {
        std::fprintf(stderr, "usage: kx_controls_bench [--dpi F]\n");
        return 1;
    }
    KxBench::BenchMachine machine;
    KxScene::PrepareScreen(dpi);
    QGuiApplication app(argc, argv);
    BenchPreload(dpi);
    BenchCreation(dpi);
    BenchFlyIn(dpi);
    Counts text;
    text.text = 200;
    BenchMemory(dpi, "text_button", text, 150);
    Counts square;
    square.square = 200;
    BenchMemory(dpi, "square_button", square, 400);
    return 0;
}
