#pragma once
// The three links between the display page's per-display models and the
// display runtimes; each also makes its feature's profile model. A write and
// a read take the runtime's records as stale first, so that both go by what
// the driver holds at that moment.
#include "areas/display/pages/DisplayModels.h"

namespace UI_Display {

class DisplayScalingUI final : public IDisplayScalingUI {
public:
    bool SetGPUScaling(const VyxDisplayID& id, bool on) override;
    bool SetScalingMode(const VyxDisplayID& id, int mode) override;
    std::optional<Runtime::DisplayScalingState> Read(const VyxDisplayID& id) override;
    DisplayProfileModel* CreateProfileModel(QObject* parent);
};

class GlidraUI final : public IGlidraUI {
public:
    bool SetGlidraState(const VyxDisplayID& id, bool on) override;
    std::optional<Runtime::GlidraDisplayState> Read(const VyxDisplayID& id) override;
    DisplayProfileModel* CreateProfileModel(QObject* parent);
};

class VirtualResolutionUI final : public IVirtualResolutionUI {
public:
    bool SetVirtualResolutionState(const VyxDisplayID& id, bool on) override;
    std::optional<Runtime::DravexDisplayState> Read(const VyxDisplayID& id) override;
    DisplayProfileModel* CreateProfileModel(QObject* parent);
};

} // namespace UI_Display
