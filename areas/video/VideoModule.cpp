/*
 * Hands the host the video runtime and the launcher page with the runtime it needs, and offers
 * that runtime as the video presets from Connect until Disconnect.
 */
#include "areas/video/VideoModule.h"

#include "areas/video/pages/VideoTile.h"
#include "areas/video/runtime/VideoRuntime.h"
#include "core/base/ComponentId.h"
#include "core/host/FeatureServices.h"

namespace Video {

std::vector<Core::AreaRuntime> Module::Runtimes()
{
    return {{ComponentId::VideoRuntime, ServiceLocator::GetVideoRuntime()}};
}

void Module::Connect()
{
    Core::SetVideoPresets(ServiceLocator::GetVideoRuntime());
}

void Module::Disconnect()
{
    // Null withdraws the runtime that Connect handed over.
    Core::SetVideoPresets(nullptr);
}

std::vector<Core::AreaPage> Module::Pages()
{
    return {{ServiceLocator::GetVideoUI(), UI_Video::VideoTile::PrerequisiteRuntimes(), {Foundations::LauncherShell}}};
}

} // namespace Video
