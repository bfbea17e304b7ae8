/*
 * On preload, looks for a display that answers the variable-refresh query and, when one is found,
 * raises the once-only notice before handing over to the base Preload.
 */
#include "runtime/display/GlidraRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"
#include "runtime/display/OnceNotice.h"

namespace Runtime {

namespace {

constexpr const char* kGlidraMarkerKey = "SOFTWARE\\Ovrin\\KX\\Glidra";
constexpr int kGlidraMonitorConnected = 106;

// The display answers the variable-refresh query.
bool HasVariableRefresh(const VyxDisplayID& id)
{
    // A missing table entry counts as no variable refresh. The four values are thrown away, since
    // the call's result alone decides.
    const auto get = VyxApi::Table.Vyx2_Display_GlidraState_Get;
    int current = 0, defaultState = 0, minimum = 0, maximum = 0;
    return get && get(VyxApi::GetContext(), id.logicalAdapterIndex, id.displayLogicalIndex, &current, &defaultState,
                      &minimum, &maximum) == 0;
}

} // namespace

GlidraRuntime::GlidraRuntime() : BasicRuntime(ComponentId::GlidraRuntime, "GLIDRA", false)
{
}

int GlidraRuntime::Preload()
{
    bool found = false;
    // The query stands left of ||, so later displays are still queried after one has answered.
    for (const auto& display : ServiceLocator::GetSystemServices()->GetAllOvrinDisplays())
        found = HasVariableRefresh(display.displayId) || found;
    if (found)
        RaiseNotificationOnce(kGlidraMarkerKey, kGlidraMonitorConnected);
    return BasicRuntime::Preload();
}

} // namespace Runtime

Runtime::GlidraRuntime* ServiceLocator::GetGlidraRuntime()
{
    return Get<Runtime::GlidraRuntime, Rank::GlidraRuntime>();
}
