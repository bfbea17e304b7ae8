#pragma once
// The conductor of the host. It keeps the registered runtimes, shells and
// application pages with a state for each, initialises the runtimes at start,
// answers every request that reaches the host through the event window (show,
// hide, hide all, exit, pause, resume, restore factory defaults, the
// multi-GPU UI restart, the log switches) and the system notifications that
// concern it (session, power and device changes, the end of the session), and
// decides when the user interface is built, shown, hidden and torn down. Its
// handlers run on the main thread; the work on windows and pages goes to the
// UI thread through an IUIThreadRunner. One instance, from
// ServiceLocator::GetLifecycle.
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/host/Foundations.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class QQmlApplicationEngine;

namespace Platform {
class NamedEvent;
}

namespace Core {

class EventManager;
class IUIThreadRunner;

// States of runtimes, shells and pages.
namespace LifecycleState {
// Runtimes.
inline constexpr int Registered = 0;
inline constexpr int Initialized = 1;
inline constexpr int InitializationFailed = 2;
inline constexpr int Preloaded = 3;
inline constexpr int PreloadFailed = 4;
// Shells, and pages in a shell.
inline constexpr int NotBuilt = 0;
inline constexpr int Built = 1;
inline constexpr int BuildFailed = 2;
inline constexpr int PrerequisitesMissing = 3;
inline constexpr int NotHosted = 4; // a page in a shell that does not host it
inline constexpr int Shown = 5;
} // namespace LifecycleState

struct RuntimeParticipantRecord {
    int state = LifecycleState::Registered;
    Foundations::IRuntimeLifecycleParticipant* participant = nullptr; // not owned
    int initializationResult = 0;
    int preloadResult = -1;
};

struct UIShellParticipantRecord {
    Foundations::IUIShellLifecycleParticipant* participant = nullptr; // not owned
    int connectModelResult = -1;
    int currentApplicationId = 0; // 0: the shell's home page
    std::vector<int> hostedApplicationIds;
    void* window = nullptr; // the shell's window once built; owned by the UI thread
    int state = LifecycleState::NotBuilt;
};

struct UIApplicationParticipantRecord {
    // One entry per host shell of the page.
    std::unordered_map<int, int> stateInShell;
    std::unordered_map<int, int> connectModelResultInShell;
    Foundations::IUIApplicationLifecycleParticipant* participant = nullptr; // not owned

    // The page's state in a shell; NotHosted for a shell without an entry.
    int StateIn(int shellId) const;
    // False for a shell that does not host the page.
    bool SetStateIn(int shellId, int state);
};

class Lifecycle {
public:
    // Preload modes, chosen at construction from PreloadDelay and UnloadDelay.
    static constexpr int ModePreloadAfterDelay = 0; // PreloadDelay > 0, UnloadDelay <= 0
    static constexpr int ModePreloadAtStart = 1;    // PreloadDelay 0
    static constexpr int ModeBuildOnShow = 2;       // PreloadDelay < 0
    static constexpr int ModePreloadShells = 3;     // PreloadDelay > 0, UnloadDelay > 0

    static constexpr int DefaultDelaySeconds = 300;
    static constexpr int DefaultModeTwoUnloadDelaySeconds = 1800;
    static constexpr unsigned RebuildDelayMs = 5000;
    static constexpr unsigned MultiGpuSettleMs = 13000;
    // The longest timer the lifecycle arms; longer delays are clamped to it.
    static constexpr unsigned MaxTimerMs = 0x7FFFFFFF;

    // A delay in seconds as a timer length: 0 for none or less, at most MaxTimerMs.
    static unsigned TimerMs(int seconds);

    // The event manager of the service locator.
    Lifecycle();
    // A given event manager (not owned).
    explicit Lifecycle(EventManager* eventManager);
    ~Lifecycle();
    Lifecycle(const Lifecycle&) = delete;
    Lifecycle& operator=(const Lifecycle&) = delete;

    // The UI thread's side of the lifecycle; owned. Install it before Start.
    void SetUIThreadRunner(std::unique_ptr<IUIThreadRunner> runner);
    IUIThreadRunner* GetUIThreadRunner() const { return ui_.get(); }

