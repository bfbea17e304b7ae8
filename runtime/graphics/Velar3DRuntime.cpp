#include "runtime/graphics/Velar3DRuntime.h"

#include "core/ComponentId.h"

namespace Runtime {

Velar3DRuntime::Velar3DRuntime() : BasicRuntime(ComponentId::Velar3dRuntime, nullptr)
{
}

} // namespace Runtime
