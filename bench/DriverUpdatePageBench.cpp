// The launcher's driver-update page, in this process on the host's UI thread:
// the time from a click on its check button (a press and a release sent to
// the window) until its header shows the answer, with the maker's server
// played on loopback answering at once and the animations off (benchmark
// mode). Needs an X server (make bench starts one).
#include "areas/home/runtime/ManifestPackage.h"
#include "bench/LauncherHostBench.h"
#include "tests/support/TestHttpServer.h"

#include <benchmark/benchmark.h>

#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const QString kChecking = QStringLiteral("Checking for Updates...");
const QString kAnswers[] = {QStringLiteral("New Software Update Available"),
                            QStringLiteral("Your software is up to date.")};

// The launcher in this process with the driver-update page's items.
class DriverUpdatePage {
public:
    explicit DriverUpdatePage(const std::string& server) : host_(server) {}

    // Shows the launcher with its driver-update page and finds the page's
    // check button and header; false when the page did not come up.
    bool OpenDriverUpdatePage()
    {
        if (!host_.Show())
            return false;
        host_.Post(KX_EVENT_LAUNCHER_SECTION, 1);
        return KxBench::WaitFor([this] {
            host_.OnUi([this](UI_Common::KXApplicationWindow* window) {
                auto* page = qobject_cast<QQuickItem*>(KxTest::Find(window, "driverPage"));
                if (page && page->isVisible()) {
                    checkButton_ = qobject_cast<QQuickItem*>(KxTest::Find(window, "searchButtonID"));
                    header_ = qobject_cast<QQuickItem*>(KxTest::Find(window, "driverText"));
                }
            });
            return checkButton_ && header_;
        });
    }

    // Clicks the check button; the time just before the click, or 0 when the
    // header does not tell of the check (the click missed).
    std::int64_t ClickCheck()
    {
        std::int64_t start = 0;
        host_.OnUi([this, &start](UI_Common::KXApplicationWindow*) {
            const std::int64_t now = KxBench::MonotonicNs();
            mouse_.Click(checkButton_);
            if (Header() == kChecking)
                start = now;
        });
        return start;
    }

    // Waits until the header no longer tells of the check; the time it was
    // seen so, and the text it shows then.
    std::int64_t WaitForHeaderChange(QString* text)
    {
        std::int64_t seen = 0;
        KxBench::WaitFor([&] {
            host_.OnUi([&](UI_Common::KXApplicationWindow*) {
                if (Header() != kChecking) {
                    seen = KxBench::MonotonicNs();
                    *text = Header();
                }
            });
            return seen != 0;
        });
        return seen;
    }

private:
    QString Header() const { return header_->property("text").toString(); }

    KxBench::LauncherHost host_;
    // The page's items, on the UI thread.
    QPointer<QQuickItem> checkButton_;
    QPointer<QQuickItem> header_;
    KxTest::MouseClicks mouse_;
};

// Goal: under 100 ms from the click to the answer in the header. Reported
// besides the mean: the median, the fastest and the slowest click.
void BM_DriverUpdatePageCheckOnLoopback(benchmark::State& state)
{
    KxTest::TestHttpServer server;
    std::string error;
    const std::string manifest = "<manifest><packages version=\"99.1.1-990101a\" releasenotes=\"http://n/w\"/></manifest>";
    server.Route(Runtime::DriverUpdate::ManifestPath,
                 KxTest::Reply(200, *Runtime::ManifestPackage::Pack({{"tolvmanifest.xml", manifest}}, &error)));
    DriverUpdatePage host(server.BaseUrl());
    if (!host.OpenDriverUpdatePage()) {
        state.SkipWithError("the driver-update page did not open");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const std::int64_t start = host.ClickCheck();
        if (start == 0) {
            state.SkipWithError("the click did not start a check");
            return;
        }
        QString text;
        const std::int64_t end = host.WaitForHeaderChange(&text);
        if (std::find(std::begin(kAnswers), std::end(kAnswers), text) == std::end(kAnswers)) {
            state.SkipWithError(("the header shows no answer: " + text.toStdString()).c_str());
            return;
        }
        times.push_back(static_cast<double>(end - start) / 1e9);
        state.SetIterationTime(times.back());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2] * 1e3;
    state.counters["min_ms"] = times.front() * 1e3;
    state.counters["max_ms"] = times.back() * 1e3;
}
BENCHMARK(BM_DriverUpdatePageCheckOnLoopback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
