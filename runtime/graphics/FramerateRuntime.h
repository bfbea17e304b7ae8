#pragma once
// The frame-rate runtime: frame-rate targets on mains and battery power.
// When its feature is available it follows the restore of factory defaults.
#include "core/base/EventIds.h"
#include "core/host/BasicRuntime.h"

namespace Runtime {

class FramerateRuntime final : public BasicRuntime {
public:
    FramerateRuntime();
    int Initialize() override;
    void Destroy() override;

private:
    static int OnEvent(const EventArgs* args);

    bool subscribed_ = false;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::FramerateRuntime* GetFramerateRuntime();
}
