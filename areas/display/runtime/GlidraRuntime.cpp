/*
 * Reads and switches the variable-refresh state of single displays through the display library.
 * ReadDisplay builds a display's record and HasNoticedFeature tells whether that record counts as
 * having the feature. SetState changes a display and then reads it back, so record and caller both
 * get what the library reports, not what was asked for.
 */
#include "areas/display/runtime/GlidraRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

namespace {

constexpr int kGlidraMonitorConnected = 106;
// Only written, never compared: a state read back counts as on whenever it is above 0.
constexpr int kGlidraOn = 7;
constexpr int kGlidraOff = 0;

// The four numbers of the state query; false when the library refused.
bool QueryGlidra(const VyxDisplayID& id, GlidraDisplayState& state)
{
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Display_GlidraState_Get, id.logicalAdapterIndex, id.displayLogicalIndex,
                        &state.current, &state.defaultState, &state.minimumRefresh, &state.maximumRefresh) == 0;
}

} // namespace

GlidraRuntime::GlidraRuntime()
    : PerDisplayRuntime(ComponentId::GlidraRuntime, "GLIDRA", DisplayFeatureNotice{MarkerKey, kGlidraMonitorConnected})
{
}

GlidraDisplayState GlidraRuntime::ReadDisplay(const VyxDisplayID& id, const Core::DisplayRecord&)
{
    GlidraDisplayState scratch;
    GlidraDisplayState state;
    // A refused query leaves the record's numbers at 0, whatever the call wrote.
    if (QueryGlidra(id, scratch)) {
        state = scratch;
        state.queried = true;
    }
    return state;
}

bool GlidraRuntime::HasNoticedFeature(const GlidraDisplayState& record) const
{
    return record.queried;
}

// Returns true without a library call when the display is already in the wanted state: with
// current at 7 and on true, nothing is sent.
bool GlidraRuntime::SetState(const VyxDisplayID& id, bool& on)
{
    SemaphoreLockGuard guard(lock_);
    RefreshLocked();
    GlidraDisplayState* record = FindLocked(id);
    if (!record)
        return false;
    if ((record->current > 0) == on)
        return true;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Display_GlidraState_Set, record->id.logicalAdapterIndex,
                     record->id.displayLogicalIndex, on ? kGlidraOn : kGlidraOff, 0) != 0) {
        Log::ErrorF(ComponentId::GlidraRuntime, "Failed to set Glidra");
        return false;
    }
    // Read into a scratch record so that a failed query cannot leave partial values in the kept
    // one.
    GlidraDisplayState scratch;
    if (!QueryGlidra(record->id, scratch)) {
        Log::ErrorF(ComponentId::GlidraRuntime, "not expected; something has failed ???");
        return false;
    }
    // Copied one by one because scratch holds a default id, which assigning it whole would put
    // over the record's own.
    record->current = scratch.current;
    record->defaultState = scratch.defaultState;
    record->minimumRefresh = scratch.minimumRefresh;
    record->maximumRefresh = scratch.maximumRefresh;
    // May differ from the request: asked for on but reading back 0, the call returns true with on
    // set to false.
    on = record->current > 0;
    return true;
}

} // namespace Runtime

Runtime::GlidraRuntime* ServiceLocator::GetGlidraRuntime()
{
    return Get<Runtime::GlidraRuntime, Place::GlidraRuntime>();
}
