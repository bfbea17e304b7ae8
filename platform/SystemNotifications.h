#pragma once
// Registrations for the system notifications that Windows delivers only to
// windows that asked for them: session changes, device-interface arrival and
// removal, and power-setting changes. A registration is a published property
// of the window, so the process that broadcasts a system message (the
// desktop's "broadcast" tool) can tell which windows want it.
#include "platform/Desktop.h"
#include "platform/Guid.h"
#include "platform/Types.h"

#include "platform/Guid.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// WM_WTSSESSION_CHANGE reasons.
constexpr WParam WTS_CONSOLE_CONNECT = 0x1;
constexpr WParam WTS_CONSOLE_DISCONNECT = 0x2;
constexpr WParam WTS_REMOTE_CONNECT = 0x3;
constexpr WParam WTS_REMOTE_DISCONNECT = 0x4;
constexpr WParam WTS_SESSION_LOCK = 0x7;
constexpr WParam WTS_SESSION_UNLOCK = 0x8;
// WM_POWERBROADCAST events.
constexpr WParam PBT_APMSUSPEND = 0x4;
constexpr WParam PBT_APMRESUMESUSPEND = 0x7;
constexpr WParam PBT_APMRESUMEAUTOMATIC = 0x12;
constexpr WParam PBT_POWERSETTINGCHANGE = 0x8013;
// WM_DEVICECHANGE events.
constexpr WParam DBT_DEVNODES_CHANGED = 0x7;
constexpr WParam DBT_DEVICEARRIVAL = 0x8000;
constexpr WParam DBT_DEVICEREMOVECOMPLETE = 0x8004;

// What lParam points to with WM_POWERBROADCAST PBT_POWERSETTINGCHANGE while
// the handler runs: the setting and its new data (a GUID has 16 bytes, a
// DWORD 4). A plain post of
// PBT_POWERSETTINGCHANGE carries none: its lParam arrives as 0.
struct PowerBroadcastSetting {
    Guid powerSetting;
    std::uint32_t dataLength = 0;
    std::array<std::uint8_t, 16> data{};
};

// A registration handle; 0 means the registration failed.
using NotificationHandle = std::uint64_t;

// Session changes (lock, unlock, connects and disconnects) of this session.
NotificationHandle RegisterSessionNotification(Hwnd hwnd);
bool UnregisterSessionNotification(Hwnd hwnd);

// Suspend and resume notifications exist from Windows 8 on: false when the
// simulated machine's system has none (nothing is registered then).
bool HasSuspendResumeNotification();
NotificationHandle RegisterSuspendResumeNotification(Hwnd hwnd);

// Arrival and removal of devices of one interface class, by its GUID text.
NotificationHandle RegisterDeviceNotification(Hwnd hwnd, const std::string& interfaceClassGuid);
// Changes of one power setting, by its GUID text.
NotificationHandle RegisterPowerSettingNotification(Hwnd hwnd, const std::string& settingGuid);

// Ends a suspend/resume, device or power-setting registration.
bool UnregisterNotification(NotificationHandle handle);

// Delivers a change of the power setting (a GUID text) with its data (1 to
// 16 bytes: a DWORD for most settings, a GUID for some) to the windows
// registered for that setting, waiting for each handler as Windows does.
// Returns how many windows handled it; 0 for a malformed GUID or data of
// another length. Each handler has 10 s: the registered windows that did
// not answer in that time (their process stopped or busy) are added to
// unanswered when given. A change of the power source is kept by the machine
// first (PowerSetSource): when it cannot be (a read-only or full disk),
// nothing is delivered, 0 is returned and *notStored, when given, is set.
int BroadcastPowerSettingChange(const std::string& settingGuid, const std::vector<std::uint8_t>& data,
                                std::vector<WindowInfo>* unanswered = nullptr, bool* notStored = nullptr);
// The same with one data byte.
int BroadcastPowerSettingChange(const std::string& settingGuid, std::uint8_t data);
// Queues the change for the registered windows without waiting for their
// handlers, as the system announces a setting that one of its own calls
// changed (a caller may hold a lock that a handler takes). Returns how many
// windows it was queued for.
int PostPowerSettingChange(const std::string& settingGuid, const std::vector<std::uint8_t>& data);
// A change of the power source (GUID_ACDC_POWER_SOURCE, data 0 mains, 1
// battery, 2 a short-term source) is kept as the machine's power source
// (Power.h) before it is delivered, and the video-playback setting that
// follows from it is announced after. A window that registers for one of
// these two settings gets its current value at once, as on Windows.

// Delivers a system message the way Windows does: session changes,
// device-interface arrivals and removals and power-setting changes only to
// the windows registered for them, everything else to every top-level window.
// Returns how many windows got it.
int BroadcastSystemMessage(std::uint32_t message, WParam wParam, LParam lParam);

} // namespace Platform
