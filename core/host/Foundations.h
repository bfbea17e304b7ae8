#pragma once
// The interfaces through which the lifecycle drives every runtime and user
// interface. Plain virtual functions, no data; the slot order is the order of
// declaration. A participant is never deleted through these interfaces (its
// owner deletes the concrete object), so their destructors are protected and
// not virtual.
#include "core/base/ComponentId.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <vector>

class QQmlContext;
class QQmlEngine;

namespace Foundations {

// Ids of the top-level windows that host application pages; only the
// launcher is registered as a shell.
enum UIShellId : int {
    LauncherShell = ComponentId::LauncherUi,         // 12
    PopupShell = ComponentId::PopupUi,               // 32
    HiddenPreloadShell = ComponentId::HiddenPreload, // 33
    QorrSlimShell = ComponentId::QorrSlim,           // 40
};

// Ids of the pages shown inside a shell; all but 15 are registered as
// applications.
enum UIApplicationId : int {
    GameManagerApplication = ComponentId::GameManagerUi,     // 13
    VideoApplication = ComponentId::VideoUi,                 // 14
    HdmiUnderscanApplication = ComponentId::HdmiUnderscanUi, // 15
    WydexApplication = ComponentId::SimpleWydexUi,           // 16
    InfoCenterApplication = ComponentId::InfocenterUi,       // 17
    DisplayApplication = ComponentId::DisplayUi,             // 47
};

} // namespace Foundations

Q_DECLARE_METATYPE(Foundations::UIShellId)
Q_DECLARE_METATYPE(Foundations::UIApplicationId)

namespace Foundations {

// Every runtime. All calls but GetComponentId come on the main thread.
class IRuntimeLifecycleParticipant {
public:
    // Once, at start. 0 = success; anything else: the runtime is never preloaded.
    virtual int Initialize() = 0;
    // Before a UI that needs the runtime is built. Non-zero = success.
    virtual int Preload() = 0;
    // Back to initialised; may be preloaded again later.
    virtual void Unload() = 0;
    // Once, at exit, after Unload.
    virtual void Destroy() = 0;
    // The visible UI changed; 0 means "none" in each argument.
    virtual void OnActiveUIChanged(int previousShellId, int previousApplicationId, int shellId, int applicationId) = 0;
    virtual void Pause() = 0;
    virtual void Unpause() = 0;
    // The constant component id under which the runtime is registered (any thread).
    virtual int GetComponentId() const = 0;

protected:
    ~IRuntimeLifecycleParticipant() = default;
};

// The base of both UI interfaces.
class IUILifecycleParticipant {
public:
    // UI thread, before ConnectModel each time the UI is built; registers the
    // QML types once per process.
    virtual void RegisterQmlTypes() = 0;
    // Main thread: drop event subscriptions / subscribe again.
    virtual void Pause() = 0;
    virtual void Unpause() = 0;
    // Component ids of the runtimes to preload before this UI is built.
    virtual std::vector<int> GetPrerequisiteRuntimes() const = 0;

protected:
    ~IUILifecycleParticipant() = default;
};

// A top-level window that hosts application pages. UI thread unless noted.
class IUIShellLifecycleParticipant : public IUILifecycleParticipant {
public:
    // Creates the models and a child context of the engine's root context with
    // the context properties; 0 and a non-null context on success.
    virtual int ConnectModel(QQmlEngine* engine, QQmlContext** context) = 0;
    // The context made by ConnectModel; the shell's pages are created in it.
    virtual QQmlContext* GetContext() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // URL of the shell's QML document; its root is a window.
    virtual QString GetQmlUrl() const = 0;
    virtual void NavigateToDefault() = 0;
    virtual void NavigateToApp(int applicationId) = 0;
    // The constant shell id (any thread).
    virtual int GetShellId() const = 0;
    // Releases models, context and window; drops subscriptions.
    virtual void Unload() = 0;

protected:
    ~IUIShellLifecycleParticipant() = default;
};

class IApplication;

// A page shown inside a shell. UI thread unless noted.
class IUIApplicationLifecycleParticipant : public IUILifecycleParticipant {
public:
    // Creates the page's models for that shell and sets its context
    // properties on the shell's context; 0 = success.
    virtual int ConnectModel(QQmlContext* shellContext, int shellId) = 0;
    virtual void Show(int shellId) = 0;
    virtual void Hide(int shellId) = 0;
    // URL of the page's QML document for that shell; empty for a shell that
    // does not host it. Its root is a visual item.
    virtual QString GetQmlUrl(int shellId) const = 0;
    // The page's tile description (main and UI thread).
    virtual IApplication* GetApplication() = 0;
    // The constant application id (any thread).
    virtual int GetApplicationId() const = 0;
    // The shells that can host the page (main thread).
    virtual std::vector<int> GetHostShellIds() const = 0;
    // Releases the page's models and helpers loaded for that shell.
    virtual void Unload(int shellId) = 0;

protected:
    ~IUIApplicationLifecycleParticipant() = default;
};

// The root item of a page's document as the lifecycle that builds it sees
// it (UI thread). The lifecycle hands it the page's application id before
// it completes and tells it when the page shows and hides in its shell.
class IPageItem {
public:
    // The id the document names; 0 when it names none.
    virtual int DocumentApplicationId() const = 0;
    // Before the item completes: the page's id, from the component table.
    virtual void TakeApplicationId(int applicationId) = 0;
    // The page was shown in its shell (true) or hidden there (false).
    virtual void SetShownInShell(bool shown) = 0;

protected:
    ~IPageItem() = default;
};

// An application's tile on the launcher's home page.
class IApplication {
public:
    // The page can be offered (feature not switched off, runtime supports it).
    virtual bool IsAvailable() const = 0;
    virtual QString GetIconUrl() const = 0;
    virtual QString GetTitle() const = 0;
    // The same id as IUIApplicationLifecycleParticipant::GetApplicationId.
    virtual int GetApplicationId() const = 0;

protected:
    ~IApplication() = default;
};

// Registers UIShellId and UIApplicationId as Qt meta types under the names
// "UIShellId" and "UIApplicationId", so that queued signals can carry them.
// Call before the first queued connection is made; later calls do nothing.
inline void RegisterMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<UIShellId>("UIShellId");
        qRegisterMetaType<UIApplicationId>("UIApplicationId");
        return true;
    }();
    (void)registered;
}

} // namespace Foundations

Q_DECLARE_INTERFACE(Foundations::IPageItem, "kx.Foundations.IPageItem")
