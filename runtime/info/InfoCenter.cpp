/*
 * Gives the base runtime its component id and name; the rest of its behaviour is inherited as it
 * is.
 */
#include "runtime/info/InfoCenter.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

InfoCenter::InfoCenter() : BasicRuntime(ComponentId::InfocenterRuntime, "INFORMATION")
{
}

} // namespace Runtime

Runtime::InfoCenter* ServiceLocator::GetInfoCenter()
{
    return Get<Runtime::InfoCenter, Rank::InfoCenter>();
}
