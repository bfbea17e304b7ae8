#pragma once
// The host's event ids: the message numbers of the event window. Windows
// messages keep their Windows numbers (Platform::WM_*); the host's own ids lie
// from 0x8000 up.
#include "platform/Types.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Requests, mostly from other processes.
inline constexpr std::uint32_t WMKX_SHOW = 0x8001;   // wParam shell id (0: launcher), lParam application id (0: home)
inline constexpr std::uint32_t WMKX_HIDE = 0x8002;   // wParam shell id, lParam application id (0: the whole shell)
inline constexpr std::uint32_t WMKX_HIDEALL = 0x8003;
inline constexpr std::uint32_t WMKX_EXIT = 0x8004;
inline constexpr std::uint32_t WMKX_PAUSE = 0x8005;
inline constexpr std::uint32_t WMKX_RESUME = 0x8006;
inline constexpr std::uint32_t WMKX_LOG_ENABLE = 0x8007;  // WM_COPYDATA carrying a LogEnableRecord
inline constexpr std::uint32_t WMKX_LOG_DISABLE = 0x8008;
inline constexpr std::uint32_t KX_EVENT_RESTORE_FACTORY_DEFAULTS = 0x8009; // traced without a name
inline constexpr std::uint32_t WMKX_TD_RESTART_UI = 0x800A;

// Driver events, posted by the driver-event thread.
inline constexpr std::uint32_t KX_EVENT_GD_GAMMARAMP = 0x8065;
inline constexpr std::uint32_t KX_EVENT_GD_HALVO = 0x8066;
inline constexpr std::uint32_t KX_EVENT_GD_TUNARA = 0x8067;
inline constexpr std::uint32_t KX_EVENT_GD_OTM = 0x8068;
inline constexpr std::uint32_t KX_EVENT_GD_VIDEOMODE = 0x8069;
inline constexpr std::uint32_t KX_EVENT_GD_HOTPLUG = 0x806A;
inline constexpr std::uint32_t KX_EVENT_GD_MULTIGPU = 0x806B;
inline constexpr std::uint32_t KX_EVENT_GD_QUERYVIDEOCAPS = 0x806C;
inline constexpr std::uint32_t KX_EVENT_GD_GLSYNC = 0x806D;
inline constexpr std::uint32_t KX_EVENT_GD_QUERYVIDEOVALUES = 0x806F;
inline constexpr std::uint32_t KX_EVENT_GD_QORRSTOP = 0x8070;
inline constexpr std::uint32_t KX_EVENT_GD_QORRSTART = 0x8071;

// Host events.
inline constexpr std::uint32_t KX_EVENT_UI_NOTIFY_SHOWN = 0x8072;
inline constexpr std::uint32_t KX_EVENT_REGISTRATION_CHANGED = 0x8073;
inline constexpr std::uint32_t KX_EVENT_GPUS_DIRTY = 0x8074;
inline constexpr std::uint32_t KX_EVENT_DISPLAYS_DIRTY = 0x8075;
inline constexpr std::uint32_t KX_NOTIFICATION_CLEANUP = 0x8076;
inline constexpr std::uint32_t KX_POPUP_NOTIFICATION_UPDATE = 0x8077;
inline constexpr std::uint32_t KX_EVENT_VIDEO_PLAYING_ON_BATTERY = 0x8078;
inline constexpr std::uint32_t KX_EVENT_TRAY_ICON_SWITCH = 0x8079; // lParam 1 show, 0 remove; traced without a name
inline constexpr std::uint32_t KX_EVENT_VIDEO_VALUES = 0x807A;
inline constexpr std::uint32_t KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE = 0x807B;
inline constexpr std::uint32_t KX_EVENT_GAME_MANAGER_PROFILE_CHANGED = 0x807C;
inline constexpr std::uint32_t KX_EVENT_DRIVER_RESPONSE = 0x807D;
inline constexpr std::uint32_t KX_EVENT_CHECK_DRIVER_UPDATE = 0x807E;
inline constexpr std::uint32_t KX_EVENT_NOTIFICATION_RUNTIME_VALUE_CHANGED = 0x8080;
inline constexpr std::uint32_t WM_DISPLAYCHANGE_GROUPED = 0x8081;
inline constexpr std::uint32_t KX_EVENT_LAUNCHER_SECTION = 0x8082;     // wParam section 0-3; traced without a name
inline constexpr std::uint32_t KX_EVENT_GAMES_LIST_CHANGED = 0x8083;   // traced without a name
// The launcher was shown (wParam 0) or hidden (1): carries the news feed's
// refresh re-arm from the UI thread to the main thread; traced without a name.
inline constexpr std::uint32_t KX_EVENT_NEWSFEED_LAUNCHER_VISIBILITY = 0x8084;
// The game library's mark behind the GPU changes queued so far, posted to
// itself: the changes that came before it are followed once; traced without
// a name.
inline constexpr std::uint32_t KX_EVENT_GAMES_GPU_CHANGES_TAKEN = 0x8085;
// A GPU's driver values changed below its driver key, where the driver keeps
// the display features: wParam the component id of the display runtime whose
// records are stale now; traced without a name.
inline constexpr std::uint32_t KX_EVENT_DISPLAY_FEATURES_CHANGED = 0x8086;
inline constexpr std::uint32_t KX_EVENT_DRIVER_UPDATE = 0x8127;        // WM_COPYDATA from the installer

