/*
 * Builds, shows and takes down the launcher's user interface on the UI thread. ConnectModel
 * creates the models and the QML context that exposes them; Show, Hide and the navigation calls
 * then set model state and emit signals for the window to follow, and do nothing while there is no
 * model. Unload announces the close and releases everything. The models are held in QPointers,
 * which become null when Qt deletes an object through its parent, so later checks and deletes
 * never meet a dangling pointer.
 */
#include "areas/home/pages/Launcher.h"

#include "areas/home/pages/DriverUpdateModel.h"
#include "areas/home/pages/LauncherModel.h"
#include "areas/home/pages/NewsFeedImageProvider.h"
#include "areas/home/pages/NewsFeedModel.h"
#include "areas/home/pages/NotificationViewModel.h"
#include "areas/home/runtime/NewsFeed.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "ui/common/AppViewModel.h"
#include "ui/common/BrandingImageProvider.h"
#include "ui/common/KXApplicationItem.h"
#include "ui/common/KXApplicationWindow.h"
#include "ui/common/UIThreadHelper.h"

#include <QCoreApplication>

#include <QQmlContext>
#include <QQmlEngine>

// Outside any namespace, as the resource initialiser requires.
static void InitLauncherResources()
{
    Q_INIT_RESOURCE(Launcher);
}

