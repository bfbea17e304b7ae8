/*
 * Describes the display page to BasicApplicationUI, adding no behaviour of its own, and makes the
 * page reachable through the service locator.
 */
#include "ui/display/DisplayUI.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace UI_Display {

// The outer braces form a single argument whose entries are matched by position, so their order
// must be kept.
DisplayUI::DisplayUI()
    : BasicApplicationUI({ComponentId::DisplayUi,
                          {ComponentId::VirtualResolutionRuntime, ComponentId::GlidraRuntime, ComponentId::DisplayScalingRuntime},
                          {ComponentId::LauncherUi},
                          QStringLiteral("qrc:/Qml/Display/Display.qml"),
                          QStringLiteral("Display"),
                          QStringLiteral("qrc:/img/display-icon.png"),
                          true})
{
}

} // namespace UI_Display

UI_Display::DisplayUI* ServiceLocator::GetDisplayUI()
{
    return Get<UI_Display::DisplayUI, Rank::DisplayUI>();
}
