#pragma once
// Finding the launcher window from outside the user interface: the first
// top-level window of the desktop whose property "UIComponentId" is the
// launcher's shell id (12).
#include "platform/Types.h"

#include <optional>

namespace Core {

// The window property every shell window of the host carries.
inline constexpr const char* ComponentIdProperty = "UIComponentId";

std::optional<Platform::Hwnd> FindLauncherWindow();

} // namespace Core
