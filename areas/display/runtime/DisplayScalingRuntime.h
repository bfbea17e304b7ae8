#pragma once
// GPU scaling and the scaling mode of every display of the desktop, read
// from the GPU's class key and the display-control library and switched on
// request. Unavailable (Initialize fails) when its feature is switched off;
// queries still work then.
#include "areas/display/runtime/PerDisplayRuntime.h"

#include <vector>

namespace Runtime {

struct DisplayScalingState {
    VyxDisplayID id;
    bool gpuScalingSupported = false;
    bool gpuScalingOn = false;
    // 0 preserve aspect ratio, 1 full panel, 2 center.
    int scalingMode = 0;
    // The modes the display can be set to, in that order: preserve aspect
    // ratio where the driver supports it, full panel and center where it can
    // expand the image (the driver reports expansion only while it is on; a
    // centred display keeps both). The display's mode is always among them
    // when there are any.
    std::vector<int> scalingModes;
};

class DisplayScalingRuntime final : public PerDisplayRuntime<DisplayScalingState> {
public:
    static constexpr const char* ScalingModeKey = "SOFTWARE\\Ovrin\\KX\\DisplayScaling";

    DisplayScalingRuntime();

    // Switches GPU scaling of the display; on success on holds the state read
    // back. False when the display is not listed or the library refused.
    bool SetGPUScaling(const VyxDisplayID& id, bool& on);
    // Sets the scaling mode (0-2) and remembers it for the display. False for
    // another mode, one the display does not offer, a display not listed or a
    // refused library call; nothing is stored then.
    bool SetScalingMode(const VyxDisplayID& id, int mode);

private:
    DisplayScalingState ReadDisplay(const VyxDisplayID& id, const Core::DisplayRecord& display) override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::DisplayScalingRuntime* GetDisplayScalingRuntime();
}
