/*
 * Decides when the news feed is downloaded and keeps the items that the runs yield. Initialize or
 * Preload makes the download manager; runs start there, on the event window's creation, from the
 * refresh timer and from launcher changes. The manager's signals call back on the download thread,
 * where the item map is filled and the news passed on. That map is shared between threads and
 * guarded by lock_, whereas the timer state belongs to the main thread.
 */
#include "areas/home/runtime/NewsFeed.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"

#include <algorithm>
#include <utility>

namespace Runtime {

NewsFeed::NewsFeed()
    : BasicRuntime(ComponentId::NewsFeedRuntime, "NEWS FEED"), clock_([] { return QDateTime::currentDateTimeUtc(); })
{
    // Queued signals copy their arguments through the meta-type system, so the element type must
    // be registered before one is sent.
    qRegisterMetaType<NewsFeedElement>("NewsFeedElement");
}

NewsFeed::~NewsFeed()
{
    // The run's last signal comes before the wait returns; the manager is
    // still there to answer it.
    StopDownloadThread();
}

void NewsFeed::SetClock(HomeClock clock)
{
    clock_ = std::move(clock);
}

QDateTime NewsFeed::Now() const
{
    // Due times are kept in UTC even when a clock given to SetClock returns local time.
    return clock_().toUTC();
}

// --- Lifecycle -----------------------------------------------------------------

int NewsFeed::Initialize()
{
    const int result = BasicRuntime::Initialize();
    if (result != 0)
        return result;
    SemaphoreLockGuard guard(lock_);
    const int minutes = ServiceLocator::GetPreferences()->GetNewsFeedPollingInterval();
    // Widened before the multiplication, since from 35792 minutes on the product no longer fits 32
    // bits. A setting of 90 gives 5400000 ms; zero or a negative one takes the default.
    refreshInterval_ = minutes > 0 ? static_cast<std::int64_t>(minutes) * 60000 : DefaultRefreshIntervalMs;
    Subscribe(KX_EVENT_NEWSFEED_LAUNCHER_VISIBILITY);
    int preloadDelay = 0;
    if (ServiceLocator::GetPreferences()->GetPreloadDelay(&preloadDelay) && preloadDelay < 0) {
        // Nothing is preloaded in this mode: the first run starts now, the
        // timer once the event window exists. A host still starting (its
        // event window comes last) starts the run with the timer, once it is
        // ready: its start does not wait for the download thread and the
        // HTTP library it loads.
        managerDeferred_ = false;
        firstRunAtWindow_ = ServiceLocator::GetEventManager()->GetEventWindow() == 0;
        CreateDownloadManager(!firstRunAtWindow_);
        Subscribe(Platform::WM_CREATE);
    } else {
        managerDeferred_ = true;
    }
    return 0;
}

int NewsFeed::Preload()
{
    SemaphoreLockGuard guard(lock_);
    // A repeated call neither replaces an existing manager nor restarts its timer.
    if (managerDeferred_ && !downloadManager_) {
        CreateDownloadManager();
        ArmRefreshTimer(refreshInterval_, false);
    }
    return 1;
}

void NewsFeed::Unload()
{
    // Ends only the run in progress; the timer and the subscriptions stay until Destroy.
    Log::DebugF(ComponentId::NewsFeedRuntime, "Unload");
    StopDownloadThread();
}

void NewsFeed::Destroy()
{
    Log::DebugF(ComponentId::NewsFeedRuntime, "Destroy");
    // The timer and the events go first, so that neither can start another run while the current
    // one is being stopped.
    StopTimer();
    // Iterates over a copy, because Unsubscribe erases from subscriptions_ and would invalidate
    // the loop's iterators.
    for (std::uint32_t id : std::vector<std::uint32_t>(subscriptions_))
        Unsubscribe(id);
    StopDownloadThread();
}

void NewsFeed::Pause()
{
    Log::DebugF(ComponentId::NewsFeedRuntime, "Pause: the refresh timer and runs go on");
}

void NewsFeed::Unpause()
{
    Log::DebugF(ComponentId::NewsFeedRuntime, "Unpause: nothing was stopped");
}

void NewsFeed::Subscribe(std::uint32_t eventId)
{
    // Keeps one registration per event, so that a single Unsubscribe undoes it however often
    // Subscribe was called.
    if (std::find(subscriptions_.begin(), subscriptions_.end(), eventId) != subscriptions_.end())
        return;
    ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::NewsFeedRuntime, static_cast<int>(eventId),
                                                            &NewsFeed::OnEvent, this);
    subscriptions_.push_back(eventId);
}

