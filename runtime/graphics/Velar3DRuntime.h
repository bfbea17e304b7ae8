#pragma once
// The 3D settings runtime: global and per-game 3D profiles of the driver. Registered with the lifecycle.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class Velar3DRuntime final : public BasicRuntime {
public:
    Velar3DRuntime();
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::Velar3DRuntime* GetVelar3DRuntime();
}
