#include "core/host/DeferredUI.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"

namespace Core {

namespace {

constexpr int kComponent = ComponentId::Lifecycle;

} // namespace

// --- DeferredUIThread -------------------------------------------------------------------

DeferredUIThread::DeferredUIThread(Loader loader) : loader_(std::move(loader))
{
}

// The real runner ends a UI thread that still runs and waits for it.
DeferredUIThread::~DeferredUIThread() = default;

// Returns the runner already loaded, or asks the loader for it. A null result is not remembered,
// so a later call tries the loader again.
IUIThreadRunner* DeferredUIThread::Load()
{
    if (IUIThreadRunner* real = real_.load())
        return real;
    if (loader_)
        owned_ = loader_();
    if (!owned_) {
        Log::ErrorF(kComponent, "Can't load the user interface; no UI is built");
        return nullptr;
    }
    // Published after owned_ holds the runner, because the other methods see only real_.
    real_ = owned_.get();
    return owned_.get();
}

bool DeferredUIThread::HasRunner() const
{
    const IUIThreadRunner* real = real_.load();
    return real && real->HasRunner();
}

void DeferredUIThread::PreloadUIs()
{
    if (IUIThreadRunner* real = Load())
        real->PreloadUIs();
}

void DeferredUIThread::ShowNotPreloadedUI(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application)
{
    if (IUIThreadRunner* real = Load())
        real->ShowNotPreloadedUI(shell, application);
}

void DeferredUIThread::ShowOnUIThread(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application)
{
    // Only reads real_; with no runner loaded the request is dropped, unlike in
    // ShowNotPreloadedUI, which loads one.
    if (IUIThreadRunner* real = real_.load())
        real->ShowOnUIThread(shell, application);
}

void DeferredUIThread::HideOnUIThread(UIShellParticipantRecord* shell)
{
    if (IUIThreadRunner* real = real_.load())
        real->HideOnUIThread(shell);
}

void DeferredUIThread::StopUIThread()
{
    if (IUIThreadRunner* real = real_.load())
        real->StopUIThread();
    else
        Log::ErrorF(kComponent, "Nothing to unload. UI thread is not running");
}

bool DeferredUIThread::NotifyShellPreloadComplete(int uiId)
{
    IUIThreadRunner* real = real_.load();
    // With no runner loaded there is nobody to tell, and the answer is true.
    return real ? real->NotifyShellPreloadComplete(uiId) : true;
}

bool DeferredUIThread::NotifyApplicationPreloadComplete(int applicationId)
{
    IUIThreadRunner* real = real_.load();
    return real ? real->NotifyApplicationPreloadComplete(applicationId) : true;
}

QQmlApplicationEngine* DeferredUIThread::GetQmlEngine() const
{
    const IUIThreadRunner* real = real_.load();
    return real ? real->GetQmlEngine() : nullptr;
}

// --- DeferredShell ----------------------------------------------------------------------

DeferredShell::DeferredShell(int shellId, std::function<std::vector<int>()> prerequisiteRuntimes)
    : shellId_(shellId), prerequisiteRuntimes_(std::move(prerequisiteRuntimes))
{
}

DeferredShell::~DeferredShell()
{
    // The pointer is taken out before the destroyer runs, so a call made during the destruction
    // finds null and does nothing. destroy_ needs no test, as Attach refuses a null one.
    if (Foundations::IUIShellLifecycleParticipant* real = real_.exchange(nullptr))
        destroy_(real);
}

void DeferredShell::Attach(Foundations::IUIShellLifecycleParticipant* shell, Destroyer destroy)
{
    // Attaching works once. A refused shell is not kept, so it stays with the caller.
    if (!shell || !destroy || real_.load()) {
        Log::ErrorF(kComponent, "Shell %d: the user interface's shell was not attached", shellId_);
        return;
    }
    // Set before real_, so whoever finds a real shell also finds its destroyer.
    destroy_ = destroy;
    real_ = shell;
}

void DeferredShell::RegisterQmlTypes()
{
    if (auto* real = real_.load())
        real->RegisterQmlTypes();
}

void DeferredShell::Pause()
{
    if (auto* real = real_.load())
        real->Pause();
}

void DeferredShell::Unpause()
{
    if (auto* real = real_.load())
        real->Unpause();
}

std::vector<int> DeferredShell::GetPrerequisiteRuntimes() const
{
    return prerequisiteRuntimes_ ? prerequisiteRuntimes_() : std::vector<int>{};
}

int DeferredShell::ConnectModel(QQmlEngine* engine, QQmlContext** context)
{
    if (auto* real = real_.load())
        return real->ConnectModel(engine, context);
    // Clears the caller's pointer so that it is not left uninitialised when -1 is returned.
    if (context)
        *context = nullptr;
    return -1;
}

QQmlContext* DeferredShell::GetContext() const
{
    auto* real = real_.load();
    return real ? real->GetContext() : nullptr;
}

void DeferredShell::Show()
{
    if (auto* real = real_.load())
        real->Show();
}

void DeferredShell::Hide()
{
    if (auto* real = real_.load())
        real->Hide();
}

QString DeferredShell::GetQmlUrl() const
{
    auto* real = real_.load();
    return real ? real->GetQmlUrl() : QString();
}

void DeferredShell::NavigateToDefault()
{
    if (auto* real = real_.load())
        real->NavigateToDefault();
}

void DeferredShell::NavigateToApp(int applicationId)
{
    if (auto* real = real_.load())
        real->NavigateToApp(applicationId);
}

// The real shell stays attached after this; it is destroyed in the destructor.
void DeferredShell::Unload()
{
    if (auto* real = real_.load())
        real->Unload();
}

DeferredApplication::DeferredApplication(Foundations::IApplication* tile, std::vector<int> prerequisiteRuntimes,
                                         std::vector<int> hostShellIds)
    : tile_(tile), prerequisiteRuntimes_(std::move(prerequisiteRuntimes)), hostShellIds_(std::move(hostShellIds))
{
}

DeferredApplication::~DeferredApplication()
{
    // Same order as in DeferredShell, with the application id passed along to the destroyer.
    if (Foundations::IUIApplicationLifecycleParticipant* real = real_.exchange(nullptr))
        destroy_(GetApplicationId(), real);
}

void DeferredApplication::Attach(Foundations::IUIApplicationLifecycleParticipant* page, Destroyer destroy)
{
    // A refused page remains the caller's, and the first one attached stays in place.
    if (!page || !destroy || real_.load()) {
        Log::ErrorF(kComponent, "Application %d: the user interface's page was not attached", GetApplicationId());
        return;
    }
    destroy_ = destroy;
    real_ = page;
}

void DeferredApplication::RegisterQmlTypes()
{
    if (auto* real = real_.load())
        real->RegisterQmlTypes();
}

void DeferredApplication::Pause()
{
    if (auto* real = real_.load())
        real->Pause();
}

void DeferredApplication::Unpause()
{
    if (auto* real = real_.load())
        real->Unpause();
}

int DeferredApplication::ConnectModel(QQmlContext* shellContext, int shellId)
{
    auto* real = real_.load();
    // The answer is -1 until a page is attached, as for a shell.
    return real ? real->ConnectModel(shellContext, shellId) : -1;
}

void DeferredApplication::Show(int shellId)
{
    if (auto* real = real_.load())
        real->Show(shellId);
}

void DeferredApplication::Hide(int shellId)
{
    if (auto* real = real_.load())
        real->Hide(shellId);
}

QString DeferredApplication::GetQmlUrl(int shellId) const
{
    auto* real = real_.load();
    return real ? real->GetQmlUrl(shellId) : QString();
}

// Forwards for one shell only; the page stays attached and later calls still reach it.
void DeferredApplication::Unload(int shellId)
{
    if (auto* real = real_.load())
        real->Unload(shellId);
}

} // namespace Core
