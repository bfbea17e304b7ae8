/*
 * Passes each cell's read or write for one display on to its feature's runtime, fetched from the
 * service locator at every call, so the three classes add no state of their own. Reads and writes
 * go through Fresh, while the profile models receive the bare runtime. The runtime's bool or
 * optional goes back to the caller unchanged.
 */
#include "areas/display/pages/DisplayParts.h"

#include "areas/display/runtime/DisplayScalingRuntime.h"
#include "areas/display/runtime/GlidraRuntime.h"
#include "areas/display/runtime/VirtualResolutionRuntime.h"
#include "core/base/ServiceLocator.h"

namespace UI_Display {

namespace {

// The runtime, its records taken as stale: its next query reads the driver.
template <class FeatureRuntime>
FeatureRuntime* Fresh(FeatureRuntime* runtime)
{
    // Must come before the call chained on Fresh(...), which would otherwise work from the old
    // records. The runtime must not be null.
    runtime->MarkDirty();
    return runtime;
}

} // namespace

bool DisplayScalingUI::SetGPUScaling(const VyxDisplayID& id, bool on)
{
    bool state = on;
    return Fresh(ServiceLocator::GetDisplayScalingRuntime())->SetGPUScaling(id, state);
}

bool DisplayScalingUI::SetScalingMode(const VyxDisplayID& id, int mode)
{
    // The runtime gets the result of ValidScalingMode, not the number as the cell sent it.
    return Fresh(ServiceLocator::GetDisplayScalingRuntime())->SetScalingMode(id, ValidScalingMode(mode));
}

std::optional<Runtime::DisplayScalingState> DisplayScalingUI::Read(const VyxDisplayID& id)
{
    return Fresh(ServiceLocator::GetDisplayScalingRuntime())->FindDisplay(id);
}

DisplayProfileModel* DisplayScalingUI::CreateProfileModel(QObject* parent)
{
    // The model is handed this part, so the part must outlive it: DisplayUI's destructor deletes
    // the page model, the parent given here, before its parts go.
    return new DisplayScalingProfileModel(parent, this, ServiceLocator::GetDisplayScalingRuntime());
}

bool GlidraUI::SetGlidraState(const VyxDisplayID& id, bool on)
{
    bool state = on;
    return Fresh(ServiceLocator::GetGlidraRuntime())->SetState(id, state);
}

std::optional<Runtime::GlidraDisplayState> GlidraUI::Read(const VyxDisplayID& id)
{
    return Fresh(ServiceLocator::GetGlidraRuntime())->FindDisplay(id);
}

DisplayProfileModel* GlidraUI::CreateProfileModel(QObject* parent)
{
    return new GlidraProfileModel(parent, this, ServiceLocator::GetGlidraRuntime());
}

bool VirtualResolutionUI::SetVirtualResolutionState(const VyxDisplayID& id, bool on)
{
    bool state = on;
    return Fresh(ServiceLocator::GetVirtualResolutionRuntime())->SetState(id, state);
}

std::optional<Runtime::DravexDisplayState> VirtualResolutionUI::Read(const VyxDisplayID& id)
{
    return Fresh(ServiceLocator::GetVirtualResolutionRuntime())->FindDisplay(id);
}

DisplayProfileModel* VirtualResolutionUI::CreateProfileModel(QObject* parent)
{
    return new VirtualResolutionProfileModel(parent, this, ServiceLocator::GetVirtualResolutionRuntime());
}

} // namespace UI_Display