void NewsFeed::Unsubscribe(std::uint32_t eventId)
{
    const auto it = std::find(subscriptions_.begin(), subscriptions_.end(), eventId);
    if (it == subscriptions_.end())
        return;
    ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::NewsFeedRuntime, static_cast<int>(eventId),
                                                              this);
    subscriptions_.erase(it);
}

int NewsFeed::OnEvent(const EventArgs* args)
{
    auto* self = static_cast<NewsFeed*>(args->context);
    // A timer reports under its own id as the event id. The test for a positive id keeps 0, which
    // means no timer, from matching an event.
    if (self->refreshTimerId_ > 0 && static_cast<int>(args->eventId) == self->refreshTimerId_)
        self->OnRefreshTimer();
    else if (args->eventId == Platform::WM_CREATE && !self->managerDeferred_)
        self->OnEventWindowCreated();
    else if (args->eventId == KX_EVENT_NEWSFEED_LAUNCHER_VISIBILITY)
        self->ApplyLauncherVisibility();
    return 0;
}

// --- Download thread -----------------------------------------------------------

void NewsFeed::OnEventWindowCreated()
{
    // The exchange clears the flag as it reads it, so a second window creation cannot start the
    // first run again.
    if (std::exchange(firstRunAtWindow_, false) && webContentAllowed_)
        StartDownloadThread();
    ArmRefreshTimer(refreshInterval_, true);
}

void NewsFeed::CreateDownloadManager(bool startRun)
{
    Preferences* preferences = ServiceLocator::GetPreferences();
    bool benchmark = false;
    if (preferences->IsNewsFeedHidden() || (preferences->GetBenchmark(&benchmark) && benchmark)) {
        Log::DebugF(ComponentId::NewsFeedRuntime,
                    "The news feed is hidden or the host runs a benchmark: nothing is downloaded");
        return;
    }
    webContentAllowed_ = preferences->GetAllowWebContent();
    downloadManager_ = std::make_unique<NewsFeedDownloadManager>(webContentAllowed_, clock_);
    NewsFeedDownloadManager* manager = downloadManager_.get();
    // The manager emits from its own thread. Direct connections run the slots there, before the
    // thread ends; queued ones would wait for this object's thread, which may itself be blocked in
    // StopDownloadThread. They are made before StartRun so that no signal of the first run is
    // lost.
    connect(manager, &NewsFeedDownloadManager::NewsFeedOldImagesRemoved, this, &NewsFeed::NewsFeedOldImagesRemoved,
            Qt::DirectConnection);
    connect(manager, &NewsFeedDownloadManager::newsfeedElementDownloaded, this, &NewsFeed::AddNewsFeedElement,
            Qt::DirectConnection);
    connect(manager, &QThread::finished, this, &NewsFeed::NewsFeedImageDownloadFinished, Qt::DirectConnection);
    if (webContentAllowed_ && startRun)
        StartDownloadThread();
}

void NewsFeed::StartDownloadThread()
{
    if (downloadManager_)
        downloadManager_->StartRun();
}

void NewsFeed::StopDownloadThread()
{
    // Never under lock_: the run's last step takes it.
    if (!downloadManager_)
        return;
    downloadManager_->RequestStop();
    downloadManager_->wait();
}

void NewsFeed::CheckForNewJSONFile()
{
    if (downloadManager_)
        downloadManager_->CheckForNewJSONFile();
}

void NewsFeed::AddNewsFeedElement(const NewsFeedElement& newsFeedElement_)
{
    SemaphoreLockGuard guard(lock_);
    Log::DebugF(ComponentId::NewsFeedRuntime, "Added one more item to IdNewsFeedElementMap");
    idNewsFeedElementMap_.insert(newsFeedElement_.id.toUtf8(), newsFeedElement_);
    // Sent while lock_ is held, so a receiver connected directly would run under the lock.
    emit NewsFeedElementCreated(newsFeedElement_);
}

void NewsFeed::NewsFeedImageDownloadFinished()
{
    if (!downloadManager_)
        return;
    SemaphoreLockGuard guard(lock_);
    Log::DebugF(ComponentId::NewsFeedRuntime, "Fetching data from NewsFeedDownloadManager");
    // Replaces the map instead of merging into it: an item added during a run survives only if the
    // manager's final map holds it.
    idNewsFeedElementMap_ = downloadManager_->GetElementMap();
    emit NewsFeedElementsCreated();
}

std::vector<NewsFeedElement> NewsFeed::GetElements()
{
    SemaphoreLockGuard guard(lock_);
    return {idNewsFeedElementMap_.cbegin(), idNewsFeedElementMap_.cend()};
}

