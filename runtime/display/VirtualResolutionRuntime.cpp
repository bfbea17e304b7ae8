#include "runtime/display/VirtualResolutionRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

VirtualResolutionRuntime::VirtualResolutionRuntime() : BasicRuntime(ComponentId::VirtualResolutionRuntime, "VIRTUAL RESOLUTION")
{
}

} // namespace Runtime

Runtime::VirtualResolutionRuntime* ServiceLocator::GetVirtualResolutionRuntime()
{
    return Get<Runtime::VirtualResolutionRuntime, Rank::VirtualResolutionRuntime>();
}
