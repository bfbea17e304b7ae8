/*
 * Starts the base runtime and passes its result through unchanged; the debug line is written only
 * when that result is 0, so a failed start leaves no "Initialize" entry.
 */
#include "runtime/home/DriverUpdate.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

DriverUpdate::DriverUpdate() : BasicRuntime(ComponentId::DriverUpdateRuntime, "DRIVER UPDATE")
{
}

int DriverUpdate::Initialize()
{
    const int result = BasicRuntime::Initialize();
    if (result == 0)
        Log::DebugF(ComponentId::DriverUpdateRuntime, "Initialize");
    return result;
}

} // namespace Runtime

Runtime::DriverUpdate* ServiceLocator::GetDriverUpdate()
{
    return Get<Runtime::DriverUpdate, Rank::DriverUpdate>();
}
