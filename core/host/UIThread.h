#pragma once
// The host's UI thread. Every Qt object of the user interface (the
// application object, the QML engine, every window, page and page model)
// lives on it; the main thread never touches them. It asks the UI thread
// through the blocking queued signals of UIThreadRunner, each of which returns
// when the UI thread has done the work, and it waits with an EventSet until
// the windows and pages it asked for have reported themselves built.
//
// The thread is started to preload or to show one shell (with at most one
// page) and ended when the UI is unloaded; it can end and start again any
// number of times in one process. Every UI thread of the process runs on the
// same system thread, one after the other (see UIThreadHost.cpp).
//
// When the connection to the X display breaks, Qt and Xlib end the process
// from the thread that finds it: the UI thread, or Qt's render thread, which
// the UI thread may be waiting for. The exit handlers would then run there,
// freeing what the main thread still uses and waiting for threads that never
// answer; instead the host ends at once (EndForLostDisplay), which frees its
// claim and takes its windows off the desktop.
#include "core/base/ComponentId.h"
#include "core/host/Foundations.h"
#include "core/host/IUIThreadRunner.h"
#include "core/host/Lifecycle.h"
#include "platform/Event.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class EventSet;
class QApplication;
class QQmlComponent;

namespace Core {

class UIThread;

// Carries the lifecycle's requests to the UI thread. Created on the UI thread
// just before it enters its event loop and deleted there when the loop has
// ended; the main thread queues each request as a call of the method of the
// same purpose and waits until it has run (UIThread::AskUI). A null
// application record means the shell's home page.
class UIThreadRunner : public QObject {
    Q_OBJECT

public:
    explicit UIThreadRunner(UIThread* owner);

    // UI thread.
    void PreloadRemainingUIs(Core::Lifecycle* lifecycle_);
    void PreloadAndShowSingleUI(Core::Lifecycle* lifecycle_, Foundations::UIShellId shellId_, Foundations::UIApplicationId applicationId_);
    void UnloadAllUIs(Core::Lifecycle* lifecycle_);
    void Show(Core::Lifecycle*, Core::UIShellParticipantRecord* shellRecord_,
              Core::UIApplicationParticipantRecord* applicationRecord_);
    void Hide(Core::Lifecycle*, Core::UIShellParticipantRecord* shellParticipant_);

private:
    UIThread* owner_;
};

// What the UI thread needs of the user-interface library, handed over by
// the program that makes the thread.
struct UIFoundation {
    // Once per UI thread, once the application object exists: the common
    // documents' resources and what the application object needs of the UI.
    void (*initApplication)() = nullptr;
    // Before the hidden preload window's document is loaded.
    void (*registerPreloadWindowType)() = nullptr;
};

class UIThread : public IUIThreadRunner {
public:
    // The document of the hidden preload window.
    static constexpr const char* PreloadWindowUrl = "qrc:/Qml/Common/PreloadWindow.qml";
    static constexpr const char* PreloadWindowObjectName = "preloadWindowObjectName";
    // How long the main thread waits for the UI thread to end.
    static constexpr int TerminationWaitMs = 10000;
    // The exit code of a host that ended because its X display went away.
    static constexpr int LostDisplayExitCode = 1;

    UIThread(Lifecycle* lifecycle, UIFoundation foundation);
    // Makes the system thread of the UI threads Qt's main thread, so that
    // Qt's X connection wakes the UI thread's loop with each event it reads.
    // It must come before the process makes any Qt object: a program that
    // links the UI thread calls it as it loads.
    static void ClaimQtMainThread();
    // Ends the process on Qt's main thread, as Qt expects: its process-wide
    // objects (Qt Quick's picture store and its timer among them) are
    // destroyed on the thread they belong to. The calling thread waits.
    [[noreturn]] static void ExitProcess(int code);
    // The X display is gone (any thread): logs why, closes the log and ends
    // the process at once, running no exit handler and no other thread's
    // code; a second caller only waits for that end.
    [[noreturn]] static void EndForLostDisplay(const char* why);
    // The UI thread gave no answer within TerminationWaitMs to what the
    // exit asked of it (its X display stopped, say): logs it and ends the
    // host at once as EndForLostDisplay does, since what the thread still
    // uses cannot be freed under it.
    [[noreturn]] static void EndForSilentUI(const char* request);
    // The UI thread gave no answer within UIWait::ExitAnswerMs of an exit
    // asked while the main thread waited for it: ends the host the same way.
    [[noreturn]] static void EndForSilentWait(const char* request);
    // Whether ExitProcess has begun the host's own end.
    static bool HostEndsProcess();
    // Whether the calling thread is the one that ran the program's main.
    static bool OnProgramMainThread();
    // Sets the environment the UI thread's Qt reads. The host calls it on its
    // main thread before any other thread runs: changing the environment
    // while another thread reads it (curl's name resolution does) can crash
    // the reader. The UI thread calls it again, which changes nothing then.
    static void PrepareEnvironment();
    // Ends a UI thread that still runs and waits for it.
    ~UIThread() override;
    UIThread(const UIThread&) = delete;
    UIThread& operator=(const UIThread&) = delete;

    // Main thread.
    bool HasRunner() const override { return runner_.load() != nullptr; }
    void PreloadUIs() override;
    void ShowNotPreloadedUI(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application) override;
    void ShowOnUIThread(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application) override;
    void HideOnUIThread(UIShellParticipantRecord* shell) override;
    void StopUIThread() override;
    // How many UI threads have been started (for tests and benchmarks).
    int ThreadStarts() const { return threadStarts_.load(); }

