#include "runtime/display/DisplayScalingRuntime.h"

#include "core/ComponentId.h"

namespace Runtime {

DisplayScalingRuntime::DisplayScalingRuntime() : BasicRuntime(ComponentId::DisplayScalingRuntime, "DISPLAYSCALING")
{
}

} // namespace Runtime
