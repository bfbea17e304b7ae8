#include "runtime/display/DnDServices.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

DnDServices::DnDServices() : BasicRuntime(ComponentId::DndRuntime, nullptr)
{
}

} // namespace Runtime

Runtime::DnDServices* ServiceLocator::GetDnDServices()
{
    return Get<Runtime::DnDServices, Rank::DnDServices>();
}
