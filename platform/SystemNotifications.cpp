/*
 * Records which windows asked for session, device, power-setting or suspend and resume
 * notifications, and delivers system messages to the windows that qualify. A registration is a
 * published window property, and the broadcasts choose windows by those properties; the table here
 * only ties a handle to the property it must remove. Power-setting changes travel as a block of
 * GUID and data, either sent with a wait for each handler or posted. For a change of power source
 * the order is fixed: store the source, announce the playback setting that follows from it, then
 * announce the source.
 */
#include "platform/SystemNotifications.h"

#include "platform/Desktop.h"
#include "platform/Diagnostics.h"
#include "platform/Power.h"
#include "platform/System.h"
#include "platform/Window.h"
#include "platform/WindowInternal.h"

#include <map>
#include <mutex>
#include <utility>

namespace Platform {

namespace {

// Published property names of the registrations.
constexpr const char* kSessionProperty = "notify:session";
constexpr const char* kSuspendResumeProperty = "notify:suspendresume";
// The GUID's text follows this prefix and the next one, so a window can hold registrations for
// several GUIDs side by side.
constexpr const char* kDevicePrefix = "notify:device:";
constexpr const char* kPowerPrefix = "notify:power:";
// How long a power-setting change waits for each window's handler.
constexpr int kPowerSettingTimeoutMs = 10'000;

// The mutex guards both the counter and the map. Handles start at 1 because 0 tells the caller
// that registering failed.
struct Registrations {
    std::mutex mutex;
    NotificationHandle next = 1;
    std::map<NotificationHandle, std::pair<Hwnd, std::string>> byHandle;
};

Registrations& Table()
{
    // Created on first use and never destroyed, so the table can still be used while the process
    // runs its static destructors.
    static auto* table = new Registrations;
    return *table;
}

// Registers the window under the property; 0 when it is no live window of
// this process.
NotificationHandle Register(Hwnd hwnd, const std::string& property)
{
    // The property goes first: when the window refuses it, no handle is used up and the table
    // stays as it was.
    if (!SetWindowProperty(hwnd, property, 1))
        return 0;
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    const NotificationHandle handle = t.next++;
    t.byHandle.emplace(handle, std::make_pair(hwnd, property));
    return handle;
}

bool HasPropertyWithPrefix(const WindowInfo& window, const std::string& prefix)
{
    // Property names are sorted, so names with the prefix stand together and the first name not
    // below the prefix decides: if it does not start with it, none does.
    auto it = window.properties.lower_bound(prefix);
    return it != window.properties.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// Whether the window takes this system message.
bool Wants(const WindowInfo& window, std::uint32_t message, WParam wParam)
{
    switch (message) {
    case WM_WTSSESSION_CHANGE:
        return window.properties.count(kSessionProperty) != 0;
    case WM_DEVICECHANGE:
        // Only arrival and removal need a registration, and one for any interface class will do,
        // since the class is not compared. Other device changes go to every window.
        if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)
            return HasPropertyWithPrefix(window, kDevicePrefix);
        return true;
    case WM_POWERBROADCAST:
        // Here too a registration for any setting is enough. Other power events need none.
        if (wParam == PBT_POWERSETTINGCHANGE)
            return HasPropertyWithPrefix(window, kPowerPrefix);
        return true;
    default:
        return true;
    }
}

// Whether the window registered for the power setting.
bool WantsPowerSetting(const WindowInfo& window, const Guid& setting)
{
    const std::string prefix = kPowerPrefix;
    // Visits the run of names that share the prefix and compares GUIDs by value, not as text. A
    // name that does not parse gives an empty optional, which equals no setting.
    for (auto it = window.properties.lower_bound(prefix);
         it != window.properties.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        if (ParseGuid(std::string_view(it->first).substr(prefix.size())) == setting)
            return true;
    return false;
}

// The block a power-setting change carries: the setting's GUID, then its data.
std::vector<std::uint8_t> PowerSettingBlock(const Guid& setting, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> block(setting.bytes.begin(), setting.bytes.end());
    block.insert(block.end(), data.begin(), data.end());
    return block;
}

// Lowest byte first, so 1 becomes 01 00 00 00. BroadcastPowerSettingChange puts a power source
// together in the same order.
std::vector<std::uint8_t> DwordBytes(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The current value of a setting the machine keeps; empty for any other.
std::vector<std::uint8_t> CurrentPowerSettingData(const Guid& setting)
{
    if (setting == ParseGuid(kPowerSourceChange))
        return DwordBytes(PowerGetSource());
    // The playback setting's data is itself a GUID. When none is in effect, or its text does not
    // parse, the result is empty, as for a setting the machine does not keep.
    if (setting == ParseGuid(kPowerVideoPlaybackChange))
        if (const auto value = PowerVideoPlaybackInEffect())
            if (const auto guid = ParseGuid(*value))
                return {guid->bytes.begin(), guid->bytes.end()};
    return {};
}

} // namespace

NotificationHandle RegisterSessionNotification(Hwnd hwnd)
{
    // The 1 only reports success and stands for no entry in the table. This registration ends
    // through UnregisterSessionNotification, which takes the window.
    return SetWindowProperty(hwnd, kSessionProperty, 1) ? 1 : 0;
}

bool UnregisterSessionNotification(Hwnd hwnd)
{
    return RemoveWindowProperty(hwnd, kSessionProperty);
}

bool HasSuspendResumeNotification()
{
    const OsVersion os = GetOsVersion();
    // Version 6.2 is Windows 8: 6.1 has no such notification, 6.2 and 10.0 do.
    return os.major > 6 || (os.major == 6 && os.minor >= 2);
}

NotificationHandle RegisterSuspendResumeNotification(Hwnd hwnd)
{
    return HasSuspendResumeNotification() ? Register(hwnd, kSuspendResumeProperty) : 0;
}

NotificationHandle RegisterDeviceNotification(Hwnd hwnd, const std::string& interfaceClassGuid)
{
    return interfaceClassGuid.empty() ? 0 : Register(hwnd, kDevicePrefix + interfaceClassGuid);
}

NotificationHandle RegisterPowerSettingNotification(Hwnd hwnd, const std::string& settingGuid)
{
    if (settingGuid.empty())
        return 0;
    const NotificationHandle handle = Register(hwnd, kPowerPrefix + settingGuid);
    // The window learns the setting's current value at once.
    if (const auto setting = ParseGuid(settingGuid); handle != 0 && setting) {
        const std::vector<std::uint8_t> data = CurrentPowerSettingData(*setting);
        // For a setting the machine keeps no value of, nothing is posted, and the window first
        // hears of it at the next change.
        if (!data.empty()) {
            const auto block = PowerSettingBlock(*setting, data);
            WindowImpl::PostBlock(hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, block.data(),
                                  static_cast<std::uint32_t>(block.size()));
        }
    }
    return handle;
}

bool UnregisterNotification(NotificationHandle handle)
{
    std::pair<Hwnd, std::string> registration;
    {
        // The entry leaves the table under the lock, and the window's property is removed after
        // the lock is released, so the mutex is not held during a window call. A second call with
        // the same handle finds nothing and returns false.
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        auto it = t.byHandle.find(handle);
        if (it == t.byHandle.end())
            return false;
        registration = std::move(it->second);
        t.byHandle.erase(it);
    }
    // The window may be gone already; the registration ends either way.
    RemoveWindowProperty(registration.first, registration.second);
    return true;
}

int BroadcastPowerSettingChange(const std::string& settingGuid, const std::vector<std::uint8_t>& data,
                                std::vector<WindowInfo>* unanswered, bool* notStored)
{
    const auto setting = ParseGuid(settingGuid);
    if (!setting) {
        ReportProblem("no power-setting change for the malformed GUID \"" + settingGuid + "\"");
        return 0;
    }
    // The receiver's structure has a fixed data array, and its size is the limit here.
    if (data.empty() || data.size() > PowerBroadcastSetting{}.data.size()) {
        ReportProblem("no power-setting change with " + std::to_string(data.size()) + " bytes of data");
        return 0;
    }
    // Only a four-byte value is taken as a power source and stored.
    const bool sourceChange = *setting == ParseGuid(kPowerSourceChange) && data.size() == 4;
    // A source the machine does not keep is announced to no window: one that
    // registers later would be told the source kept.
    if (sourceChange &&
        !PowerSetSource(static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                        static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24)) {
        if (notStored)
            *notStored = true;
        return 0;
    }
    // The video-playback setting in effect follows the power source. It goes
    // ahead of the source change, so no window sees the new source together
    // with the old source's setting: posted (queued before the change sent
    // next), or handled at once by a window of this thread.
    if (sourceChange) {
        const Guid playbackSetting = *ParseGuid(kPowerVideoPlaybackChange);
        // Read after the new source has been stored, so the value is the one that goes with that
        // source.
        if (const auto playback = CurrentPowerSettingData(playbackSetting); !playback.empty()) {
            const auto block = PowerSettingBlock(playbackSetting, playback);
            const auto size = static_cast<std::uint32_t>(block.size());
            for (const auto& window : EnumWindows()) {
                if (!WantsPowerSetting(window, playbackSetting))
                    continue;
                const auto local = WindowImpl::FindLocal(window.hwnd);
                // For a window of this thread, a posted block would still be waiting in the queue
                // when the source change sent below reaches its handler, so it is sent instead.
                if (local && local->queue.get() == WindowImpl::CurrentQueue(false))
                    WindowImpl::SendBlock(window.hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, block.data(), size,
                                          0, kPowerSettingTimeoutMs);
                else
                    WindowImpl::PostBlock(window.hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, block.data(), size);
            }
        }
    }
    const auto block = PowerSettingBlock(*setting, data);
    int count = 0;
    for (const auto& window : EnumWindows()) {
        if (!WantsPowerSetting(window, *setting))
            continue;
        // Windows are served one after another, each with its own time limit, so three that hang
        // can hold the caller for 30 seconds. The count covers those that answered; a window that
        // has since gone is not listed as unanswered.
        if (WindowImpl::SendBlock(window.hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, block.data(),
                                  static_cast<std::uint32_t>(block.size()), 0, kPowerSettingTimeoutMs))
            ++count;
        else if (unanswered && IsWindow(window.hwnd))
            unanswered->push_back(window);
    }
    return count;
}

int PostPowerSettingChange(const std::string& settingGuid, const std::vector<std::uint8_t>& data)
{
    const auto setting = ParseGuid(settingGuid);
    // Bad input is turned away without a report, unlike in the broadcast. This path neither stores
    // a power source nor waits for handlers, and it counts the windows the block was posted to.
    if (!setting || data.empty() || data.size() > PowerBroadcastSetting{}.data.size())
        return 0;
    const auto block = PowerSettingBlock(*setting, data);
    int count = 0;
    for (const auto& window : EnumWindows())
        if (WantsPowerSetting(window, *setting) &&
            WindowImpl::PostBlock(window.hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, block.data(),
                                  static_cast<std::uint32_t>(block.size())))
            ++count;
    return count;
}

int BroadcastPowerSettingChange(const std::string& settingGuid, std::uint8_t data)
{
    // The braces make a vector holding this one byte; parentheses would make one of that many zero
    // bytes.
    return BroadcastPowerSettingChange(settingGuid, std::vector<std::uint8_t>{data});
}

int BroadcastSystemMessage(std::uint32_t message, WParam wParam, LParam lParam)
{
    int count = 0;
    // Counts the windows the message was posted to, not those that have handled it.
    for (const auto& window : EnumWindows())
        if (Wants(window, message, wParam) && PostMessage(window.hwnd, message, wParam, lParam))
            ++count;
    return count;
}

} // namespace Platform