// --- Refresh timer -------------------------------------------------------------

void NewsFeed::ArmRefreshTimer(std::int64_t milliseconds, bool dropStartupSubscription)
{
    if (dropStartupSubscription)
        Unsubscribe(Platform::WM_CREATE);
    StopTimer();
    // Cleared before the web-content check, so that NextRefreshDue reports nothing when no timer
    // may run.
    refreshDue_.reset();
    if (!webContentAllowed_)
        return;
    refreshDue_ = Now().addMSecs(milliseconds);
    ArmTimerStep();
}

void NewsFeed::ArmTimerStep()
{
    StopTimer();
    // Needs refreshDue_ to be set. A due time already past gives 1 ms instead of a negative wait,
    // and a longer wait than one timer can hold is cut to MaxTimerMs; OnRefreshTimer then arms the
    // next step towards the same due time.
    const std::int64_t remaining =
        std::clamp<std::int64_t>(Now().msecsTo(*refreshDue_), 1, Core::EventManager::MaxTimerMs);
    int id = 0;
    // On failure refreshTimerId_ stays 0 from StopTimer, so no event is mistaken for the timer's.
    if (ServiceLocator::GetEventManager()->CreateTimerEvent(static_cast<unsigned>(remaining), &id) != 0) {
        Log::ErrorF(ComponentId::NewsFeedRuntime, "Failed to create JSON download timer");
        return;
    }
    refreshTimerId_ = id;
    ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::NewsFeedRuntime, refreshTimerId_,
                                                            &NewsFeed::OnEvent, this);
}

void NewsFeed::StopTimer()
{
    if (refreshTimerId_ <= 0)
        return;
    // Both calls need the id, so it is cleared last; a second StopTimer then returns at once.
    ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::NewsFeedRuntime, refreshTimerId_, this);
    ServiceLocator::GetEventManager()->KillTimerEvent(refreshTimerId_);
    refreshTimerId_ = 0;
}

void NewsFeed::OnRefreshTimer()
{
    if (Now() < *refreshDue_) {
        ArmTimerStep(); // one step of a wait longer than a timer takes
        return;
    }
    StartDownloadThread();
    // Counts a whole interval from now, not from the old due time, so a late timer does not lead
    // to runs in quick succession.
    ArmRefreshTimer(refreshInterval_, false);
}

// --- Launcher ------------------------------------------------------------------

void NewsFeed::OnLauncherVisibilityChanged(bool hidden)
{
    // The refresh timer belongs to the main thread's event window. One event
    // at a time is enough: it applies the latest change when it is handled.
    if (pendingVisibility_.exchange(hidden ? 1 : 0) != kNoVisibilityChange)
        return;
    // The handler reads pendingVisibility_, not the event's argument. After a hide and a quick
    // show, the one posted event finds 0 and applies the show. If posting fails, the value is
    // reset, or later changes would take an event to be on its way and never post.
    if (!ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_NEWSFEED_LAUNCHER_VISIBILITY, hidden ? 1 : 0, 0)) {
        pendingVisibility_ = kNoVisibilityChange;
        Log::DebugF(ComponentId::NewsFeedRuntime, "The launcher's %s does not reach the news feed: no event window",
                    hidden ? "hide" : "show");
    }
}

void NewsFeed::ApplyLauncherVisibility()
{
    // Emptied before the work starts, so a change that arrives from here on posts an event of its
    // own.
    const int hidden = pendingVisibility_.exchange(kNoVisibilityChange);
    if (hidden == kNoVisibilityChange || !webContentAllowed_ || !downloadManager_)
        return;
    const QDateTime lastCheck = downloadManager_->GetLastCheckTime();
    // With no check recorded yet, nothing counts as elapsed and the whole interval remains. A
    // negative value, when the clock was set back past the last check, starts a run below.
    const std::int64_t elapsed = lastCheck.isValid() ? lastCheck.msecsTo(Now()) : 0;
    if (elapsed >= 0 && elapsed < refreshInterval_) {
        const std::int64_t remaining = refreshInterval_ - elapsed;
        // With the default 24 hours and a check 20 hours ago, 4 hours remain: a hidden launcher
        // waits those 4, a shown one only 2.
        ArmRefreshTimer(!hidden ? std::min(remaining, ShownRefreshIntervalMs) : remaining, false);
    } else {
        StartDownloadThread();
    }
}

} // namespace Runtime

Runtime::NewsFeed* ServiceLocator::GetNewsFeed()
{
    return Get<Runtime::NewsFeed, Place::NewsFeed>();
}
