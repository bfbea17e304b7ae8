#pragma once
// The lifecycle's UI requests carried out without a UI thread, for tests of
// the lifecycle's decisions: building, showing, hiding and unloading change
// only the states of the lifecycle's records and call the participants' show,
// hide and navigation operations on the calling thread. Each shell that is
// "built" gets a top-level window on the desktop carrying its
// "UIComponentId", shown and hidden with the shell, as the real window is.
// Every request is done when it returns.
#include "core/host/IUIThreadRunner.h"
#include "platform/Types.h"

#include <map>
#include <vector>

namespace Core {

class Lifecycle;

class HeadlessUIThreadRunner : public IUIThreadRunner {
public:
    // The window class of the shells' stand-in windows.
    static constexpr const char* ShellWindowClass = "KXApplicationWindow";

    explicit HeadlessUIThreadRunner(Lifecycle* lifecycle);
    ~HeadlessUIThreadRunner() override;
    HeadlessUIThreadRunner(const HeadlessUIThreadRunner&) = delete;
    HeadlessUIThreadRunner& operator=(const HeadlessUIThreadRunner&) = delete;

    bool HasRunner() const override { return running_; }
    void PreloadUIs() override;
    void ShowNotPreloadedUI(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application) override;
    void ShowOnUIThread(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application) override;
    void HideOnUIThread(UIShellParticipantRecord* shell) override;
    void StopUIThread() override;
    bool NotifyShellPreloadComplete(int uiId) override;
    bool NotifyApplicationPreloadComplete(int applicationId) override;
    QQmlApplicationEngine* GetQmlEngine() const override { return nullptr; }

private:
    void PreloadShellUI(UIShellParticipantRecord& shell, bool allPages, int applicationId);
    void PreloadAndShowSingleUI(UIShellParticipantRecord& shell, UIApplicationParticipantRecord* application);
    void ShowShell(UIShellParticipantRecord& shell);
    void UnloadAllUIs();

    Lifecycle* lifecycle_;
    bool running_ = false;
    std::map<int, Platform::Hwnd> windows_; // shell id -> its stand-in window
};

} // namespace Core