// Id pools of timers and registry watches, 100 ids each.
inline constexpr std::uint32_t KX_EVENT_TIMER_BASE = 0x812C;
inline constexpr std::uint32_t KX_EVENT_REG_BASE = 0x8190;
inline constexpr std::uint32_t KX_EVENT_POOL_SIZE = 100;

// Events of other processes.
inline constexpr std::uint32_t KX_EVENT_ULVEK_PAUSE = 0x8484;
inline constexpr std::uint32_t KX_EVENT_ULVEK_RESUME = 0x8485;
inline constexpr std::uint32_t KX_EVENT_ULVEK_EVENTID = 0x8486; // lParam the notification id to raise

// The tray icon's callback message, and the driver's notification message
// (WM_COPYDATA with this wParam; traced without a name).
inline constexpr std::uint32_t WM_SYSTEM_TRAY_MSG = 0x4C8;
inline constexpr std::uint32_t KX_DRIVER_NOTIFICATION_MESSAGE = 1028;

// The ids whose handlers read a data block: they arrive only as WM_COPYDATA
// with the id in wParam. Posted on their own they carry nothing to read.
inline constexpr std::array<std::uint32_t, 3> DataBlockEventIds = {WMKX_LOG_ENABLE, KX_EVENT_DRIVER_UPDATE,
                                                                   KX_DRIVER_NOTIFICATION_MESSAGE};
constexpr bool CarriesDataBlock(std::uint32_t id)
{
    return std::find(DataBlockEventIds.begin(), DataBlockEventIds.end(), id) != DataBlockEventIds.end();
}

