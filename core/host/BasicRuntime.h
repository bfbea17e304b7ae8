#pragma once
// A runtime that keeps the host's lifecycle contract without a feature of
// its own: its component id, the feature switch of that id, and the
// results the lifecycle relies on. Initialize succeeds unless the feature is
// switched off ("Initialize (<FEATURE> NOT SUPPORTED)" and 1); Preload
// succeeds; the other calls have nothing to do yet.
#include "core/host/Foundations.h"

namespace Runtime {

class BasicRuntime : public Foundations::IRuntimeLifecycleParticipant {
public:
    // featureName: the feature's name in the not-supported line; null for a
    // runtime without a feature switch. failWhenUnavailable false: a switched
    // off feature only writes the line and Initialize still succeeds.
    BasicRuntime(int componentId, const char* featureName, bool failWhenUnavailable = true);

    int Initialize() override;
    int Preload() override;
    void Unload() override {}
    void Destroy() override {}
    void OnActiveUIChanged(int, int, int, int) override {}
    void Pause() override {}
    void Unpause() override {}
    int GetComponentId() const override { return componentId_; }

    // The result of the feature-switch test made by Initialize.
    bool IsSupported() const { return supported_; }

protected:
    ~BasicRuntime() = default;

private:
    int componentId_;
    const char* featureName_;
    bool failWhenUnavailable_;
    bool supported_ = true;
};

} // namespace Runtime
