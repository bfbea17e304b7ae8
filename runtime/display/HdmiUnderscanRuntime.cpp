#include "runtime/display/HdmiUnderscanRuntime.h"

#include "core/ComponentId.h"

namespace Runtime {

HdmiUnderscanRuntime::HdmiUnderscanRuntime() : BasicRuntime(ComponentId::HdmiUnderscanRuntime, nullptr)
{
}

} // namespace Runtime
