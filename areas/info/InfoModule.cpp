/*
 * Tells the host what the info area offers: one runtime under its component id, and one page with
 * its prerequisite runtimes and the launcher as its shell.
 */
#include "areas/info/InfoModule.h"

#include "areas/info/pages/InfoCenterTile.h"
#include "areas/info/runtime/InfoCenter.h"
#include "core/base/ComponentId.h"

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
