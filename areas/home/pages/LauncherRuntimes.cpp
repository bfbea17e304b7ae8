// The launcher's prerequisite runtimes, apart from the rest of the launcher:
// the host asks for them before it loads its user interface.
#include "areas/home/pages/Launcher.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

namespace UI_Launcher {

std::vector<int> Launcher::PrerequisiteRuntimes()
{
    std::vector<int> ids;
    Preferences* preferences = ServiceLocator::GetPreferences();
    for (int id : {ComponentId::NotificationsRuntime, ComponentId::NewsFeedRuntime, ComponentId::DriverUpdateRuntime})
        if (preferences->IsComponentAvailable(&id))
            ids.push_back(id);
    return ids;
}

} // namespace UI_Launcher
