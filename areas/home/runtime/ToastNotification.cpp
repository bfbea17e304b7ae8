/*
 * Shows a notification as a Windows toast and ties a click on it to the stored notification.
 * ShowToastNotification first sees to it that a Start-menu shortcut exists, then hands the
 * platform a handler that carries only the notification's id. A click runs OnActivated, which
 * posts the update event before it marks the notification read and performs its action.
 */
#include "areas/home/runtime/ToastNotification.h"

#include "areas/home/runtime/Notifications.h"
#include "core/base/EventIds.h"
#include "core/host/EventManager.h"
#include "platform/Process.h"
#include "platform/ShellLink.h"
#include "platform/Toast.h"

namespace Runtime {

namespace {

constexpr const char* kShortcutName = "Ovrin Velar Settings";

bool Exists(const std::filesystem::path& path)
{
    // With an error code given, a failed lookup counts as missing instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// A link to this program that carries the toasts' identity.
void CreateShortcut(const std::filesystem::path& path)
{
    Platform::SaveShellLink(path, {Platform::ProgramPath().string(), "", ToastAppUserModelId});
}

void OnActivated(int notificationId)
{
    ServiceLocator::GetEventManager()->PostEvent(KX_POPUP_NOTIFICATION_UPDATE, 0, notificationId);
    Notifications* notifications = ServiceLocator::GetNotifications();
    notifications->MarkRead(true, notificationId);
    notifications->OnNotificationActivated(notificationId);
}

} // namespace

std::filesystem::path MachineToastShortcut()
{
    return Platform::CommonStartMenuPrograms() / kShortcutName / (std::string(kShortcutName) + ".lnk");
}

std::filesystem::path UserToastShortcut()
{
    return Platform::UserStartMenuPrograms() / (std::string(kShortcutName) + ".lnk");
}

bool ShowToastNotification(const QString& title, const QString& text, int notificationId)
{
    if (!Exists(MachineToastShortcut()) && !Exists(UserToastShortcut()))
        CreateShortcut(UserToastShortcut());
    Platform::ToastHandlers handlers;
    // Captured by value, since the click comes after this call has returned.
    handlers.activated = [notificationId] { OnActivated(notificationId); };
    return Platform::ShowToast(ToastAppUserModelId, title.toStdString(), text.toStdString(), std::move(handlers)) != 0;
}

} // namespace Runtime
