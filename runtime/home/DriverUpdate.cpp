#include "runtime/home/DriverUpdate.h"

#include "core/ComponentId.h"
#include "core/Log.h"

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
