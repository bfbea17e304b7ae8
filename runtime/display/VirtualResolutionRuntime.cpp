#include "runtime/display/VirtualResolutionRuntime.h"

#include "core/ComponentId.h"

namespace Runtime {

VirtualResolutionRuntime::VirtualResolutionRuntime() : BasicRuntime(ComponentId::VirtualResolutionRuntime, "VIRTUAL RESOLUTION")
{
}

} // namespace Runtime
