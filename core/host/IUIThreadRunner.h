#pragma once
// What the lifecycle asks of its user-interface thread. The lifecycle decides
// on the main thread when windows and pages are built, shown, hidden and torn
// down; everything that touches them is carried out by the implementation of
// this interface, which owns the UI thread, and every request returns only
// when the work is done. The implementation works on the lifecycle's shell and
// application records (Lifecycle.h): it moves them through their build and
// show states and sets the hidden-preload-window flag.
class QQmlApplicationEngine;

namespace Core {

struct UIShellParticipantRecord;
struct UIApplicationParticipantRecord;

class IUIThreadRunner {
public:
    virtual ~IUIThreadRunner() = default;

    // Main thread.

    // A UI thread runs and can take requests.
    virtual bool HasRunner() const = 0;
    // Builds what is left to build (every shell in state 0, outside preload
    // mode 3 with every page of its host shells, and the hidden preload
    // window), on the running UI thread or on a new one.
    virtual void PreloadUIs() = 0;
    // Builds what a show request needs (starting a UI thread when none runs)
    // and shows the shell with the page, or its home page for a null page.
    virtual void ShowNotPreloadedUI(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application) = 0;
    // Shows a built shell with a built page (or its home page) on the running UI thread.
    virtual void ShowOnUIThread(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application) = 0;
    // Hides the shell's page (the shell goes home), then the shell.
    virtual void HideOnUIThread(UIShellParticipantRecord* shell) = 0;
    // Unloads every window and page, ends the UI thread and waits for its end.
    virtual void StopUIThread() = 0;

    // UI thread: the windows and pages report that they are built.
    virtual bool NotifyShellPreloadComplete(int uiId) = 0;
    virtual bool NotifyApplicationPreloadComplete(int applicationId) = 0;
    // The UI thread's engine; null while no UI thread runs.
    virtual QQmlApplicationEngine* GetQmlEngine() const = 0;
};

} // namespace Core
