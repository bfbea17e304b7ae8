/*
 * Implements the lifecycle calls of a runtime that holds no state: Unload, Pause and Unpause each
 * write one debug line, so they can be called in any order or repeatedly.
 */
#include "areas/display/runtime/HdmiUnderscanRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

void HdmiUnderscanRuntime::Unload()
{
    Log::DebugF(ComponentId::HdmiUnderscanRuntime, "Unload");
}

void HdmiUnderscanRuntime::Pause()
{
    Log::DebugF(ComponentId::HdmiUnderscanRuntime, "Pause");
}

void HdmiUnderscanRuntime::Unpause()
{
    Log::DebugF(ComponentId::HdmiUnderscanRuntime, "Unpause");
}

} // namespace Runtime

Runtime::HdmiUnderscanRuntime* ServiceLocator::GetHdmiUnderscanRuntime()
{
    return Get<Runtime::HdmiUnderscanRuntime, Place::HdmiUnderscanRuntime>();
}
