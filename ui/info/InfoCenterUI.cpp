#include "ui/info/InfoCenterUI.h"

#include "core/ComponentId.h"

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
