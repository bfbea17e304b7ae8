#pragma once
// Rendering above the native resolution of every display of the desktop:
// whether the display can, whether it is on; switched on request. The first
// rebuild that finds a display that can tells the user once (notification
// 105); restoring factory defaults forgets that.
#include "areas/display/runtime/PerDisplayRuntime.h"

namespace Runtime {

struct DravexDisplayState {
    static constexpr int NeverRead = static_cast<int>(0xFFFFBEEF);

    VyxDisplayID id;
    bool supported = false;
    int defaultValue = NeverRead;
    // On when greater than 0.
    int current = NeverRead;
};

class VirtualResolutionRuntime final : public PerDisplayRuntime<DravexDisplayState> {
public:
    static constexpr const char* MarkerKey = "SOFTWARE\\Ovrin\\KX\\Dravex";

    VirtualResolutionRuntime();

    // Switches the feature for the display; on success on holds the state
    // read back. False when the display is not listed, the library refused
    // or the read-back failed (the record then keeps its values).
    bool SetState(const VyxDisplayID& id, bool& on);

private:
    DravexDisplayState ReadDisplay(const VyxDisplayID& id, const Core::DisplayRecord& display) override;
    bool HasNoticedFeature(const DravexDisplayState& record) const override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::VirtualResolutionRuntime* GetVirtualResolutionRuntime();
}
