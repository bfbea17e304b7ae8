#pragma once
// The three links between the display page's per-display models and the
// display runtimes; each also makes its feature's profile model.
#include "areas/display/pages/DisplayModels.h"

namespace UI_Display {

class DisplayScalingUI final : public IDisplayScalingUI {
public:
    bool SetGPUScaling(const VyxDisplayID& id, bool on) override;
    bool SetScalingMode(const VyxDisplayID& id, int mode) override;
    DisplayProfileModel* CreateProfileModel(QObject* parent);
};

class GlidraUI final : public IGlidraUI {
public:
    bool SetGlidraState(const VyxDisplayID& id, bool on) override;
    DisplayProfileModel* CreateProfileModel(QObject* parent);
};

class VirtualResolutionUI final : public IVirtualResolutionUI {
public:
    bool SetVirtualResolutionState(const VyxDisplayID& id, bool on) override;
    DisplayProfileModel* CreateProfileModel(QObject* parent);
};

} // namespace UI_Display
