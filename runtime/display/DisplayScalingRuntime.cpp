/*
 * Registers the runtime with the base class under its component id and name, and lets other code
 * fetch it through the service locator.
 */
#include "runtime/display/DisplayScalingRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

DisplayScalingRuntime::DisplayScalingRuntime() : BasicRuntime(ComponentId::DisplayScalingRuntime, "DISPLAYSCALING")
{
}

} // namespace Runtime

Runtime::DisplayScalingRuntime* ServiceLocator::GetDisplayScalingRuntime()
{
    return Get<Runtime::DisplayScalingRuntime, Rank::DisplayScalingRuntime>();
}
