#pragma once
// The system-information runtime. Registered with the lifecycle and unavailable when its feature is switched off.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class InfoCenter final : public BasicRuntime {
public:
    InfoCenter();
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::InfoCenter* GetInfoCenter();
}
