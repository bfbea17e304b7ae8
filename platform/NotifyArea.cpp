/*
 * Keeps the icons, balloons, open menu and held keys in one JSON document, which writers change
 * inside ShellState::Update and readers fetch afresh with ShellState::Read. Popup menus under
 * construction live apart, in a map of this process guarded by a mutex. They reach the document
 * when TrackPopupMenu writes a copy of the item tree, which OpenMenu turns back into records and
 * CloseOpenMenu removes. A submenu must be created before the entry that holds it.
 */
#include "platform/NotifyArea.h"

#include "platform/Diagnostics.h"
#include "platform/ShellState.h"
#include "platform/Window.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace Platform {

namespace {

constexpr const char* kNotifyAreaFile = "notifyarea.json";

using ShellState::HandleOf;
using ShellState::HandleValue;

std::string Cut(const std::string& text, std::size_t length)
{
    return text.size() > length ? text.substr(0, length) : text;
}

// Owner and id together identify an icon, so two windows may use the same id. The id is stored as
// a double, which holds 32-bit numbers exactly, so the cast back loses nothing.
bool SameIcon(const JsonValue& icon, Hwnd owner, std::uint32_t id)
{
    return HandleOf(icon["owner"]) == owner && static_cast<std::uint32_t>(icon["id"].ToNumber()) == id;
}

JsonValue::Array& IconsOf(JsonValue& state)
{
    return state.MutableMembers()["icons"].MutableItems();
}

// Icons whose owner window is gone would never answer a click.
void DropOrphanIcons(JsonValue::Array& icons)
{
    std::erase_if(icons, [](const JsonValue& icon) { return !IsWindow(HandleOf(icon["owner"])); });
}

bool AddIcon(JsonValue& state, const NotifyIconData& data)
{
    auto& icons = IconsOf(state);
    // Done before the duplicate test, so that an entry left by a vanished window cannot refuse the
    // new icon.
    DropOrphanIcons(icons);
    if (std::any_of(icons.begin(), icons.end(), [&](const JsonValue& i) { return SameIcon(i, data.owner, data.id); }))
        return false;
    JsonValue::Object icon{{"owner", HandleValue(data.owner)},
                           {"id", static_cast<double>(data.id)},
                           {"callbackMessage", static_cast<double>((data.flags & NIF_MESSAGE) ? data.callbackMessage : 0)},
                           {"icon", (data.flags & NIF_ICON) ? data.icon : 0},
                           {"tip", (data.flags & NIF_TIP) ? Cut(data.tip, kNotifyTipLength) : std::string()}};
    icons.emplace_back(std::move(icon));
    return true;
}

bool ModifyIcon(JsonValue& state, const NotifyIconData& data)
{
    auto& icons = IconsOf(state);
    auto it = std::find_if(icons.begin(), icons.end(), [&](const JsonValue& i) { return SameIcon(i, data.owner, data.id); });
    if (it == icons.end())
        return false;
    auto& icon = it->MutableMembers();
    if (data.flags & NIF_TIP)
        icon["tip"] = Cut(data.tip, kNotifyTipLength);
    if (data.flags & NIF_ICON)
        icon["icon"] = data.icon;
    if (data.flags & NIF_INFO) {
        auto& balloons = state.MutableMembers()["balloons"].MutableItems();
        // Counts on from the newest balloon, not from the list's size, because old entries are
        // dropped: with 20 kept and the last numbered 57, the next is 58.
        const int number = balloons.empty() ? 1 : balloons.back()["number"].ToInt() + 1;
        // The notification area keeps only the newest balloons.
        if (balloons.size() >= kMaxBalloons)
            balloons.erase(balloons.begin(), balloons.end() - (kMaxBalloons - 1));
        // The trim above leaves room for exactly this one: of 20 balloons held the oldest goes, 19
        // stay, and the new one makes 20 again.
        JsonValue::Object balloon{{"number", number},
                                  {"owner", HandleValue(data.owner)},
                                  {"id", static_cast<double>(data.id)},
                                  {"title", Cut(data.infoTitle, kBalloonTitleLength)},
                                  {"text", Cut(data.info, kBalloonTextLength)},
                                  {"timeoutMs", static_cast<double>(data.timeoutMs)}};
        balloons.emplace_back(std::move(balloon));
        OutputDebugString("Balloon [" + data.infoTitle + "] " + data.info + "\n");
    }
    return true;
}

bool DeleteIcon(JsonValue& state, const NotifyIconData& data)
{
    auto& icons = IconsOf(state);
    return std::erase_if(icons, [&](const JsonValue& i) { return SameIcon(i, data.owner, data.id); }) > 0;
}

// The popup menus of this process.
struct MenuItem {
    std::uint32_t flags = 0;
    // MF_POPUP in flags decides how this is read: as a menu handle with it, as a command id
    // without.
    std::uint64_t idOrSubmenu = 0;
    std::string text;
};
// Guards g_menus and g_nextMenu. It is not recursive, so code that holds it must use helpers that
// don't lock, such as MenuJson and DestroyMenuLocked.
std::mutex g_menuMutex;
std::map<HMenu, std::vector<MenuItem>> g_menus;
HMenu g_nextMenu = 1;

// Copies the menu and, by recursion, its submenus into JSON. The caller holds g_menuMutex and has
// checked the handle, because operator[] would create an empty menu for an unknown one.
JsonValue::Array MenuJson(HMenu menu)
{
    JsonValue::Array items;
    for (const MenuItem& item : g_menus[menu]) {
        JsonValue::Object entry{{"text", item.text},
                                {"checked", (item.flags & MF_CHECKED) != 0},
                                {"separator", (item.flags & MF_SEPARATOR) != 0}};
        // An entry gets either a submenu or an id. The mask keeps the low 32 bits, the width
        // MenuRecords reads back: 0x100000005 becomes 5.
        if (item.flags & MF_POPUP)
            entry["submenu"] = MenuJson(item.idOrSubmenu);
        else
            entry["id"] = static_cast<double>(item.idOrSubmenu & 0xFFFFFFFFu);
        items.emplace_back(std::move(entry));
    }
    return items;
}

std::vector<MenuItemRecord> MenuRecords(const JsonValue& items)
{
    std::vector<MenuItemRecord> out;
    for (const JsonValue& item : items.Items()) {
        MenuItemRecord record;
        record.id = static_cast<std::uint32_t>(item["id"].ToNumber());
        record.text = item["text"].ToString();
        record.checked = item["checked"].ToBool();
        record.separator = item["separator"].ToBool();
        record.submenu = MenuRecords(item["submenu"]);
        out.push_back(std::move(record));
    }
    return out;
}

void DestroyMenuLocked(HMenu menu)
{
    auto it = g_menus.find(menu);
    if (it == g_menus.end())
        return;
    // The items are moved out and the entry erased before the recursion, which erases from the
    // same map. A handle met again on the way down is then already gone, and the test above skips
    // it.
    const auto items = std::move(it->second);
    g_menus.erase(it);
    for (const MenuItem& item : items)
        if (item.flags & MF_POPUP)
            DestroyMenuLocked(item.idOrSubmenu);
}

} // namespace

