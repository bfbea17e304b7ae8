/*
 * Puts the host's icon in the notification area and runs its right-click menu, its balloons and
 * its double click. Window messages and the tray switch event arrive through the event manager,
 * once SubscribeEvents has registered this object as their context. Clicks on the icon come back
 * as the callback message, and menu choices as WM_COMMAND, whose identifiers carry the chosen
 * profile or preset as an offset. Icon, balloon and menu share one event window, which is looked
 * up when first needed.
 */
#include "areas/home/runtime/SystemTray.h"

#include "areas/home/runtime/Notifications.h"
#include "core/base/ComponentId.h"
#include "core/base/ErrorFlags.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/FeatureServices.h"
#include "core/host/LauncherWindow.h"
#include "core/host/Lifecycle.h"
#include "core/host/Localization.h"
#include "core/host/Preferences.h"
#include "platform/Desktop.h"
#include "platform/Window.h"

#include <QtGlobal>

namespace {

constexpr const char* kContext = "SystemTray";
// Registering and unregistering both walk this list, so an event added here needs no second edit
// there, only a case in HandleEvent.
constexpr std::uint32_t kEvents[] = {Platform::WM_CREATE, Platform::WM_COMMAND, WM_SYSTEM_TRAY_MSG,
                                     KX_EVENT_TRAY_ICON_SWITCH};
constexpr int kWorkstationProduct = 2;
constexpr int kAppIconResource = 1;
constexpr std::uint32_t kBalloonTimeoutMs = 3000;
// Serves both as the index of "Custom" and as the number of profiles below it that the menu can
// apply (0 to 2).
constexpr int kCustomProfile = 3;
constexpr std::uint32_t kIconFlags = Platform::NIF_MESSAGE | Platform::NIF_ICON | Platform::NIF_TIP;

// Indexed by profile number, so the order matters. The macro only marks the texts for translation;
// Tr translates them each time the menu is built.
const char* const kProfileNames[] = {
    QT_TRANSLATE_NOOP("SystemTray", "Optimize Performance"),
    QT_TRANSLATE_NOOP("SystemTray", "Balanced"),
    QT_TRANSLATE_NOOP("SystemTray", "Optimize Image Quality"),
    QT_TRANSLATE_NOOP("SystemTray", "Custom"),
};

std::string Tr(const char* context, const char* text)
{
    return ServiceLocator::GetLocalization()->Translate(context, text).toStdString();
}

bool IsWorkstation()
{
    return ServiceLocator::GetPreferences()->GetProductType() == kWorkstationProduct;
}

} // namespace

SystemTray::SystemTray()
{
    // The stored function captures this object, so the destructor has to replace it.
    Runtime::Notifications::SetBalloonPresenter(
        [this](const std::string& title, const std::string& text) { return ShowBalloon(title, text); });
}

SystemTray::~SystemTray()
{
    // Goes before the teardown, so that no new balloon request is handed to an object whose icon
    // is being removed.
    Runtime::Notifications::SetBalloonPresenter({});
    Shutdown();
}

void SystemTray::SubscribeEvents()
{
    if (subscribed_)
        return;
    for (std::uint32_t id : kEvents)
        ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::SystemTrayRuntime, static_cast<int>(id),
                                                                &OnEvent, this);
    subscribed_ = true;
}

void SystemTray::Shutdown()
{
    // The flag lets Shutdown run again from the destructor without unregistering twice, and allows
    // a later SubscribeEvents to register afresh.
    if (subscribed_) {
        for (std::uint32_t id : kEvents)
            ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::SystemTrayRuntime,
                                                                      static_cast<int>(id), this);
        subscribed_ = false;
    }
    DeleteIcon();
    DestroyMenus();
}

int SystemTray::OnEvent(const EventArgs* args)
{
    return args && args->context ? static_cast<SystemTray*>(args->context)->HandleEvent(*args) : 0;
}

int SystemTray::HandleEvent(const EventArgs& args)
{
    switch (args.eventId) {
    case Platform::WM_CREATE:
        if (EventWindow() && ServiceLocator::GetPreferences()->GetSystemTray())
            AddIcon();
        else
            Log::DebugF(ComponentId::SystemTrayRuntime, "System Tray is disabled from Preference in KX");
        return 0;
    case Platform::WM_COMMAND:
        // The low word of wParam is the command identifier. The result 1 reports the command as
        // handled, 0 as not one of the tray's.
        return OnCommand(static_cast<std::uint32_t>(args.wParam & 0xFFFF)) ? 1 : 0;
    case WM_SYSTEM_TRAY_MSG:
        return OnIconCallback(static_cast<std::uint32_t>(args.lParam & 0xFFFF));
    case KX_EVENT_TRAY_ICON_SWITCH:
        if (args.lParam != 0)
            AddIcon();
        else
            DeleteIcon();
        return 0;
    default:
        return 0;
    }
}

