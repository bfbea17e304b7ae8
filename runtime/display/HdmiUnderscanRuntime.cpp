/*
 * Sets up the underscan runtime on the common base with its component id, and fetches the instance
 * by type and rank.
 */
#include "runtime/display/HdmiUnderscanRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

HdmiUnderscanRuntime::HdmiUnderscanRuntime() : BasicRuntime(ComponentId::HdmiUnderscanRuntime, nullptr)
{
}

} // namespace Runtime

Runtime::HdmiUnderscanRuntime* ServiceLocator::GetHdmiUnderscanRuntime()
{
    return Get<Runtime::HdmiUnderscanRuntime, Rank::HdmiUnderscanRuntime>();
}
