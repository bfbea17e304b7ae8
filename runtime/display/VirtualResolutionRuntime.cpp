/*
 * On preload, tests the displays for rendering above their native resolution and, if one
 * qualifies, raises the once-only notice before the base Preload runs.
 */
#include "runtime/display/VirtualResolutionRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"
#include "runtime/display/OnceNotice.h"

namespace Runtime {

namespace {

constexpr const char* kDravexMarkerKey = "SOFTWARE\\Ovrin\\KX\\Dravex";
constexpr int kHighDpiPanelsDetected = 105;
constexpr int kVirtualResolutionProperty = 11;

// Both the capability and the display's property say it can render above
// its native resolution.
bool SupportsVirtualResolution(const VyxDisplayID& id)
{
    const auto caps = VyxApi::Table.Vyx2_Display_Downscaling_Caps;
    const auto get = VyxApi::Table.Vyx2_Display_Property_Get;
    if (!caps || !get)
        return false;
    // The seed differs from 1, so a call that reports success without writing the capability does
    // not make the display count as able.
    int capability = static_cast<int>(0xFFFFBEEF);
    if (caps(VyxApi::GetContext(), id.logicalAdapterIndex, id.displayLogicalIndex, &capability) != 0)
        return false;
    // The result of the call below is not tested; iSupported does not start at 1, so an untouched
    // record reads as unsupported.
    VyxDisplayProperty property{sizeof(VyxDisplayProperty), kVirtualResolutionProperty, 0, 0, 0, 0};
    get(VyxApi::GetContext(), id.logicalAdapterIndex, id.displayLogicalIndex, &property);
    return property.iSupported == 1 && capability == 1;
}

} // namespace

VirtualResolutionRuntime::VirtualResolutionRuntime() : BasicRuntime(ComponentId::VirtualResolutionRuntime, "VIRTUAL RESOLUTION")
{
}

int VirtualResolutionRuntime::Preload()
{
    bool found = false;
    // The test stands left of ||, so the scan goes through the whole list even after a hit.
    for (const auto& display : ServiceLocator::GetSystemServices()->GetAllOvrinDisplays())
        found = SupportsVirtualResolution(display.displayId) || found;
    if (found)
        RaiseNotificationOnce(kDravexMarkerKey, kHighDpiPanelsDetected);
    return BasicRuntime::Preload();
}

} // namespace Runtime

Runtime::VirtualResolutionRuntime* ServiceLocator::GetVirtualResolutionRuntime()
{
    return Get<Runtime::VirtualResolutionRuntime, Rank::VirtualResolutionRuntime>();
}
