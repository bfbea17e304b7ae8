#pragma once
// The render-above-native runtime. Registered with the lifecycle and unavailable when its feature is switched off.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class VirtualResolutionRuntime final : public BasicRuntime {
public:
    VirtualResolutionRuntime();
    // Scans the displays of the desktop; the first time a display with rendering above the native resolution
    // is found, tells the user once (notification 105).
    int Preload() override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::VirtualResolutionRuntime* GetVirtualResolutionRuntime();
}
