/*
 * Runs the launcher page that groups several displays into one desktop and lets the user put them
 * in the right order. Show, the document's requests and display events all become state events.
 * PostStateEvent feeds them one at a time to a state machine whose guards query the services and
 * whose actions enable, disable or delete the group. A change of state makes RefreshPage pick the
 * texts and wizard page. Arrange mode works beside the machine on two surface models: the
 * scratchpad shows which display is being placed, the composition takes the clicks. ConnectModel
 * must come before Show, and Unload undoes it.
 */
#include "ui/display/WydexUI.h"

#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "ui/display/WydexTile.h"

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

constexpr int kWydexComponent = ComponentId::SimpleWydexUi;
constexpr const char* kCellImageProviderId = "wydexCellBg";
constexpr const char* kCellImageUrl = "image://wydexCellBg/";
// A transparent stand-in for an image the page does not hold, when no size is asked.
constexpr int kFallbackImageSide = 100;

// The page's events, in the order they are subscribed.
const std::vector<std::uint32_t> kWydexPageEvents = {WM_DISPLAYCHANGE_GROUPED, KX_EVENT_GPUS_DIRTY,
                                                     KX_EVENT_DISPLAYS_DIRTY};

// A transparent stand-in of the asked size, each side capped at cap's; the
// fallback side when no size is asked. size, when given, gets its size.
QPixmap WydexStandInPixmap(const QSize& requestedSize, const QSize& cap, QSize* size)
{
    // Each side is settled on its own: with a cap of 100, a request of 250 gives 100 and 40 stays
    // 40, while 0 or a negative value gives the fallback side.
    const int width = requestedSize.width() > 0 ? std::min(requestedSize.width(), cap.width()) : kFallbackImageSide;
    const int height = requestedSize.height() > 0 ? std::min(requestedSize.height(), cap.height()) : kFallbackImageSide;
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    if (size)
        *size = pixmap.size();
    return pixmap;
}

QString CellImageId(int row, int col)
{
    // Row 1, column 2 gives "1_2". The same text is the key in cellPixmaps_ and the tail of the
    // image URL, so both must be built here. The separator keeps places such as 1,11 and 11,1
    // apart.
    return QString::number(row) + QStringLiteral("_") + QString::number(col);
}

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
// RefreshPage fills %1 with a product name that depends on the product type.
const char* const InstallAdvanced =
    "A display group could not be created using Quick Setup. Install %1 to try Advanced Setup instead.";
const char* const QuickSetupFailed = "A display group could not be created using Quick Setup.";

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

// The image provider.

WydexDisplayCellImageProvider::WydexDisplayCellImageProvider(std::shared_ptr<Link> link)
    : QQuickImageProvider(QQuickImageProvider::Pixmap), link_(std::move(link))
{
}

QPixmap WydexDisplayCellImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    {
        std::lock_guard guard(link_->lock);
        if (link_->face)
            return link_->face->GetCellPixmap(id, size, requestedSize);
    }
    return WydexStandInPixmap(requestedSize, QSize(kFallbackImageSide, kFallbackImageSide), size);
}

// The page.

WydexUI::WydexUI(std::unique_ptr<WydexServices> services)
    : services_(services ? std::move(services) : std::make_unique<WydexServices>()),
      events_(kWydexComponent, kWydexPageEvents, &WydexUI::OnEvent, this),
      providerLink_(std::make_shared<WydexDisplayCellImageProvider::Link>())
{
}

WydexUI::~WydexUI()
{
    // A page destroyed in arrange mode would otherwise leave the user without a task bar.
    RestoreTaskBar();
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
    cellPixmaps_.clear();
    services_->ReleaseScreenGrab();
}

void WydexUI::RegisterQmlTypes()
{
    RegisterWydexQmlTypes();
}

// The anchor is moved out under the lock and deleted after the lock is released. OnUIThread
// therefore sees either a live anchor or none, and queued lambdas that captured this page cannot
// run once it is gone.
void WydexUI::DropAnchor()
{
    std::unique_ptr<QObject> anchor;
    {
        std::lock_guard guard(anchorLock_);
        anchor = std::move(anchor_);
    }
    // Deleted here, not later: the work queued on it goes with it.
}

// Posts the work to the thread that created the anchor in ConnectModel. The lock keeps DropAnchor
// from deleting the anchor in the middle of the post. Before ConnectModel and after DropAnchor
// there is no anchor, and the work is dropped.
void WydexUI::OnUIThread(std::function<void()> work)
{
    std::lock_guard guard(anchorLock_);
    if (anchor_)
        QMetaObject::invokeMethod(anchor_.get(), std::move(work), Qt::QueuedConnection);
}