int SystemTray::OnIconCallback(std::uint32_t mouseMessage)
{
    switch (mouseMessage) {
    case Platform::WM_LBUTTONDBLCLK: {
        // A negative key state means the key is down. Only Shift, Ctrl and Alt held together
        // suppress the launcher; any one or two of them do not.
        const bool allHeld = Platform::GetKeyState(Platform::VK_SHIFT) < 0 &&
                             Platform::GetKeyState(Platform::VK_CONTROL) < 0 &&
                             Platform::GetKeyState(Platform::VK_MENU) < 0;
        if (!allHeld)
            OpenLauncher();
        return 0;
    }
    case Platform::WM_RBUTTONDOWN:
        return ShowMenu();
    case Platform::NIN_BALLOONUSERCLICK:
        // The click message does not say which notification was shown, so -1 asks for the newest
        // shown one.
        ServiceLocator::GetNotifications()->OnNotificationActivated(-1);
        return 0;
    default:
        return 0;
    }
}

bool SystemTray::OnCommand(std::uint32_t commandId)
{
    // The preset is the distance from the base identifier: VideoPresetCommand + 2 sets preset 2.
    // The update event is posted even when no preset service exists.
    if (commandId >= VideoPresetCommand && commandId < VideoPresetCommand + Core::VideoPresetCount) {
        if (Core::IVideoPresets* video = Core::GetVideoPresets())
            video->SetPreset(static_cast<int>(commandId - VideoPresetCommand));
        ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE, 0, 0);
        return true;
    }
    // The range covers offsets 0 to 2 only. The "Custom" entry has offset 3 and falls past this
    // test, so choosing it applies no profile.
    if (commandId >= GraphicsProfileCommand && commandId < GraphicsProfileCommand + kCustomProfile) {
        if (Core::IGraphicsPresets* graphics = Core::GetGraphicsPresets())
            graphics->ApplySimpleProfile(static_cast<int>(commandId - GraphicsProfileCommand));
        return true;
    }
    switch (commandId) {
    case HideTrayCommand:
        // Hiding goes through the same switch event that HandleEvent answers, where lParam 0
        // deletes the icon.
        ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_TRAY_ICON_SWITCH, 0, 0);
        return true;
    case OpenLauncherCommand:
        OpenLauncher();
        return true;
    default:
        return false;
    }
}

Platform::Hwnd SystemTray::EventWindow()
{
    // Only a successful lookup is kept; while the window is not found, each call searches again.
    if (!eventWindow_) {
        if (auto window = Platform::FindWindow(Core::EventManager::WindowClassName, Core::EventManager::WindowTitle))
            eventWindow_ = *window;
    }
    return eventWindow_;
}

void SystemTray::AddIcon()
{
    // Filled once, when an owner window is first found, and reused when the icon is switched off
    // and on again. The tip therefore keeps the language of that first time.
    if (!icon_.owner) {
        icon_.owner = EventWindow();
        icon_.id = IconId;
        icon_.callbackMessage = WM_SYSTEM_TRAY_MSG;
        icon_.icon = kAppIconResource;
        icon_.tip = Tr(kContext, IsWorkstation() ? QT_TRANSLATE_NOOP("SystemTray", "Stelo Settings")
                                                 : QT_TRANSLATE_NOOP("SystemTray", "Velar Settings"));
    }
    icon_.flags = kIconFlags;
    // An icon that is there already stays as it is.
    Platform::ShellNotifyIcon(Platform::NIM_ADD, icon_);
}

void SystemTray::DeleteIcon()
{
    // Without an owner no icon can have been added. The owner is kept after deletion, so AddIcon
    // can reuse the data.
    if (icon_.owner)
        Platform::ShellNotifyIcon(Platform::NIM_DELETE, icon_);
}

bool SystemTray::ShowBalloon(const std::string& title, const std::string& text)
{
    // A separate structure keeps the balloon's text and flags out of icon_. Window and id must
    // match those of AddIcon, since NIM_MODIFY changes an existing icon and fails when there is
    // none. The callback message is not flagged and so stays as it was set.
    Platform::NotifyIconData balloon;
    balloon.owner = EventWindow();
    balloon.id = IconId;
    balloon.flags = Platform::NIF_ICON | Platform::NIF_TIP | Platform::NIF_INFO;
    balloon.icon = kAppIconResource;
    balloon.tip = icon_.tip;
    balloon.info = text;
    balloon.infoTitle = title;
    balloon.timeoutMs = kBalloonTimeoutMs;
    balloon.infoFlags = Platform::NIIF_USER;
    return Platform::ShellNotifyIcon(Platform::NIM_MODIFY, balloon);
}

