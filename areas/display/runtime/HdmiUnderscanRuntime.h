#pragma once
// The runtime reserved for HDMI underscan: it takes part in the lifecycle and
// keeps nothing; underscan itself is set in the advanced-settings program.
#include "core/base/ComponentId.h"
#include "core/host/BasicRuntime.h"

namespace Runtime {

class HdmiUnderscanRuntime final : public BasicRuntime {
public:
    HdmiUnderscanRuntime() : BasicRuntime(ComponentId::HdmiUnderscanRuntime, nullptr) {}

    // Each writes its debug line only.
    void Unload() override;
    void Pause() override;
    void Unpause() override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::HdmiUnderscanRuntime* GetHdmiUnderscanRuntime();
}