void WydexUI::Pause()
{
    paused_ = true;
    // The task bar comes back at once, whatever the UI thread is doing.
    RestoreTaskBar();
    OnUIThread([this] {
        // The flag is read again because an Unpause may have come before this ran. After a quick
        // Pause and Unpause, this lambda returns here and the one from Unpause enables the
        // machine.
        if (!machine_ || !paused_)
            return;
        // The document is told of the cancel only if it was arranging; the clean-up runs in either
        // case.
        CancelArrange(Arranging());
        machine_->SetEnabled(false);
    });
}

void WydexUI::Unpause()
{
    paused_ = false;
    OnUIThread([this] {
        // A hidden page keeps its machine disabled; the next Show enables it.
        if (!machine_ || paused_ || !shown_)
            return;
        machine_->SetEnabled(true);
        // The displays may have changed while the machine was off, so the current state is tested
        // again.
        PostStateEvent(Ev_Refresh);
    });
}

std::vector<int> WydexUI::GetPrerequisiteRuntimes() const
{
    return WydexTile::PrerequisiteRuntimes();
}

// Creates the models, the anchor and the state machine, then publishes the models to the document.
// Show does nothing until this has run, as it needs both model_ and machine_.
int WydexUI::ConnectModel(QQmlContext* context, int)
{
    InitWydexResources();
    RegisterWydexQmlTypes();
    model_ = new WydexAppModel(QCoreApplication::instance(), this);
    composition_ = new SLSSurfaceModel(QCoreApplication::instance(), this);
    scratchpad_ = new SLSSurfaceModel(QCoreApplication::instance(), this);
    {
        std::lock_guard guard(anchorLock_);
        anchor_ = std::make_unique<QObject>();
    }
    // Attaching is kept apart from subscribing so that Show and Hide can switch delivery on and
    // off while the page stays loaded.
    events_.Attach();
    events_.Unsubscribe(); // until Show

    BuildMachine();

    // Fills the services' answers; the page asks again when it shows. The
    // tile answers whether the page is offered.
    services_->IsWydexSupported();
    services_->IsWydexEnabled();
    services_->IsEnoughDisplaysForWydex();
    services_->IsEasyWydexAvailable(0);

    advancedPresent_ = !services_->GetPellorPath().isEmpty();
    advancedPath_ = services_->GetWydexProPath();
    model_->SetComplexWydexVisible(advancedPresent_);
    // Installing is offered only when the advanced tool is absent, the user is an administrator
    // and the update component is available. RefreshPage reads this flag back to choose its error
    // text.
    model_->SetInstallVisible(!advancedPresent_ && services_->IsUserAdmin() &&
                              services_->IsComponentAvailable(ComponentId::DriverUpdateUi));

    if (context) {
        context->setContextProperty(QStringLiteral("wydexui"), model_.data());
        context->setContextProperty(QStringLiteral("wydexComposition"), composition_.data());
        context->setContextProperty(QStringLiteral("wydexCompositionScratchpad"), scratchpad_.data());
        if (QQmlEngine* engine = context->engine()) {
            {
                // From here on image requests reach this page; until then the link holds no face.
                std::lock_guard guard(providerLink_->lock);
                providerLink_->face = this;
            }
            // A provider left by an earlier page holds that page's link and could not reach this
            // page's pictures, so it is removed first. The engine takes ownership of the new one.
            if (engine->imageProvider(QLatin1String(kCellImageProviderId)))
                engine->removeImageProvider(QLatin1String(kCellImageProviderId));
            engine->addImageProvider(QLatin1String(kCellImageProviderId),
                                     new WydexDisplayCellImageProvider(providerLink_));
        }
    }
    return 0;
}