bool ShellNotifyIcon(std::uint32_t request, const NotifyIconData& data)
{
    // Set inside the change, so that a refused or unknown request yields false even when the
    // document itself was stored.
    bool done = false;
    const bool stored = ShellState::Update(kNotifyAreaFile, [&](JsonValue& state) {
        switch (request) {
        case NIM_ADD: done = AddIcon(state, data); break;
        case NIM_MODIFY: done = ModifyIcon(state, data); break;
        case NIM_DELETE: done = DeleteIcon(state, data); break;
        default: break;
        }
    });
    return done && stored;
}

std::vector<TrayIconRecord> TrayIcons()
{
    std::vector<TrayIconRecord> out;
    const JsonValue state = ShellState::Read(kNotifyAreaFile);
    for (const JsonValue& icon : state["icons"].Items())
        out.push_back({HandleOf(icon["owner"]), static_cast<std::uint32_t>(icon["id"].ToNumber()),
                       static_cast<std::uint32_t>(icon["callbackMessage"].ToNumber()), icon["icon"].ToInt(),
                       icon["tip"].ToString()});
    return out;
}

std::vector<BalloonRecord> Balloons()
{
    std::vector<BalloonRecord> out;
    const JsonValue state = ShellState::Read(kNotifyAreaFile);
    for (const JsonValue& balloon : state["balloons"].Items())
        out.push_back({HandleOf(balloon["owner"]), static_cast<std::uint32_t>(balloon["id"].ToNumber()),
                       balloon["title"].ToString(), balloon["text"].ToString(),
                       static_cast<std::uint32_t>(balloon["timeoutMs"].ToNumber()), balloon["number"].ToInt()});
    return out;
}

