#include "runtime/info/InfoCenter.h"

#include "core/ComponentId.h"

namespace Runtime {

InfoCenter::InfoCenter() : BasicRuntime(ComponentId::InfocenterRuntime, "INFORMATION")
{
}

} // namespace Runtime