void WydexUI::BuildMachine()
{
    // The numbers in G{n} are the cases of RunGuard, and those in the action lists are the cases
    // of RunAction. Renumbering either switch means changing this table too.
    machine_ = std::make_unique<StateMachine>("EasyWydexApp State Machine", &WydexUI::Guard, &WydexUI::Action, this);
    StateMachine& m = *machine_;
    using G = StateMachine::Guard;
    const G always{0, true};
    // Indexed by the state's value, as events is by the event's, so the order of both arrays must
    // match the enums.
    const char* names[] = {"None",          "On_SLSNotSupported", "On_SLSAlreadyOn", "On_NotEnoughDisplays",
                           "On_EasyNotOK",  "On_SLSCreate",       "On_SLSComplete",  "On_SLSError",
                           "On_SLSRemove",  "WaitingForSLSCreate"};
    const char* events[] = {"Continue", "End", "Refresh", "Destroy", "Disable"};
    auto entry = [&](int state, int event) { m.AddStateEvent(state, names[state], event, events[event], {}); };
    // The checks: why no group can be made, one exists, or the invitation.
    auto checks = [&](int state, int event) {
        entry(state, event);
        // The order sets which reason the user sees: a system without support that also lacks
        // displays is reported as unsupported. The unconditional transition stands last, as the
        // case where guards 0 to 3 all fail.
        m.AddTransition(state, event, G{0}, {}, St_SLSNotSupported, {});
        m.AddTransition(state, event, G{1}, {}, St_SLSAlreadyOn, {});
        m.AddTransition(state, event, G{2}, {}, St_NotEnoughDisplays, {});
        m.AddTransition(state, event, G{3}, {}, St_EasyNotOK, {});
        m.AddTransition(state, event, always, {}, St_SLSCreate, {});
    };
    auto toNone = [&](int state) {
        entry(state, Ev_End);
        m.AddTransition(state, Ev_End, always, {}, St_None, {});
    };

    // Tied to the End event itself rather than repeated in each End transition: arranging stops
    // and the created group is forgotten, though not deleted.
    m.AddEventActions(Ev_End, events[Ev_End], {}, {3});

    checks(St_None, Ev_Continue);
    for (int state : {St_SLSNotSupported, St_SLSAlreadyOn, St_NotEnoughDisplays, St_EasyNotOK, St_SLSCreate}) {
        toNone(state);
        checks(state, Ev_Refresh);
        if (state == St_SLSAlreadyOn) {
            entry(state, Ev_Disable);
            // St_SLSRemove has no page of its own. The old page stays up until a display event
            // brings Refresh and the checks choose the next state.
            m.AddTransition(state, Ev_Disable, always, {1}, St_SLSRemove, {});
        }
        if (state == St_SLSCreate) {
            entry(state, Ev_Continue);
            // Action 2 tries to make the group. If it succeeds, the machine waits for a display
            // event to bring Refresh; if it fails, action 5 posts that Refresh itself.
            m.AddTransition(state, Ev_Continue, always, {2}, St_WaitingForSLSCreate, {5});
        }
    }
    toNone(St_SLSRemove);
    checks(St_SLSRemove, Ev_Refresh);

    toNone(St_WaitingForSLSCreate);
    entry(St_WaitingForSLSCreate, Ev_Refresh);
    // Guard 4 decides the outcome. After a failed enable createdIndex_ is -1, the guard is false
    // and the next transition leads to St_SLSError.
    m.AddTransition(St_WaitingForSLSCreate, Ev_Refresh, G{4}, {}, St_SLSComplete, {});
    m.AddTransition(St_WaitingForSLSCreate, Ev_Refresh, always, {}, St_SLSError, {});

    toNone(St_SLSComplete);
    entry(St_SLSComplete, Ev_Destroy);
    // Arranging is cancelled as part of taking the group away, since the cells being placed belong
    // to that group.
    m.AddTransition(St_SLSComplete, Ev_Destroy, always, {4, 0}, St_SLSRemove, {});
    entry(St_SLSComplete, Ev_Refresh);
    // Coming back to the same state is not a change for PostStateEvent, so a display event that
    // leaves the group intact neither redraws the page nor ends arrange mode.
    m.AddTransition(St_SLSComplete, Ev_Refresh, G{4}, {}, St_SLSComplete, {});
    m.AddTransition(St_SLSComplete, Ev_Refresh, always, {4}, St_SLSError, {});

    toNone(St_SLSError);
    checks(St_SLSError, Ev_Refresh);

    m.SetInitialState(St_None);
}

bool WydexUI::Guard(void* context, unsigned guardId)
{
    return static_cast<WydexUI*>(context)->RunGuard(guardId);
}

void WydexUI::Action(void* context, unsigned actionId)
{
    static_cast<WydexUI*>(context)->RunAction(actionId);
}

bool WydexUI::RunGuard(unsigned guardId)
{
    switch (guardId) {
    case 0: return !services_->IsWydexSupported();
    case 1: return services_->IsWydexEnabled();
    case 2: return !services_->IsEnoughDisplaysForWydex();
    case 3: return !services_->IsEasyWydexAvailable(0);
    // Three things must hold: this page enabled a group, the last arrangement did not fail, and
    // the service still finds the group in order. A failed RearrangeWydex clears the second, which
    // sends the next Refresh to St_SLSError.
    case 4: return createdIndex_ != -1 && lastArrangementSucceeded_ && services_->WydexOK(createdIndex_);
    default: return false;
    }
}

