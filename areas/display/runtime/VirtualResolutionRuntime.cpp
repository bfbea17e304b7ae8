/*
 * Reads and switches the virtual resolution feature of each display through the display library.
 * The base class calls ReadDisplay while rebuilding its list and HasNoticedFeature to decide on
 * the once-only notice. SetState works on the same list under the same lock, writes the property,
 * then reads it back and stores the outcome in the record, so later queries see it without a
 * rebuild.
 */
#include "areas/display/runtime/VirtualResolutionRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

namespace {

constexpr int kHighDpiPanelsDetected = 105;
constexpr int kDravexPropertyType = 11;

VyxDisplayProperty DravexProperty(int current, int defaultValue)
{
    return VyxDisplayProperty{static_cast<int>(sizeof(VyxDisplayProperty)), kDravexPropertyType, 0, 0,
                              current, defaultValue};
}

} // namespace

VirtualResolutionRuntime::VirtualResolutionRuntime()
    : PerDisplayRuntime(ComponentId::VirtualResolutionRuntime, "VIRTUAL RESOLUTION",
                        DisplayFeatureNotice{MarkerKey, kHighDpiPanelsDetected})
{
}

DravexDisplayState VirtualResolutionRuntime::ReadDisplay(const VyxDisplayID& id, const Core::DisplayRecord&)
{
    DravexDisplayState state;
    int capability = DravexDisplayState::NeverRead;
    // On failure the default state is returned, and the base still lists the display: unsupported,
    // with both values at NeverRead.
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Display_Downscaling_Caps, id.logicalAdapterIndex, id.displayLogicalIndex,
                     &capability) != 0)
        return state;
    VyxDisplayProperty property = DravexProperty(0, 0);
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Display_Property_Get, id.logicalAdapterIndex, id.displayLogicalIndex,
                     &property) == 0) {
        state.defaultValue = property.iDefault;
        state.current = property.iCurrent;
        // Both sources must agree: a property reporting 1 with a capability of 0 counts as
        // unsupported, though its current and default values are kept.
        state.supported = property.iSupported == 1 && capability == 1;
    }
    return state;
}

bool VirtualResolutionRuntime::HasNoticedFeature(const DravexDisplayState& record) const
{
    return record.supported;
}

bool VirtualResolutionRuntime::SetState(const VyxDisplayID& id, bool& on)
{
    SemaphoreLockGuard guard(lock_);
    RefreshLocked();
    // The pointer stays valid through the library calls below only because the lock is held, which
    // keeps another thread from rebuilding the list.
    DravexDisplayState* record = FindLocked(id);
    if (!record)
        return false;
    // Only the exact state asked for needs no call: a display at 2 shows as
    // on yet is switched to 1 or off like any other.
    if (record->current == (on ? 1 : 0))
        return true;
    const int a = record->id.logicalAdapterIndex;
    const int d = record->id.displayLogicalIndex;
    VyxDisplayProperty request = DravexProperty(on ? 1 : 0, 0);
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Display_Property_Set, a, d, &request) != 0) {
        Log::ErrorF(ComponentId::VirtualResolutionRuntime, "Failed to set virtual resolution");
        return false;
    }
    // Starts at -1 so that values the call did not fill in cannot pass for on.
    VyxDisplayProperty readBack = DravexProperty(-1, -1);
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Display_Property_Get, a, d, &readBack) != 0) {
        Log::ErrorF(ComponentId::VirtualResolutionRuntime, "not expected; something has failed ???");
        return false;
    }
    // The caller gets the state read back, not the one requested: asked for on with 0 read back,
    // on becomes false, the record holds 0 and the call still returns true.
    on = readBack.iCurrent == 1;
    record->current = on ? 1 : 0;
    return true;
}

} // namespace Runtime

Runtime::VirtualResolutionRuntime* ServiceLocator::GetVirtualResolutionRuntime()
{
    return Get<Runtime::VirtualResolutionRuntime, Place::VirtualResolutionRuntime>();
}
