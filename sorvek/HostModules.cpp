/*
 * Creates one module object per area and fixes two separate orders for start-up: the module
 * sequence, in which shells and pages are registered, and the id list, by which runtimes are added
 * to the lifecycle.
 */
#include "sorvek/HostModules.h"

#include "areas/display/DisplayModule.h"
#include "areas/gaming/GamingModule.h"
#include "areas/home/HomeModule.h"
#include "areas/info/InfoModule.h"
#include "areas/video/VideoModule.h"
#include "core/base/ComponentId.h"

namespace HostModules {

std::vector<std::unique_ptr<Core::IAreaModule>> Make()
{
    std::vector<std::unique_ptr<Core::IAreaModule>> modules;
    // Connect, Started and Disconnect also run front to back in this sequence; tear-down does not
    // reverse it.
    modules.push_back(std::make_unique<Home::Module>());
    modules.push_back(std::make_unique<Gaming::Module>());
    modules.push_back(std::make_unique<Video::Module>());
    modules.push_back(std::make_unique<Info::Module>());
    modules.push_back(std::make_unique<Display::Module>());
    return modules;
}

// Independent of the module sequence: video is the third module, yet its runtime stands twelfth
// here.
const std::vector<int> RuntimeStartOrder = {
    ComponentId::DndRuntime,
    ComponentId::GameManagerRuntime,
    ComponentId::GpuTnRuntime,
    ComponentId::Velar3dRuntime,
    ComponentId::DisplayScalingRuntime,
    ComponentId::FramerateRuntime,
    ComponentId::GlidraRuntime,
    ComponentId::VirtualResolutionRuntime,
    ComponentId::InfocenterRuntime,
    ComponentId::NotificationsRuntime,
    ComponentId::HdmiUnderscanRuntime,
    ComponentId::VideoRuntime,
    ComponentId::DriverUpdateRuntime,
    ComponentId::NewsFeedRuntime,
};

} // namespace HostModules
