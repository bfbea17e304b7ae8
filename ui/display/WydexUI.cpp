#include "ui/display/WydexUI.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace UI_Wydex {

WydexUI::WydexUI()
    : BasicApplicationUI({ComponentId::SimpleWydexUi,
                          {ComponentId::SystemServices, ComponentId::DndRuntime},
                          {ComponentId::LauncherUi},
                          QStringLiteral("qrc:/Qml/Wydex/Wydex.qml"),
                          QStringLiteral("Multi-Display"),
                          QStringLiteral("qrc:/img/wydex-icon.png"),
                          true})
{
}

} // namespace UI_Wydex

UI_Wydex::WydexUI* ServiceLocator::GetWydexUI()
{
    return Get<UI_Wydex::WydexUI, Rank::WydexUI>();
}
