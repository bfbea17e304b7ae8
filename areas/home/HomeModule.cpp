/*
 * Tells the host what the home area contributes: three runtimes under their component ids, the
 * tray's event subscription, and the launcher shell. The runtimes and the tray come from the
 * service locator.
 */
#include "areas/home/HomeModule.h"

#include "areas/home/pages/Launcher.h"
#include "areas/home/runtime/DriverUpdate.h"
#include "areas/home/runtime/NewsFeed.h"
#include "areas/home/runtime/Notifications.h"
#include "areas/home/runtime/SystemTray.h"
#include "core/base/ComponentId.h"

namespace Home {

std::vector<Core::AreaRuntime> Module::Runtimes()
{
    // The news feed registers through its runtime base; a null object as a
    // null participant.
    Runtime::NewsFeed* newsFeed = ServiceLocator::GetNewsFeed();
    return {
        {ComponentId::NotificationsRuntime, ServiceLocator::GetNotifications()},
        {ComponentId::DriverUpdateRuntime, ServiceLocator::GetDriverUpdate()},
        {ComponentId::NewsFeedRuntime, newsFeed ? static_cast<Foundations::IRuntimeLifecycleParticipant*>(newsFeed) : nullptr},
    };
}

void Module::Started()
{
    ServiceLocator::GetSystemTray()->SubscribeEvents();
}

std::vector<Core::AreaShell> Module::Shells()
{
    // Hands over a static function instead of a Launcher, so the prerequisites can be asked for
    // before a shell object exists.
    return {{Foundations::LauncherShell, &UI_Launcher::Launcher::PrerequisiteRuntimes}};
}

} // namespace Home