// Actions run from inside ProcessEvent. One that needs a further event must go through
// PostStateEvent, which queues it instead of entering the machine again.
void WydexUI::RunAction(unsigned actionId)
{
    switch (actionId) {
    case 0:
        // Discard takes back only what the page did: a group it made is
        // deleted, a stored group it enabled again is disabled and kept.
        if (createdIndex_ != -1) {
            if (createdNew_)
                services_->DeleteWydex(createdAdapter_, createdIndex_);
            else
                services_->DisableWydex(createdAdapter_, createdIndex_);
        }
        ForgetCreatedGroup();
        break;
    case 1:
        services_->DisableWydex();
        ForgetCreatedGroup();
        break;
    case 2: {
        Runtime::WydexEnableResult result;
        createdIndex_ = services_->EnableWydex(0, &result);
        // The adapter and the created flag are taken from result only when the index shows
        // success. createdNew_ later tells Discard whether to delete the group or just disable it.
        createdAdapter_ = createdIndex_ == -1 ? -1 : result.adapterIndex;
        createdNew_ = createdIndex_ != -1 && result.created;
        break;
    }
    case 3:
        // EndArrange rather than CancelArrange, so no cancel signal goes to the document from
        // here.
        EndArrange();
        ForgetCreatedGroup();
        lastArrangementSucceeded_ = true;
        break;
    case 4: CancelArrange(true); break;
    case 5:
        // Queued: it runs once the machine has finished with Continue.
        if (createdIndex_ == -1)
            PostStateEvent(Ev_Refresh);
        break;
    default: break;
    }
}

void WydexUI::ForgetCreatedGroup()
{
    createdIndex_ = -1;
    createdAdapter_ = -1;
    createdNew_ = false;
    // With no rows or columns GridIsWhole is false, so arranging stays closed until
    // FillSurfaceModels finds a group again.
    groupRows_ = groupColumns_ = 0;
}

int WydexUI::State() const
{
    return machine_ ? machine_->CurrentState() : St_None;
}

bool WydexUI::Running() const
{
    return machine_ && machine_->IsEnabled() && !paused_;
}

// In the two excluded states a group is being removed or awaited, so there is no settled grid to
// work on. doComplexWydex uses the same test before it starts the advanced tool.
bool WydexUI::MayArrange() const
{
    const int state = State();
    return Running() && state != St_SLSRemove && state != St_WaitingForSLSCreate;
}

// Handles events strictly one after another. If Continue fails to make a group, action 5 calls
// this again while draining_ is set: Refresh is only queued, and the outer loop takes it once
// Continue is finished and the state is St_WaitingForSLSCreate. Handled inside the action, it
// would meet a machine still in the middle of a transition.
void WydexUI::PostStateEvent(int event)
{
    pendingEvents_.push_back(event);
    if (draining_)
        return;
    draining_ = true;
    while (!pendingEvents_.empty()) {
        const int next = pendingEvents_.front();
        pendingEvents_.pop_front();
        // With no machine the loop still empties the queue, so stale events do not wait for a
        // later one.
        if (!machine_)
            continue;
        const int before = State();
        ++machineDepth_;
        machine_->ProcessEvent(next);
        --machineDepth_;
        // The page is rebuilt only on a real change of state. Code that needs a redraw within the
        // same state calls RefreshPage itself, as wydexCellClicked does.
        if (State() != before)
            RefreshPage();
    }
    draining_ = false;
}

void WydexUI::SetPage(int pageId)
{
    emit model_->doCleanupCrtPage();
    // Several states share Pg_ErrorRetry. Going from too few displays to a failed setup changes
    // the text but not the page id, so the document is told to refresh explicitly.
    if (pageId == WydexPageIDClass::Pg_ErrorRetry && model_->wizardPageId() == pageId)
        emit model_->doRefreshCrtPage();
    else
        model_->SetWizardPageId(pageId);
}

