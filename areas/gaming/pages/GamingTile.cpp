/*
 * Chooses the launcher tile's icon and title from the product type and names the runtimes to
 * preload. One test serves both icon and title, so they cannot disagree.
 */
#include "areas/gaming/pages/GamingTile.h"

#include "core/base/ComponentId.h"
#include "core/host/Preferences.h"

namespace UI_GameManager {

namespace {

constexpr int kWorkstationProduct = 2;

// Asked anew on each call; nothing is cached, so the tile follows what the preferences report.
bool Workstation()
{
    return ServiceLocator::GetPreferences()->GetProductType() == kWorkstationProduct;
}

} // namespace

QString GamingTile::GetIconUrl() const
{
    return Workstation() ? QStringLiteral("qrc:/img/application-icon.png") : QStringLiteral("qrc:/img/gaming-icon.png");
}

QString GamingTile::GetTitle() const
{
    return Workstation() ? QStringLiteral("Applications") : QStringLiteral("Gaming");
}

std::vector<int> GamingTile::PrerequisiteRuntimes()
{
    return {ComponentId::GameManagerRuntime, ComponentId::Velar3dRuntime, ComponentId::FramerateRuntime,
            ComponentId::GpuTnRuntime};
}

} // namespace UI_GameManager