HMenu CreatePopupMenu()
{
    std::lock_guard lock(g_menuMutex);
    const HMenu menu = g_nextMenu++;
    g_menus[menu];
    return menu;
}

bool AppendMenu(HMenu menu, std::uint32_t flags, std::uint64_t idOrSubmenu, const std::string& text)
{
    std::lock_guard lock(g_menuMutex);
    auto it = g_menus.find(menu);
    // A submenu must exist already and cannot be the menu itself, which MenuJson would follow
    // without end.
    if (it == g_menus.end() || ((flags & MF_POPUP) && (idOrSubmenu == menu || !g_menus.count(idOrSubmenu))))
        return false;
    it->second.push_back({flags, idOrSubmenu, text});
    return true;
}

bool DestroyMenu(HMenu menu)
{
    std::lock_guard lock(g_menuMutex);
    if (!g_menus.count(menu))
        return false;
    DestroyMenuLocked(menu);
    return true;
}

int LiveMenuCount()
{
    std::lock_guard lock(g_menuMutex);
    return static_cast<int>(g_menus.size());
}

bool TrackPopupMenu(HMenu menu, std::uint32_t, int x, int y, Hwnd owner)
{
    // The copy is made under the lock, which is released before the document is written. Later
    // changes to the menu, or its destruction, don't alter what was recorded.
    JsonValue::Array items;
    {
        std::lock_guard lock(g_menuMutex);
        if (!g_menus.count(menu))
            return false;
        items = MenuJson(menu);
    }
    return ShellState::Update(kNotifyAreaFile, [&](JsonValue& state) {
        state.MutableMembers()["menu"] =
            JsonValue::Object{{"owner", HandleValue(owner)}, {"x", x}, {"y", y}, {"items", std::move(items)}};
    });
}

std::optional<OpenMenuRecord> OpenMenu()
{
    const JsonValue state = ShellState::Read(kNotifyAreaFile);
    const JsonValue& menu = state["menu"];
    // CloseOpenMenu erases the member, so anything but an object means that no menu is open.
    if (!menu.IsObject())
        return std::nullopt;
    return OpenMenuRecord{HandleOf(menu["owner"]), menu["x"].ToInt(), menu["y"].ToInt(), MenuRecords(menu["items"])};
}

bool CloseOpenMenu()
{
    return ShellState::Update(kNotifyAreaFile, [](JsonValue& state) { state.MutableMembers().erase("menu"); });
}

short GetKeyState(int virtualKey)
{
    const JsonValue state = ShellState::Read(kNotifyAreaFile);
    // An entry that is no number falls back to -1, which matches no key code. 0x8000 as a short is
    // -32768, hence the negative result.
    for (const JsonValue& key : state["keys"].Items())
        if (key.ToInt(-1) == virtualKey)
            return static_cast<short>(0x8000);
    return 0;
}

// Replaces the whole list: after {VK_SHIFT, VK_CONTROL}, a call with {VK_CONTROL} releases shift,
// and an empty vector releases every key.
bool SetHeldKeys(const std::vector<int>& virtualKeys)
{
    JsonValue::Array keys(virtualKeys.begin(), virtualKeys.end());
    return ShellState::Update(kNotifyAreaFile, [&](JsonValue& state) { state.MutableMembers()["keys"] = std::move(keys); });
}

Point GetCursorPos()
{
    return {};
}

} // namespace Platform
