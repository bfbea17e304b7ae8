#include "runtime/display/DnDServices.h"

#include "core/ComponentId.h"

namespace Runtime {

DnDServices::DnDServices() : BasicRuntime(ComponentId::DndRuntime, nullptr)
{
}

} // namespace Runtime
