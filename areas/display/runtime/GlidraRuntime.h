#pragma once
// Variable refresh of every display of the desktop: whether the display
// answers, whether it is on, its refresh range; switched on request. The
// first rebuild that finds a display with variable refresh tells the user
// once (notification 106); restoring factory defaults forgets that.
#include "areas/display/runtime/PerDisplayRuntime.h"

namespace Runtime {

struct GlidraDisplayState {
    VyxDisplayID id;
    // The library answered the state query: variable refresh is available.
    bool queried = false;
    int defaultState = 0;
    // On when greater than 0.
    int current = 0;
    // Refresh range in millionths of a hertz.
    int minimumRefresh = 0;
    int maximumRefresh = 0;
};

class GlidraRuntime final : public PerDisplayRuntime<GlidraDisplayState> {
public:
    static constexpr const char* MarkerKey = "SOFTWARE\\Ovrin\\KX\\Glidra";

    GlidraRuntime();

    // Switches variable refresh of the display; on success on holds the
    // state read back. False when the display is not listed, the library
    // refused or the read-back failed (the record then keeps its values).
    bool SetState(const VyxDisplayID& id, bool& on);

private:
    GlidraDisplayState ReadDisplay(const VyxDisplayID& id, const Core::DisplayRecord& display) override;
    bool HasNoticedFeature(const GlidraDisplayState& record) const override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::GlidraRuntime* GetGlidraRuntime();
}
