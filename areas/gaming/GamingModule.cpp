/*
 * Hands the host the gaming area's four runtimes, each paired with its component id, and its one
 * page, and lends the Velar 3D runtime to the core as graphics presets from Connect until
 * Disconnect.
 */
#include "areas/gaming/GamingModule.h"

#include "areas/gaming/runtime/FramerateRuntime.h"
#include "areas/gaming/runtime/GameManagerRuntime.h"
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "core/base/ComponentId.h"
#include "core/host/FeatureServices.h"

namespace Gaming {

std::vector<Core::AreaRuntime> Module::Runtimes()
{
    return {
        {ComponentId::GameManagerRuntime, ServiceLocator::GetGameManagerRuntime()},
        {ComponentId::GpuTnRuntime, ServiceLocator::GetTunaraRuntime()},
        {ComponentId::Velar3dRuntime, ServiceLocator::GetVelar3DRuntime()},
        {ComponentId::FramerateRuntime, ServiceLocator::GetFramerateRuntime()},
    };
}

void Module::Connect()
{
    Core::SetGraphicsPresets(ServiceLocator::GetVelar3DRuntime());
}

void Module::Disconnect()
{
    Core::SetGraphicsPresets(nullptr);
}

std::vector<Core::AreaPage> Module::Pages()
{
    // The entry points at the tile inside this module, so the module must outlive it.
    return {{&tile_, UI_GameManager::GamingTile::PrerequisiteRuntimes(), {Foundations::LauncherShell}}};
}

} // namespace Gaming
