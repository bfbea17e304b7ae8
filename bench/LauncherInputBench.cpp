// Real input to the launcher, in this process on the host's UI thread: the
// time from a left click on the menu bar's "Preferences" button, sent
// through the X server as a mouse sends it, until the window has opened the
// page (goal: under 50 ms with the launcher built), with nothing else to wake
// the UI thread. Needs an X server with the XTest extension (make bench
// starts one).
#include "bench/LauncherHostBench.h"
#include "tests/support/PropertyWatch.h"
#include "tests/support/XInput.h"

#include <benchmark/benchmark.h>

#include <QPoint>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Clicks the item through the X server and waits, without waking the UI
// thread, until the window's page is the one given; the seconds it took, or
// a negative number when the page did not change.
double ClickUntilPage(KxBench::LauncherHost& host, KxTest::XInput& user, const char* button, int page)
{
    QPoint point(-1, -1);
    std::unique_ptr<KxTest::PropertyWatch> watch;
    host.OnUi([&](UI_Common::KXApplicationWindow* window) {
        if (auto* item = qobject_cast<QQuickItem*>(KxTest::Find(window, button)))
            point = KxTest::ScreenCentre(item);
        watch = std::make_unique<KxTest::PropertyWatch>(window, "showPrefPage", page);
    });
    if (!watch)
        return -1;
    const std::int64_t start = KxBench::MonotonicNs();
    user.Click(point.x(), point.y());
    const bool changed = watch->Wait(10000);
    const std::int64_t end = KxBench::MonotonicNs();
    host.OnUi([&](UI_Common::KXApplicationWindow*) { watch.reset(); });
    return changed && point.x() >= 0 ? static_cast<double>(end - start) / 1e9 : -1;
}

void BM_RealClickOpensPreferencesPage(benchmark::State& state)
{
    KxTest::XInput user;
    if (!user.Available()) {
        state.SkipWithError(user.Error().c_str());
        return;
    }
    KxBench::LauncherHost host;
    if (!host.Show()) {
        state.SkipWithError("the launcher was not shown");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const double seconds = ClickUntilPage(host, user, "prefButton", 2);
        if (seconds < 0 || ClickUntilPage(host, user, "backButton", 0) < 0) {
            state.SkipWithError("the click did not change the page");
            return;
        }
        times.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2] * 1e3;
    state.counters["max_ms"] = times.back() * 1e3;
}
BENCHMARK(BM_RealClickOpensPreferencesPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
