#include "runtime/video/VideoRuntime.h"

#include "core/ComponentId.h"
#include "core/Preferences.h"
#include "core/ServiceLocator.h"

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
