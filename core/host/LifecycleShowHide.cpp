// The lifecycle's answers to show, hide and hide-all requests: the refusals,
// the message box that replaces every window while an error flag is set, the
// prerequisite runtimes, the active-UI broadcast, and the choice between
// showing a built window and building it first.
#include "core/host/Lifecycle.h"

#include "core/base/ComponentId.h"
#include "core/base/ErrorFlags.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/IUIThreadRunner.h"
#include "core/host/Localization.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "platform/MessageBox.h"

namespace Core {

namespace {

// Looks the text up under the "QObject" context, the same one the QT_TRANSLATE_NOOP marks below
// use; with another context the lookup would miss. Translate falls back to the source text, so the
// English wording appears when there is no translation.
QString Translate(const char* text)
{
    return ServiceLocator::GetLocalization()->Translate("QObject", text, nullptr, -1);
}

} // namespace

// QT_TRANSLATE_NOOP only marks a literal for extraction and leaves it in English. The text is
// therefore chosen first and translated once, at the message box call.
int Lifecycle::ShowErrorMessageBox()
{
    const char* text = QT_TRANSLATE_NOOP("QObject",
                                         "No Ovrin graphics driver is installed, or the Ovrin driver is not "
                                         "functioning properly. Please install the Ovrin driver appropriate for "
                                         "your Ovrin hardware.");
    unsigned style = Platform::MB_ICONERROR;
    if (ServiceLocator::GetSystemServices()->IsDetachableGraphics()) {
        if (ServiceLocator::GetPreferences()->GetProductType() == Preferences::ProductTypeWorkstation)
            text = QT_TRANSLATE_NOOP("QObject", "Stelo Settings are currently not available. Please try again "
                                                "after connecting Ovrin graphics.");
        else
            text = QT_TRANSLATE_NOOP("QObject", "Velar Settings are currently not available. Please try again "
                                                "after connecting Ovrin graphics.");
        // With detachable graphics the missing device may simply be unplugged, so the box informs
        // instead of reporting an error.
        style = Platform::MB_ICONINFORMATION;
    }
    // Modal and without an owner: the request ends when the box is closed.
    Platform::ShowMessageBox(Translate(QT_TRANSLATE_NOOP("QObject", "Graphics")).toStdString(),
                             Translate(text).toStdString(), style);
    // Tells this outcome apart from the 0 that OnShow returns on its other paths, refusals
    // included.
    return -1;
}

// Works in a fixed order: refusals, prerequisite runtimes, broadcast, timers, then the window. A
// result of 0 does not prove that something was shown, because refused requests return it too.
int Lifecycle::OnShow(int shellId, int applicationId)
{
    Log::DebugF(ComponentId::Lifecycle, "OnShow request recieved");
    // While this timer runs, RestartUiTreadForTD has stopped the UI thread and the devices are
    // settling. OnTandraTimer kills the timer before it calls OnShow, so its own request passes
    // this check.
    if (tandraTimerId_ > 0) {
        Log::DebugF(ComponentId::Lifecycle, "OnShow request recieved when waiting for TD toggle");
        return 0;
    }
    if (exiting_)
        return 0;
    if (ServiceLocator::GetErrorFlags()->IsAnySet())
        return ShowErrorMessageBox();
    // CanShow maps 0 only in its own copy of the id, so the mapping is needed here as well for the
    // FindShell call and the broadcast below.
    if (shellId == 0)
        shellId = Foundations::LauncherShell;
    if (!CanShow(shellId, applicationId))
        return 0;

    // CanShow has already found both records, so the shell is not null, and neither is the
    // application when its id is not 0.
    UIShellParticipantRecord* shell = FindShell(shellId);
    UIApplicationParticipantRecord* application = applicationId != 0 ? FindApplication(applicationId) : nullptr;

    // The runtimes that the shell and the page need.
    if (shell->state == LifecycleState::NotBuilt && !PreloadPrerequisiteRuntimes(shell->participant)) {
        // CanShow refuses the shell for as long as it stays in this state, so a later request does
        // not try the runtimes again.
        shell->state = LifecycleState::PrerequisitesMissing;
        return 0;
    }
    if (application && application->StateIn(shellId) == LifecycleState::NotBuilt &&
        !PreloadPrerequisiteRuntimes(application->participant)) {
        // The state is kept per shell: a failure here blocks the page in this shell only.
        application->SetStateIn(shellId, LifecycleState::PrerequisitesMissing);
        return 0;
    }

    // A page switch inside a shown shell reports the old page: shell 1 going from page 5 to page 7
    // sends (1, 5, 1, 7). A shell that was not shown sends (0, 0, 1, 7).
    if (shell->state == LifecycleState::Shown)
        BroadcastActiveUIChanged(shellId, shell->currentApplicationId, shellId, applicationId);
    else
        BroadcastActiveUIChanged(0, 0, shellId, applicationId);

    // The last hide arms them again.
    KillPreloadTimer();
    // OnUnloadTimer does not check whether a shell is shown, so a timer left running could stop
    // the UI thread or unload runtimes under an open window.
    KillUnloadTimer();

    // Both parts must be built: a built shell with an unbuilt page still takes the building path.
    const bool built = shell->state != LifecycleState::NotBuilt &&
                       (!application || application->StateIn(shellId) != LifecycleState::NotBuilt);
    if (ui_ && ui_->HasRunner() && built)
        ShowOnUIThread(shell, application);
    else
        ShowNotPreloadedUI(shell, application);

    Log::DebugF(ComponentId::Lifecycle, "OnShow request completed");
    return 0;
}

// Changes no state, only logs why a request is refused. NotBuilt is not a refusal, since OnShow
// builds what is missing.
bool Lifecycle::CanShow(int shellId, int applicationId)
{
    if (shellId == 0)
        shellId = Foundations::LauncherShell;
    UIShellParticipantRecord* shell = FindShell(shellId);
    if (!shell) {
        Log::ErrorF(ComponentId::Lifecycle, "Request recieved to show unknown shell UI");
        return false;
    }
    if (shell->state == LifecycleState::BuildFailed) {
        Log::ErrorF(ComponentId::Lifecycle, "Request recieved to show shell UI that we failed to preload");
        return false;
    }
    if (shell->state == LifecycleState::PrerequisitesMissing) {
        Log::ErrorF(ComponentId::Lifecycle, "Request recieved to show shell UI with un-preloadable prerequisites ");
        return false;
    }
    // Only the exact same pair is refused. With page 5 up, a request for 5 stops here, while 7 or
    // 0 passes; OnHide relies on 0 passing to return to the home page.
    if (shell->state == LifecycleState::Shown && applicationId == shell->currentApplicationId) {
        if (applicationId != 0)
            Log::WarningF(ComponentId::Lifecycle, "Request recieved to show already shown application");
        else
            Log::WarningF(ComponentId::Lifecycle, "Request recieved to show already shown shell");
        return false;
    }
    if (applicationId == 0)
        return true;
    UIApplicationParticipantRecord* application = FindApplication(applicationId);
    if (!application) {
        Log::ErrorF(ComponentId::Lifecycle, "Request recieved to show unknown application UI");
        return false;
    }
    switch (application->StateIn(shellId)) {
    case LifecycleState::BuildFailed:
        Log::ErrorF(ComponentId::Lifecycle, "Request recieved to show application UI that we failed to preload");
        return false;
    case LifecycleState::PrerequisitesMissing:
        Log::ErrorF(ComponentId::Lifecycle,
                    "Request recieved to show application UI with un-preloadable prerequisites ");
        return false;
    case LifecycleState::NotHosted:
        Log::ErrorF(ComponentId::Lifecycle, "Request recieved to show application that is not supported in the shell");
        return false;
    default:
        return true;
    }
}

// Stops at the first runtime that fails; those preloaded before it stay preloaded. An empty list
// succeeds.
bool Lifecycle::PreloadPrerequisiteRuntimes(const Foundations::IUILifecycleParticipant* ui)
{
    for (int id : ui->GetPrerequisiteRuntimes()) {
        RuntimeParticipantRecord* runtime = FindRuntime(id);
        if (!runtime) {
            Log::ErrorF(ComponentId::Lifecycle, "PreloadPrerequisiteRuntimes, Can't find runtime %d", id);
            return false;
        }
        if (runtime->state == LifecycleState::Initialized) {
            runtime->preloadResult = PreloadRuntime(runtime->participant);
            // Zero means failure here, and any other result means success.
            if (runtime->preloadResult == 0) {
                runtime->state = LifecycleState::PreloadFailed;
                Log::ErrorF(ComponentId::Lifecycle, "Failed to preload runtime component with id %d", id);
                return false;
            }
            runtime->state = LifecycleState::Preloaded;
        } else if (runtime->state != LifecycleState::Preloaded) {
            // A runtime whose preload failed earlier lands here and is not tried again.
            Log::ErrorF(ComponentId::Lifecycle,
                        "PreloadPrerequisiteRuntimes, runtime %d in state %d can't be preloaded. ", id, runtime->state);
            return false;
        }
    }
    return true;
}

bool Lifecycle::CanHide(int shellId)
{
    UIShellParticipantRecord* shell = FindShell(shellId);
    if (!shell) {
        Log::ErrorF(ComponentId::Lifecycle, "Request recieved to hide unknown shell UI");
        return false;
    }
    if (shell->state != LifecycleState::Shown) {
        Log::WarningF(ComponentId::Lifecycle, "Request recieved to hide shell that is not shown");
        return false;
    }
    return true;
}

void Lifecycle::OnHide(int shellId, int applicationId)
{
    if (!CanHide(shellId))
        return;
    // The shell stays shown, so no hide timer is armed on this path.
    if (applicationId != 0) {
        // A page closed: the shell goes back to its home page.
        OnShow(shellId, 0);
        return;
    }
    UIShellParticipantRecord* shell = FindShell(shellId);
    // Taken before the hide, so the broadcast names the page that was up even if hiding changes
    // the record.
    const int shownApplicationId = shell->currentApplicationId;
    HideOnUIThread(shell);
    BroadcastActiveUIChanged(shellId, shownApplicationId, 0, 0);
    // Does nothing while another shell is still shown.
    HideTimerStep(true);
}

void Lifecycle::OnHideAll()
{
    bool hidden = false;
    for (const auto& [shellId, shell] : shells_) {
        if (shell->state == LifecycleState::Shown) {
            OnHide(shellId, 0);
            hidden = true;
        }
    }
    if (!hidden)
        Log::WarningF(ComponentId::Lifecycle, "OnHideAll. No single componenet to hide");
    // Runs even when nothing was hidden, so the timers get armed in that case too. It passes false
    // because the last OnHide has already trimmed; arming again replaces the running timer.
    HideTimerStep(false);
}

// A shell id of 0 stands for no UI: hiding shell 1 with page 5 sends (1, 5, 0, 0).
void Lifecycle::BroadcastActiveUIChanged(int previousShellId, int previousApplicationId, int shellId,
                                         int applicationId)
{
    // Runtimes in other states, such as PreloadFailed, are not called.
    for (const auto& [id, runtime] : runtimes_)
        if (runtime->state == LifecycleState::Initialized || runtime->state == LifecycleState::Preloaded)
            runtime->participant->OnActiveUIChanged(previousShellId, previousApplicationId, shellId, applicationId);
}

} // namespace Core
