#pragma once
// The notification area of the taskbar and the popup menus of the simulated
// session. Nothing is drawn: the icons, the balloons they show, the menu that
// is open and the keys held down are kept in "<root>/shell/notifyarea.json",
// where the kxtray tool shows them and clicks them, as a user would. A click
// reaches the icon's owner as its callback message (classic form: wParam the
// icon id, lParam the mouse or balloon message); a menu choice reaches the
// menu's owner later as WM_COMMAND.
#include "platform/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// Shell_NotifyIcon requests and fields.
constexpr std::uint32_t NIM_ADD = 0x0;
constexpr std::uint32_t NIM_MODIFY = 0x1;
constexpr std::uint32_t NIM_DELETE = 0x2;
constexpr std::uint32_t NIF_MESSAGE = 0x1;
constexpr std::uint32_t NIF_ICON = 0x2;
constexpr std::uint32_t NIF_TIP = 0x4;
constexpr std::uint32_t NIF_INFO = 0x10;
constexpr std::uint32_t NIIF_USER = 0x4;
// The icon's size limits, in characters.
constexpr std::size_t kNotifyTipLength = 63;
constexpr std::size_t kBalloonTitleLength = 63;
constexpr std::size_t kBalloonTextLength = 255;
// Balloons kept in the notification area, the newest.
constexpr std::size_t kMaxBalloons = 20;

// What a callback carries in lParam.
constexpr std::uint32_t WM_LBUTTONDOWN = 0x201;
constexpr std::uint32_t WM_LBUTTONUP = 0x202;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x203;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x204;
constexpr std::uint32_t WM_RBUTTONUP = 0x205;
constexpr std::uint32_t NIN_BALLOONUSERCLICK = 0x405;

struct NotifyIconData {
    Hwnd owner = 0;
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    std::uint32_t callbackMessage = 0;
    int icon = 0; // the icon's resource id
    std::string tip;
    std::string infoTitle;
    std::string info;
    std::uint32_t timeoutMs = 0;
    std::uint32_t infoFlags = 0;
};

// NIM_ADD fails for an icon (owner, id) that is there already; NIM_MODIFY
// and NIM_DELETE fail for one that is not. NIM_MODIFY with NIF_INFO shows a
// balloon. Texts longer than the fields are cut. Icons of owners that no
// longer exist are dropped at the next change. False, too, when the change
// could not be stored.
bool ShellNotifyIcon(std::uint32_t request, const NotifyIconData& data);

struct TrayIconRecord {
    Hwnd owner = 0;
    std::uint32_t id = 0;
    std::uint32_t callbackMessage = 0;
    int icon = 0;
    std::string tip;
};
struct BalloonRecord {
    Hwnd owner = 0;
    std::uint32_t id = 0;
    std::string title;
    std::string text;
    std::uint32_t timeoutMs = 0;
    // Counts the balloons shown on the machine, from 1.
    int number = 0;
};
std::vector<TrayIconRecord> TrayIcons();
// The newest kMaxBalloons balloons shown, oldest first.
std::vector<BalloonRecord> Balloons();

// Popup menus of this process. A handle is never 0.
using HMenu = std::uint64_t;
constexpr std::uint32_t MF_STRING = 0x0;
constexpr std::uint32_t MF_CHECKED = 0x8;
constexpr std::uint32_t MF_POPUP = 0x10;
constexpr std::uint32_t MF_SEPARATOR = 0x800;
constexpr std::uint32_t TPM_BOTTOMALIGN = 0x20;

HMenu CreatePopupMenu();
// Appends an entry; with MF_POPUP, idOrSubmenu is a menu, which then belongs
// to this one. False for an unknown menu or submenu.
bool AppendMenu(HMenu menu, std::uint32_t flags, std::uint64_t idOrSubmenu, const std::string& text);
// Destroys the menu and the submenus it holds.
bool DestroyMenu(HMenu menu);
// How many menus of this process exist (created and not destroyed).
int LiveMenuCount();

struct MenuItemRecord {
    std::uint32_t id = 0;
    std::string text;
    bool checked = false;
    bool separator = false;
    std::vector<MenuItemRecord> submenu; // a popup entry's items
};
struct OpenMenuRecord {
    Hwnd owner = 0;
    int x = 0;
    int y = 0;
    std::vector<MenuItemRecord> items;
};

// Opens the menu: records it as the open menu (replacing any) and returns at
// once; the choice arrives later as WM_COMMAND at the owner. False for an
// unknown menu or one that could not be recorded.
bool TrackPopupMenu(HMenu menu, std::uint32_t flags, int x, int y, Hwnd owner);
std::optional<OpenMenuRecord> OpenMenu();
// Closes the open menu (a choice was made, or it was dismissed); false when
// that could not be stored.
bool CloseOpenMenu();

// Keys of the simulated keyboard.
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
// Negative (the high bit set) while the key is held.
short GetKeyState(int virtualKey);
// The keys held from now on (kxtray sets them before each click); false when
// they could not be stored and the keys held before still hold.
bool SetHeldKeys(const std::vector<int>& virtualKeys);

struct Point {
    int x = 0;
    int y = 0;
};
// The pointer of the simulated session rests at the screen's origin.
Point GetCursorPos();

} // namespace Platform
