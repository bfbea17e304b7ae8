#pragma once
// The news-feed runtime: the maker's news for the launcher's banner. It
// decides when the feed is fetched, owns the download thread
// (NewsFeedDownloadManager), keeps the items of the last feed read and tells
// the banner's model about them by signals, which reach the model queued on
// the UI thread. A QObject that is a runtime through its second base,
// registered with the lifecycle and idle when its feature is switched off.
//
// Start: with a negative PreloadDelay the first run starts at Initialize (in
// a host still starting, whose event window does not exist yet, with the
// window, once the host is ready) and the refresh timer is armed when the
// event window exists; otherwise Preload starts both. The refresh timer
// starts a run every polling interval
// (KX_NewsFeed_Polling_Interval_In_Minutes, else 24 hours; waits longer than
// a timer takes are chained); the launcher's show and hide re-arm it, on the
// main thread, to what is left of the interval (at most two hours while the
// launcher is shown), or start a run when the interval has passed.
//
// Lifecycle calls and timers run on the main thread; OnLauncherVisibilityChanged
// and GetElements may come from any thread.
#include "areas/home/runtime/NewsFeedDownloadManager.h"
#include "areas/home/runtime/NewsFeedElement.h"
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/host/BasicRuntime.h"

#include <QDateTime>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Runtime {

class NewsFeed final : public QObject, public BasicRuntime {
    Q_OBJECT

public:
    static constexpr std::int64_t DefaultRefreshIntervalMs = 86400000;
    // The longest wait while the launcher is shown.
    static constexpr std::int64_t ShownRefreshIntervalMs = 7200000;

    NewsFeed();
    ~NewsFeed() override;

    int Initialize() override;
    int Preload() override;
    // Both stop a run in progress and wait for its thread (the transfer in
    // progress is aborted, so the wait is short).
    void Unload() override;
    void Destroy() override;
    void Pause() override;
    void Unpause() override;

    // The launcher shell's Show (false) and Hide (true), from the UI thread:
    // the re-arm is carried to the main thread by an event.
    void OnLauncherVisibilityChanged(bool hidden);
    // A copy of every item of the last feed read, in no particular order.
    std::vector<NewsFeedElement> GetElements();

    // Before Initialize; the download manager takes it over.
    void SetClock(HomeClock clock);
    std::int64_t GetRefreshIntervalMs() const { return refreshInterval_; }
    // When the armed refresh timer starts the next run; nothing while none is armed.
    std::optional<QDateTime> NextRefreshDue() const { return refreshDue_; }
    NewsFeedDownloadManager* GetDownloadManager() const { return downloadManager_.get(); }

signals:
    void NewsFeedElementCreated(NewsFeedElement element);
    void NewsFeedElementsCreated();
    void NewsFeedOldImagesRemoved();

public slots:
    // On the download thread when its run has ended: takes over its items.
    void NewsFeedImageDownloadFinished();
    // On the download thread: one item whose pictures are ready.
    void AddNewsFeedElement(const NewsFeedElement& newsFeedElement_);
    // A check on the calling thread.
    void CheckForNewJSONFile();

private:
    static int OnEvent(const EventArgs* args);
    void Subscribe(std::uint32_t eventId);
    void Unsubscribe(std::uint32_t eventId);
    // Makes the download manager and, unless told otherwise, starts its run.
    void CreateDownloadManager(bool startRun = true);
    // WM_CREATE without a preload: the first run when it waited for the
    // window, and the refresh timer.
    void OnEventWindowCreated();
    void StartDownloadThread();
    void StopDownloadThread();
    void ArmRefreshTimer(std::int64_t milliseconds, bool dropStartupSubscription);
    void ArmTimerStep();
    void StopTimer();
    void OnRefreshTimer();
    void ApplyLauncherVisibility();
    QDateTime Now() const;

    bool webContentAllowed_ = true;
    bool managerDeferred_ = false;
    // The first run waits for the event window (main thread).
    bool firstRunAtWindow_ = false;
    NewsFeedElementMap idNewsFeedElementMap_; // under lock_
    SemaphoreLock lock_;
    std::unique_ptr<NewsFeedDownloadManager> downloadManager_;
    int refreshTimerId_ = 0;
    std::int64_t refreshInterval_ = DefaultRefreshIntervalMs;
    std::optional<QDateTime> refreshDue_;
    std::vector<std::uint32_t> subscriptions_;
    HomeClock clock_;
    // The launcher's latest change not applied yet: 1 hidden, 0 shown.
    static constexpr int kNoVisibilityChange = -1;
    std::atomic<int> pendingVisibility_{kNoVisibilityChange};
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::NewsFeed* GetNewsFeed();
}
