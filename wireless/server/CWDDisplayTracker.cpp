/*
 * Keeps the tracker's driver library and its hidden window, and turns what the window is told into
 * actions on the connections. The constructor sets up configuration, library and window in that
 * order; from then on WndProc passes messages to HandleMessage, whose handlers send commands,
 * disconnect or release displays through the core and the tracker. The window can outlive the
 * tracker, so WndProc reaches it through the shared Binding, whose mutex guards the pointer that
 * the destructor clears. The end of the session does not shut the server down inside the handler:
 * a request is posted and carried out without that lock.
 */
#include "wireless/server/CWDDisplayTracker.h"

#include "platform/Diagnostics.h"
#include "platform/Guid.h"
#include "platform/System.h"
#include "platform/Window.h"
#include "platform/DriverLibrary.h"
#include "wireless/server/CMirova.h"
#include "wireless/server/CWDDisplayTrackerLibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

// The tracker's life, its library and its hidden window with what the
// window is told: power, the monitor, session switches. The acquisition
// and release of the remote display are in CWDDisplayTrackerHardware.cpp,
// what follows a change of the display's mode in CWDDisplayTrackerChanges.cpp.

namespace {

constexpr const char* kConsoleDisplayState = "{6FE69556-704A-47A0-8F24-C28D936FDA47}";
constexpr const char* kMonitorPowerOn = "{02731015-4510-4526-99E6-E5A17EBD1AEA}";
constexpr const char* kSystemAwayMode = "{98A7F580-01F7-48AA-9C0F-44352C29E5C0}";
constexpr Platform::WParam PBT_APMRESUMESTANDBY = 0x8;
constexpr std::uint8_t kMonitorOff = 0;
constexpr std::uint8_t kMonitorOn = 1;

// The libraries looked for, in order.
constexpr const char* kLibraries[] = {"vyxlibxx_test", "vyxlibxx", "vyxlibxy"};

} // namespace

// What the window procedure reaches the tracker through (the window's user
// data). It outlives the tracker: the window holds it until it is destroyed.
struct CWDDisplayTracker::Binding {
    // Recursive because handling one message can bring another on the same thread: DestroyWindow
    // in WM_CLOSE sends WM_DESTROY to WndProc before it returns, and a plain mutex would lock up
    // there.
    std::recursive_mutex mutex; // held while the tracker handles a message
    CWDDisplayTracker* tracker = nullptr; // null before the window is set up and once the tracker goes
    CMirova* core = nullptr;
};

// --- construction -------------------------------------------------------------

CWDDisplayTracker::CWDDisplayTracker(CMirova& core)
    : core_(core), library_(std::make_unique<Library>()), binding_(std::make_shared<Binding>())
{
    Log("CWDDisplayTracker::CWDDisplayTracker enter\n");
    binding_->core = &core;
    modeSetMessage_ = Platform::RegisterWindowMessage(kModeSetMessageName);
    tracked_.assign(static_cast<size_t>(CMirova::GetMaxConnections(0)), TrackedDisplay{});
    CheckConfig();
    LoadLibrary();
    const Platform::OsVersion os = Platform::GetOsVersion();
    // True from version 6.2 on: 6.1 gives false, 6.2 and 10.0 give true. It must be set before
    // HookWindowsMessages, which picks the monitor's power setting by it.
    windows8_ = os.major > 6 || (os.major == 6 && os.minor >= 2);
    monitorStandby_ = false;
    core_.AddNotificationHandler(this);
    HookWindowsMessages();
    Log("CWDDisplayTracker::CWDDisplayTracker done\n");
}

CWDDisplayTracker::~CWDDisplayTracker()
{
    Log("CWDDisplayTracker::~CWDDisplayTracker() enter\n");
    if (window_)
        Platform::UnregisterSessionNotification(window_);
    {
        // Waits for a message being handled on another thread; after this WndProc finds no tracker
        // and only closes the window and ends the loop.
        std::lock_guard lock(binding_->mutex);
        binding_->tracker = nullptr;
    }
    core_.RemoveNotificationHandler(this);
    Log("COvrinMirovaMain::ShutdownObject Post(WM_CLOSE) to invisible Window\n");
    // Posted, so that the message loop destroys the window later; the window procedure's own
    // reference keeps the Binding alive until then.
    if (window_)
        Platform::PostMessage(window_, Platform::WM_CLOSE, 0, 0);
    // The entry lies inside the library, so it is called before the library is freed.
    if (library_->destroy)
        library_->destroy();
    Platform::FreeDriverLibrary(library_->handle);
    for (Platform::NotificationHandle handle : {displayStateNotification_, awayModeNotification_})
        if (handle)
            Platform::UnregisterNotification(handle);
    Log("CWDDisplayTracker::~CWDDisplayTracker() done\n");
}

