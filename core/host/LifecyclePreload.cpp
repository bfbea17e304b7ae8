// The lifecycle's preload policy: the preload mode chosen from PreloadDelay
// and UnloadDelay, the preload, unload and multi-GPU settle timers, the timer
// step after the last hide, the preloading of runtimes, the restart through
// jxcmd when the host has grown too large, and the ready signal.
#include "core/host/Lifecycle.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/SystemUtilities.h"
#include "core/host/EventManager.h"
#include "core/host/IUIThreadRunner.h"
#include "core/host/Preferences.h"
#include "platform/NamedEvent.h"
#include "platform/Process.h"

#include <algorithm>
#include <filesystem>

namespace Core {

namespace {

constexpr const char* kReadyEventName = "sorvekready";
constexpr const char* kRestartProgram = "jxcmd";
constexpr std::uint64_t kBytesPerMegabyte = 1000000;

} // namespace

void Lifecycle::ReadDelays()
{
    Preferences* preferences = ServiceLocator::GetPreferences();
    // A delay that is not set takes its default, as meant; only one stored
    // in a form that cannot be read is worth a warning.
    int seconds = 0;
    bool malformed = false;
    if (preferences->GetPreloadDelay(&seconds, &malformed)) {
        preloadDelay_ = seconds;
    } else {
        if (malformed)
            Log::WarningF(ComponentId::Lifecycle, "Failed to get value for Preload Delay. Setting it to 300");
        else
            Log::DebugF(ComponentId::Lifecycle, "No Preload Delay set. Setting it to 300");
        preloadDelay_ = DefaultDelaySeconds;
    }
    if (preferences->GetUnloadDelay(&seconds, &malformed)) {
        unloadDelay_ = seconds;
    } else {
        if (malformed)
            Log::WarningF(ComponentId::Lifecycle, "Failed to get value for Unload Delay. Setting it to 300");
        else
            Log::DebugF(ComponentId::Lifecycle, "No Unload Delay set. Setting it to 300");
        unloadDelay_ = DefaultDelaySeconds;
    }

    if (preloadDelay_ > 0)
        preloadMode_ = unloadDelay_ > 0 ? ModePreloadShells : ModePreloadAfterDelay;
    else if (preloadDelay_ == 0)
        preloadMode_ = ModePreloadAtStart;
    else
        preloadMode_ = ModeBuildOnShow;

    if (preloadMode_ == ModeBuildOnShow && unloadDelay_ < 0) {
        Log::ErrorF(ComponentId::Lifecycle, "Unload Delay value of %d is invalid. Setting it to 1800", unloadDelay_);
        unloadDelay_ = DefaultModeTwoUnloadDelaySeconds;
    }

    // Seconds beyond what a timer can hold would overflow in milliseconds.
    for (auto [name, value] : {std::pair{"Preload", preloadDelay_}, std::pair{"Unload", unloadDelay_}})
        if (value > static_cast<int>(MaxTimerMs / 1000))
            Log::WarningF(ComponentId::Lifecycle, "%s Delay value of %d is too large. Its timer is limited to %u ms",
                          name, value, MaxTimerMs);
}

unsigned Lifecycle::TimerMs(int seconds)
{
    if (seconds <= 0)
        return 0;
    return static_cast<unsigned>(std::min<std::int64_t>(static_cast<std::int64_t>(seconds) * 1000, MaxTimerMs));
}

// --- Timers ---------------------------------------------------------------------------

bool Lifecycle::CreateTimer(unsigned elapseMs, int* timerId, const char* failureLine)
{
    int id = -1;
    if (eventManager_->CreateTimerEvent(elapseMs, &id) != 0 || id <= 0) {
        Log::ErrorF(ComponentId::Lifecycle, "%s", failureLine);
        *timerId = -1;
        return false;
    }
    *timerId = id;
    Subscribe(ComponentId::Lifecycle, static_cast<std::uint32_t>(id));
    return true;
}

void Lifecycle::KillTimer(int* timerId)
{
    if (*timerId <= 0)
        return;
    // The event manager refuses to kill a timer that is still subscribed.
    Unsubscribe(ComponentId::Lifecycle, static_cast<std::uint32_t>(*timerId));
    eventManager_->KillTimerEvent(*timerId);
    *timerId = -1;
}

void Lifecycle::CreatePreloadTimer(unsigned elapseMs)
{
    if (paused_) {
        // The timers stand still while paused; the resume arms it with its full delay.
        preloadTimerPending_ = true;
        return;
    }
    // One preload timer at a time: a running one is replaced, not leaked.
    KillPreloadTimer();
    CreateTimer(elapseMs, &preloadTimerId_, "Failed to create preload timer");
}

void Lifecycle::CreatePreloadTimer()
{
    CreatePreloadTimer(TimerMs(preloadDelay_));
}

void Lifecycle::CreateUnloadTimer()
{
    if (paused_) {
        unloadTimerPending_ = true;
        return;
    }
    KillUnloadTimer();
    CreateTimer(TimerMs(unloadDelay_), &unloadTimerId_, "Failed to create unload timer");
}

void Lifecycle::CreateTandraTimer()
{
    KillTandraTimer();
    CreateTimer(MultiGpuSettleMs, &tandraTimerId_, "Failed to create tandra timer");
}

void Lifecycle::KillPreloadTimer()
{
    KillTimer(&preloadTimerId_);
}

void Lifecycle::KillUnloadTimer()
{
    KillTimer(&unloadTimerId_);
}

void Lifecycle::KillTandraTimer()
{
    KillTimer(&tandraTimerId_);
}

void Lifecycle::OnTimer(int timerId)
{
    if (preloadTimerId_ > 0 && timerId == preloadTimerId_)
        OnPreloadTimer();
    else if (unloadTimerId_ > 0 && timerId == unloadTimerId_)
        OnUnloadTimer();
    else if (tandraTimerId_ > 0 && timerId == tandraTimerId_)
        OnTandraTimer();
}

// --- The start of the policy ----------------------------------------------------------

void Lifecycle::OnEventManagerStarted()
{
    // Event 1 is handled once.
    Unsubscribe(ComponentId::Lifecycle, Platform::WM_CREATE);
    switch (preloadMode_) {
    case ModePreloadAfterDelay:
    case ModePreloadShells:
        CreatePreloadTimer();
        break;
    case ModePreloadAtStart:
        // Before the message loop runs; returns when everything is built.
        PreloadRuntimes();
        PreloadUIs();
        break;
    default:
        break;
    }
    // Other programs learn that the host is ready through an event they
    // created; the host never creates it, and keeps it open.
    readyEvent_ = Platform::NamedEvent::Open(kReadyEventName);
    if (readyEvent_)
        readyEvent_->Set();
}

void Lifecycle::PreloadRuntimes()
{
    auto preload = [this](int id, RuntimeParticipantRecord& runtime) {
        runtime.preloadResult = PreloadRuntime(runtime.participant);
        if (runtime.preloadResult != 0) {
            runtime.state = LifecycleState::Preloaded;
        } else {
            runtime.state = LifecycleState::PreloadFailed;
            Log::ErrorF(ComponentId::Lifecycle, "Failed to preload runtime component with id %d", id);
        }
    };
    for (int id : preloadOrder_)
        if (auto* runtime = FindRuntime(id); runtime && runtime->state == LifecycleState::Initialized)
            preload(id, *runtime);
    for (auto& [id, runtime] : runtimes_)
        if (runtime->state == LifecycleState::Initialized)
            preload(id, *runtime);
}

int Lifecycle::PreloadRuntime(Foundations::IRuntimeLifecycleParticipant* runtime)
{
    Log::DebugF(ComponentId::Lifecycle, "Starting preloading runtime %s", ComponentId::Name(runtime->GetComponentId()));
    const int result = runtime->Preload();
    Log::DebugF(ComponentId::Lifecycle, "Finished preloading runtime");
    return result;
}

// --- The timers' work -------------------------------------------------------------------

void Lifecycle::HideTimerStep(bool trim)
{
    if (AnyShellShown())
        return;
    const bool leftToBuild = SomethingLeftToBuild();
    if (preloadMode_ == ModePreloadAfterDelay && leftToBuild) {
        CreatePreloadTimer();
        if (trim)
            TrimWorkingSet();
    }
    if ((preloadMode_ == ModeBuildOnShow || preloadMode_ == ModePreloadShells) && SomethingBuilt()) {
        CreateUnloadTimer();
        if (trim)
            TrimWorkingSet();
    }
    if ((preloadMode_ == ModePreloadAfterDelay || preloadMode_ == ModePreloadAtStart) && !leftToBuild && trim)
        TrimWorkingSet();
}

void Lifecycle::OnPreloadTimer()
{
    Log::DebugF(ComponentId::Lifecycle, "Preload timer event is recieved");
    KillPreloadTimer();
    PreloadRuntimes();
    if (UIsLeftToBuild())
        PreloadUIs();
    BuildApplicationList();
    TrimWorkingSet();
}

void Lifecycle::OnUnloadTimer()
{
    Log::DebugF(ComponentId::Lifecycle, "Unload timer event is recieved");
    KillUnloadTimer();

    bool unload = true;
    const int threshold = ServiceLocator::GetPreferences()->GetMemorySizeTreshold();
    if (threshold < 0) {
        Log::WarningF(ComponentId::Lifecycle, "MemorySizeTreshold value of %d is invalid. The memory check is off",
                      threshold);
    } else if (threshold != 0) {
        const std::uint64_t size = SystemUtilities::GetPrivateWorkingSet();
        if (size == 0)
            Log::DebugF(ComponentId::Lifecycle, "Failed to get private working set size");
        else if (static_cast<std::uint64_t>(threshold) < size / kBytesPerMegabyte)
            unload = RestartThroughJxcmd();
    }

    if (unload) {
        if (hiddenPreloadWindowUp_ || AnyApplicationInState(LifecycleState::Built) ||
            AnyShellInState(LifecycleState::Built))
            StopUIThread();
        if (preloadMode_ != ModePreloadShells)
            UnloadRuntimes();
        else if (UIsLeftToBuild())
            CreatePreloadTimer(RebuildDelayMs);
    }
    TrimWorkingSet();
}

bool Lifecycle::RestartThroughJxcmd()
{
    const QString folder = ServiceLocator::GetPreferences()->GetApplicationDirectory();
    const std::filesystem::path path = std::filesystem::path(folder.toStdString()) / kRestartProgram;
    std::error_code error;
    if (folder.isEmpty() || !std::filesystem::is_regular_file(path, error)) {
        Log::ErrorF(ComponentId::Lifecycle, "Failed to find jxcmd to restart.");
        return true;
    }
    if (!Platform::ShellOpen(path.string(), "restart")) {
        Log::ErrorF(ComponentId::Lifecycle, "Failed to start jxcmd restart.");
        return true;
    }
    // jxcmd ends this host and starts a new one; nothing to unload here.
    return false;
}

void Lifecycle::TrimWorkingSet()
{
    if (ServiceLocator::GetPreferences()->GetTrimMemory())
        Platform::TrimWorkingSet();
}

// --- The multi-GPU UI restart -------------------------------------------------------------

void Lifecycle::RestartUiTreadForTD()
{
    if (!ui_ || !ui_->HasRunner()) {
        Log::DebugF(ComponentId::Lifecycle, "WMKX_TD_RESTART_UI recieved with no UI thread running");
        return;
    }
    launcherWasShown_ = HideShownShells();
    StopUIThread();
    CreateTandraTimer();
}

void Lifecycle::OnDeviceChanged()
{
    // The quiet time starts over with every device change.
    if (tandraTimerId_ > 0)
        CreateTandraTimer();
}

void Lifecycle::OnTandraTimer()
{
    KillTandraTimer();
    if (launcherWasShown_)
        OnShow(Foundations::LauncherShell, 0);
    else if (UIsLeftToBuild())
        PreloadUIs();
}

} // namespace Core
