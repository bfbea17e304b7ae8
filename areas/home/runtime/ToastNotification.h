#pragma once
// The host's toasts: shown under the application identity
// "KXEventWindowClass" (the event window's class), which a Start-menu
// shortcut must carry. The first toast creates the user's shortcut when
// neither the machine-wide nor the user's one exists.
#include <QString>

#include <filesystem>

namespace Runtime {

inline constexpr const char* ToastAppUserModelId = "KXEventWindowClass";

// The machine-wide shortcut (made by the installer) and the user's own.
std::filesystem::path MachineToastShortcut();
std::filesystem::path UserToastShortcut();

// Shows a toast for the notification. A click on it posts
// KX_POPUP_NOTIFICATION_UPDATE with lParam = notificationId, marks that
// notification read and performs its action, on the notification platform's
// thread. False when no toast was shown.
bool ShowToastNotification(const QString& title, const QString& text, int notificationId);

} // namespace Runtime