void CWDDisplayTracker::LoadLibrary()
{
    Library& lib = *library_;
    for (const char* name : kLibraries) {
        lib.handle = Platform::LoadDriverLibrary(name);
        if (lib.handle) {
            Log("CWDDisplayTracker::CWDDisplayTracker() Vyx library found: %s.dll\n", name);
            break;
        }
    }
    if (!lib.handle) {
        Log("CWDDisplayTracker::CWDDisplayTracker() Vyx library not found!\n");
        return;
    }
    // Looks an entry up by its name, then by the older one if given, and casts it to the type of
    // the field it fills. A driver that exports only Vyx_Wireless_Display_Acquire thus still fills
    // lib.acquire. An entry found under neither name is null and logged, so it must be tested
    // before it is called.
    const auto resolve = [&](auto& entry, const char* field, const char* name, const char* olderName = nullptr) {
        void* proc = Platform::GetDriverProc(lib.handle, name);
        if (!proc && olderName)
            proc = Platform::GetDriverProc(lib.handle, olderName);
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(proc);
        if (!entry)
            Log("CWDDisplayTracker::StartupObject() Cannot find %s!\n", field);
    };
    resolve(lib.create, "m_pfnVyx_Main_Control_Create", "Vyx_Main_Control_Create");
    resolve(lib.destroy, "m_pfnVyx_Main_Control_Destroy", "Vyx_Main_Control_Destroy");
    resolve(lib.numberOfAdapters, "m_pfnVyx_Adapter_NumberOfAdapters_Get", "Vyx_Adapter_NumberOfAdapters_Get");
    resolve(lib.adapterInfo, "m_pfnVyx_Adapter_AdapterInfo_Get", "Vyx_Adapter_AdapterInfo_Get");
    resolve(lib.displayInfo, "m_pfnVyx_Display_DisplayInfo_Get", "Vyx_Display_DisplayInfo_Get");
    resolve(lib.acquire, "m_pfnVyx_RemoteDisplay_Display_Acquire", "Vyx_RemoteDisplay_Display_Acquire",
            "Vyx_Wireless_Display_Acquire");
    resolve(lib.release, "m_pfnVyx_RemoteDisplay_Display_Release", "Vyx_RemoteDisplay_Display_Release",
            "Vyx_Wireless_Display_Release");
    resolve(lib.targetTiming, "m_pfnVyx_DisplayTargetTiming_Get", "Vyx_Display_TargetTiming_Get");
    if (lib.create && lib.create(CWDUtility::AllocateMemory, 1) != VYX_OK)
        Log("CWDDisplayTracker::StartupObject() Vyx Initialization Error!\n");
}

void CWDDisplayTracker::HookWindowsMessages()
{
    // The window procedure captures the Binding and not this, as messages can still come after the
    // tracker is deleted.
    const std::shared_ptr<Binding> binding = binding_;
    window_ = Platform::CreateMessageWindow(kWindowClass, "",
                                            [binding](Platform::Hwnd window, std::uint32_t message,
                                                      Platform::WParam wParam, Platform::LParam lParam) {
                                                return WndProc(binding, window, message, wParam, lParam);
                                            });
    if (!window_) {
        Log("CWDDisplayTracker::HookWindowsMessages() failed\n");
        return;
    }
    {
        // Set only now: messages sent while the window is being created find no tracker and get
        // the default handling, and window_ is filled before a handler of the tracker runs.
        std::lock_guard lock(binding_->mutex);
        binding_->tracker = this;
    }
    Platform::RegisterSessionNotification(window_);
    // OnPowerBroadcast compares the GUID by the same windows8_ choice; the two must stay in step,
    // or monitor changes would be dropped.
    displayStateNotification_ =
        Platform::RegisterPowerSettingNotification(window_, windows8_ ? kConsoleDisplayState : kMonitorPowerOn);
    awayModeNotification_ = Platform::RegisterPowerSettingNotification(window_, kSystemAwayMode);
}

void CWDDisplayTracker::CheckConfig()
{
    Log("CWDDisplayTracker::CheckConfig() enter\n");
    const bool wasOpen = IsLogOpen(kMainSlot);
    core_.OpenComponentLog(*this, "display");
    if (!wasOpen && IsLogOpen(kMainSlot))
        Log("CWDDisplayTracker::CheckConfig() log files setup\n");
    // Clamped before the cast: 3000000000 becomes 2147483647 instead of a negative wait.
    stateWaitMs_ = static_cast<int>(std::min<std::uint32_t>(core_.Profiles().GetValue("DisplayTracker.MaxStateWaitTime"),
                                                            INT32_MAX));
    Log("CWDDisplayTracker::CheckConfig() done\n");
}

