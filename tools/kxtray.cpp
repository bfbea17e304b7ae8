// kxtray: the notification area, the open popup menu and the toasts of the
// simulated session, shown and clicked as a user would.
//
//   kxtray show
//   kxtray click|double-click|right-click [--keys shift,ctrl,alt]
//   kxtray choose TEXT|ID
//   kxtray balloon-click
//   kxtray toasts
//   kxtray toast-click N
//   kxtray toast-dismiss N
//
// The machine root comes from KX_MACHINE_ROOT. Exit code 0 on success, 1 on
// failure (no icon, no such menu entry, balloon or toast), 2 on bad usage.
#include "platform/NotifyArea.h"
#include "platform/Toast.h"
#include "platform/Window.h"
#include "tools/ToolCommands.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KxTool::kOk;
using KxTool::UsageError;

// Reads the session's icons, menu, balloons and toasts through Platform and acts on them. Clicks
// on icons, menu entries and balloons are posted as window messages to the owner; toasts go
// through ActOnToast. main gives KxTool::Run a table of command names and handlers, and a handler
// finds its command in args[0], which lets Click and ToastCommand serve several commands. Handlers
// throw UsageError for bad arguments and return Fail's code when there is nothing to click or the
// action fails.
const char* const kUsage =
    "usage: kxtray show\n"
    "       kxtray click|double-click|right-click [--keys shift,ctrl,alt]\n"
    "       kxtray choose TEXT|ID\n"
    "       kxtray balloon-click\n"
    "       kxtray toasts\n"
    "       kxtray toast-click N\n"
    "       kxtray toast-dismiss N\n";

int Fail(const std::string& text)
{
    return KxTool::Fail("kxtray", text);
}

// Reads a 32-bit number in decimal or 0x hex, so 16 and 0x10 are the same. The whole text must be
// a number: empty text, 12a, a bare 0x, a sign or a value above 0xFFFFFFFF gives nullopt.
std::optional<std::uint32_t> ParseNumber(const std::string& text)
{
    int base = 10;
    const char* begin = text.data();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(begin, end, value, base);
    if (begin == end || ec != std::errc() || p != end)
        return std::nullopt;
    return value;
}

// The icon that answers clicks: the newest one whose owner still exists.
std::optional<Platform::TrayIconRecord> LiveIcon()
{
    const auto icons = Platform::TrayIcons();
    for (auto it = icons.rbegin(); it != icons.rend(); ++it)
        if (Platform::IsWindow(it->owner))
            return *it;
    return std::nullopt;
}

// Sends the message the icon asked for, with the icon's id as wParam and the mouse or balloon
// event as lParam, the classic Shell_NotifyIcon layout.
bool Notify(const Platform::TrayIconRecord& icon, std::uint32_t what)
{
    return Platform::PostMessage(icon.owner, icon.callbackMessage, icon.id, what);
}

// Entries with a submenu or with id 0 print with ">" and no id, since FindEntry will not choose
// them. The others show their id in hex, in a form that "choose" accepts. Each level is indented
// four more spaces.
void PrintMenu(const std::vector<Platform::MenuItemRecord>& items, const std::string& indent)
{
    for (const auto& item : items) {
        if (item.separator)
            std::cout << indent << "----\n";
        else if (!item.submenu.empty() || item.id == 0)
            std::cout << indent << item.text << " >\n";
        else
            std::cout << indent << "[" << (item.checked ? "x" : " ") << "] " << item.text << " (0x" << std::hex
                      << item.id << std::dec << ")\n";
        PrintMenu(item.submenu, indent + "    ");
    }
}

const char* StateText(Platform::ToastState state)
{
    switch (state) {
    case Platform::ToastState::Activated: return "activated";
    case Platform::ToastState::Dismissed: return "dismissed";
    case Platform::ToastState::Shown: break;
    }
    return "shown";
}

// Ignores its arguments, because Show also calls it with its own to end its listing. The first
// column is the number that toast-click and toast-dismiss take.
int Toasts(const std::vector<std::string>&)
{
    for (const auto& toast : Platform::Toasts())
        std::cout << toast.number << "\t" << StateText(toast.state) << "\t" << toast.identity << "\t" << toast.title
                  << "\t" << toast.text << "\n";
    return kOk;
}

int Show(const std::vector<std::string>& args)
{
    // The hex setting stays on the stream, so std::dec has to follow the message number; otherwise
    // the next icon's id would print in hex.
    for (const auto& icon : Platform::TrayIcons())
        std::cout << "icon " << icon.id << " owner " << icon.owner << " message 0x" << std::hex << icon.callbackMessage
                  << std::dec << (Platform::IsWindow(icon.owner) ? "" : " (gone)") << "\t" << icon.tip << "\n";
    if (const auto menu = Platform::OpenMenu()) {
        std::cout << "menu of " << menu->owner << " at " << menu->x << "," << menu->y << "\n";
        PrintMenu(menu->items, "    ");
    }
    for (const auto& balloon : Platform::Balloons())
        std::cout << "balloon\t" << balloon.title << "\t" << balloon.text << "\n";
    return Toasts(args);
}

