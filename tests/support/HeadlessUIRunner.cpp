/*
 * Plays the UI thread's part for the lifecycle without real views: a shell is a bare message
 * window, a page merely a state in its record. No thread is started here, so the work is done on
 * the caller's. running_ stands for the live UI thread and decides which path a preload or show
 * request takes; PreloadUIs and ShowNotPreloadedUI can raise it, StopUIThread lowers it. windows_
 * keeps the handles made here by shell id, to be destroyed on unload or with the runner.
 */
#include "tests/support/HeadlessUIRunner.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/host/Lifecycle.h"
#include "platform/Window.h"

namespace Core {

namespace {

constexpr int kComponent = ComponentId::Lifecycle;
constexpr const char* kComponentIdProperty = "UIComponentId";

} // namespace

HeadlessUIThreadRunner::HeadlessUIThreadRunner(Lifecycle* lifecycle) : lifecycle_(lifecycle)
{
}

// Destroys the windows that were not unloaded before; after StopUIThread has run its unload, the
// map is empty.
HeadlessUIThreadRunner::~HeadlessUIThreadRunner()
{
    for (const auto& [shellId, hwnd] : windows_)
        Platform::DestroyWindow(hwnd);
}

// Builds the shell's window if it has none yet, then marks the chosen pages as built in that
// shell. A shell in one of the refused states is left untouched.
void HeadlessUIThreadRunner::PreloadShellUI(UIShellParticipantRecord& shell, bool allPages, int applicationId)
{
    const int shellId = shell.participant->GetShellId();
    Log::DebugF(kComponent, "Preload Shell Start");
    if (shell.state == LifecycleState::BuildFailed || shell.state == LifecycleState::PrerequisitesMissing ||
        shell.state == LifecycleState::NotHosted) {
        Log::WarningF(kComponent, "Can't preload shell %d. Bad state.", shellId);
        return;
    }
    // A shell that is already built or shown keeps its window and goes straight on to its pages,
    // so a later call can add pages to it.
    if (shell.state == LifecycleState::NotBuilt) {
        shell.connectModelResult = 0;
        Platform::Hwnd hwnd = Platform::CreateMessageWindow(
            ShellWindowClass, ComponentId::Name(shellId),
            [](Platform::Hwnd h, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam) {
                return Platform::DefWindowProc(h, message, wParam, lParam);
            });
        // BuildFailed also skips the page step below and makes later calls return at the top.
        if (hwnd == 0) {
            shell.state = LifecycleState::BuildFailed;
            Log::ErrorF(kComponent, "Can't preload shell UI %d. View creation failed.", shellId);
        } else {
            Platform::SetWindowProperty(hwnd, kComponentIdProperty, shellId);
            windows_[shellId] = hwnd;
            shell.state = LifecycleState::Built;
        }
    }
    // With allPages false and an applicationId of 0, only the shell itself is built.
    if (shell.state != LifecycleState::BuildFailed && shell.state != LifecycleState::PrerequisitesMissing &&
        (allPages || applicationId != 0)) {
        for (UIApplicationParticipantRecord* application : lifecycle_->PagesToBuild(shell, allPages, applicationId)) {
            application->connectModelResultInShell[shellId] = 0;
            application->SetStateIn(shellId, LifecycleState::Built);
        }
    }
    Log::DebugF(kComponent, "Preload Shell End");
}

// Prerequisites are checked on the first round only. In the shells-only mode, that round builds
// the windows (allPages is false || !true, so false); a second call, with running_ set, passes
// true and builds the pages too.
void HeadlessUIThreadRunner::PreloadUIs()
{
    const bool shellOnly = lifecycle_->GetPreloadMode() == Lifecycle::ModePreloadShells;
    for (auto& [shellId, shell] : lifecycle_->Shells()) {
        if (!running_)
            lifecycle_->CheckPrerequisites(*shell, 0, shellOnly);
        if (running_ || shell->state == LifecycleState::NotBuilt)
            PreloadShellUI(*shell, running_ || !shellOnly, 0);
    }
    lifecycle_->SetHiddenPreloadWindowUp(true);
    running_ = true;
}

// Does nothing for a shell already shown, so its participant gets Show() once until a hide puts
// the state back to Built.
void HeadlessUIThreadRunner::ShowShell(UIShellParticipantRecord& shell)
{
    if (shell.state != LifecycleState::Shown) {
        shell.participant->Show();
        shell.state = LifecycleState::Shown;
        if (auto it = windows_.find(shell.participant->GetShellId()); it != windows_.end())
            Platform::SetWindowVisible(it->second, true);
    }
}

// Without a running UI thread, checks, builds and shows in one go; otherwise hands over to
// PreloadAndShowSingleUI. A null application asks for the shell's default page.
void HeadlessUIThreadRunner::ShowNotPreloadedUI(UIShellParticipantRecord* shell,
                                                UIApplicationParticipantRecord* application)
{
    if (running_) {
        PreloadAndShowSingleUI(*shell, application);
        return;
    }
    const int shellId = shell->participant->GetShellId();
    const int applicationId = application ? application->participant->GetApplicationId() : 0;
    lifecycle_->CheckPrerequisites(*shell, applicationId, applicationId == 0);
    if (shell->state == LifecycleState::NotBuilt)
        PreloadShellUI(*shell, false, applicationId);
    if (shell->connectModelResult == 0) {
        // A page that was asked for but is not built matches neither branch: nothing is shown, and
        // the default page does not take its place.
        if (application && application->StateIn(shellId) == LifecycleState::Built) {
            shell->participant->NavigateToApp(applicationId);
            application->participant->Show(shellId);
            application->SetStateIn(shellId, LifecycleState::Shown);
            ShowShell(*shell);
            shell->currentApplicationId = applicationId;
        } else if (!application) {
            shell->participant->NavigateToDefault();
            ShowShell(*shell);
            shell->currentApplicationId = 0;
        }
    }
    // A single show that showed nothing ends without keeping a UI thread.
    running_ = shell->state == LifecycleState::Shown;
}

// The path for a UI thread already up. The shell may exist by now, so this preload may only add
// the page.
void HeadlessUIThreadRunner::PreloadAndShowSingleUI(UIShellParticipantRecord& shell,
                                                    UIApplicationParticipantRecord* application)
{
    const int shellId = shell.participant->GetShellId();
    const int applicationId = application ? application->participant->GetApplicationId() : 0;
    // Only the page asked for: the runtimes of the other pages have not been
    // preloaded, and a failed check would refuse those pages for good.
    lifecycle_->CheckPrerequisites(shell, applicationId, applicationId == 0);
    PreloadShellUI(shell, false, applicationId);
    if (shell.connectModelResult != 0)
        return;
    // Unlike the first show above, a page that is not in the Built state here gives way to the
    // default page.
    ShowOnUIThread(&shell, application && application->StateIn(shellId) == LifecycleState::Built ? application
                                                                                                 : nullptr);
}

// Switches the shell to a page, or to its default page when application is null. The page shown
// before is hidden first and goes back to Built, so that it can be shown again.
void HeadlessUIThreadRunner::ShowOnUIThread(UIShellParticipantRecord* shell,
                                            UIApplicationParticipantRecord* application)
{
    const int shellId = shell->participant->GetShellId();
    if (shell->currentApplicationId != 0) {
        if (UIApplicationParticipantRecord* shown = lifecycle_->FindApplication(shell->currentApplicationId)) {
            shown->participant->Hide(shellId);
            shown->SetStateIn(shellId, LifecycleState::Built);
        }
    }
    if (application) {
        const int applicationId = application->participant->GetApplicationId();
        application->participant->Show(shellId);
        application->SetStateIn(shellId, LifecycleState::Shown);
        shell->participant->NavigateToApp(applicationId);
        shell->currentApplicationId = applicationId;
    } else {
        shell->participant->NavigateToDefault();
        shell->currentApplicationId = 0;
    }
    ShowShell(*shell);
}

// Hides the current page before the shell and returns to the default page, so the next show does
// not find a stale currentApplicationId.
void HeadlessUIThreadRunner::HideOnUIThread(UIShellParticipantRecord* shell)
{
    const int shellId = shell->participant->GetShellId();
    if (shell->currentApplicationId != 0) {
        if (UIApplicationParticipantRecord* shown = lifecycle_->FindApplication(shell->currentApplicationId)) {
            shown->participant->Hide(shellId);
            shown->SetStateIn(shellId, LifecycleState::Built);
        }
        shell->participant->NavigateToDefault();
        shell->currentApplicationId = 0;
    }
    shell->participant->Hide();
    // Built rather than Shown, or ShowShell would take the shell for visible and skip it.
    shell->state = LifecycleState::Built;
    if (auto it = windows_.find(shellId); it != windows_.end())
        Platform::SetWindowVisible(it->second, false);
}

// Unloads while running_ is still set, then clears it, so the next PreloadUIs checks the
// prerequisites afresh.
void HeadlessUIThreadRunner::StopUIThread()
{
    if (!running_) {
        Log::ErrorF(kComponent, "Nothing to unload. UI thread is not running");
        return;
    }
    UnloadAllUIs();
    running_ = false;
}

void HeadlessUIThreadRunner::UnloadAllUIs()
{
    lifecycle_->SetHiddenPreloadWindowUp(false);
    lifecycle_->ResetBuiltUIs();
    for (const auto& [shellId, hwnd] : windows_)
        Platform::DestroyWindow(hwnd);
    // Emptied so that the destructor does not destroy the same handles again.
    windows_.clear();
}

// Only the hidden preload window's id changes anything; other ids are just acknowledged.
bool HeadlessUIThreadRunner::NotifyShellPreloadComplete(int uiId)
{
    if (uiId == ComponentId::HiddenPreload)
        lifecycle_->SetHiddenPreloadWindowUp(true);
    return true;
}

bool HeadlessUIThreadRunner::NotifyApplicationPreloadComplete(int applicationId)
{
    return true;
}

} // namespace Core
