/*
 * Runs the launcher's model and QML context over the life of its window. ConnectModel builds both
 * for an engine, Show, Hide and the navigation calls set model state and emit its signals for the
 * QML to act on, and Unload announces the close and lets both go. Without a model, before
 * ConnectModel or after Unload, those calls do nothing.
 */
#include "ui/launcher/Launcher.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "ui/common/AppViewModel.h"
#include "ui/common/BrandingImageProvider.h"
#include "ui/common/KXApplicationItem.h"
#include "ui/common/KXApplicationWindow.h"
#include "ui/launcher/LauncherModel.h"

#include <QCoreApplication>

#include <QQmlContext>
#include <QQmlEngine>

// Outside any namespace, as the resource initialiser requires.
static void InitLauncherResources()
{
    Q_INIT_RESOURCE(Launcher);
}

namespace UI_Launcher {

Launcher::Launcher()
{
    // The launcher's documents, once per process.
    static const bool registered = (InitLauncherResources(), true);
    (void)registered;
}

// After Unload both pointers are null and the deletes do nothing. The context goes before the
// model, because it exposes the model as "shell".
Launcher::~Launcher()
{
    // Normally released by Unload on the UI thread; a UI thread that never
    // unloaded took them down with its engine.
    delete context_.data();
    delete model_.data();
}

void Launcher::RegisterQmlTypes()
{
    UI_Common::KXApplicationWindow::RegisterType();
    UI_Common::KXApplicationItem::RegisterType();
    UI_Common::AppViewModel::RegisterType();
}

// Keeps the fixed order and drops what the preferences report as not available: with only the news
// feed missing, the result is notifications, then driver update.
std::vector<int> Launcher::GetPrerequisiteRuntimes() const
{
    std::vector<int> ids;
    Preferences* preferences = ServiceLocator::GetPreferences();
    for (int id : {ComponentId::NotificationsRuntime, ComponentId::NewsFeedRuntime, ComponentId::DriverUpdateRuntime})
        if (preferences->IsComponentAvailable(&id))
            ids.push_back(id);
    return ids;
}

int Launcher::ConnectModel(QQmlEngine* engine, QQmlContext** context)
{
    // Cleared before the checks, so a failed call leaves the caller a null context and not an old
    // pointer.
    if (context)
        *context = nullptr;
    if (!engine || !context) {
        Log::ErrorF(ComponentId::LauncherUi, "Launcher ConnectModel without an engine");
        return -1;
    }
    // A repeated call replaces the earlier pair, so pointers kept from the previous call are no
    // longer valid.
    delete context_.data();
    delete model_.data();
    // Parented so that neither outlives the application or the engine.
    context_ = new QQmlContext(engine->rootContext(), engine);
    model_ = new LauncherModel(QCoreApplication::instance());
    context_->setContextProperty(QStringLiteral("shellId"), GetShellId());
    context_->setContextProperty(QStringLiteral("shell"), model_.data());
    // The engine owns the provider; a later one replaces it.
    engine->addImageProvider(QLatin1String(UI_Common::BrandingImageProvider::ProviderId),
                             new UI_Common::BrandingImageProvider);
    *context = context_;
    return 0;
}

void Launcher::Show()
{
    if (!model_)
        return;
    // Set before the signal, so a handler that reads the visibility finds it up to date. Hide
    // keeps the same order.
    model_->setVisible(true);
    emit model_->show();
}

void Launcher::Hide()
{
    if (!model_)
        return;
    model_->setVisible(false);
    emit model_->hide();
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
    if (model_) {
        // Emitted while the model and context still exist, so directly connected handlers can use
        // them. Deletion then waits for the event loop, which lets QML code now running finish.
        emit model_->doClose();
        model_->deleteLater();
    }
    if (context_)
        context_->deleteLater();
    // Cleared at once although the objects live a little longer: later calls, a second Unload
    // included, then find nothing to act on.
    model_ = nullptr;
    context_ = nullptr;
}

} // namespace UI_Launcher
