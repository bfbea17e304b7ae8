/*
 * Hands the shared application base one fixed descriptor for the System page: its component ids,
 * QML document, name and icon. The page adds no behaviour of its own, and the locator function
 * fetches it by type and rank.
 */
#include "ui/info/InfoCenterUI.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace UI_InfoCenter {

InfoCenterUI::InfoCenterUI()
    : BasicApplicationUI({ComponentId::InfocenterUi,
                          {ComponentId::InfocenterRuntime},
                          {ComponentId::LauncherUi},
                          QStringLiteral("qrc:/Qml/InfoCenter/Infocenter.qml"),
                          QStringLiteral("System"),
                          QStringLiteral("qrc:/img/system-icon.png"),
                          true})
{
}

} // namespace UI_InfoCenter

UI_InfoCenter::InfoCenterUI* ServiceLocator::GetInfoCenterUI()
{
    return Get<UI_InfoCenter::InfoCenterUI, Rank::InfoCenterUI>();
}
