#include "runtime/graphics/TunaraRuntime.h"

#include "core/ComponentId.h"
#include "core/Log.h"

namespace Runtime {

TunaraRuntime::TunaraRuntime() : BasicRuntime(ComponentId::GpuTnRuntime, nullptr)
{
}

int TunaraRuntime::Initialize()
{
    Log::DebugF(ComponentId::GpuTnRuntime, "Initialize");
    return BasicRuntime::Initialize();
}

int TunaraRuntime::Preload()
{
    Log::DebugF(ComponentId::GpuTnRuntime, "Preload");
    return BasicRuntime::Preload();
}

} // namespace Runtime
