#pragma once
// The frame-rate runtime: frame-rate targets on mains and battery power.
// When its feature is available it follows the restore of factory defaults;
// the targets themselves come with the frame-rate page.
#include "core/EventIds.h"
#include "runtime/BasicRuntime.h"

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
