#pragma once
// The system-information runtime. Registered with the lifecycle and unavailable when its feature is switched off; the information itself comes with the information pages.
#include "runtime/BasicRuntime.h"

namespace Runtime {

class InfoCenter final : public BasicRuntime {
public:
    InfoCenter();
};

} // namespace Runtime