int SystemTray::ShowMenu()
{
    // The menus of the previous right click go first.
    DestroyMenus();
    cursor_ = Platform::GetCursorPos();
    mainMenu_ = Platform::CreatePopupMenu();
    if (!mainMenu_)
        return 0;
    const char* open = IsWorkstation() ? QT_TRANSLATE_NOOP("SystemTray", "Open Stelo Settings")
                                       : QT_TRANSLATE_NOOP("SystemTray", "Open Velar Settings");
    Platform::AppendMenu(mainMenu_, Platform::MF_STRING, OpenLauncherCommand, Tr(kContext, open));
    Platform::AppendMenu(mainMenu_, Platform::MF_SEPARATOR, SeparatorId, "");
    AppendGraphicsProfiles();
    AppendVideoPresets();
    Platform::AppendMenu(mainMenu_, Platform::MF_STRING, HideTrayCommand,
                         Tr(kContext, QT_TRANSLATE_NOOP("SystemTray", "Hide System Tray")));
    // Windows needs the owner in the foreground, or the menu would stay open when the user clicks
    // elsewhere.
    Platform::SetForegroundWindow(EventWindow());
    // The result only tells whether the menu was shown; the choice itself reaches OnCommand as a
    // WM_COMMAND message to the event window.
    return Platform::TrackPopupMenu(mainMenu_, Platform::TPM_BOTTOMALIGN, cursor_.x, cursor_.y, EventWindow()) ? 1 : 0;
}

void SystemTray::AppendGraphicsProfiles()
{
    graphicsMenu_ = Platform::CreatePopupMenu();
    Core::IGraphicsPresets* graphics = Core::GetGraphicsPresets();
    // Without a graphics service, 4 matches no entry, so nothing is checked.
    const int current = graphics ? graphics->GetSimpleProfile() : 4;
    // "Custom" is listed only while it is current: profile 1 gives entries 0 to 2 with 1 checked,
    // profile 3 gives 0 to 3 with 3 checked.
    const int last = current == kCustomProfile ? kCustomProfile : kCustomProfile - 1;
    for (int profile = 0; profile <= last; ++profile)
        Platform::AppendMenu(graphicsMenu_, Platform::MF_STRING | (profile == current ? Platform::MF_CHECKED : 0),
                             GraphicsProfileCommand + profile, Tr(kContext, kProfileNames[profile]));
    Platform::AppendMenu(mainMenu_, Platform::MF_POPUP, graphicsMenu_,
                         Tr(kContext, QT_TRANSLATE_NOOP("SystemTray", "Graphics Profile")));
}

void SystemTray::AppendVideoPresets()
{
    // Until it is appended to the main menu, this menu is not destroyed along with it. After the
    // early returns below, DestroyMenus has to free it through its own handle.
    videoMenu_ = Platform::CreatePopupMenu();
    const int videoPage = ComponentId::VideoUi;
    Core::IVideoPresets* video = Core::GetVideoPresets();
    if (!video || !ServiceLocator::GetPreferences()->IsComponentAvailable(&videoPage))
        return;
    video->UpdateVideoSupport();
    if (!video->IsVideoSupported())
        return;
    const Core::VideoPresetList list = video->GetPresets();
    int appended = 0;
    for (const auto& [preset, support] : list.presets) {
        // The number indexes the name table and becomes a command offset, so it must stay within
        // the range that OnCommand decodes.
        if (support == Core::NotSupported || preset < 0 || preset >= Core::VideoPresetCount)
            continue;
        Platform::AppendMenu(videoMenu_, Platform::MF_STRING | (preset == list.current ? Platform::MF_CHECKED : 0),
                             VideoPresetCommand + preset, Tr("VideoPresets", Core::VideoPresetNames[preset]));
        ++appended;
    }
    // With no usable preset, the submenu and its separator are both left out.
    if (appended == 0)
        return;
    Platform::AppendMenu(mainMenu_, Platform::MF_POPUP, videoMenu_,
                         Tr(kContext, QT_TRANSLATE_NOOP("SystemTray", "Video Profile")));
    Platform::AppendMenu(mainMenu_, Platform::MF_SEPARATOR, SeparatorId, "");
}

// Clears every handle, so a repeated call finds nothing to destroy.
void SystemTray::DestroyMenus()
{
    // A submenu appended to the main menu goes with it.
    for (Platform::HMenu* menu : {&mainMenu_, &graphicsMenu_, &videoMenu_}) {
        if (*menu)
            Platform::DestroyMenu(*menu);
        *menu = 0;
    }
}

void SystemTray::OpenLauncher()
{
    std::optional<Platform::Hwnd> window = Core::FindLauncherWindow();
    if (!window || !Platform::IsWindowVisible(*window)) {
        ServiceLocator::GetLifecycle()->PostShowRequest(ComponentId::LauncherUi, 0);
        // A window that was not found before the request is not searched for again; showing it is
        // left to the request. One that existed but was hidden is also restored below, unless an
        // error flag is set.
        if (ServiceLocator::GetErrorFlags()->IsAnySet() || !window)
            return;
    }
    Platform::ShowWindow(*window, Platform::SW_RESTORE);
    Platform::SetForegroundWindow(*window);
}

SystemTray* ServiceLocator::GetSystemTray()
{
    return Get<SystemTray, Place::SystemTray>();
}
