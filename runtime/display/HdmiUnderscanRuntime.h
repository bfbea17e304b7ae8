#pragma once
// The runtime reserved for HDMI underscan: it takes part in the lifecycle and
// keeps nothing; underscan itself is set in the advanced-settings program.
#include "core/host/Foundations.h"

namespace Runtime {

class HdmiUnderscanRuntime final : public Foundations::IRuntimeLifecycleParticipant {
public:
    HdmiUnderscanRuntime() = default;

    int Initialize() override { return 0; }
    int Preload() override { return 1; }
    void Unload() override;
    void Destroy() override {}
    void OnActiveUIChanged(int, int, int, int) override {}
    void Pause() override;
    void Unpause() override;
    int GetComponentId() const override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::HdmiUnderscanRuntime* GetHdmiUnderscanRuntime();
}
