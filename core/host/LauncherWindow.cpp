/*
 * Walks the desktop's top-level windows and stops at the first whose component property matches
 * the launcher, giving an empty optional otherwise.
 */
#include "core/host/LauncherWindow.h"

#include "core/base/ComponentId.h"
#include "platform/Desktop.h"

namespace Core {

std::optional<Platform::Hwnd> FindLauncherWindow()
{
    for (const auto& window : Platform::EnumWindows()) {
        auto id = window.properties.find(ComponentIdProperty);
        if (id != window.properties.end() && id->second == ComponentId::LauncherUi)
            return window.hwnd;
    }
    return std::nullopt;
}

} // namespace Core
