/*
 * Gives runtimes a default start whose only test is the preferences' availability answer for their
 * component id.
 */
#include "core/host/BasicRuntime.h"

#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

namespace Runtime {

BasicRuntime::BasicRuntime(int componentId, const char* featureName, bool failWhenUnavailable)
    : componentId_(componentId), featureName_(featureName), failWhenUnavailable_(failWhenUnavailable)
{
}

int BasicRuntime::Initialize()
{
    if (featureName_) {
        supported_ = ServiceLocator::GetPreferences()->IsComponentAvailable(&componentId_);
        if (!supported_) {
            Log::ErrorF(componentId_, "Initialize (%s NOT SUPPORTED)", featureName_);
            // Either way supported_ is now false, so IsSupported tells a tolerated missing feature
            // from a real success.
            return failWhenUnavailable_ ? 1 : 0;
        }
    }
    return 0;
}

int BasicRuntime::Preload()
{
    // Success is 1 here but 0 from Initialize.
    return 1;
}

} // namespace Runtime
