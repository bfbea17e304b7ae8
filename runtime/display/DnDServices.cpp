#include "runtime/display/DnDServices.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

DnDServices::DnDServices() : BasicRuntime(ComponentId::DndRuntime, nullptr)
{
}

bool DnDServices::GetDisplayTopologyInfo(const VyxDisplayID&, DisplayTopologyInfo& info)
{
    // The desktops' topology is not read yet: no display is in one.
    info = {};
    return false;
}

} // namespace Runtime

Runtime::DnDServices* ServiceLocator::GetDnDServices()
{
    return Get<Runtime::DnDServices, Rank::DnDServices>();
}
