#include "ui/launcher/Launcher.h"

#include "core/ComponentId.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/ServiceLocator.h"

namespace UI_Launcher {

std::vector<int> Launcher::GetPrerequisiteRuntimes() const
{
    std::vector<int> ids;
    Preferences* preferences = ServiceLocator::GetPreferences();
    for (int id : {ComponentId::NotificationsRuntime, ComponentId::NewsFeedRuntime, ComponentId::DriverUpdateRuntime})
        if (preferences->IsComponentAvailable(&id))
            ids.push_back(id);
    return ids;
}

int Launcher::ConnectModel(QQmlEngine*, QQmlContext** context)
{
    if (context)
        *context = nullptr;
    Log::ErrorF(ComponentId::LauncherUi, "The launcher has no models to connect yet");
    return -1;
}

QString Launcher::GetQmlUrl() const
{
    return QStringLiteral("qrc:/Qml/Launcher/Launcher.qml");
}

int Launcher::GetShellId() const
{
    return ComponentId::LauncherUi;
}

} // namespace UI_Launcher
