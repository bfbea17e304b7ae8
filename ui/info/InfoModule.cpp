/*
 * Lists what the info area brings to the host: one runtime under its component id, and one page
 * with its tile's prerequisite runtimes and the launcher shell.
 */
#include "ui/info/InfoModule.h"

#include "core/base/ComponentId.h"
#include "runtime/info/InfoCenter.h"
#include "ui/info/InfoCenterTile.h"

namespace Info {

std::vector<Core::AreaRuntime> Module::Runtimes()
{
    return {{ComponentId::InfocenterRuntime, ServiceLocator::GetInfoCenter()}};
}

std::vector<Core::AreaPage> Module::Pages()
{
    return {{ServiceLocator::GetInfoCenterUI(), UI_InfoCenter::InfoCenterTile::PrerequisiteRuntimes(),
             {Foundations::LauncherShell}}};
}

} // namespace Info
