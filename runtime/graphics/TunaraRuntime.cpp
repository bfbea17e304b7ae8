#include "runtime/graphics/TunaraRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"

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

Runtime::TunaraRuntime* ServiceLocator::GetTunaraRuntime()
{
    return Get<Runtime::TunaraRuntime, Rank::TunaraRuntime>();
}
