#pragma once
// The 3D settings runtime: global and per-game 3D profiles of the driver. Registered with the lifecycle; the profiles come with the 3D settings page.
#include "runtime/BasicRuntime.h"

namespace Runtime {

class Velar3DRuntime final : public BasicRuntime {
public:
    Velar3DRuntime();
};

} // namespace Runtime
