#pragma once
// The render-above-native runtime. Registered with the lifecycle and unavailable when its feature is switched off.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class VirtualResolutionRuntime final : public BasicRuntime {
public:
    VirtualResolutionRuntime();
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::VirtualResolutionRuntime* GetVirtualResolutionRuntime();
}