void WydexUI::RefreshPage()
{
    if (!model_)
        return;
    const int state = State();
    // These states have no page, so what was shown before stays up while the group is removed or
    // awaited.
    if (state == St_None || state == St_SLSRemove || state == St_WaitingForSLSCreate)
        return;
    // A new page ends arrange mode.
    if (Arranging())
        CancelArrange(true);
    switch (state) {
    case St_SLSNotSupported:
        model_->SetRetryVisible(false);
        model_->SetPageDescription(QString());
        model_->SetDialogMsg(QString::fromUtf8(WydexText::NotSupported));
        SetPage(WydexPageIDClass::Pg_ErrorRetry);
        break;
    case St_SLSAlreadyOn:
        model_->SetPageDescription(QString::fromUtf8(WydexText::AlreadyExists));
        SetPage(WydexPageIDClass::Pg_WydexAlreadyThere);
        break;
    case St_NotEnoughDisplays:
        model_->SetRetryVisible(false);
        model_->SetPageDescription(QString());
        model_->SetDialogMsg(QString::fromUtf8(WydexText::NotEnoughDisplays));
        SetPage(WydexPageIDClass::Pg_ErrorRetry);
        break;
    case St_EasyNotOK: {
        QString text;
        // An advanced tool already present wins over offering to install one; the plain failure
        // text is left for when neither is possible.
        if (model_->complexWydexVisible())
            text = QString::fromUtf8(WydexText::TryAdvanced);
        else if (model_->installVisible())
            text = QString::fromUtf8(WydexText::InstallAdvanced)
                       .arg(services_->GetProductType() == 2 ? QStringLiteral("Stelo Advanced Settings")
                                                             : QStringLiteral("Velar Additional Settings"));
        else
            text = QString::fromUtf8(WydexText::QuickSetupFailed);
        model_->SetPageDescription(QString());
        model_->SetDialogMsg(text);
        SetPage(WydexPageIDClass::Pg_ErrorTryComplex);
        break;
    }
    case St_SLSCreate:
        model_->SetPageDescription(WydexText::Invitation());
        SetPage(WydexPageIDClass::Pg_CreateWydex);
        break;
    case St_SLSComplete:
        model_->SetPageDescription(WydexText::Completion());
        SetPage(WydexPageIDClass::Pg_WydexComplete);
        FillSurfaceModels();
        break;
    case St_SLSError:
        model_->SetRetryVisible(true);
        model_->SetPageDescription(QString());
        model_->SetDialogMsg(QString::fromUtf8(WydexText::ConfigurationChanged));
        SetPage(WydexPageIDClass::Pg_ErrorRetry);
        break;
    default: break;
    }
}

// Finds the created group in the current topology by its map index and copies its displays into
// both models. If it is not found, the models and the grid size stay as they were.
void WydexUI::FillSurfaceModels()
{
    if (!composition_ || !scratchpad_)
        return;
    const std::vector<Runtime::DesktopTopology> desktops = services_->GetTopology();
    const Runtime::DesktopTopology* group = nullptr;
    for (const Runtime::DesktopTopology& desktop : desktops)
        if (desktop.slsMapIndex == createdIndex_) {
            group = &desktop;
            break;
        }
    if (!group)
        return;
    QList<QObject*> first;
    QList<QObject*> second;
    for (const Runtime::TopologyDisplay& display : group->displays) {
        const SLSDisplayModel::Cell cell{display.display, display.width,   display.height,    display.offsetX,
                                         display.offsetY, display.gridRow, display.gridColumn};
        // Each surface gets its own cell objects, because highlight, clickable state and image are
        // set separately on the two grids.
        first.append(new SLSDisplayModel(composition_, cell));
        second.append(new SLSDisplayModel(scratchpad_, cell));
    }
    composition_->setDisplays(first);
    composition_->SetGeometry(group->originX, group->originY, group->width, group->height);
    scratchpad_->setDisplays(second);
    scratchpad_->SetGeometry(group->originX, group->originY, group->width, group->height);
    groupRows_ = group->rows;
    groupColumns_ = group->columns;
}

void WydexUI::Show(int shellId)
{
    if (shellId != Foundations::LauncherShell || !model_ || !machine_)
        return;
    shown_ = true;
    // The machine is enabled before Continue is posted, since the event is processed at once and
    // runs the checks that choose the first page.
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
    shown_ = false;
    model_->setVisible(false);
    events_.Unsubscribe();
    CancelArrange(true);
    // The screen reader's buffer and shared segment are as large as the
    // surface: kept while the page is shown, so that arranging again does
    // not wait for fresh memory.
    services_->ReleaseScreenGrab();
    // End goes in before the machine is disabled, so that it can return to St_None and the next
    // Show starts with fresh checks.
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

// Takes down what ConnectModel built. The face is cleared and the anchor dropped before the models
// go, so neither image requests nor queued work can reach a page half taken apart.
void WydexUI::Unload(int)
{
    RestoreTaskBar();
    // Must come while composition_ is still set, as it also clears the image ids held by the
    // cells.
    ReleaseCellPixmaps();
    services_->ReleaseScreenGrab();
    step_ = 0;
    cursorRow_ = cursorColumn_ = -1;
    order_.clear();
    // From here State reports St_None and PostStateEvent discards what it is given.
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
        // Detached before doClose is emitted, so that whatever the document does in answer no
        // longer calls into the page. deleteLater leaves the object alive until control is back in
        // the event loop, as bindings may still be using it.
        model_->DetachUI();
        emit model_->doClose();
        model_->deleteLater();
    }
    for (SLSSurfaceModel* surface : {composition_.data(), scratchpad_.data()})
        if (surface) {
            surface->DetachControl();
            surface->deleteLater();
        }
    // Cleared so that the destructor and later calls find no model to act on.
    model_ = nullptr;
    composition_ = nullptr;
    scratchpad_ = nullptr;
}