    // Registration (main thread, during start-up). A duplicate id is logged
    // and changes nothing; a null participant is logged and ignored.
    void AddRuntime(Foundations::IRuntimeLifecycleParticipant* runtime);
    void AddShellUI(Foundations::IUIShellLifecycleParticipant* shell);
    void AddApplicationUI(Foundations::IUIApplicationLifecycleParticipant* application);
    // Links pages to shells, subscribes the lifecycle's events, initialises
    // the runtimes, saves the UI language and starts the advanced-settings
    // program on a workstation product. Once.
    void Start();

    // Any thread: post the request to the event window.
    void PostShowRequest(int shellId, int applicationId);
    void PostHideRequest(int shellId, int applicationId);

    // The available applications, built on the first call (or by the first
    // preload timer) and never rebuilt. Any thread.
    std::vector<Foundations::IApplication*> GetApplications();

    // The handler of every event the lifecycle subscribes; the context is the lifecycle.
    static int OnEvent(const EventArgs* args);
    int HandleEvent(const EventArgs& args);

    // Requests (main thread).
    int OnShow(int shellId, int applicationId);
    bool CanShow(int shellId, int applicationId);
    void OnHide(int shellId, int applicationId);
    bool CanHide(int shellId);
    void OnHideAll();
    void BroadcastActiveUIChanged(int previousShellId, int previousApplicationId, int shellId, int applicationId);
    bool PreloadPrerequisiteRuntimes(const Foundations::IUILifecycleParticipant* ui);
    void OnPause();
    void OnResume();
    void OnPowerBroadCast(Platform::WParam event);
    void OnSessionChange(Platform::WParam change, Platform::LParam sessionId);
    void OnQueryEndSession();
    void OnExit();
    void OnDeviceChanged();
    void RestartUiTreadForTD();

    // Preload policy and timers (main thread).
    void OnEventManagerStarted();
    void PreloadRuntimes();
    int PreloadRuntime(Foundations::IRuntimeLifecycleParticipant* runtime);
    // True when the unload should go on as without the restart: the restart
    // program could not be started.
    bool RestartThroughJxcmd();
    void TrimWorkingSet();

    // The UI thread's work, carried out by the runner (main thread).
    void PreloadUIs();
    void ShowNotPreloadedUI(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application);
    void StopUIThread();
    void ShowOnUIThread(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application);
    void HideOnUIThread(UIShellParticipantRecord* shell);

    // Before a build (UI thread, or main thread without one): a shell in
    // state 0 whose prerequisite runtimes are not all preloaded, and (unless
    // shellOnly) each of its pages in state 0 with the same fault (only
    // applicationId when not 0), become PrerequisitesMissing, with a warning.
    void CheckPrerequisites(UIShellParticipantRecord& shell, int applicationId, bool shellOnly);
    bool PrerequisitesPreloaded(const std::vector<int>& runtimeIds) const;
    // Every built or shown shell and page back to state 0, its models
    // unloaded, with a warning for what was still shown (UI thread, as the
    // UI is unloaded; shells and pages in a final state keep it).
    void ResetBuiltUIs();

    // Reports of the windows and pages (UI thread).
    bool NotifyShellPreloadComplete(int uiId);
    bool NotifyApplicationPreloadComplete(int applicationId);
    QQmlApplicationEngine* GetQmlEngine() const;

    // The tables, for the runner (main thread, or the UI thread while the main
    // thread waits for it).
    std::map<int, std::unique_ptr<RuntimeParticipantRecord>>& Runtimes() { return runtimes_; }
    std::map<int, std::unique_ptr<UIApplicationParticipantRecord>>& Applications() { return applications_; }
    std::map<int, std::unique_ptr<UIShellParticipantRecord>>& Shells() { return shells_; }
    // Null for an id that is not registered.
    UIShellParticipantRecord* FindShell(int id) const;
    UIApplicationParticipantRecord* FindApplication(int id) const;
    // The shell's pages a build makes: those in state 0 in it, all of them
    // or only applicationId.
    std::vector<UIApplicationParticipantRecord*> PagesToBuild(const UIShellParticipantRecord& shell, bool allPages,
                                                              int applicationId) const;
    int GetPreloadMode() const { return preloadMode_; }
    int GetPreloadDelay() const { return preloadDelay_; }
    int GetUnloadDelay() const { return unloadDelay_; }
    bool IsHiddenPreloadWindowUp() const { return hiddenPreloadWindowUp_.load(); }
    void SetHiddenPreloadWindowUp(bool up) { hiddenPreloadWindowUp_ = up; }
    // From WMKX_EXIT on (main thread).
    bool IsExiting() const { return exiting_; }

