/*
 * Answers unload, pause and unpause with a debug line and nothing else: the overrides do not call
 * the base class and touch no state, so pausing changes nothing that this class holds.
 */
#include "runtime/home/Notifications.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

Notifications::Notifications() : BasicRuntime(ComponentId::NotificationsRuntime, "NOTIFICATIONS")
{
}

void Notifications::Unload()
{
    Log::DebugF(ComponentId::NotificationsRuntime, "Unload");
}

void Notifications::Pause()
{
    Log::DebugF(ComponentId::NotificationsRuntime, "Pause");
}

void Notifications::Unpause()
{
    Log::DebugF(ComponentId::NotificationsRuntime, "Unpause");
}

} // namespace Runtime

Runtime::Notifications* ServiceLocator::GetNotifications()
{
    return Get<Runtime::Notifications, Rank::Notifications>();
}