namespace UI_Launcher {
namespace {

constexpr std::uint32_t kShellEvents[] = {KX_EVENT_TRAY_ICON_SWITCH, KX_EVENT_LAUNCHER_SECTION,
                                          KX_EVENT_RESTORE_FACTORY_DEFAULTS};

} // namespace

Launcher::Launcher()
    : events_(ComponentId::LauncherUi, {std::begin(kShellEvents), std::end(kShellEvents)}, &Launcher::OnEvent, this)
{
    // The launcher's documents, once per process.
    static const bool registered = (InitLauncherResources(), true);
    (void)registered;
}

Launcher::~Launcher()
{
    // Normally released by Unload on the UI thread; a UI thread that never
    // unloaded took them down with its engine.
    DeleteModels();
}

std::vector<UI_Common::BaseUiModel*> Launcher::Models() const
{
    // Leaves out null pointers, so Hide and Unload can walk the result without checks of their
    // own.
    std::vector<UI_Common::BaseUiModel*> models;
    for (UI_Common::BaseUiModel* model : {static_cast<UI_Common::BaseUiModel*>(model_.data()),
                                          static_cast<UI_Common::BaseUiModel*>(notificationModel_.data()),
                                          static_cast<UI_Common::BaseUiModel*>(newsFeedModel_.data())})
        if (model)
            models.push_back(model);
    return models;
}

void Launcher::DeleteModels()
{
    // The context goes before the models its bindings read. Deleting a null pointer does nothing,
    // so this also suits a launcher that never connected or has already unloaded. The
    // driver-update model is a child of model_ and goes with it.
    delete context_.data();
    delete model_.data();
    delete notificationModel_.data();
    delete newsFeedModel_.data();
}

void Launcher::RegisterQmlTypes()
{
    UI_Common::KXApplicationWindow::RegisterType();
    UI_Common::KXApplicationItem::RegisterType();
    UI_Common::AppViewModel::RegisterType();
}

void Launcher::Pause()
{
    events_.Unsubscribe();
}

void Launcher::Unpause()
{
    events_.Subscribe();
}

int Launcher::OnEvent(const EventArgs* args)
{
    // OnEvent is static; the context is the this pointer that the constructor gave to events_.
    auto* launcher = static_cast<Launcher*>(args->context);
    LauncherModel* model = launcher->model_;
    if (!model)
        return 0;
    switch (args->eventId) {
    case KX_EVENT_RESTORE_FACTORY_DEFAULTS:
        launcher->RestoreFactorySettings();
        break;
    case KX_EVENT_TRAY_ICON_SWITCH:
        // Only the model is updated. LauncherModel::toggleShowSystemTray posts this very event, so
        // calling it from here would post again without end.
        model->setShowSystemTray(args->lParam != 0);
        break;
    // The conversion to unsigned turns a negative wParam into a huge number, so a single
    // comparison covers both ends of the range.
    case KX_EVENT_LAUNCHER_SECTION:
        // Page numbers 0-3; anything else, negative ones included, is no page.
        if (static_cast<std::uint64_t>(args->wParam) <= LauncherModel::PrefPageNotifications)
            emit model->navigateToPrefPage(static_cast<int>(args->wParam));
        break;
    }
    return 0;
}

void Launcher::RestoreFactorySettings()
{
    // The lifecycle deleted the stored values first: these are the defaults.
    Preferences* preferences = ServiceLocator::GetPreferences();
    // Uses the setters, not the toggle methods: these show the defaults on the page, whereas a
    // toggle would write them back as stored choices.
    model_->setAllowWebBanner(preferences->GetAllowWebContent());
    model_->setAlwaysOnTop(preferences->GetLauncherAlwaysOnTop());
    model_->setShowSystemTray(preferences->GetSystemTray());
    // Starts the program at GetPellorPath with its own arguments; with an empty path nothing is
    // started.
    LauncherModel::StartAdvancedSettings({"start", "icomponent", "factory"});
}

std::vector<int> Launcher::GetPrerequisiteRuntimes() const
{
    return PrerequisiteRuntimes();
}

int Launcher::ConnectModel(QQmlEngine* engine, QQmlContext** context)
{
    // Cleared before the checks, so a caller that gets -1 for a missing engine is not left with an
    // old pointer.
    if (context)
        *context = nullptr;
    if (!engine || !context) {
        Log::ErrorF(ComponentId::LauncherUi, "Launcher ConnectModel without an engine");
        return -1;
    }
    // A repeated call starts over. The events are detached first, so no handler runs while the
    // models are being replaced.
    events_.Detach();
    DeleteModels();
    // Parented so that none outlives the application or the engine.
    QObject* application = QCoreApplication::instance();
    // The engine is the context's parent. The context does not own the objects set as its
    // properties, which is why the models need parents and members of their own.
    context_ = new QQmlContext(engine->rootContext(), engine);
    context_->setContextProperty(QStringLiteral("shellId"), GetShellId());
    model_ = new LauncherModel(application);
    context_->setContextProperty(QStringLiteral("shell"), model_.data());
    // No member keeps this model: as a child of model_ it is deleted along with it.
    context_->setContextProperty(QStringLiteral("driverUpdate"), new DriverUpdateModel(model_));
    // The engine owns the providers; a later one replaces each.
    engine->addImageProvider(QLatin1String(UI_Common::BrandingImageProvider::ProviderId),
                             new UI_Common::BrandingImageProvider);
    engine->addImageProvider(QLatin1String(UI_NewsFeed::NewsFeedImageProvider::ProviderId),
                             new UI_NewsFeed::NewsFeedImageProvider);
    notificationModel_ = new NotificationViewModel(application);
    context_->setContextProperty(QStringLiteral("notificationModel"), notificationModel_.data());
    newsFeedModel_ = new UI_NewsFeed::NewsFeedModel(application);
    context_->setContextProperty(QStringLiteral("newsfeedModel"), newsFeedModel_.data());
    // Attached last, once the models a handler may use are in place.
    events_.Attach();
    *context = context_;
    return 0;
}

void Launcher::Show()
{
    if (!model_)
        return;
    model_->setVisible(true);
    if (newsFeedModel_)
        newsFeedModel_->setVisible(true);
    // The argument is true for hidden and false for shown, the reverse of what the method's name
    // suggests; Hide passes true.
    ServiceLocator::GetNewsFeed()->OnLauncherVisibilityChanged(false);
    emit model_->show();
}

void Launcher::Hide()
{
    if (!model_)
        return;
    // Each model is set invisible before its hide signal, so a handler of that signal comes after
    // the state change.
    for (UI_Common::BaseUiModel* model : Models()) {
        model->setVisible(false);
        emit model->hide();
    }
    ServiceLocator::GetNewsFeed()->OnLauncherVisibilityChanged(true);
}

QString Launcher::GetQmlUrl() const
{
    return QString::fromLatin1(QmlUrl);
}

void Launcher::NavigateToDefault()
{
    if (model_)
        emit model_->navigateToDefault();
}

void Launcher::NavigateToApp(int applicationId)
{
    if (!model_)
        return;
    model_->setShowHelp(false);
    emit model_->navigateToApp(applicationId);
}

int Launcher::GetShellId() const
{
    return ComponentId::LauncherUi;
}

void Launcher::Unload()
{
    const std::vector<UI_Common::BaseUiModel*> models = Models();
    // The close is announced while all the models still exist. Their deletion waits for the event
    // loop, so a handler still running can use them.
    for (UI_Common::BaseUiModel* model : models)
        emit model->doClose();
    // The context goes first, so that the window's bindings are gone before
    // the models they read.
    if (context_)
        context_->deleteLater();
    for (UI_Common::BaseUiModel* model : models)
        model->deleteLater();
    // deleteLater leaves the pointers set until the objects are really gone. Clearing them now
    // makes Show, Hide and OnEvent do nothing from here on, and keeps DeleteModels, in a later
    // ConnectModel or the destructor, from deleting the objects before the window has let go of
    // them.
    model_ = nullptr;
    notificationModel_ = nullptr;
    newsFeedModel_ = nullptr;
    context_ = nullptr;
    events_.Detach();
}

} // namespace UI_Launcher