    // UI thread.
    bool NotifyShellPreloadComplete(int uiId) override;
    bool NotifyApplicationPreloadComplete(int applicationId) override;
    QQmlApplicationEngine* GetQmlEngine() const override { return engine_.load(); }

    // The work of the runner's slots (UI thread).
    void PreloadRemainingUIs();
    void PreloadAndShowSingleUI(int shellId, int applicationId);
    void Show(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application);
    void Hide(UIShellParticipantRecord* shell);
    void UnloadAllUIs();
    // Signals the wait set for every id it still waits on but those signalled
    // later (2 as the loop starts, 33 at the preload window's first paint):
    // what failed to build, or never reported, must not keep the main thread
    // waiting.
    void ReportUnbuilt(std::initializer_list<int> signalledLater = {ComponentId::Lifecycle, ComponentId::HiddenPreload});

private:
    // Runs the body on the system thread of the UI threads, Qt's main thread;
    // the future is ready when the body has returned.
    static std::future<void> RunOnQtMainThread(std::function<void()> body);
    // Before and after each application object is made (Qt installs its own
    // handler as it connects): a broken X connection ends the host
    // (EndForLostDisplay) as soon as any thread's wait on it finds it broken,
    // instead of reaching the exit handlers. The application object's end
    // ends the watch.
    static void WatchForLostDisplay();
    // An exit handler: the process's exit called from another thread than
    // the host's own end and the program's main, as Qt does when its X
    // connection breaks, ends the host instead.
    static void OnProcessExit();
    static void OnXConnectionBroken();

    // Main thread.
    // The wait set of a preload: what is not built yet, and 2 (the UI thread
    // reaching its loop) when none runs.
    void CreatePreloadEventSet();
    // A wait set for the given ids, each with its target count.
    void InstallWaitSet(const std::map<int, int>& targets);
    void WaitForPreload();
    // Starts a UI thread with one of the two bodies; joins an earlier one first.
    void StartThread(bool single, int shellId, int applicationId);
    // Waits until the UI thread's body has returned.
    void JoinThread();
    // Once the host exits, the main thread waits for the UI thread at most
    // TerminationWaitMs a request: runs work on the UI thread and waits for
    // it that long, else ends the host (EndForSilentUI).
    void AskBeforeExit(UIThreadRunner* runner, std::function<void()> work, const char* request);
    // Runs work on the UI thread and waits until it has run; an exit asked
    // meanwhile bounds the wait (UIWait.h).
    void AskUI(UIThreadRunner* runner, std::function<void()> work, const char* request);
    // After the wait on a thread that the request started: a body that did
    // not enter its loop ends by itself, and the next request starts anew.
    void JoinUnlessLooping();

    // UI thread.
    void ThreadMain(bool single, int shellId, int applicationId);
    // The application object; none when Qt found no window system to
    // connect to (logged).
    std::unique_ptr<QApplication> SetUp();
    void BuildForPreload();
    // True when the shell is shown and the thread should run its loop.
    bool BuildForSingleShow(int shellId, int applicationId);
    void RunLoop();
    void TearDown(std::unique_ptr<QApplication> application);
    void PreloadShellUI(UIShellParticipantRecord& shell, bool allPages, int applicationId);
    void PreloadApplicationUI(UIShellParticipantRecord& shell, UIApplicationParticipantRecord& application);
    // The page's document made in the shell's context, with the page's id;
    // null (logged) when its root is no page item or names another id.
    QObject* CreatePageItem(QQmlComponent& component, QQmlContext* context, int applicationId);
    // Tells the page's item that the lifecycle showed or hid it.
    void SetPageShown(int shellId, int applicationId, bool shown);
    void LoadHiddenPreloadWindow();
    void CreateRunner();
    // Hides the shell's page (the shell goes home) when one is shown.
    void HideCurrentPage(UIShellParticipantRecord& shell);
    void ShowPageOrHome(UIShellParticipantRecord& shell, UIApplicationParticipantRecord* application);
    void Signal(int id, const char* failureFormat);
    // A window's or page's report that it is built.
    void CountReport(int id);

    Lifecycle* lifecycle_;
    const UIFoundation foundation_;
    // The running UI thread's body, until it is joined.
    std::future<void> body_;
    std::atomic<int> threadStarts_{0};
    // The runner while the main thread may use it (cleared when the thread
    // is asked to end), and its owner on the UI thread.
    std::atomic<UIThreadRunner*> runner_{nullptr};
    std::unique_ptr<UIThreadRunner> ownedRunner_;
    std::atomic<QQmlApplicationEngine*> engine_{nullptr};
    // The command line the UI thread's application object takes (and may
    // take arguments out of): the program's, with the platforms to try.
    std::vector<std::string> qtArguments_;
    std::vector<char*> qtArgv_;
    int qtArgc_ = 0;
    std::atomic<bool> loopEntered_{false};
    // Every top-level window and page the UI thread made; deleted when its
    // loop has ended. UI thread only.
    std::vector<QObject*> views_;
    // The root item of each page built, by shell and application id; told
    // when its page shows and hides. UI thread only.
    std::map<std::pair<int, int>, QPointer<QObject>> pageItems_;
    // Set by the UI thread once its application object is gone; reset by the
    // main thread before it asks the thread to end.
    Platform::Event terminationEvent_{true, false};

    // The wait set; the main thread makes and deletes it, the UI thread
    // signals it.
    std::mutex waitMutex_;
    std::unique_ptr<EventSet> waitSet_;
};

} // namespace Core

Q_DECLARE_METATYPE(Core::Lifecycle*)
Q_DECLARE_METATYPE(Core::UIShellParticipantRecord*)
Q_DECLARE_METATYPE(Core::UIApplicationParticipantRecord*)
