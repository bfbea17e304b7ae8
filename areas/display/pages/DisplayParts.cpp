#include "areas/display/pages/DisplayParts.h"

#include "areas/display/runtime/DisplayScalingRuntime.h"
#include "areas/display/runtime/GlidraRuntime.h"
#include "areas/display/runtime/VirtualResolutionRuntime.h"
#include "core/base/ServiceLocator.h"

namespace UI_Display {

bool DisplayScalingUI::SetGPUScaling(const VyxDisplayID& id, bool on)
{
    bool state = on;
    return ServiceLocator::GetDisplayScalingRuntime()->SetGPUScaling(id, state);
}

bool DisplayScalingUI::SetScalingMode(const VyxDisplayID& id, int mode)
{
    return ServiceLocator::GetDisplayScalingRuntime()->SetScalingMode(id, ValidScalingMode(mode));
}

DisplayProfileModel* DisplayScalingUI::CreateProfileModel(QObject* parent)
{
    return new DisplayScalingProfileModel(parent, this, ServiceLocator::GetDisplayScalingRuntime());
}

bool GlidraUI::SetGlidraState(const VyxDisplayID& id, bool on)
{
    bool state = on;
    return ServiceLocator::GetGlidraRuntime()->SetState(id, state);
}

DisplayProfileModel* GlidraUI::CreateProfileModel(QObject* parent)
{
    return new GlidraProfileModel(parent, this, ServiceLocator::GetGlidraRuntime());
}

bool VirtualResolutionUI::SetVirtualResolutionState(const VyxDisplayID& id, bool on)
{
    bool state = on;
    return ServiceLocator::GetVirtualResolutionRuntime()->SetState(id, state);
}

DisplayProfileModel* VirtualResolutionUI::CreateProfileModel(QObject* parent)
{
    return new VirtualResolutionProfileModel(parent, this, ServiceLocator::GetVirtualResolutionRuntime());
}

} // namespace UI_Display