// The names the event manager traces events with, in the order it loads them.
struct EventTraceName {
    std::uint32_t id;
    const char* name;
};
inline constexpr std::array<EventTraceName, 45> EventTraceNames = {{
    {WMKX_SHOW, "WMKX_SHOW"},
    {WMKX_HIDE, "WMKX_HIDE"},
    {WMKX_HIDEALL, "WMKX_HIDEALL"},
    {WMKX_EXIT, "WMKX_EXIT"},
    {WMKX_PAUSE, "WMKX_PAUSE"},
    {WMKX_RESUME, "WMKX_RESUME"},
    {WMKX_LOG_ENABLE, "WMKX_LOG_ENABLE"},
    {WMKX_LOG_DISABLE, "WMKX_LOG_DISABLE"},
    {KX_EVENT_GD_GAMMARAMP, "KX_EVENT_GD_GAMMARAMP"},
    {KX_EVENT_GD_HALVO, "KX_EVENT_GD_HALVO"},
    {KX_EVENT_GD_TUNARA, "KX_EVENT_GD_TUNARA"},
    {KX_EVENT_GD_OTM, "KX_EVENT_GD_OTM"},
    {KX_EVENT_GD_VIDEOMODE, "KX_EVENT_GD_VIDEOMODE"},
    {KX_EVENT_GD_HOTPLUG, "KX_EVENT_GD_HOTPLUG"},
    {KX_EVENT_GD_MULTIGPU, "KX_EVENT_GD_MULTIGPU"},
    {KX_EVENT_GD_QUERYVIDEOCAPS, "KX_EVENT_GD_QUERYVIDEOCAPS"},
    {KX_EVENT_GD_GLSYNC, "KX_EVENT_GD_GLSYNC"},
    {KX_EVENT_GD_QUERYVIDEOVALUES, "KX_EVENT_GD_QUERYVIDEOVALUES"},
    {KX_EVENT_GD_QORRSTOP, "KX_EVENT_GD_QORRSTOP"},
    {KX_EVENT_GD_QORRSTART, "KX_EVENT_GD_QORRSTART"},
    {KX_EVENT_UI_NOTIFY_SHOWN, "KX_EVENT_UI_NOTIFY_SHOWN"},
    {KX_EVENT_TIMER_BASE, "KX_EVENT_TIMER_BASE"},
    {KX_EVENT_REG_BASE, "KX_EVENT_REG_BASE"},
    {KX_EVENT_ULVEK_PAUSE, "KX_EVENT_ULVEK_PAUSE"},
    {KX_EVENT_ULVEK_RESUME, "KX_EVENT_ULVEK_RESUME"},
    {KX_EVENT_REGISTRATION_CHANGED, "KX_EVENT_REGISTRATION_CHANGED"},
    {Platform::WM_DEVICECHANGE, "WM_DEVICECHANGE"},
    {Platform::WM_DISPLAYCHANGE, "WM_DISPLAYCHANGE"},
    {KX_EVENT_GPUS_DIRTY, "KX_EVENT_GPUS_DIRTY"},
    {KX_EVENT_DISPLAYS_DIRTY, "KX_EVENT_DISPLAYS_DIRTY"},
    {KX_NOTIFICATION_CLEANUP, "KX_NOTIFICATION_CLEANUP"},
    {KX_POPUP_NOTIFICATION_UPDATE, "KX_POPUP_NOTIFICATION_UPDATE"},
    {KX_EVENT_VIDEO_PLAYING_ON_BATTERY, "KX_EVENT_VIDEO_PLAYING_ON_BATTERY"},
    {KX_EVENT_VIDEO_VALUES, "KX_EVENT_VIDEO_VALUES"},
    {KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE, "KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE"},
    {KX_EVENT_GAME_MANAGER_PROFILE_CHANGED, "KX_EVENT_GAME_MANAGER_PROFILE_CHANGED"},
    {KX_EVENT_ULVEK_EVENTID, "KX_EVENT_ULVEK_EVENTID"},
    {KX_EVENT_NOTIFICATION_RUNTIME_VALUE_CHANGED, "KX_EVENT_NOTIFICATION_RUNTIME_VALUE_CHANGED"},
    {WM_DISPLAYCHANGE_GROUPED, "WM_DISPLAYCHANGE_GROUPED"},
    {WM_SYSTEM_TRAY_MSG, "WM_SYSTEM_TRAY_MSG"},
    {KX_EVENT_DRIVER_RESPONSE, "KX_EVENT_DRIVER_RESPONSE"},
    {KX_EVENT_CHECK_DRIVER_UPDATE, "KX_EVENT_CHECK_DRIVER_UPDATE"},
    {KX_EVENT_DRIVER_UPDATE, "KX_EVENT_DRIVER_UPDATE"},
    {Platform::WM_WTSSESSION_CHANGE, "WM_WTSSESSION_CHANGE"},
    {WMKX_TD_RESTART_UI, "WMKX_TD_RESTART_UI"},
}};

// The trace name of an id of the table above; null for any other id.
const char* FindEventTraceName(std::uint32_t id);

// What an event handler receives.
struct EventArgs {
    std::uint32_t eventId = 0;
    Platform::WParam wParam = 0;
    Platform::LParam lParam = 0;
    void* context = nullptr; // the subscriber's own pointer
};

// The results of all handlers of one event are ORed.
using EventHandler = int (*)(const EventArgs*);

// The data sent with WMKX_LOG_ENABLE: 50 signed 32-bit little-endian
// integers, 200 bytes.
struct LogEnableRecord {
    static constexpr std::size_t Size = 200;
    static constexpr int MaxComponentIds = 48;

    std::int32_t minPriority = 0; // 0 DEBUG, 1 WARNING, 2 ERROR
    std::int32_t destination = 0; // 0 file, 1 debugger output
    std::array<std::int32_t, MaxComponentIds> componentIds{};

    // The component ids up to the first 48 (ComponentId::ListEnd); all 48
    // entries when none is 48.
    std::vector<int> ComponentIdList() const;
};

// Reads the record from a data block; a block of any other size than 200
// bytes is rejected and logged.
std::optional<LogEnableRecord> ParseLogEnableRecord(const void* data, std::size_t size);