    // State queries (main thread). -1 for an unknown id.
    int GetRuntimeState(int componentId) const;
    int GetShellState(int shellId) const;
    int GetApplicationState(int applicationId, int shellId) const;
    bool IsPaused() const { return paused_; }
    bool IsPreloadTimerRunning() const { return preloadTimerId_ > 0; }
    bool IsUnloadTimerRunning() const { return unloadTimerId_ > 0; }
    bool IsTandraTimerRunning() const { return tandraTimerId_ > 0; }

private:
    void ReadDelays();
    void Subscribe(int subscriber, std::uint32_t eventId);
    void Unsubscribe(int subscriber, std::uint32_t eventId);
    void InitializeRuntime(int id, RuntimeParticipantRecord& record);
    void BuildApplicationList();
    void StartPellor();
    void EnableLog(const EventArgs& args);
    int HandleHostRequest(const EventArgs& args);
    int HandleWindowRequest(const EventArgs& args);
    int ShowErrorMessageBox();

    void OnTimer(int timerId);
    void OnPreloadTimer();
    void OnUnloadTimer();
    void OnTandraTimer();
    void HideTimerStep(bool trim);
    void UnloadRuntimes();
    void DestroyRuntimes();
    // Hides every shown shell and tells the runtimes that nothing is shown;
    // true when a shell was shown.
    bool HideShownShells();

    // Timers: each subscribed under the lifecycle's id; ids <= 0 do not run.
    bool CreateTimer(unsigned elapseMs, int* timerId, const char* failureLine);
    void KillTimer(int* timerId);
    void CreatePreloadTimer(unsigned elapseMs);
    void CreatePreloadTimer();
    void CreateUnloadTimer();
    void CreateTandraTimer();
    void KillPreloadTimer();
    void KillUnloadTimer();
    void KillTandraTimer();

    // Tests on the tables.
    bool UIsLeftToBuild() const;
    bool SomethingLeftToBuild() const;
    bool SomethingBuilt() const;
    bool AnyShellShown() const;
    bool AnyApplicationInState(int state) const;
    bool AnyShellInState(int state) const;

    RuntimeParticipantRecord* FindRuntime(int id) const;

    std::map<int, std::unique_ptr<RuntimeParticipantRecord>> runtimes_;
    std::map<int, std::unique_ptr<UIApplicationParticipantRecord>> applications_;
    std::map<int, std::unique_ptr<UIShellParticipantRecord>> shells_;
    EventManager* eventManager_;
    std::vector<int> initializationOrder_{ComponentId::SystemServices};
    std::vector<int> preloadOrder_{ComponentId::SystemServices};
    int preloadDelay_ = DefaultDelaySeconds;
    int unloadDelay_ = DefaultModeTwoUnloadDelaySeconds;
    int preloadMode_ = ModePreloadShells;
    int preloadTimerId_ = -1;
    int unloadTimerId_ = -1;
    // Also set by the UI thread when a hidden preload window first paints.
    std::atomic<bool> hiddenPreloadWindowUp_{false};
    std::unique_ptr<IUIThreadRunner> ui_;
    bool paused_ = false;
    bool pausedBySession_ = false;
    bool preloadTimerPending_ = false;
    bool unloadTimerPending_ = false;
    // Guards the application list, which the UI thread also reads.
    SemaphoreLock applicationListLock_;
    std::unique_ptr<std::vector<Foundations::IApplication*>> applicationList_;
    int tandraTimerId_ = -1;
    bool launcherWasShown_ = false;
    bool started_ = false;
    bool exiting_ = false;
    std::unique_ptr<Platform::NamedEvent> readyEvent_;
};

} // namespace Core

namespace ServiceLocator {
Core::Lifecycle* GetLifecycle();
}
