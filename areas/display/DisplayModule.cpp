/*
 * Hands the host the display area's runtimes and pages, all looked up through the service locator.
 * Connect opens the multi-display services to the rest of the host in two ways, as the single
 * surface and as the topology lookup, and Disconnect withdraws the surface. Each page travels with
 * the prerequisite runtimes its tile names and with the launcher shell.
 */
#include "areas/display/DisplayModule.h"

#include "areas/display/pages/DisplayTile.h"
#include "areas/display/pages/WydexTile.h"
#include "areas/display/runtime/DisplayScalingRuntime.h"
#include "areas/display/runtime/DnDServices.h"
#include "areas/display/runtime/GlidraRuntime.h"
#include "areas/display/runtime/HdmiUnderscanRuntime.h"
#include "areas/display/runtime/VirtualResolutionRuntime.h"
#include "core/base/ComponentId.h"
#include "core/host/DisplayTopology.h"
#include "core/host/FeatureServices.h"

namespace Display {

std::vector<Core::AreaRuntime> Module::Runtimes()
{
    return {
        {ComponentId::DndRuntime, ServiceLocator::GetDnDServices()},
        {ComponentId::DisplayScalingRuntime, ServiceLocator::GetDisplayScalingRuntime()},
        {ComponentId::GlidraRuntime, ServiceLocator::GetGlidraRuntime()},
        {ComponentId::VirtualResolutionRuntime, ServiceLocator::GetVirtualResolutionRuntime()},
        {ComponentId::HdmiUnderscanRuntime, ServiceLocator::GetHdmiUnderscanRuntime()},
    };
}

void Module::Connect()
{
    Core::SetSingleSurface(ServiceLocator::GetDnDServices());
    // The lambda captures nothing and asks the service locator on each call, so the host keeps no
    // pointer to the services through this lookup.
    Core::SetDisplayTopologyLookup([](const VyxDisplayID& display, DisplayTopologyInfo& info) {
        return ServiceLocator::GetDnDServices()->GetDisplayTopologyInfo(display, info);
    });
}

void Module::Disconnect()
{
    Core::SetSingleSurface(nullptr);
}

std::vector<Core::AreaPage> Module::Pages()
{
    return {
        {ServiceLocator::GetDisplayUI(), UI_Display::DisplayTile::PrerequisiteRuntimes(), {Foundations::LauncherShell}},
        {ServiceLocator::GetWydexUI(), UI_Wydex::WydexTile::PrerequisiteRuntimes(), {Foundations::LauncherShell}},
    };
}

} // namespace Display
