/*
 * Carries the page through ConnectModel, Show, Hide and Unload, and turns clicks and display
 * changes into events of its state machine. ConnectModel builds the models, the anchor and the
 * machine and gives the models to QML; Show enables the machine and subscribes to display events,
 * Hide undoes both, and Unload takes the parts down. Pause and Unpause may come from another
 * thread, so they touch the machine only through work queued on anchor_. The models and the image
 * provider can outlive the page, which is why Unload and the destructor both cut their pointers
 * back to it.
 */
#include "areas/display/pages/WydexUI.h"

#include "areas/display/pages/WydexPageParts.h"

#include "areas/display/pages/WydexTile.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRect>

#include <algorithm>

// Outside any namespace, as the resource initialiser requires.
static void InitWydexResources()
{
    Q_INIT_RESOURCE(Wydex);
}

namespace UI_Wydex {

namespace {

// The page's events, in the order they are subscribed.
const std::vector<std::uint32_t> kWydexPageEvents = {WM_DISPLAYCHANGE_GROUPED, KX_EVENT_GPUS_DIRTY,
                                                     KX_EVENT_DISPLAYS_DIRTY};

} // namespace

namespace WydexText {
const char* const NotSupported = "Your system does not support Ovrin Wydex.";
const char* const AlreadyExists = "Display group already exists.";
const char* const NotEnoughDisplays =
    "There are not enough displays for Ovrin Wydex. If you are using more than two displays, make sure that your "
    "displays are properly connected.";
const char* const ConfigurationChanged =
    "Your display configuration has changed and setup could not be completed. To restart the setup, click Retry.";
const char* const TryAdvanced = "A display group could not be created using Quick Setup. Try Advanced Setup instead.";
const char* const InstallAdvanced =
    "A display group could not be created using Quick Setup. Install %1 to try Advanced Setup instead.";
const char* const QuickSetupFailed = "A display group could not be created using Quick Setup.";

// One string with a sentence per line, and no line break after the last.
QString Invitation()
{
    return QStringList{
        QStringLiteral("Use Ovrin Wydex technology to increase your screen area and desktop resolution by grouping "
                       "together multiple displays."),
        QStringLiteral("When displays are grouped together, they form a single, large desktop."),
        QStringLiteral("To enable this feature, create a display group using either the quick or advanced setup "
                       "feature."),
        QStringLiteral("Select Quick Setup to create a display group using your current display configuration."),
        QStringLiteral("Select Advanced Setup to create a custom display group."),
    }
        .join(QLatin1Char('\n'));
}

QString Completion()
{
    return QStringList{
        QStringLiteral("Quick Setup is complete. Display group has been created."),
        QStringLiteral("To revert to your previous display configuration, click Discard."),
        QStringLiteral("To correct the position of each display, click Arrange Displays."),
        QStringLiteral("For additional display group settings, try Advanced Setup."),
    }
        .join(QLatin1Char('\n'));
}
} // namespace WydexText

// The page.

WydexUI::WydexUI(std::unique_ptr<WydexServices> services)
    : services_(services ? std::move(services) : std::make_unique<WydexServices>()),
      events_(kWydexComponent, kWydexPageEvents, &WydexUI::OnEvent, this),
      providerLink_(std::make_shared<WydexDisplayCellImageProvider::Link>())
{
}

WydexUI::~WydexUI()
{
    RestoreTaskBar();
    // Queued work captures a bare this, so it has to be gone before the members it would use are
    // destroyed.
    DropAnchor();
    {
        std::lock_guard guard(providerLink_->lock);
        providerLink_->face = nullptr;
    }
    // Without Unload (the page destroyed while arranging, or the host giving
    // up after ConnectModel) the models outlive the page: they must not call it.
    if (model_)
        model_->DetachUI();
    for (SLSSurfaceModel* surface : {composition_.data(), scratchpad_.data()})
        if (surface)
            surface->DetachControl();
    // The cell images hold references to the screen grab, so they go before the grab's memory is
    // released.
    cellPixmaps_.clear();
    services_->ReleaseScreenGrab();
}

void WydexUI::RegisterQmlTypes()
{
    RegisterWydexQmlTypes();
}

void WydexUI::DropAnchor()
{
    // Declared outside the locked block so that the object is destroyed after the lock is
    // released. From then on OnUIThread finds no anchor and drops its work.
    std::unique_ptr<QObject> anchor;
    {
        std::lock_guard guard(anchorLock_);
        anchor = std::move(anchor_);
    }
    // Deleted here, not later: the work queued on it goes with it.
}

void WydexUI::OnUIThread(std::function<void()> work)
{
    // The lock covers both the check and the posting, so DropAnchor cannot delete the anchor
    // between them. The work runs later, on the thread that made the anchor in ConnectModel, and
    // never inside this call.
    std::lock_guard guard(anchorLock_);
    if (anchor_)
        QMetaObject::invokeMethod(anchor_.get(), std::move(work), Qt::QueuedConnection);
}

void WydexUI::Pause()
{
    paused_ = true;
    // The task bar comes back at once, whatever the UI thread is doing.
    RestoreTaskBar();
    // paused_ is read again when the work runs, because it may have changed since. With Pause and
    // Unpause in quick succession, the first work finds paused_ false and does nothing, and the
    // second enables the machine and refreshes.
    OnUIThread([this] {
        if (!machine_ || !paused_)
            return;
        CancelArrange(Arranging());
        machine_->SetEnabled(false);
    });
}

void WydexUI::Unpause()
{
    paused_ = false;
    // A page that is not shown stays disabled here; Show enables its machine later. The refresh
    // makes the page run its checks again, as displays may have changed during the pause.
    OnUIThread([this] {
        if (!machine_ || paused_ || !shown_)
            return;
        machine_->SetEnabled(true);
        PostStateEvent(Ev_Refresh);
    });
}

std::vector<int> WydexUI::GetPrerequisiteRuntimes() const
{
    return WydexTile::PrerequisiteRuntimes();
}

int WydexUI::ConnectModel(QQmlContext* context, int)
{
    InitWydexResources();
    RegisterWydexQmlTypes();
    // The application object is the parent, not the page, so the models stay alive until Unload
    // hands them to deleteLater.
    model_ = new WydexAppModel(QCoreApplication::instance(), this);
    composition_ = new SLSSurfaceModel(QCoreApplication::instance(), this);
    scratchpad_ = new SLSSurfaceModel(QCoreApplication::instance(), this);
    {
        std::lock_guard guard(anchorLock_);
        anchor_ = std::make_unique<QObject>();
    }
    events_.Attach();
    events_.Unsubscribe(); // until Show

    BuildMachine();

    // Fills the services' answers; the page asks again when it shows. The
    // tile answers whether the page is offered.
    services_->IsWydexSupported();
    services_->IsWydexEnabled();
    services_->IsEnoughDisplaysForWydex();
    services_->IsEasyWydexAvailable(0);

    // Whether advanced setup is offered depends on GetPellorPath, while the program started comes
    // from GetWydexProPath. The two buttons exclude each other: with a non-empty first path only
    // advanced setup shows; with an empty one, Install shows if the user is an administrator and
    // the update component is available.
    advancedPresent_ = !services_->GetPellorPath().isEmpty();
    advancedPath_ = services_->GetWydexProPath();
    model_->SetComplexWydexVisible(advancedPresent_);
    model_->SetInstallVisible(!advancedPresent_ && services_->IsUserAdmin() &&
                              services_->IsComponentAvailable(ComponentId::DriverUpdateUi));

    if (context) {
        context->setContextProperty(QStringLiteral("wydexui"), model_.data());
        context->setContextProperty(QStringLiteral("wydexComposition"), composition_.data());
        context->setContextProperty(QStringLiteral("wydexCompositionScratchpad"), scratchpad_.data());
        if (QQmlEngine* engine = context->engine()) {
            {
                std::lock_guard guard(providerLink_->lock);
                providerLink_->face = this;
            }
            // A provider left by an earlier page on this engine is tied to that page's Link, so it
            // is replaced by one tied to this page's.
            if (engine->imageProvider(QLatin1String(kCellImageProviderId)))
                engine->removeImageProvider(QLatin1String(kCellImageProviderId));
            engine->addImageProvider(QLatin1String(kCellImageProviderId),
                                     new WydexDisplayCellImageProvider(providerLink_));
        }
    }
    return 0;
}

void WydexUI::Show(int shellId)
{
    if (shellId != Foundations::LauncherShell || !model_ || !machine_)
        return;
    shown_ = true;
    // Enabled before the event is posted, so that Ev_Continue meets a running machine. A page
    // shown while paused stays disabled until Unpause enables it and posts Ev_Refresh.
    machine_->SetEnabled(!paused_);
    PostStateEvent(Ev_Continue);
    events_.Subscribe();
    model_->setVisible(true);
    // A document loaded while the model was visible waits for this.
    emit model_->show();
}

void WydexUI::Hide(int shellId)
{
    if (shellId != Foundations::LauncherShell || !model_)
        return;
    // Cleared first, so that Unpause work still in the queue does not enable the machine of a
    // hidden page.
    shown_ = false;
    model_->setVisible(false);
    events_.Unsubscribe();
    CancelArrange(true);
    // The screen reader's buffer and shared segment are as large as the
    // surface: kept while the page is shown, so that arranging again does
    // not wait for fresh memory.
    services_->ReleaseScreenGrab();
    // Posted while the machine is still enabled; disabling comes after it.
    PostStateEvent(Ev_End);
    if (machine_)
        machine_->SetEnabled(false);
    emit model_->hide();
}

QString WydexUI::GetQmlUrl(int shellId) const
{
    return shellId == Foundations::LauncherShell ? QStringLiteral("qrc:/Qml/Wydex/Wydex.qml") : QString();
}

Foundations::IApplication* WydexUI::GetApplication()
{
    return ServiceLocator::GetWydexUI();
}

int WydexUI::GetApplicationId() const
{
    return Foundations::WydexApplication;
}

std::vector<int> WydexUI::GetHostShellIds() const
{
    return {Foundations::LauncherShell};
}

void WydexUI::Unload(int)
{
    RestoreTaskBar();
    ReleaseCellPixmaps();
    services_->ReleaseScreenGrab();
    step_ = 0;
    cursorRow_ = cursorColumn_ = -1;
    order_.clear();
    // Work queued by Pause or Unpause tests machine_, so none of it acts from here on.
    machine_.reset();
    pendingEvents_.clear();
    shown_ = false;
    {
        std::lock_guard guard(providerLink_->lock);
        providerLink_->face = nullptr;
    }
    DropAnchor();
    events_.Detach();
    if (model_) {
        // Detached before doClose goes out, so nothing the document does while closing reaches the
        // page. deleteLater then keeps the models alive until control is back in the event loop.
        model_->DetachUI();
        emit model_->doClose();
        model_->deleteLater();
    }
    for (SLSSurfaceModel* surface : {composition_.data(), scratchpad_.data()})
        if (surface) {
            surface->DetachControl();
            surface->deleteLater();
        }
    // With the pointers null, the destructor that follows has no model left to detach.
    model_ = nullptr;
    composition_ = nullptr;
    scratchpad_ = nullptr;
}

// The page's requests.

void WydexUI::doDestroySLS()
{
    PostStateEvent(Ev_Destroy);
}

void WydexUI::doDisableSLS()
{
    PostStateEvent(Ev_Disable);
}

void WydexUI::doRetry()
{
    // The same event a display change posts, but sent in the error state too, where HandleEvent
    // holds it back.
    PostStateEvent(Ev_Refresh);
}

void WydexUI::doSimpleWydex()
{
    // Show posts this event as well; what it leads to depends on the machine's state.
    PostStateEvent(Ev_Continue);
}

void WydexUI::doComplexWydex()
{
    if (!MayArrange())
        return;
    // Arranging ends first, which brings the task bar back before the other program opens.
    CancelArrange(true);
    services_->PostShowRequest(Foundations::LauncherShell, 0);
    if (advancedPath_.isEmpty())
        return;
    // A path containing the tested word gets four arguments, "start" and the three that lead to
    // the group creation page; another path gets "start" alone. The test is case-sensitive.
    QStringList arguments{QStringLiteral("start")};
    if (advancedPath_.contains(QStringLiteral("Pellor")))
        arguments << QStringLiteral("dashboard") << QStringLiteral("singleaspectpage")
                  << QStringLiteral("LeafName=Leaf_DM_SLSCreate");
    services_->StartProgram(advancedPath_, arguments);
}

void WydexUI::doInstallComplexWydex()
{
    services_->PostShowRequest(Foundations::LauncherShell, 0);
    services_->PostEvent(KX_EVENT_LAUNCHER_SECTION, 1, 0);
}

// Display events.

int WydexUI::OnEvent(const EventArgs* args)
{
    if (args && args->context)
        static_cast<WydexUI*>(args->context)->HandleEvent();
    return 0;
}

void WydexUI::HandleEvent()
{
    // Only the page's own events come here: it subscribes to nothing else.
    Log::DebugF(kWydexComponent, "OnEvent");
    // The error text stays through display changes, until the user clicks Retry or the page is
    // hidden.
    if (State() == St_SLSError)
        return;
    PostStateEvent(Ev_Refresh);
}

} // namespace UI_Wydex
