#include "areas/display/pages/DisplayUI.h"

#include "areas/display/pages/DisplayRows.h"
#include "areas/display/pages/DisplayTile.h"
#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "ui/common/KXApplicationItem.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QTimer>

// Outside any namespace, as the resource initialiser requires.
static void InitDisplayResources()
{
    Q_INIT_RESOURCE(Display);
}

namespace UI_Display {

namespace {

constexpr int kWindows7RebuildDelayMs = 1000;

// The page's events, in the order they are subscribed.
const std::vector<std::uint32_t> kDisplayPageEvents = {
    KX_EVENT_RESTORE_FACTORY_DEFAULTS, KX_EVENT_GPUS_DIRTY, KX_EVENT_GD_MULTIGPU, KX_EVENT_DISPLAYS_DIRTY,
    WM_DISPLAYCHANGE_GROUPED,
};

// The feature columns' subscribers, in column order (scaling, variable
// refresh, virtual resolution), and the runtimes whose driver changes each
// follows.
constexpr int kColumnSubscribers[] = {ComponentId::DisplayScalingUi, ComponentId::GlidraUi,
                                      ComponentId::VirtualResolutionUi};
constexpr int kColumnRuntimes[] = {ComponentId::DisplayScalingRuntime, ComponentId::GlidraRuntime,
                                   ComponentId::VirtualResolutionRuntime};

int DefaultRebuildDelay()
{
    return ServiceLocator::GetSystemServices()->GetOSType() == Core::SystemServices::OsWindows7Sp1
               ? kWindows7RebuildDelayMs
               : 0;
}

} // namespace

struct DisplayUI::ColumnEvents {
    ColumnEvents(DisplayUI* page, int column)
        : ui(page), index(column),
          events(kColumnSubscribers[column], {WM_DISPLAYCHANGE_GROUPED, KX_EVENT_DISPLAY_FEATURES_CHANGED},
                 &DisplayUI::OnColumnEvent, this)
    {
    }
    DisplayUI* ui;
    int index;
    UI_Common::PageEvents events;
};

DisplayUI::DisplayUI() : DisplayUI(DefaultRebuildDelay()) {}

DisplayUI::DisplayUI(int rebuildDelayMs)
    : rebuildDelayMs_(rebuildDelayMs),
      events_(ComponentId::DisplayUi, kDisplayPageEvents, &DisplayUI::OnEvent, this)
{
    for (int column = 0; column < static_cast<int>(columnEvents_.size()); ++column)
        columnEvents_[column] = std::make_unique<ColumnEvents>(this, column);
}

DisplayUI::~DisplayUI()
{
    events_.Unsubscribe();
    for (auto& column : columnEvents_)
        column->events.Unsubscribe();
    // The cells call the part objects: the page model and its cells go first.
    delete model_.data();
}

void DisplayUI::Pause()
{
    events_.Unsubscribe();
    for (auto& column : columnEvents_)
        column->events.Unsubscribe();
}

void DisplayUI::Unpause()
{
    events_.Subscribe();
    for (auto& column : columnEvents_)
        column->events.Subscribe();
}

std::vector<int> DisplayUI::GetPrerequisiteRuntimes() const
{
    return DisplayTile::PrerequisiteRuntimes();
}

int DisplayUI::ConnectModel(QQmlContext* context, int)
{
    InitDisplayResources();
    UI_Common::KXApplicationItem::RegisterType();
    if (!model_) {
        model_ = new DisplayUIModel(QCoreApplication::instance());
        model_->setDisplayscalingProfile(scalingPart_.CreateProfileModel(model_));
        model_->setGlidraProfile(glidraPart_.CreateProfileModel(model_));
        model_->setVirtualresolutionProfile(resolutionPart_.CreateProfileModel(model_));
        // The columns are paired with the rows: the rows come first.
        RebuildDisplayList();
        Preferences* preferences = ServiceLocator::GetPreferences();
        model_->setAdvancesettingfound(!preferences->GetPellorPath().isEmpty());
        const int driverUpdate = ComponentId::DriverUpdateUi;
        model_->setDriverupdateok(preferences->IsUserAdmin() && preferences->IsComponentAvailable(&driverUpdate));
    }
    if (context)
        context->setContextProperty(QStringLiteral("displayui"), model_.data());
    events_.Attach();
    for (auto& column : columnEvents_)
        column->events.Attach();
    return 0;
}

void DisplayUI::Show(int shellId)
{
    if (shellId != Foundations::LauncherShell || !model_)
        return;
    // Shown anew, the page shows what the driver holds now, also what
    // another program changed while it was not in view.
    for (DisplayProfileModel* profile : model_->Profiles())
        if (profile)
            profile->ForgetReads();
    RebuildDisplayList();
    model_->setVisible(true);
    emit model_->show();
}

void DisplayUI::Hide(int shellId)
{
    if (shellId != Foundations::LauncherShell || !model_)
        return;
    model_->setVisible(false);
    emit model_->hide();
}

QString DisplayUI::GetQmlUrl(int) const
{
    return QStringLiteral("qrc:/Qml/Display/Display.qml");
}

Foundations::IApplication* DisplayUI::GetApplication()
{
    return ServiceLocator::GetDisplayUI();
}

int DisplayUI::GetApplicationId() const
{
    return Foundations::DisplayApplication;
}

std::vector<int> DisplayUI::GetHostShellIds() const
{
    return {Foundations::LauncherShell};
}

void DisplayUI::Unload(int)
{
    events_.Detach();
    for (auto& column : columnEvents_)
        column->events.Detach();
    if (model_) {
        emit model_->doClose();
        model_->deleteLater();
    }
    model_ = nullptr;
    rebuildPending_ = false;
}

void DisplayUI::RebuildDisplayList()
{
    if (!model_)
        return;
    const DisplayRows read = ReadDisplayRows();
    QList<QObject*> rows;
    std::vector<VyxDisplayID> ids;
    for (const DisplayRow& row : read.rows) {
        auto* display = new DisplayModel(model_, row.id);
        display->setDisplayenabled(true);
        display->setDisplayprefix(row.numbers);
        display->setDisplayinfostr(row.label);
        rows << display;
        ids.push_back(row.id);
    }
    model_->setPageArgument(read.pageArgument);
    model_->setDisplays(rows);
    for (DisplayProfileModel* profile : model_->Profiles())
        if (profile)
            profile->SetRows(ids);
}

// Events, on the UI thread.

int DisplayUI::OnEvent(const EventArgs* args)
{
    static_cast<DisplayUI*>(args->context)->HandleEvent(args->eventId);
    return 0;
}

void DisplayUI::HandleEvent(std::uint32_t eventId)
{
    // Restoring the defaults changes nothing shown here; a hidden page reads
    // the displays when it is next shown.
    if (eventId == KX_EVENT_RESTORE_FACTORY_DEFAULTS || !model_ || !model_->visible())
        return;
    if (rebuildDelayMs_ <= 0) {
        RebuildDisplayList();
        return;
    }
    // The display settles first; events meanwhile join the one rebuild.
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QTimer::singleShot(rebuildDelayMs_, model_.data(), [this] {
        rebuildPending_ = false;
        if (model_ && model_->visible())
            RebuildDisplayList();
    });
}

int DisplayUI::OnColumnEvent(const EventArgs* args)
{
    auto* column = static_cast<ColumnEvents*>(args->context);
    DisplayUI* page = column->ui;
    if (args->eventId == KX_EVENT_DISPLAY_FEATURES_CHANGED) {
        // The driver's values changed: a page in view shows them; a hidden
        // one reads them when it is shown.
        if (args->wParam != static_cast<Platform::WParam>(kColumnRuntimes[column->index]) || !page->model_ ||
            !page->model_->visible())
            return 0;
        if (DisplayProfileModel* profile = page->model_->Profiles()[column->index])
            profile->FollowDriver();
        return 0;
    }
    // A visible page without a settling delay reads the rows for this event
    // at once and pairs the column with them (HandleEvent): that is its build.
    if (!page->model_ || (page->model_->visible() && page->rebuildDelayMs_ <= 0))
        return 0;
    if (DisplayProfileModel* profile = page->model_->Profiles()[column->index])
        profile->OnDisplayChange();
    return 0;
}

} // namespace UI_Display
