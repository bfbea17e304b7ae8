#include "runtime/graphics/Velar3DRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

Velar3DRuntime::Velar3DRuntime() : BasicRuntime(ComponentId::Velar3dRuntime, nullptr)
{
}

} // namespace Runtime

Runtime::Velar3DRuntime* ServiceLocator::GetVelar3DRuntime()
{
    return Get<Runtime::Velar3DRuntime, Rank::Velar3DRuntime>();
}
