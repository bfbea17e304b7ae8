/*
 * Turns the events that reach the host into state changes of runtimes, shells and pages. Start
 * links pages to shells and subscribes; after that an event enters at OnEvent, passes HandleEvent
 * and, when it is not a system message, HandleHostRequest, which sends window requests on to
 * HandleWindowRequest. The handlers share the three record maps keyed by id and hand work on
 * windows to the runner in ui_. Order matters: participants are registered before Start, and at
 * exit the UI thread ends before the runtimes are unloaded and then destroyed, since each step
 * looks for the state the previous one left.
 */
#include "core/host/Lifecycle.h"

#include "core/base/ComponentId.h"
#include "core/base/ErrorFlags.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/IUIThreadRunner.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "platform/NamedEvent.h"
#include "platform/Process.h"

#include <algorithm>

namespace Core {

namespace {

// Power broadcasts and session changes the lifecycle answers.
constexpr Platform::WParam PBT_APMSUSPEND = 4;
constexpr Platform::WParam PBT_APMRESUMEAUTOMATIC = 18;
// Session codes 5 and 6, logon and logoff in the Windows headers, have no constant here, so
// OnSessionChange ignores them in its default case.
constexpr Platform::WParam WTS_CONSOLE_CONNECT = 1;
constexpr Platform::WParam WTS_CONSOLE_DISCONNECT = 2;
constexpr Platform::WParam WTS_REMOTE_CONNECT = 3;
constexpr Platform::WParam WTS_REMOTE_DISCONNECT = 4;
constexpr Platform::WParam WTS_SESSION_LOCK = 7;
constexpr Platform::WParam WTS_SESSION_UNLOCK = 8;

// The session whose reconnection makes the GPU list be read again.
constexpr Platform::LParam kGpuRereadSessionId = 3;

// A request's name between its two trace lines.
class RequestBracket {
public:
    // Keeps the pointer and not a copy, so the name must outlive the bracket; the callers pass
    // string literals. The closing line comes from the destructor and is therefore written on
    // every way out of the block, after the handler has returned.
    explicit RequestBracket(const char* name) : name_(name)
    {
        Log::DebugF(ComponentId::Lifecycle, "%s request recieved", name_);
    }
    ~RequestBracket() { Log::DebugF(ComponentId::Lifecycle, "%s request completed", name_); }
    RequestBracket(const RequestBracket&) = delete;
    RequestBracket& operator=(const RequestBracket&) = delete;

private:
    const char* name_;
};

// Event parameters carry ids as int; other bits are not part of the request.
int AsInt(std::uint64_t value)
{
    // Undoes the widening of the Post functions. A shell id of -1 is posted as 0xFFFFFFFF in a
    // 64-bit wParam; cutting it to 32 bits and reading it as signed gives -1 again.
    return static_cast<int>(static_cast<std::uint32_t>(value));
}

} // namespace

int UIApplicationParticipantRecord::StateIn(int shellId) const
{
    // Uses find and not the index operator, which would insert an entry with state 0 and so make
    // the page look hosted, and waiting to be built, in a shell that does not host it.
    auto it = stateInShell.find(shellId);
    return it == stateInShell.end() ? LifecycleState::NotHosted : it->second;
}

bool UIApplicationParticipantRecord::SetStateIn(int shellId, int state)
{
    auto it = stateInShell.find(shellId);
    if (it == stateInShell.end())
        return false;
    it->second = state;
    return true;
}

Lifecycle::Lifecycle() : Lifecycle(ServiceLocator::GetEventManager())
{
}

Lifecycle::Lifecycle(EventManager* eventManager) : eventManager_(eventManager)
{
    ReadDelays();
}

// Releasing the runner here, ahead of the members, lets it go while the record maps and also the
// members declared after it, such as the application list and its lock, still exist.
Lifecycle::~Lifecycle()
{
    // The runner has stopped its UI thread at exit; the records go with the maps.
    ui_.reset();
}

void Lifecycle::SetUIThreadRunner(std::unique_ptr<IUIThreadRunner> runner)
{
    ui_ = std::move(runner);
}

// --- Registration and start -------------------------------------------------

void Lifecycle::AddRuntime(Foundations::IRuntimeLifecycleParticipant* runtime)
{
    if (!runtime) {
        Log::ErrorF(ComponentId::Lifecycle, "Can't add runtime. No participant");
        return;
    }
    const int id = runtime->GetComponentId();
    if (runtimes_.count(id)) {
        Log::ErrorF(ComponentId::Lifecycle, "Can't add runtime %d. Already exists", id);
        return;
    }
    auto record = std::make_unique<RuntimeParticipantRecord>();
    // The map owns the record but not the participant, which is called until OnExit has destroyed
    // the runtimes and so has to live at least that long.
    record->participant = runtime;
    runtimes_[id] = std::move(record);
}

void Lifecycle::AddShellUI(Foundations::IUIShellLifecycleParticipant* shell)
{
    if (!shell) {
        Log::ErrorF(ComponentId::Lifecycle, "Can't add shell UI. No participant");
        return;
    }
    const int id = shell->GetShellId();
    if (shells_.count(id)) {
        Log::ErrorF(ComponentId::Lifecycle, "Can't add shell UI %d. Already exists", id);
        return;
    }
    auto record = std::make_unique<UIShellParticipantRecord>();
    record->participant = shell;
    shells_[id] = std::move(record);
}

void Lifecycle::AddApplicationUI(Foundations::IUIApplicationLifecycleParticipant* application)
{
    if (!application) {
        Log::ErrorF(ComponentId::Lifecycle, "Can't add application UI. No participant");
        return;
    }
    const int id = application->GetApplicationId();
    if (applications_.count(id)) {
        Log::ErrorF(ComponentId::Lifecycle, "Can't add application UI %d. Already exists", id);
        return;
    }
    auto record = std::make_unique<UIApplicationParticipantRecord>();
    record->participant = application;
    // The entries are made from the page's own list, without asking whether those shells are
    // registered yet. Pages and shells can therefore be added in either order; Start joins them.
    for (int shellId : application->GetHostShellIds()) {
        record->stateInShell[shellId] = LifecycleState::NotBuilt;
        record->connectModelResultInShell[shellId] = -1;
    }
    applications_[id] = std::move(record);
}

void Lifecycle::Start()
{
    if (started_) {
        Log::ErrorF(ComponentId::Lifecycle, "Start called again; ignored");
        return;
    }
    // Set before the steps below, so that a nested call made while a runtime initialises is
    // refused too. A second run would append every page to its shells again.
    started_ = true;

    // 1. Link the pages to their shells.
    for (const auto& [applicationId, application] : applications_) {
        // The shells' page lists are filled only here: a page added after Start has states but
        // appears in no shell's list, so PagesToBuild never returns it. The map is ordered, so
        // pages 30 and 5 of one shell are listed as 5, 30.
        for (int shellId : application->participant->GetHostShellIds()) {
            if (auto* shell = FindShell(shellId))
                shell->hostedApplicationIds.push_back(application->participant->GetApplicationId());
            else
                Log::ErrorF(ComponentId::Lifecycle, "Failed to init shell apps. Unknown shell %d", shellId);
        }
    }

    // 2. Subscribe, in this order.
    for (std::uint32_t id : {WMKX_SHOW, WMKX_HIDE, WMKX_HIDEALL, WMKX_PAUSE, WMKX_RESUME, WMKX_EXIT,
                             Platform::WM_CREATE, Platform::WM_WTSSESSION_CHANGE, Platform::WM_POWERBROADCAST})
        Subscribe(ComponentId::Lifecycle, id);
    // The two log switches are subscribed under the log's component id, although the same handler
    // answers them. OnExit has to name the same id to remove them.
    Subscribe(ComponentId::Log, WMKX_LOG_ENABLE);
    Subscribe(ComponentId::Log, WMKX_LOG_DISABLE);
    for (std::uint32_t id : {KX_EVENT_RESTORE_FACTORY_DEFAULTS, WMKX_TD_RESTART_UI, Platform::WM_DEVICECHANGE,
                             Platform::WM_QUERYENDSESSION})
        Subscribe(ComponentId::Lifecycle, id);

    // 3. Initialise the runtimes: the initialisation order first, then the rest.
    for (int id : initializationOrder_)
        if (auto* record = FindRuntime(id); record && record->state == LifecycleState::Registered)
            InitializeRuntime(id, *record);
    // The state test skips what the first loop handled. A runtime whose initialisation failed
    // there has left Registered as well, so it is not tried a second time.
    for (auto& [id, record] : runtimes_)
        if (record->state == LifecycleState::Registered)
            InitializeRuntime(record->participant->GetComponentId(), *record);

    // 4. The UI language for the advanced-settings program, which a
    //    workstation product starts with the host.
    Preferences* preferences = ServiceLocator::GetPreferences();
    // Saved for every product type, and before the program is started, so that the program finds
    // the current language.
    preferences->SaveLanguage();
    if (preferences->GetProductType() == Preferences::ProductTypeWorkstation)
        StartPellor();
}

void Lifecycle::InitializeRuntime(int id, RuntimeParticipantRecord& record)
{
    // Zero means success; another result is kept in the record. A failed runtime stays in
    // InitializationFailed, and as UnloadRuntimes and DestroyRuntimes look for Preloaded and
    // Initialized, it gets neither an Unload nor a Destroy at exit.
    record.initializationResult = record.participant->Initialize();
    if (record.initializationResult == 0) {
        record.state = LifecycleState::Initialized;
    } else {
        record.state = LifecycleState::InitializationFailed;
        Log::ErrorF(ComponentId::Lifecycle, "Failed to initialize runtime %d", id);
    }
}

void Lifecycle::StartPellor()
{
    const QString path = ServiceLocator::GetPreferences()->GetPellorPath();
    if (path.isEmpty())
        return;
    // The outcome is not examined: the program is not part of the host.
    Platform::StartProcess(path.toStdString(), {"start"});
}

void Lifecycle::Subscribe(int subscriber, std::uint32_t eventId)
{
    // Passes this as the context, which OnEvent casts back to a Lifecycle. Unsubscribe hands over
    // the same subscriber, event id and context, so the two calls have to stay in step.
    eventManager_->RegisterEventHandler(subscriber, static_cast<int>(eventId), &Lifecycle::OnEvent, this);
}

void Lifecycle::Unsubscribe(int subscriber, std::uint32_t eventId)
{
    eventManager_->UnregisterEventHandler(subscriber, static_cast<int>(eventId), this);
}

// --- Requests from any thread -------------------------------------------------

void Lifecycle::PostShowRequest(int shellId, int applicationId)
{
    eventManager_->PostEvent(WMKX_SHOW, static_cast<Platform::WParam>(static_cast<std::uint32_t>(shellId)),
                             applicationId);
}

void Lifecycle::PostHideRequest(int shellId, int applicationId)
{
    eventManager_->PostEvent(WMKX_HIDE, static_cast<Platform::WParam>(static_cast<std::uint32_t>(shellId)),
                             applicationId);
}

// --- The application list -----------------------------------------------------

std::vector<Foundations::IApplication*> Lifecycle::GetApplications()
{
    // The returned copy is made while the guard is held, so a caller can walk its own vector
    // without the lock. The applications it points to are still those of the participants.
    SemaphoreLockGuard guard(applicationListLock_);
    if (!applicationList_)
        BuildApplicationList();
    return *applicationList_;
}

void Lifecycle::BuildApplicationList()
{
    // Taken again when GetApplications calls in with the lock already held, so the lock must let
    // its owning thread enter twice. It is needed here for callers that build the list directly.
    SemaphoreLockGuard guard(applicationListLock_);
    if (applicationList_)
        return;
    // The pointer, not the content, marks the list as built: an empty list counts too and is not
    // tried again. An application that becomes available later is therefore not added.
    applicationList_ = std::make_unique<std::vector<Foundations::IApplication*>>();
    for (const auto& [id, record] : applications_) {
        Foundations::IApplication* application = record->participant->GetApplication();
        if (application && application->IsAvailable())
            applicationList_->push_back(application);
    }
    if (applicationList_->empty())
        ServiceLocator::GetErrorFlags()->Set(ErrorFlags::NoApplicationAvailable);
    else
        ServiceLocator::GetErrorFlags()->Clear(ErrorFlags::NoApplicationAvailable);
}

// --- Event dispatch -------------------------------------------------------------

int Lifecycle::OnEvent(const EventArgs* args)
{
    if (!args || !args->context)
        return 0;
    return static_cast<Lifecycle*>(args->context)->HandleEvent(*args);
}

// The system's events; anything else is the host's own request or a timer.
int Lifecycle::HandleEvent(const EventArgs& args)
{
    switch (args.eventId) {
    case Platform::WM_CREATE: {
        RequestBracket bracket("OnEventManagerStarted");
        OnEventManagerStarted();
        return 0;
    }
    // The UI is hidden and its thread has ended before the reply goes out. The runtimes stay up,
    // since only WMKX_EXIT unloads them. The reply is 1 even when no UI thread was running.
    case Platform::WM_QUERYENDSESSION:
        OnQueryEndSession();
        return 1; // the session may end
    case Platform::WM_POWERBROADCAST: {
        RequestBracket bracket("OnPowerBroadCast");
        OnPowerBroadCast(args.wParam);
        return 0;
    }
    case Platform::WM_DEVICECHANGE:
        Log::DebugF(ComponentId::Lifecycle, "OnDeviceChanged request recieved (wparam=%X, lparam=%X)",
                    static_cast<unsigned>(args.wParam), static_cast<unsigned>(args.lParam));
        OnDeviceChanged();
        Log::DebugF(ComponentId::Lifecycle, "OnDeviceChanged request completed");
        return 0;
    case Platform::WM_WTSSESSION_CHANGE: {
        RequestBracket bracket("OnSessionChange");
        OnSessionChange(args.wParam, args.lParam);
        return 0;
    }
    default:
        return HandleHostRequest(args);
    }
}

// The host's own requests; an event id that is none of them is a timer's.
int Lifecycle::HandleHostRequest(const EventArgs& args)
{
    switch (args.eventId) {
    case WMKX_SHOW:
    case WMKX_HIDE:
    case WMKX_HIDEALL:
    case KX_EVENT_RESTORE_FACTORY_DEFAULTS:
        return HandleWindowRequest(args);
    case WMKX_EXIT: {
        RequestBracket bracket("OnExit");
        OnExit();
        return 0;
    }
    case WMKX_PAUSE: {
        RequestBracket bracket("OnPause");
        OnPause();
        return 0;
    }
    case WMKX_RESUME: {
        RequestBracket bracket("OnResume");
        OnResume();
        return 0;
    }
    case WMKX_LOG_ENABLE:
        EnableLog(args);
        return 0;
    case WMKX_LOG_DISABLE:
        Log::Close();
        return 0;
    case WMKX_TD_RESTART_UI: {
        RequestBracket bracket("RestartUiTreadForTD");
        RestartUiTreadForTD();
        return 0;
    }
    // An event id without a case of its own is taken for a timer id. A newly subscribed event
    // needs its case above, or it ends up in OnTimer.
    default: {
        RequestBracket bracket("OnTimer");
        OnTimer(static_cast<int>(args.eventId));
        return 0;
    }
    }
}

// Requests that show, hide or reset what the user sees: ignored while paused.
int Lifecycle::HandleWindowRequest(const EventArgs& args)
{
    // A request that arrives during a pause is dropped and not kept for the resume. Only requests
    // from the event window pass this test; the OnHideAll of a console disconnect is called
    // directly and does not.
    if (paused_)
        return 0;
    const auto shellId = AsInt(args.wParam);
    const auto applicationId = AsInt(static_cast<std::uint64_t>(args.lParam));
    switch (args.eventId) {
    case WMKX_SHOW: {
        RequestBracket bracket("OnShow");
        return OnShow(shellId, applicationId);
    }
    case WMKX_HIDE: {
        RequestBracket bracket("OnHide");
        OnHide(shellId, applicationId);
        return 0;
    }
    case WMKX_HIDEALL: {
        RequestBracket bracket("OnHideAll");
        OnHideAll();
        return 0;
    }
    default: {
        RequestBracket bracket("RestoreToFactory");
        ServiceLocator::GetPreferences()->RestoreToFactory();
        return 0;
    }
    }
}

void Lifecycle::EnableLog(const EventArgs& args)
{
    // The event manager hands WM_COPYDATA over with the record in lParam.
    const auto* data = reinterpret_cast<const Platform::CopyData*>(args.lParam);
    if (!data) {
        Log::ErrorF(ComponentId::Lifecycle, "WMKX_LOG_ENABLE without data ignored");
        return;
    }
    // The byte count goes to the parser along with the pointer, because the data comes from a
    // message and its length is known only from there. A record that does not parse leaves the
    // current log as it is.
    auto record = ParseLogEnableRecord(data->lpData, data->cbData);
    if (!record)
        return; // logged by the parser
    Log::Open(record->minPriority, record->destination, Log::ComponentSet(record->ComponentIdList()));
}

// --- Pause and resume -------------------------------------------------------------

void Lifecycle::OnPause()
{
    if (paused_) {
        Log::WarningF(ComponentId::Lifecycle, "Pause request was recieved to already paused process");
        return;
    }
    // Users pause before what they use: pages, then shells, then the runtimes outside the preload
    // order, and last the preload order from its end. With SystemServices as the only entry of
    // that order it is paused last, and OnResume, which goes the opposite way, wakes it first.
    for (const auto& [id, application] : applications_)
        application->participant->Pause();
    for (const auto& [id, shell] : shells_)
        shell->participant->Pause();

    auto inPreloadOrder = [this](int id) {
        return std::find(preloadOrder_.begin(), preloadOrder_.end(), id) != preloadOrder_.end();
    };
    for (const auto& [id, runtime] : runtimes_)
        if (!inPreloadOrder(id))
            runtime->participant->Pause();
    for (auto it = preloadOrder_.rbegin(); it != preloadOrder_.rend(); ++it)
        if (auto* runtime = FindRuntime(*it))
            runtime->participant->Pause();

    // An id above 0 means that the timer runs. It is killed so that no preload or unload starts
    // during the pause, and the pending flag tells OnResume to arm it again; a timer that was not
    // running stays off.
    if (preloadTimerId_ > 0) {
        KillPreloadTimer();
        preloadTimerPending_ = true;
    }
    if (unloadTimerId_ > 0) {
        KillUnloadTimer();
        unloadTimerPending_ = true;
    }
    paused_ = true;
}

void Lifecycle::OnResume()
{
    if (!paused_) {
        Log::WarningF(ComponentId::Lifecycle, "Resume request was recieved when not-paused.");
        return;
    }
    auto inPreloadOrder = [this](int id) {
        return std::find(preloadOrder_.begin(), preloadOrder_.end(), id) != preloadOrder_.end();
    };
    for (int id : preloadOrder_)
        if (auto* runtime = FindRuntime(id))
            runtime->participant->Unpause();
    for (const auto& [id, runtime] : runtimes_)
        if (!inPreloadOrder(id))
            runtime->participant->Unpause();
    for (const auto& [id, application] : applications_)
        application->participant->Unpause();
    for (const auto& [id, shell] : shells_)
        shell->participant->Unpause();

    paused_ = false;
    // The timers that the pause stopped start again with their full delay.
    if (preloadTimerPending_) {
        // Cleared before the timer is armed, so that a later pause and resume restores it only if
        // it was running at that later pause.
        preloadTimerPending_ = false;
        CreatePreloadTimer();
    }
    if (unloadTimerPending_) {
        unloadTimerPending_ = false;
        CreateUnloadTimer();
    }
}

void Lifecycle::OnPowerBroadCast(Platform::WParam event)
{
    if (event == PBT_APMSUSPEND) {
        // Does nothing in a session that is already paused. Lock, suspend, wake, unlock runs like
        // this: the lock pauses and sets pausedBySession_, the suspend finds paused_ set, the wake
        // is refused because of the flag, and the unlock clears the flag and resumes.
        if (!paused_)
            OnPause();
    } else if (event == PBT_APMRESUMEAUTOMATIC) {
        // A lock or disconnect that began the pause keeps it until the unlock.
        if (paused_ && !pausedBySession_)
            OnResume();
    }
}

void Lifecycle::OnSessionChange(Platform::WParam change, Platform::LParam sessionId)
{
    switch (change) {
    case WTS_CONSOLE_CONNECT:
    case WTS_REMOTE_CONNECT:
    case WTS_SESSION_UNLOCK:
        // Cleared whether or not the host is paused. The resume that follows looks at paused_
        // alone, so it also ends a pause that WMKX_PAUSE or a suspend began.
        pausedBySession_ = false;
        if (paused_)
            OnResume();
        if (sessionId == kGpuRereadSessionId)
            (void)ServiceLocator::GetSystemServices()->GetGPUsBDFs(); // re-reads a stale GPU list
        break;
    case WTS_CONSOLE_DISCONNECT:
        // Hides before the pause below, while shells and runtimes are still awake to carry it out.
        // A remote disconnect or a lock enters further down and leaves the shells shown.
        OnHideAll();
        [[fallthrough]];
    case WTS_REMOTE_DISCONNECT:
    case WTS_SESSION_LOCK:
        // Set even when the host is already paused: if a suspend came first and the lock second,
        // the wake must still wait for the unlock.
        pausedBySession_ = true;
        if (!paused_)
            OnPause();
        break;
    default:
        break;
    }
}

// --- End of the session and exit ---------------------------------------------------

bool Lifecycle::HideShownShells()
{
    bool hidden = false;
    for (const auto& [shellId, shell] : shells_) {
        if (shell->state != LifecycleState::Shown)
            continue;
        // Read before the hide, which sends the shell back to its home page, id 0. With page 7
        // open in shell 12 the runtimes are then told that 12 and 7 gave way to 0 and 0, which
        // stands for nothing shown.
        const int applicationId = shell->currentApplicationId;
        HideOnUIThread(shell.get());
        BroadcastActiveUIChanged(shellId, applicationId, 0, 0);
        hidden = true;
    }
    return hidden;
}

void Lifecycle::OnQueryEndSession()
{
    // Without a running UI thread there is nothing to hide or stop, and the call to StopUIThread,
    // which logs an error when no runner is installed, is avoided.
    if (!ui_ || !ui_->HasRunner())
        return;
    HideShownShells();
    StopUIThread();
    Log::DebugF(ComponentId::Lifecycle, "WM_QUERYENDSESSION request completed");
}

void Lifecycle::OnExit()
{
    // Set first, so that IsExiting already answers true while the windows are being hidden and
    // torn down.
    exiting_ = true;
    // 1. Hide what is shown.
    HideShownShells();
    // 2. End the UI thread when something was built.
    if (hiddenPreloadWindowUp_ || AnyApplicationInState(LifecycleState::Built) ||
        AnyShellInState(LifecycleState::Built))
        StopUIThread();
    // 3-4. Unload, then destroy the runtimes; the system services go last.
    UnloadRuntimes();
    // Has to follow UnloadRuntimes. Destroy is called only on runtimes in Initialized, and the
    // unload is what brings a preloaded one there: its state goes from 3 to 1 and then to 0.
    DestroyRuntimes();
    // 5. Stop the timers.
    KillPreloadTimer();
    KillUnloadTimer();
    KillTandraTimer();
    // Without this, a resume after a pause would arm a timer again that the exit has just ended.
    preloadTimerPending_ = false;
    unloadTimerPending_ = false;
    // 6. Drop the subscriptions of Start.
    for (std::uint32_t id : {WMKX_SHOW, WMKX_HIDE, WMKX_HIDEALL, WMKX_PAUSE, WMKX_RESUME, WMKX_EXIT,
                             Platform::WM_CREATE, Platform::WM_WTSSESSION_CHANGE, Platform::WM_POWERBROADCAST})
        Unsubscribe(ComponentId::Lifecycle, id);
    Unsubscribe(ComponentId::Log, WMKX_LOG_ENABLE);
    Unsubscribe(ComponentId::Log, WMKX_LOG_DISABLE);
    for (std::uint32_t id : {KX_EVENT_RESTORE_FACTORY_DEFAULTS, WMKX_TD_RESTART_UI, Platform::WM_DEVICECHANGE,
                             Platform::WM_QUERYENDSESSION})
        Unsubscribe(ComponentId::Lifecycle, id);
}

void Lifecycle::UnloadRuntimes()
{
    auto inPreloadOrder = [this](int id) {
        return std::find(preloadOrder_.begin(), preloadOrder_.end(), id) != preloadOrder_.end();
    };
    for (auto& [id, runtime] : runtimes_) {
        if (!inPreloadOrder(id) && runtime->state == LifecycleState::Preloaded) {
            runtime->participant->Unload();
            // Back to Initialized and not to Registered: the runtime counts as left to build again
            // for SomethingLeftToBuild, and it can be destroyed.
            runtime->state = LifecycleState::Initialized;
        }
    }
    // Runs backwards, so that what was preloaded first is unloaded last. The null test is needed
    // because the order list may name an id that was never registered.
    for (auto it = preloadOrder_.rbegin(); it != preloadOrder_.rend(); ++it) {
        auto* runtime = FindRuntime(*it);
        if (runtime && runtime->state == LifecycleState::Preloaded) {
            runtime->participant->Unload();
            runtime->state = LifecycleState::Initialized;
        }
    }
}

void Lifecycle::DestroyRuntimes()
{
    auto inInitializationOrder = [this](int id) {
        return std::find(initializationOrder_.begin(), initializationOrder_.end(), id) != initializationOrder_.end();
    };
    for (auto& [id, runtime] : runtimes_) {
        if (!inInitializationOrder(id) && runtime->state == LifecycleState::Initialized) {
            runtime->participant->Destroy();
            runtime->state = LifecycleState::Registered;
        }
    }
    for (auto it = initializationOrder_.rbegin(); it != initializationOrder_.rend(); ++it) {
        auto* runtime = FindRuntime(*it);
        if (runtime && runtime->state == LifecycleState::Initialized) {
            runtime->participant->Destroy();
            runtime->state = LifecycleState::Registered;
        }
    }
}

// --- The UI thread's work -------------------------------------------------------------

std::vector<UIApplicationParticipantRecord*> Lifecycle::PagesToBuild(const UIShellParticipantRecord& shell,
                                                                     bool allPages, int applicationId) const
{
    std::vector<UIApplicationParticipantRecord*> pages;
    const int shellId = shell.participant->GetShellId();
    for (int id : shell.hostedApplicationIds) {
        // An id of 0 does not mean all pages here, as it does in CheckPrerequisites. With allPages
        // false it selects a page registered under 0, and without such a page the result is empty,
        // which suits a request for the home page.
        if (!allPages && id != applicationId)
            continue;
        UIApplicationParticipantRecord* application = FindApplication(id);
        // Only pages still in NotBuilt qualify. CheckPrerequisites has to run first, so that a
        // page lacking a runtime has moved to PrerequisitesMissing and is left out.
        if (application && application->StateIn(shellId) == LifecycleState::NotBuilt)
            pages.push_back(application);
    }
    return pages;
}

void Lifecycle::ResetBuiltUIs()
{
    for (auto& [applicationId, application] : applications_) {
        for (auto& [shellId, state] : application->stateInShell) {
            if (state != LifecycleState::Built && state != LifecycleState::Shown)
                continue;
            if (state == LifecycleState::Shown)
                Log::WarningF(ComponentId::Lifecycle, "Unloading displayed applicatino UI");
            // Writes through the reference into the page's map, and before Unload, so that a
            // participant asking for its state during the call already sees NotBuilt. Pages are
            // reset before the shells that host them.
            state = LifecycleState::NotBuilt;
            application->participant->Unload(shellId);
        }
    }
    for (auto& [shellId, shell] : shells_) {
        // BuildFailed and PrerequisitesMissing are left alone, so a later build, which looks for
        // NotBuilt, does not try those shells again.
        if (shell->state != LifecycleState::Built && shell->state != LifecycleState::Shown)
            continue;
        if (shell->state == LifecycleState::Shown)
            Log::WarningF(ComponentId::Lifecycle, "Unloading displayed shell UI");
        shell->state = LifecycleState::NotBuilt;
        shell->currentApplicationId = 0;
        // Only the pointer is dropped; the window belongs to the UI thread and is not deleted
        // here.
        shell->window = nullptr;
        shell->participant->Unload();
    }
}

bool Lifecycle::PrerequisitesPreloaded(const std::vector<int>& runtimeIds) const
{
    // An empty list passes. An id that is not registered yields -1 from GetRuntimeState and fails
    // the test, just like a runtime that is initialised but not yet preloaded.
    for (int id : runtimeIds)
        if (GetRuntimeState(id) != LifecycleState::Preloaded)
            return false;
    return true;
}

void Lifecycle::CheckPrerequisites(UIShellParticipantRecord& shell, int applicationId, bool shellOnly)
{
    const int shellId = shell.participant->GetShellId();
    if (shell.state == LifecycleState::NotBuilt && !PrerequisitesPreloaded(shell.participant->GetPrerequisiteRuntimes())) {
        Log::WarningF(ComponentId::Lifecycle, "Can't preload UI %d. NO_PREREQUISITES", shellId);
        shell.state = LifecycleState::PrerequisitesMissing;
    }
    if (shellOnly)
        return;
    // The pages are checked even when the shell itself has just been marked, so each gets its own
    // state and warning. With runtimes 3 and 4 required, of which only 3 is preloaded, the page
    // goes from NotBuilt to PrerequisitesMissing.
    for (int id : shell.hostedApplicationIds) {
        if (applicationId != 0 && id != applicationId)
            continue;
        UIApplicationParticipantRecord* application = FindApplication(id);
        if (!application || application->StateIn(shellId) != LifecycleState::NotBuilt)
            continue;
        if (!PrerequisitesPreloaded(application->participant->GetPrerequisiteRuntimes())) {
            Log::WarningF(ComponentId::Lifecycle, "Can't preload UI %d. NO_PREREQUISITES", id);
            application->SetStateIn(shellId, LifecycleState::PrerequisitesMissing);
        }
    }
}


void Lifecycle::PreloadUIs()
{
    if (ui_) {
        ui_->PreloadUIs();
        // The build has returned by now, so the subscriptions that the new windows made are
        // complete and can take effect before the next queued event is handled.
        eventManager_->AdoptSubscriptionsNow();
    } else {
        Log::ErrorF(ComponentId::Lifecycle, "No UI thread to preload the user interface");
    }
    TrimWorkingSet();
}

void Lifecycle::ShowNotPreloadedUI(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application)
{
    if (ui_) {
        ui_->ShowNotPreloadedUI(shell, application);
        // What the windows built just now subscribed to takes effect before
        // the requests that were queued behind this show.
        eventManager_->AdoptSubscriptionsNow();
    } else {
        Log::ErrorF(ComponentId::Lifecycle, "No UI thread to show the user interface");
    }
}

void Lifecycle::StopUIThread()
{
    // The runner returns only after the UI thread has ended. OnExit relies on this when it goes on
    // to unload the runtimes that windows and pages were using.
    if (ui_)
        ui_->StopUIThread();
    else
        Log::ErrorF(ComponentId::Lifecycle, "Nothing to unload. UI thread is not running");
}

void Lifecycle::ShowOnUIThread(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application)
{
    if (ui_)
        ui_->ShowOnUIThread(shell, application);
}

void Lifecycle::HideOnUIThread(UIShellParticipantRecord* shell)
{
    if (ui_)
        ui_->HideOnUIThread(shell);
}

bool Lifecycle::NotifyShellPreloadComplete(int uiId)
{
    return ui_ ? ui_->NotifyShellPreloadComplete(uiId) : true;
}

bool Lifecycle::NotifyApplicationPreloadComplete(int applicationId)
{
    return ui_ ? ui_->NotifyApplicationPreloadComplete(applicationId) : true;
}

QQmlApplicationEngine* Lifecycle::GetQmlEngine() const
{
    // Null both without a runner and while its UI thread is not running, so callers have to test
    // the result.
    return ui_ ? ui_->GetQmlEngine() : nullptr;
}

// --- Tables ------------------------------------------------------------------------------

RuntimeParticipantRecord* Lifecycle::FindRuntime(int id) const
{
    // A lookup with the index operator would leave an empty record behind for an unknown id, and
    // the loops over the map dereference every entry without a test.
    auto it = runtimes_.find(id);
    return it == runtimes_.end() ? nullptr : it->second.get();
}

UIShellParticipantRecord* Lifecycle::FindShell(int id) const
{
    auto it = shells_.find(id);
    return it == shells_.end() ? nullptr : it->second.get();
}

UIApplicationParticipantRecord* Lifecycle::FindApplication(int id) const
{
    auto it = applications_.find(id);
    return it == applications_.end() ? nullptr : it->second.get();
}

int Lifecycle::GetRuntimeState(int componentId) const
{
    auto* record = FindRuntime(componentId);
    return record ? record->state : -1;
}

int Lifecycle::GetShellState(int shellId) const
{
    auto* record = FindShell(shellId);
    return record ? record->state : -1;
}

int Lifecycle::GetApplicationState(int applicationId, int shellId) const
{
    auto* record = FindApplication(applicationId);
    // Tells two cases apart: -1 for a page that is not registered, and NotHosted (4) for a
    // registered page that has no entry for this shell.
    return record ? record->StateIn(shellId) : -1;
}

bool Lifecycle::AnyShellShown() const
{
    return AnyShellInState(LifecycleState::Shown);
}

bool Lifecycle::AnyShellInState(int state) const
{
    // Shell and runtime states share their numbers: 3 is PrerequisitesMissing for a shell but
    // Preloaded for a runtime. A caller has to pass a constant of the shell group.
    for (const auto& [id, shell] : shells_)
        if (shell->state == state)
            return true;
    return false;
}

bool Lifecycle::AnyApplicationInState(int state) const
{
    for (const auto& [id, application] : applications_)
        for (const auto& [shellId, s] : application->stateInShell)
            if (s == state)
                return true;
    return false;
}

bool Lifecycle::UIsLeftToBuild() const
{
    // Shells and pages that failed or lack a runtime do not count as left, or the host would never
    // be done building. In mode 3 unbuilt pages do not count either: with the hidden window up and
    // every shell built the answer is false, where the other modes still answer true.
    if (!hiddenPreloadWindowUp_)
        return true;
    if (preloadMode_ != ModePreloadShells && AnyApplicationInState(LifecycleState::NotBuilt))
        return true;
    return AnyShellInState(LifecycleState::NotBuilt);
}

bool Lifecycle::SomethingLeftToBuild() const
{
    for (const auto& [id, runtime] : runtimes_)
        if (runtime->state == LifecycleState::Initialized)
            return true;
    return UIsLeftToBuild();
}

bool Lifecycle::SomethingBuilt() const
{
    // Not the opposite of SomethingLeftToBuild: with one runtime preloaded and another only
    // initialised, both are true. Shells and pages are tested for Built alone, so one that is
    // shown does not count by itself.
    for (const auto& [id, runtime] : runtimes_)
        if (runtime->state == LifecycleState::Preloaded)
            return true;
    return hiddenPreloadWindowUp_ || AnyApplicationInState(LifecycleState::Built) ||
           AnyShellInState(LifecycleState::Built);
}

} // namespace Core

Core::Lifecycle* ServiceLocator::GetLifecycle()
{
    return Get<Core::Lifecycle, Place::Lifecycle>();
}
