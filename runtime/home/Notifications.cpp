#include "runtime/home/Notifications.h"

#include "core/ComponentId.h"
#include "core/Log.h"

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
