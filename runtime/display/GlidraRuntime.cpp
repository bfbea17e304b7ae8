#include "runtime/display/GlidraRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

GlidraRuntime::GlidraRuntime() : BasicRuntime(ComponentId::GlidraRuntime, "GLIDRA", false)
{
}

} // namespace Runtime

Runtime::GlidraRuntime* ServiceLocator::GetGlidraRuntime()
{
    return Get<Runtime::GlidraRuntime, Rank::GlidraRuntime>();
}