// The page's requests.

void WydexUI::doDestroySLS()
{
    // Destroy has a transition in St_SLSComplete alone, and Disable in St_SLSAlreadyOn alone, so
    // each request belongs to one page.
    PostStateEvent(Ev_Destroy);
}

void WydexUI::doDisableSLS()
{
    PostStateEvent(Ev_Disable);
}

void WydexUI::doRetry()
{
    PostStateEvent(Ev_Refresh);
}

void WydexUI::doSimpleWydex()
{
    PostStateEvent(Ev_Continue);
}

void WydexUI::doComplexWydex()
{
    if (!MayArrange())
        return;
    CancelArrange(true);
    services_->PostShowRequest(Foundations::LauncherShell, 0);
    if (advancedPath_.isEmpty())
        return;
    QStringList arguments{QStringLiteral("start")};
    // The extra arguments are added only for a path containing this text, with exactly this case;
    // any other program gets just "start".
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

// Arrange mode.

bool WydexUI::GridIsWhole() const
{
    // Exactly one cell of each grid per place: otherwise the clicks could not
    // make a permutation of the group's displays.
    if (!composition_ || !scratchpad_ || groupRows_ <= 0 || groupColumns_ <= 0 || groupRows_ * groupColumns_ < 2)
        return false;
    for (SLSSurfaceModel* surface : {composition_.data(), scratchpad_.data()}) {
        const QList<SLSDisplayModel*> cells = surface->Cells();
        if (cells.size() != groupRows_ * groupColumns_)
            return false;
        // Marks places row by row: in a grid of 2 rows and 3 columns, row 1, column 2 is place 1 *
        // 3 + 2 = 5. As the number of cells equals the number of places, finding no duplicate
        // proves that every place is filled. The range test above must come first, or the index
        // could leave the vector.
        std::vector<bool> taken(static_cast<std::size_t>(groupRows_ * groupColumns_), false);
        for (SLSDisplayModel* cell : cells) {
            if (cell->row() < 0 || cell->row() >= groupRows_ || cell->col() < 0 || cell->col() >= groupColumns_)
                return false;
            const auto place = static_cast<std::size_t>(cell->row() * groupColumns_ + cell->col());
            if (taken[place])
                return false;
            taken[place] = true;
        }
    }
    return true;
}

void WydexUI::startArrange()
{
    Log::DebugF(kWydexComponent, "startArrange");
    if (!MayArrange() || State() != St_SLSComplete || !GridIsWhole()) {
        // The document has already opened its arrange window: it closes it on this.
        if (model_)
            emit model_->doCancelArrange();
        return;
    }
    // Starting again while arranging drops the half-made order first, along with its highlight and
    // pictures.
    if (Arranging())
        EndArrange();
    order_.clear();
    order_.reserve(static_cast<std::size_t>(groupRows_ * groupColumns_));
    lastArrangementSucceeded_ = true;
    if (!services_->IsDebug())
        HideTaskBar();
    cursorRow_ = 0;
    cursorColumn_ = 0;
    // step_ is the number of the display being placed, counted from 1, so it equals rows * columns
    // when just the last one is left.
    step_ = 1;
    scratchpad_->SetCellHighlighted(true, 0, 0);
    composition_->SetClickable(true);
    // Done after the task bar is hidden, so that the pictures are taken with it out of the way.
    CaptureCellPixmaps();
}

// Gives the display under the scratchpad cursor the clicked place. In a 2 by 2 grid, a first click
// on (1,1) sends the display from (0,0) there, and the cursor moves to (0,1) with step_ 2. The
// third click brings step_ to 4, and the fourth display is placed without a click.
void WydexUI::wydexCellClicked(int row, int col)
{
    Log::DebugF(kWydexComponent, "wydexCellClicked: (r=%d, c=%d)", row, col);
    if (!MayArrange() || !Arranging() || !composition_ || !scratchpad_)
        return;
    // Only a cell of the grid not chosen yet, while a display waits for its place.
    if (row < 0 || row >= groupRows_ || col < 0 || col >= groupColumns_)
        return;
    SLSDisplayModel* target = composition_->Cell(row, col);
    SLSDisplayModel* placing = scratchpad_->Cell(cursorRow_, cursorColumn_);
    // A cell already chosen is no longer clickable, which keeps two displays from getting the same
    // place.
    if (!target || !target->clickable() || !placing)
        return;

    Runtime::TopologyDisplay entry;
    entry.display = placing->display();
    entry.gridRow = row;
    entry.gridColumn = col;
    order_.push_back(entry);
    // The picture is named by the display's old place, not the clicked one, so it travels with the
    // display to its new cell.
    const QString url = QLatin1String(kCellImageUrl) + CellImageId(cursorRow_, cursorColumn_);
    composition_->SetCellImage(url, row, col);
    composition_->SetCellClickable(false, row, col);
    scratchpad_->SetCellHighlighted(false, cursorRow_, cursorColumn_);

    // The cursor goes along a row and then down: with 3 columns, (0,2) is followed by (1,0).
    if (++cursorColumn_ >= groupColumns_) {
        cursorColumn_ = 0;
        ++cursorRow_;
    }
    ++step_;
    if (step_ != groupRows_ * groupColumns_) {
        scratchpad_->SetCellHighlighted(true, cursorRow_, cursorColumn_);
        return;
    }

    // The last display goes to the one cell left.
    SLSDisplayModel* last = nullptr;
    // Each accepted click made one cell unclickable, so after all but one of the places are taken
    // a single clickable cell remains.
    for (SLSDisplayModel* cell : composition_->Cells())
        if (cell->clickable())
            last = cell;
    SLSDisplayModel* lastDisplay = scratchpad_->Cell(cursorRow_, cursorColumn_);
    bool ok = last && lastDisplay;
    if (ok) {
        composition_->SetCellImage(QLatin1String(kCellImageUrl) + CellImageId(cursorRow_, cursorColumn_), last->row(),
                                   last->col());
        composition_->SetCellClickable(false, last->row(), last->col());
        Runtime::TopologyDisplay final;
        final.display = lastDisplay->display();
        final.gridRow = last->row();
        final.gridColumn = last->col();
        order_.push_back(final);
        ok = services_->RearrangeWydex(createdIndex_, order_);
    }
    // Recorded before any event is posted, because guard 4 reads it. CancelArrange empties order_,
    // so it has to follow RearrangeWydex.
    lastArrangementSucceeded_ = ok;
    CancelArrange(true);
    // On success the state is still St_SLSComplete, so the page is redrawn directly to load the
    // new topology. On failure Refresh finds guard 4 false and leads to St_SLSError.
    if (ok)
        RefreshPage();
    else
        PostStateEvent(Ev_Refresh);
}

// Unlike CancelArrange, this sends no cancel signal back to the document.
void WydexUI::stopArrange()
{
    // The task bar comes back whatever the state.
    RestoreTaskBar();
    if (!MayArrange())
        return;
    EndArrange();
}

void WydexUI::CancelArrange(bool notifyDocument)
{
    if (notifyDocument && model_)
        emit model_->doCancelArrange();
    EndArrange();
}

// May be called when nothing is being arranged: a cursor of -1 skips the highlight, and the other
// steps set what is already set. The highlight is removed before the cursor is reset, as the
// cursor says which cell carries it.
void WydexUI::EndArrange()
{
    RestoreTaskBar();
    order_.clear();
    if (scratchpad_ && cursorRow_ >= 0)
        scratchpad_->SetCellHighlighted(false, cursorRow_, cursorColumn_);
    cursorRow_ = cursorColumn_ = -1;
    step_ = 0;
    if (composition_)
        composition_->SetClickable(false);
    ReleaseCellPixmaps();
}

void WydexUI::HideTaskBar()
{
    std::lock_guard guard(taskBarLock_);
    if (hiddenTaskBar_)
        return;
    // A task bar already hidden is left alone: arrange mode's end must not show it.
    if (auto window = services_->FindTaskBar(); window && services_->IsTaskBarVisible(*window)) {
        services_->ShowTaskBar(*window, false);
        // Set only when the page itself hid the window. It marks what RestoreTaskBar has to show
        // again and turns a second hide into a no-op.
        hiddenTaskBar_ = window;
    }
}

void WydexUI::RestoreTaskBar()
{
    // Pause calls this on its own thread while the UI thread may be hiding the bar, so both take
    // the lock. Resetting the handle makes repeated calls harmless.
    std::lock_guard guard(taskBarLock_);
    if (!hiddenTaskBar_)
        return;
    services_->ShowTaskBar(*hiddenTaskBar_, true);
    hiddenTaskBar_.reset();
}

// Cell images.

QSize WydexUI::CellImageSize(int width, int height) const
{
    // The page's grid is at most this wide (Wydex.qml), and the documents ask
    // for a cell's image at the cell's size there.
    constexpr qint64 kGridMostWidth = 400;
    const qint64 surface = composition_ ? composition_->width() : 0;
    if (surface <= kGridMostWidth)
        return QSize(std::max(1, width), std::max(1, height));
    auto shown = [surface](int side) {
        // Scales a side by 400 over the surface width, rounded up and at least 1. On a surface
        // 3840 wide, 1920 becomes 200 and 1080 becomes 113 (112.5 rounded up). Heights use the
        // same ratio, which keeps the cell's shape, and 64-bit arithmetic keeps the product from
        // overflowing.
        return static_cast<int>(std::max<qint64>(1, (qint64(side) * kGridMostWidth + surface - 1) / surface));
    };
    return QSize(shown(width), shown(height));
}

void WydexUI::CaptureCellPixmaps()
{
    if (!composition_)
        return;
    ReleaseCellPixmaps();
    // Each cell is grabbed at the size the page shows it, a row of its
    // display at a time: displays of any size cost what their cells show.
    const QRect whole(0, 0, composition_->width(), composition_->height());
    for (int r = 0; r < groupRows_; ++r)
        for (int c = 0; c < groupColumns_; ++c) {
            // Used as it stands when the cell is missing or lies wholly outside the surface.
            QRect part = whole;
            if (const SLSDisplayModel* cell = composition_->Cell(r, c)) {
                // A QRect built from two points includes both, hence the -1: a cell at x 1920 with
                // width 1920 ends at 3839. Clipping to the surface keeps the grab inside it.
                const QRect own = QRect(QPoint(cell->x(), cell->y()),
                                        QPoint(cell->x() + cell->width() - 1, cell->y() + cell->height() - 1))
                                      .intersected(whole);
                if (!own.isEmpty())
                    part = own;
            }
            // Cell positions count from the surface's corner, so the surface's own origin is added
            // to get screen positions.
            const QImage grab =
                services_->GrabScreen(composition_->x() + part.x(), composition_->y() + part.y(), part.width(),
                                      part.height(), CellImageSize(part.width(), part.height()));
            // No grab: nothing stored, so the documents get the transparent stand-in.
            if (grab.isNull()) {
                // One failed grab drops the pictures already taken too, so the grid does not show
                // a mix of real and empty cells.
                cellPixmaps_.clear();
                return;
            }
            cellPixmaps_[CellImageId(r, c)] = grab;
        }
}

void WydexUI::ReleaseCellPixmaps()
{
    // Ids such as "0_0" come back in every arrangement, so the cells' references are cleared
    // together with the pictures they name.
    cellPixmaps_.clear();
    if (composition_)
        for (SLSDisplayModel* cell : composition_->Cells())
            if (!cell->bgImageID().isEmpty())
                cell->SetBgImageID(QString());
}

std::vector<QString> WydexUI::CellPixmapIds() const
{
    std::vector<QString> ids;
    for (const auto& [id, pixmap] : cellPixmaps_)
        ids.push_back(id);
    return ids;
}

QPixmap WydexUI::GetCellPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    const auto found = cellPixmaps_.find(id);
    if (found == cellPixmaps_.end()) {
        // Nothing stored: a transparent stand-in, no larger than the largest
        // cell's image.
        QSize cap(kFallbackImageSide, kFallbackImageSide);
        if (composition_)
            for (const SLSDisplayModel* cell : composition_->Cells())
                cap = cap.expandedTo(CellImageSize(cell->width(), cell->height()));
        return WydexStandInPixmap(requestedSize, cap, size);
    }
    const QImage& stored = found->second;
    QPixmap result;
    if (requestedSize.width() > 0 && requestedSize.height() > 0) {
        // Never larger than the cell's own image.
        const QSize target = requestedSize.boundedTo(stored.size());
        // With a stored image of 200 by 113, a request for 100 by 100 gives 100 by 56 because the
        // shape is kept, and one for 400 by 300 returns the stored image unscaled.
        result = QPixmap::fromImage(target.isEmpty() || target == stored.size()
                                        ? stored
                                        : stored.scaled(target, Qt::KeepAspectRatio, Qt::FastTransformation));
    } else {
        // A request that leaves out either side gets the stored size.
        result = QPixmap::fromImage(stored);
    }
    if (size)
        *size = result.size();
    return result;
}

// Display events.

int WydexUI::OnEvent(const EventArgs* args)
{
    // The context is the page pointer handed to events_ in the constructor, which is how this
    // static callback finds its object.
    if (args && args->context)
        static_cast<WydexUI*>(args->context)->HandleEvent();
    return 0;
}

void WydexUI::HandleEvent()
{
    // Only the page's own events come here: it subscribes to nothing else.
    Log::DebugF(kWydexComponent, "OnEvent");
    // An error stays on screen until the user presses Retry, which posts Refresh through doRetry;
    // otherwise the next display event could replace the message before it is read.
    if (State() == St_SLSError)
        return;
    PostStateEvent(Ev_Refresh);
}

} // namespace UI_Wydex
