#pragma once
// The GPU-scaling runtime. Registered with the lifecycle and unavailable when its feature is switched off.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class DisplayScalingRuntime final : public BasicRuntime {
public:
    DisplayScalingRuntime();
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::DisplayScalingRuntime* GetDisplayScalingRuntime();
}
