#pragma once
// The tray icon of the host, on the event window of the main thread. A double
// click opens the launcher; a right click opens a menu that opens the
// launcher, switches the global 3D quality preset and the video preset, and
// hides the icon for this run; on Windows 7 and 8 the notifications appear
// as its balloons (it shows them for the notifications runtime while it
// exists), and a click on a balloon performs the newest shown notification's
// action. Every call runs on the main thread.
#include "core/base/EventIds.h"
#include "platform/NotifyArea.h"

#include <cstdint>
#include <string>

class SystemTray {
public:
    // The icon's id and the menu's command ids.
    static constexpr std::uint32_t IconId = 0x87DF;
    static constexpr std::uint32_t VideoPresetCommand = 0x87D0; // + preset id 0-7
    static constexpr std::uint32_t GraphicsProfileCommand = 0x87DA; // + profile 0-3 (3: custom)
    static constexpr std::uint32_t HideTrayCommand = 0x87DE;
    static constexpr std::uint32_t OpenLauncherCommand = 0x87E1;
    static constexpr std::uint32_t SeparatorId = 0x87E2;

    SystemTray();
    ~SystemTray();
    SystemTray(const SystemTray&) = delete;
    SystemTray& operator=(const SystemTray&) = delete;

    // The event window's creation, WM_COMMAND, the icon's callback message
    // and the icon switch, in this order, under the tray's component id.
    void SubscribeEvents();
    // Drops the subscriptions, removes the icon and destroys the menus.
    void Shutdown();

    // A balloon of the icon; nothing without an icon.
    bool ShowBalloon(const std::string& title, const std::string& text);
    // Brings the launcher window forward, or asks the lifecycle to show it.
    void OpenLauncher();

private:
    static int OnEvent(const EventArgs* args);
    int HandleEvent(const EventArgs& args);
    int OnIconCallback(std::uint32_t mouseMessage);
    bool OnCommand(std::uint32_t commandId);
    void AddIcon();
    void DeleteIcon();
    int ShowMenu();
    void AppendGraphicsProfiles();
    void AppendVideoPresets();
    void DestroyMenus();
    Platform::Hwnd EventWindow();

    bool subscribed_ = false;
    Platform::NotifyIconData icon_;
    Platform::Point cursor_;
    Platform::HMenu mainMenu_ = 0;
    Platform::HMenu graphicsMenu_ = 0;
    Platform::HMenu videoMenu_ = 0;
    Platform::Hwnd eventWindow_ = 0;
};

namespace ServiceLocator {
SystemTray* GetSystemTray();
}
