#pragma once
// The driver-update runtime: the periodic check for a newer driver and the
// hand-over to the installer. Registered with the lifecycle and unavailable
// when its feature is switched off.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class DriverUpdate final : public BasicRuntime {
public:
    DriverUpdate();
    int Initialize() override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::DriverUpdate* GetDriverUpdate();
}
