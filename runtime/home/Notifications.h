#pragma once
// The notifications runtime: user notifications raised by the host's
// runtimes and the graphics driver. Registered with the lifecycle and
// unavailable when its feature is switched off.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class Notifications final : public BasicRuntime {
public:
    Notifications();
    void Unload() override;
    void Pause() override;
    void Unpause() override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::Notifications* GetNotifications();
}
