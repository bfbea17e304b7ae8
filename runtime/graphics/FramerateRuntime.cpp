/*
 * Subscribes to the restore of factory defaults once the base class has initialised with 0, and
 * takes the subscription back in Destroy. The flag subscribed_ links the two steps.
 */
#include "runtime/graphics/FramerateRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"

namespace Runtime {

FramerateRuntime::FramerateRuntime() : BasicRuntime(ComponentId::FramerateRuntime, "FRAMERATE")
{
}

int FramerateRuntime::Initialize()
{
    const int result = BasicRuntime::Initialize();
    if (result == 0) {
        ServiceLocator::GetEventManager()->RegisterEventHandler(
            ComponentId::FramerateRuntime, static_cast<int>(KX_EVENT_RESTORE_FACTORY_DEFAULTS), &OnEvent, this);
        subscribed_ = true;
    }
    return result;
}

void FramerateRuntime::Destroy()
{
    // After a failed Initialize the flag is still false, so nothing is unregistered that was not
    // registered; clearing it makes a repeated call do nothing.
    if (subscribed_) {
        ServiceLocator::GetEventManager()->UnregisterEventHandler(
            ComponentId::FramerateRuntime, static_cast<int>(KX_EVENT_RESTORE_FACTORY_DEFAULTS), this);
        subscribed_ = false;
    }
}

int FramerateRuntime::OnEvent(const EventArgs*)
{
    // No frame-rate targets are stored yet, so there is nothing to reset.
    return 0;
}

} // namespace Runtime

Runtime::FramerateRuntime* ServiceLocator::GetFramerateRuntime()
{
    return Get<Runtime::FramerateRuntime, Rank::FramerateRuntime>();
}
