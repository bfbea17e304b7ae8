// The launcher's driver-update page, in this process on the host's UI thread:
// the time from a click on its check button (a press and a release sent to
// the window) until its header shows the answer, with the maker's server
// played on loopback answering at once and the animations off (benchmark
// mode). Needs an X server (make bench starts one).
#include "bench/HostBenchSupport.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/Lifecycle.h"
#include "core/host/UIThread.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/drivers/DriverLibrary.h"
#include "runtime/home/DriverUpdate.h"
#include "runtime/home/ManifestPackage.h"
#include "runtime/home/NewsFeed.h"
#include "runtime/home/Notifications.h"
#include "tests/support/LauncherWindowAccess.h"
#include "tests/support/TestHttpServer.h"
#include "ui/common/UIFoundation.h"
#include "ui/launcher/Launcher.h"

#include <benchmark/benchmark.h>

#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using KxTest::OnUiThread;

const QString kChecking = QStringLiteral("Checking for Updates...");
const QString kAnswers[] = {QStringLiteral("New Software Update Available"),
                            QStringLiteral("Your software is up to date.")};

// The launcher as the host's entry composes it, in this process: the
// runtimes it needs, the UI thread and the event manager's loop, nothing
// preloaded, in benchmark mode, on a machine of its own that names the server.
class LauncherHost {
public:
    explicit LauncherHost(const std::string& server)
    {
        KxBench::UseHostMachine(machine_, -1);
        KxBench::SetBenchmarkMode(true);
        Platform::Registry::SetValue(Platform::Hive::LocalMachine, KxBench::kHostSettingsKey, "KX_DriverUpdate_Server",
                                     Platform::RegValue::String(server));
        Platform::SetDriverLibraryDirectory(Platform::ProgramDir());
        VyxApi::Load();
        lifecycle_ = ServiceLocator::GetLifecycle();
        lifecycle_->SetUIThreadRunner(std::make_unique<Core::UIThread>(lifecycle_, UI_Common::UIThreadFoundation()));
        lifecycle_->AddRuntime(ServiceLocator::GetNotifications());
        lifecycle_->AddRuntime(ServiceLocator::GetDriverUpdate());
        lifecycle_->AddRuntime(ServiceLocator::GetNewsFeed());
        lifecycle_->AddShellUI(launcher_.get());
        lifecycle_->Start();
        loop_ = std::thread([] { ServiceLocator::GetEventManager()->Run(); });
    }
    ~LauncherHost()
    {
        ServiceLocator::GetEventManager()->PostEvent(WMKX_EXIT, 0, 0);
        loop_.join();
        lifecycle_->SetUIThreadRunner(nullptr);
        launcher_.reset();
        ServiceLocator::DestroyAll();
        VyxApi::Unload();
    }

    // Shows the launcher with its driver-update page and finds the page's
    // check button and header; false when the page did not come up.
    bool OpenDriverUpdatePage()
    {
        Post(WMKX_SHOW, KxBench::kLauncherId);
        if (!KxBench::WaitForLauncher(1))
            return false;
        Post(KX_EVENT_LAUNCHER_SECTION, 1);
        return KxBench::WaitFor([this] {
            OnUiThread(lifecycle_, [this] {
                UI_Common::KXApplicationWindow* window = KxTest::LauncherWindow();
                auto* page = window ? qobject_cast<QQuickItem*>(KxTest::Find(window, "driverPage")) : nullptr;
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
        OnUiThread(lifecycle_, [this, &start] {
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
            OnUiThread(lifecycle_, [&] {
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
    // Posts to the event window, once it exists.
    static void Post(std::uint32_t id, Platform::WParam wParam)
    {
        KxBench::WaitFor([&] { return ServiceLocator::GetEventManager()->PostEvent(id, wParam, 0); });
    }
    QString Header() const { return header_->property("text").toString(); }

    KxBench::BenchMachine machine_;
    Core::Lifecycle* lifecycle_ = nullptr;
    std::unique_ptr<UI_Launcher::Launcher> launcher_ = std::make_unique<UI_Launcher::Launcher>();
    std::thread loop_;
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
    LauncherHost host(server.BaseUrl());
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
