#include "runtime/video/VideoRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

namespace Runtime {

VideoRuntime::VideoRuntime() : BasicRuntime(ComponentId::VideoRuntime, "VIDEO")
{
}

int VideoRuntime::Preload()
{
    ServiceLocator::GetPreferences()->EnsureTranscodeThreshold();
    return BasicRuntime::Preload();
}

} // namespace Runtime

Runtime::VideoRuntime* ServiceLocator::GetVideoRuntime()
{
    return Get<Runtime::VideoRuntime, Rank::VideoRuntime>();
}
