#pragma once
// The render-above-native runtime. Registered with the lifecycle and unavailable when its feature is switched off; the display scan comes with the display page.
#include "runtime/BasicRuntime.h"

namespace Runtime {

class VirtualResolutionRuntime final : public BasicRuntime {
public:
    VirtualResolutionRuntime();
};

} // namespace Runtime