// An empty list gives no keys. An empty name between two commas is refused like any unknown key.
std::vector<int> ParseKeys(const std::string& list)
{
    std::vector<int> keys;
    std::istringstream in(list);
    std::string key;
    while (std::getline(in, key, ',')) {
        if (key == "shift")
            keys.push_back(Platform::VK_SHIFT);
        else if (key == "ctrl")
            keys.push_back(Platform::VK_CONTROL);
        else if (key == "alt")
            keys.push_back(Platform::VK_MENU);
        else
            throw UsageError{"unknown key '" + key + "'"};
    }
    return keys;
}

int Click(const std::vector<std::string>& args)
{
    std::vector<int> keys;
    if (args.size() == 3 && args[1] == "--keys")
        keys = ParseKeys(args[2]);
    else if (args.size() != 1)
        throw UsageError{args[0] + " takes only --keys"};
    // A double click follows the order Windows uses: the second press arrives as WM_LBUTTONDBLCLK
    // in place of another WM_LBUTTONDOWN, then the button goes up again.
    const std::vector<std::uint32_t> messages =
        args[0] == "click"          ? std::vector<std::uint32_t>{Platform::WM_LBUTTONDOWN, Platform::WM_LBUTTONUP}
        : args[0] == "double-click" ? std::vector<std::uint32_t>{Platform::WM_LBUTTONDOWN, Platform::WM_LBUTTONUP,
                                                                 Platform::WM_LBUTTONDBLCLK, Platform::WM_LBUTTONUP}
                                    : std::vector<std::uint32_t>{Platform::WM_RBUTTONDOWN, Platform::WM_RBUTTONUP};
    const auto icon = LiveIcon();
    if (!icon)
        return Fail("no tray icon");
    // Called with an empty list too, so a click without --keys does not inherit keys from an
    // earlier command.
    if (!Platform::SetHeldKeys(keys)) // the owner would read the keys held before
        return Fail("the held keys could not be stored; nothing was clicked");
    // Stops at the first message that cannot be posted; those before it stay posted.
    for (std::uint32_t message : messages)
        if (!Notify(*icon, message))
            return Fail("the icon's owner does not answer");
    return kOk;
}

// Searches depth first in menu order, so the first match wins. The word is compared with the text
// and, if it reads as a number, with the id too. Headings of submenus cannot match, but their
// entries are searched. The result points into items, which must outlive it.
const Platform::MenuItemRecord* FindEntry(const std::vector<Platform::MenuItemRecord>& items, const std::string& what)
{
    const auto id = ParseNumber(what);
    for (const auto& item : items) {
        if (!item.separator && item.submenu.empty() && item.id != 0 && (item.text == what || (id && item.id == *id)))
            return &item;
        if (const auto* found = FindEntry(item.submenu, what))
            return found;
    }
    return nullptr;
}

int Choose(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw UsageError{"choose needs TEXT or ID"};
    // Has to stay in scope until the post below, because entry points into its items.
    const auto menu = Platform::OpenMenu();
    if (!menu)
        return Fail("no menu is open");
    const auto* entry = FindEntry(menu->items, args[1]);
    if (!entry)
        return Fail("the open menu has no entry '" + args[1] + "'");
    // Closing comes before posting, so a failure here returns before the owner hears of a choice.
    if (!Platform::CloseOpenMenu())
        return Fail("the open menu could not be closed; nothing was chosen");
    // A menu choice carries the entry's id in wParam and 0 in lParam, as on Windows.
    if (!Platform::PostMessage(menu->owner, Platform::WM_COMMAND, entry->id, 0))
        return Fail("the menu's owner does not answer");
    return kOk;
}

int BalloonClick(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"balloon-click takes no arguments"};
    const auto balloons = Platform::Balloons();
    if (balloons.empty())
        return Fail("no balloon was shown");
    // Takes the last balloon in the list and looks up its icon, whose record Notify needs for the
    // callback message. Owner and id are compared together, since two windows may use the same id.
    for (const auto& icon : Platform::TrayIcons())
        if (icon.owner == balloons.back().owner && icon.id == balloons.back().id)
            return Notify(icon, Platform::NIN_BALLOONUSERCLICK) ? kOk : Fail("the icon's owner does not answer");
    return Fail("the balloon's icon is gone");
}

int ToastCommand(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw UsageError{args[0] + " needs N"};
    const auto number = ParseNumber(args[1]);
    if (!number)
        throw UsageError{"bad toast number '" + args[1] + "'"};
    const auto action = args[0] == "toast-click" ? Platform::ToastAction::Activate : Platform::ToastAction::Dismiss;
    if (!Platform::ActOnToast(static_cast<int>(*number), action))
        return Fail("no shown toast " + args[1]);
    return kOk;
}

} // namespace

int main(int argc, char** argv)
{
    // The handlers compare args[0] with these names and treat the last case as the rest: in Click
    // any other name means a right click, in ToastCommand a dismissal. A name added for either
    // needs a case there.
    return KxTool::Run("kxtray", kUsage, argc, argv, {
        {"show", Show},           {"click", Click},       {"double-click", Click},        {"right-click", Click},
        {"choose", Choose},       {"balloon-click", BalloonClick}, {"toasts", Toasts},
        {"toast-click", ToastCommand}, {"toast-dismiss", ToastCommand}
    });
}
