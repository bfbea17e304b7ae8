#include "ui/display/WydexUI.h"

#include "core/ComponentId.h"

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
