#pragma once
// The GPU-scaling runtime. Registered with the lifecycle and unavailable when its feature is switched off; the scaling settings come with the display page.
#include "runtime/BasicRuntime.h"

namespace Runtime {

class DisplayScalingRuntime final : public BasicRuntime {
public:
    DisplayScalingRuntime();
};

} // namespace Runtime