MirovaState_e CWDDisplayTracker::OnStateChangeNotify(IWDConnectionOwner*, CWDActiveConnection* connection,
                                                     MirovaState_e requested)
{
    Log("CWDDisplayTracker::OnStateChangeNotify(handle=%d eState=%d\n", connection ? connection->Handle() : -1,
        requested);
    // Log setup and wait time are read again for each connection that starts. The requested state
    // goes back unchanged: the tracker listens here and does not veto.
    if (connection && requested == MIROVA_STATE_CONNECT_START)
        CheckConfig();
    return requested;
}

// --- the window ---------------------------------------------------------------

Platform::LResult CWDDisplayTracker::WndProc(const std::shared_ptr<Binding>& binding, Platform::Hwnd window,
                                             std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
{
    if (message == kShutdownRequest) {
        // Outside every lock of the tracker: the shutdown deletes it.
        CMirova* core = nullptr;
        {
            // The pointer is copied under the lock and used after its release. A request still
            // queued when the tracker has gone leaves core null and is dropped.
            std::lock_guard lock(binding->mutex);
            if (binding->tracker)
                core = binding->core;
        }
        if (core)
            core->Shutdown(true);
        return 0;
    }
    std::lock_guard lock(binding->mutex);
    if (CWDDisplayTracker* tracker = binding->tracker) {
        // An exception must not leave a window procedure, whose caller is the system; the message
        // then counts as handled, with 0.
        try {
            return tracker->HandleMessage(window, message, wParam, lParam);
        } catch (...) {
            Platform::OutputDebugString("CWDDisplayTracker::WndProc() exceptions occured");
            return 0;
        }
    }
    // The tracker is gone: its window still closes and ends the message loop.
    if (message == Platform::WM_CLOSE)
        Platform::DestroyWindow(window);
    else if (message == Platform::WM_DESTROY)
        Platform::PostQuitMessage(0);
    return Platform::DefWindowProc(window, message, wParam, lParam);
}

Platform::LResult CWDDisplayTracker::HandleMessage(Platform::Hwnd window, std::uint32_t message,
                                                   Platform::WParam wParam, Platform::LParam lParam)
{
    using namespace Platform;
    switch (message) {
    case WM_DESTROY:
        Log("CWDDisplayTracker::WndProc() WM_DESTROY\n");
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        Log("CWDDisplayTracker::WndProc() WM_CLOSE\n");
        DestroyWindow(window);
        return 0;
    case WM_QUERYENDSESSION:
        return 0;
    case WM_ENDSESSION:
        Log("CWDDisplayTracker::WndProc() WM_ENDSESSION\n");
        RequestShutdown();
        return DefWindowProc(window, message, wParam, lParam);
    case WM_DISPLAYCHANGE:
        Log("CWDDisplayTracker::WndProc() WM_DISPLAYCHANGE\n");
        // The message packs the width in the low word and the height in the high one: 0x04380780
        // gives 1920 and 1080.
        OnDisplayChange(window, static_cast<int>(wParam), static_cast<int>(lParam & 0xFFFF),
                        static_cast<int>((lParam >> 16) & 0xFFFF), false);
        return 0;
    case WM_POWERBROADCAST:
        OnPowerBroadcast(wParam, lParam);
        return 0;
    case WM_WTSSESSION_CHANGE:
        Log("CWDDisplayTracker::WndProc() WM_WTSSESSION_CHANGE, wParam: %d\n", static_cast<int>(wParam));
        OnSessionChange(wParam);
        return DefWindowProc(window, message, wParam, lParam);
    default:
        // The number is given out at run time, so it cannot be a case label. Zero marks a failed
        // registration and is ruled out, or message 0 would count as a mode set.
        if (modeSetMessage_ != 0 && message == modeSetMessage_) {
            Log("CWDDisplayTracker::WndProc() Ulvek Resolution Change Notifcation Received\n");
            OnDisplayChange(window, 0, 0, 0, true);
            return 0;
        }
        Log("CWDDisplayTracker::WndProc() message=0x%04X(%d)\n", message, message);
        return DefWindowProc(window, message, wParam, lParam);
    }
}

void CWDDisplayTracker::RequestShutdown()
{
    Log("CWDDisplayTracker shutting the server down from the message loop\n");
    // Posted, since the handler that asks runs under the Binding's lock, inside the tracker that
    // the shutdown deletes. Without a window, or when the post fails, the server goes on running.
    if (!window_ || !Platform::PostMessage(window_, kShutdownRequest, 0, 0))
        Log("CWDDisplayTracker cannot reach the message loop: no shutdown\n");
}

void CWDDisplayTracker::OnPowerBroadcast(Platform::WParam wParam, Platform::LParam lParam)
{
    const std::int64_t start = GetTimeMs();
    Log("CWDDisplayTracker::WndProc() WM_POWERBROADCAST(wParam=0x%X)\n", static_cast<unsigned>(wParam));
    std::lock_guard lock(powerLock_);
    if (wParam == Platform::PBT_APMRESUMESUSPEND || wParam == PBT_APMRESUMESTANDBY) {
        Log("CWDDisplayTracker::WndProc() PBT_APMSUSPEND: call Resume()\n");
        Resume();
        Log("CWDDisplayTracker::WndProc() PBT_APMSUSPEND: Resume() done\n");
    } else if (wParam == Platform::PBT_POWERSETTINGCHANGE && lParam != 0) {
        const auto& setting = *reinterpret_cast<const Platform::PowerBroadcastSetting*>(lParam);
        const auto watched = Platform::ParseGuid(windows8_ ? kConsoleDisplayState : kMonitorPowerOn);
        // The away-mode setting arrives by the same event; the GUID test keeps it from being read
        // as the monitor's state. The length is tested before the first data byte is read.
        if (setting.powerSetting == watched && setting.dataLength >= 1)
            OnMonitorPower(setting.data[0]);
    }
    Log("CWDDisplayTracker::WndProc() WM_POWERBROADCAST(wParam=0x%X) done: ellapsed=%d\n",
        static_cast<unsigned>(wParam), static_cast<int>(GetTimeMs() - start));
}

// Only off and on act; another value, such as 2 for a dimmed display, changes nothing. Off sends
// STANDBY to the streaming connections, on sends RESUME to those whose source is disabled.
// monitorStandby_ changes only along with a command, so an off with nothing streaming leaves it as
// it was.
void CWDDisplayTracker::OnMonitorPower(std::uint8_t state)
{
    if (state == kMonitorOff) {
        Log("CWDDisplayTracker::WndProc()  Monitor OFF\n");
        for (MirovaHandle handle : HandlesInState({MIROVA_STATE_CONNECTED_STREAMING})) {
            core_.SendCommand(handle, "STANDBY");
            monitorStandby_ = true;
        }
    } else if (state == kMonitorOn) {
        Log("CWDDisplayTracker::WndProc()  Monitor ON\n");
        for (MirovaHandle handle : HandlesInState({MIROVA_STATE_CONNECTED_SOURCE_DISABLED})) {
            core_.SendCommand(handle, "RESUME");
            monitorStandby_ = false;
        }
    }
}

void CWDDisplayTracker::OnSessionChange(Platform::WParam wParam)
{
    switch (wParam) {
    case Platform::WTS_CONSOLE_DISCONNECT:
    case Platform::WTS_REMOTE_DISCONNECT:
        // Recorded first, because Resume disconnects the connections whose displays are noted.
        RecordDisplays();
        Resume();
        break;
    case Platform::WTS_CONSOLE_CONNECT:
    case Platform::WTS_REMOTE_CONNECT:
        ReleaseAllDisplayHardware();
        break;
    default:
        break;
    }
}

std::vector<MirovaHandle> CWDDisplayTracker::HandlesInState(std::initializer_list<MirovaState_e> states)
{
    // The handles only: the commands take the core's locks, which come before ConnectionLock.
    std::vector<MirovaHandle> handles;
    // An empty list takes every connection. The result is a snapshot: a connection can change its
    // state before the command reaches its handle.
    core_.ForEachConnection([&](CWDActiveConnection& connection) {
        if (states.size() == 0 ||
            std::find(states.begin(), states.end(), connection.GetCurrentState()) != states.end())
            handles.push_back(connection.Handle());
    });
    return handles;
}

void CWDDisplayTracker::RecordDisplays()
{
    std::vector<TrackedDisplay> held;
    core_.ForEachConnection([&](CWDActiveConnection& connection) {
        TrackedDisplay entry;
        entry.adapterIndex = connection.adapterIndex;
        // Copied as raw bytes, so displayId must hold at least a whole VyxDisplayIDRecord. The
        // handle below comes from attachedObj and is not the connection handle that HandlesInState
        // collects.
        std::memcpy(&entry.display, connection.displayId, sizeof entry.display);
        entry.handle = static_cast<std::int32_t>(connection.attachedObj);
        held.push_back(entry);
    });
    // The table keeps its size: with 4 slots and 1 connection, slot 0 is filled and slots 1 to 3
    // are cleared. Connections beyond the last slot are not recorded.
    for (size_t i = 0; i < tracked_.size(); ++i)
        tracked_[i] = i < held.size() ? held[i] : TrackedDisplay{};
}

void CWDDisplayTracker::Resume()
{
    Log("CWDDisplayTracker::Resume() enter\n");
    core_.Log("CWDDisplayTracker::Resume() enter\n");
    Log("CWDDisplayTracker::Resume() DisconnectAll\n");
    // Reached after a wake from suspend or standby and when a session disconnects. Connections are
    // ended, and none is started again here.
    core_.DisconnectAll();
    Log("CWDDisplayTracker::Resume() done\n");
    core_.Log("CWDDisplayTracker::Resume() done\n");
}
