#include "runtime/display/GlidraRuntime.h"

#include "core/ComponentId.h"

namespace Runtime {

GlidraRuntime::GlidraRuntime() : BasicRuntime(ComponentId::GlidraRuntime, "GLIDRA", false)
{
}

} // namespace Runtime
