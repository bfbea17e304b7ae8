#include "platform/SystemNotifications.h"

#include "platform/Desktop.h"
#include "platform/Diagnostics.h"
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
constexpr const char* kDevicePrefix = "notify:device:";
constexpr const char* kPowerPrefix = "notify:power:";
// How long a power-setting change waits for each window's handler.
constexpr int kPowerSettingTimeoutMs = 10'000;

struct Registrations {
    std::mutex mutex;
    NotificationHandle next = 1;
    std::map<NotificationHandle, std::pair<Hwnd, std::string>> byHandle;
};

Registrations& Table()
{
    static auto* table = new Registrations;
    return *table;
}

// Registers the window under the property; 0 when it is no live window of
// this process.
NotificationHandle Register(Hwnd hwnd, const std::string& property)
{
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
        if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)
            return HasPropertyWithPrefix(window, kDevicePrefix);
        return true;
    case WM_POWERBROADCAST:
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
    for (auto it = window.properties.lower_bound(prefix);
         it != window.properties.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        if (ParseGuid(std::string_view(it->first).substr(prefix.size())) == setting)
            return true;
    return false;
}

} // namespace

NotificationHandle RegisterSessionNotification(Hwnd hwnd)
{
    return SetWindowProperty(hwnd, kSessionProperty, 1) ? 1 : 0;
}

bool UnregisterSessionNotification(Hwnd hwnd)
{
    return RemoveWindowProperty(hwnd, kSessionProperty);
}

bool HasSuspendResumeNotification()
{
    const OsVersion os = GetOsVersion();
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
    return settingGuid.empty() ? 0 : Register(hwnd, kPowerPrefix + settingGuid);
}

bool UnregisterNotification(NotificationHandle handle)
{
    std::pair<Hwnd, std::string> registration;
    {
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

int BroadcastPowerSettingChange(const std::string& settingGuid, const std::vector<std::uint8_t>& data)
{
    const auto setting = ParseGuid(settingGuid);
    if (!setting) {
        ReportProblem("no power-setting change for the malformed GUID \"" + settingGuid + "\"");
        return 0;
    }
    if (data.empty() || data.size() > PowerBroadcastSetting{}.data.size()) {
        ReportProblem("no power-setting change with " + std::to_string(data.size()) + " bytes of data");
        return 0;
    }
    // The block is the setting's GUID followed by its data.
    std::vector<std::uint8_t> block(setting->bytes.begin(), setting->bytes.end());
    block.insert(block.end(), data.begin(), data.end());
    int count = 0;
    for (const auto& window : EnumWindows())
        if (WantsPowerSetting(window, *setting) &&
            WindowImpl::SendBlock(window.hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, block.data(),
                                  static_cast<std::uint32_t>(block.size()), 0, kPowerSettingTimeoutMs))
            ++count;
    return count;
}

int BroadcastPowerSettingChange(const std::string& settingGuid, std::uint8_t data)
{
    return BroadcastPowerSettingChange(settingGuid, std::vector<std::uint8_t>{data});
}

int BroadcastSystemMessage(std::uint32_t message, WParam wParam, LParam lParam)
{
    int count = 0;
    for (const auto& window : EnumWindows())
        if (Wants(window, message, wParam) && PostMessage(window.hwnd, message, wParam, lParam))
            ++count;
    return count;
}

} // namespace Platform
