#pragma once
// The multi-display services: the desktops' topology for the display pages and the identify windows. Registered with the lifecycle.
#include "core/base/VyxApi.h"
#include "core/host/BasicRuntime.h"
#include "core/host/DisplayTopology.h"
#include "core/host/FeatureServices.h"

#include <atomic>

namespace Runtime {

class DnDServices final : public BasicRuntime, public Core::ISingleSurface {
public:
    DnDServices();

    void Pause() override;
    void Unpause() override;

    // The single large surface. The displays' topology is not read yet, so
    // none is active and none can be set up; while paused each call logs
    // "DnDServices::<name>() called while Paused".
    bool IsWydexEnabled() override;
    int EnableWydex(int mode) override;
    bool DisableWydex() override;
    bool IsEasyWydexAvailable(int mode) override;

    // Where the display sits on the desktop; false and an empty record when
    // it is in no desktop topology.
    bool GetDisplayTopologyInfo(const VyxDisplayID& display, DisplayTopologyInfo& info);

private:
    // Logs the refusal when paused.
    bool RefusedWhilePaused(const char* name) const;

    std::atomic<bool> paused_{false};
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::DnDServices* GetDnDServices();
}
