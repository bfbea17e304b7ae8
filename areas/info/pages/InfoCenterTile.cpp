/*
 * Answers what the host asks about the system page's tile, and gives the id of the runtime the
 * page needs.
 */
#include "areas/info/pages/InfoCenterTile.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

namespace UI_InfoCenter {

bool InfoCenterTile::IsAvailable() const
{
    // IsComponentAvailable takes the id by address, so a named variable holds it.
    const int id = ComponentId::InfocenterUi;
    return ServiceLocator::GetPreferences()->IsComponentAvailable(&id);
}

QString InfoCenterTile::GetIconUrl() const
{
    return QStringLiteral("qrc:/img/info-icon.png");
}

QString InfoCenterTile::GetTitle() const
{
    return QStringLiteral("System");
}

std::vector<int> InfoCenterTile::PrerequisiteRuntimes()
{
    return {ComponentId::InfocenterRuntime};
}

} // namespace UI_InfoCenter

UI_InfoCenter::InfoCenterTile* ServiceLocator::GetInfoCenterUI()
{
    return Get<UI_InfoCenter::InfoCenterTile, Place::InfoCenterUI>();
}
