#include "wireless/server/CWDDisplayTracker.h"

#include "platform/Diagnostics.h"
#include "platform/Guid.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/Window.h"
#include "platform/DriverLibrary.h"
#include "wireless/server/CMirova.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr const char* kConsoleDisplayState = "{6FE69556-704A-47A0-8F24-C28D936FDA47}";
constexpr const char* kMonitorPowerOn = "{02731015-4510-4526-99E6-E5A17EBD1AEA}";
constexpr const char* kSystemAwayMode = "{98A7F580-01F7-48AA-9C0F-44352C29E5C0}";
constexpr Platform::WParam PBT_APMRESUMESTANDBY = 0x8;
constexpr int kMaxAdapters = 1024;
constexpr std::uint8_t kMonitorOff = 0;
constexpr std::uint8_t kMonitorOn = 1;
constexpr std::uint32_t kNoPictureWidth = 640, kNoPictureHeight = 480, kNoPictureFps = 60;
constexpr std::uint32_t kTallHeight = 1088, kHeight1080 = 1080;

// The libraries looked for, in order.
constexpr const char* kLibraries[] = {"vyxlibxx_test", "vyxlibxx", "vyxlibxy"};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

std::uint32_t Positive(int value)
{
    return value > 0 ? static_cast<std::uint32_t>(value) : 0;
}

// The ASCII checksum byte that makes a 128-byte block sum to 0.
void SealBlock(std::uint8_t* block)
{
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i)
        sum = static_cast<std::uint8_t>(sum + block[i]);
    block[127] = static_cast<std::uint8_t>(0x100 - sum);
}

std::array<std::uint8_t, 256> MakeDefaultEdid()
{
    std::array<std::uint8_t, 256> e{};
    const std::uint8_t base[] = {
        0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, // header
        0x3E, 0xD2,                                     // manufacturer "OVR"
        0x01, 0xA0,                                     // product code 0xA001
        0x01, 0x00, 0x00, 0x00,                         // serial number 1
        0x01, 2012 - 1990,                              // week 1 of 2012
        0x01, 0x03,                                     // version 1.3
        0x80, 144, 81, 0x78, 0xEA,                      // digital, 144 x 81 cm, gamma 2.2, features
        0x0D, 0xC9, 0xA0, 0x57, 0x47, 0x98, 0x27, 0x12, 0x48, 0x4C, // chromaticity
        0x20, 0x00, 0x00,                               // 640x480 at 60 Hz only
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, // no standard timings
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
        // 1920x1080p at 148.5 MHz
        0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C, 0x45, 0x00, 0xA0, 0x2A, 0x53, 0x00, 0x00, 0x1E,
        // monitor name
        0x00, 0x00, 0x00, 0xFC, 0x00, 'M', 'i', 'r', 'o', 'v', 'a', ' ', 'W', 'D', 0x0A, 0x20, 0x20, 0x20,
        // two dummy descriptors
        0x00, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x01, // one extension
    };
    static_assert(sizeof base == 127);
    std::copy(std::begin(base), std::end(base), e.begin());
    SealBlock(e.data());
    const std::uint8_t extension[] = {
        0x02, 0x03, 0x00, 0x70,
        0x49, 0x10, 0x1F, 0x20, 0x04, 0x13, 0x3C, 0x03, 0x12, 0x01, // video: VICs 16 31 32 4 19 60 3 18 1
        0x23, 0x09, 0x06, 0x01,                                     // audio: LPCM, 2 channels, 44.1/48 kHz, 16 bits
        0xE2, 0x00, 0xAA,                                           // video capability
    };
    std::copy(std::begin(extension), std::end(extension), e.begin() + 128);
    SealBlock(e.data() + 128);
    return e;
}

} // namespace

struct CWDDisplayTracker::Library {
    Platform::LibraryHandle handle = nullptr;
    Vyx_Main_Control_Create_t create = nullptr;
    Vyx_Main_Control_Destroy_t destroy = nullptr;
    Vyx_Adapter_NumberOfAdapters_Get_t numberOfAdapters = nullptr;
    Vyx_Adapter_AdapterInfo_Get_t adapterInfo = nullptr;
    Vyx_Display_DisplayInfo_Get_t displayInfo = nullptr;
    Vyx_RemoteDisplay_Display_Acquire_t acquire = nullptr;
    Vyx_RemoteDisplay_Display_Release_t release = nullptr;
    Vyx_Display_TargetTiming_Get_t targetTiming = nullptr;
};

// What the window procedure reaches the tracker through (the window's user
// data). It outlives the tracker: the window holds it until it is destroyed.
struct CWDDisplayTracker::Binding {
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
        std::lock_guard lock(binding_->mutex);
        binding_->tracker = nullptr;
    }
    core_.RemoveNotificationHandler(this);
    Log("COvrinMirovaMain::ShutdownObject Post(WM_CLOSE) to invisible Window\n");
    if (window_)
        Platform::PostMessage(window_, Platform::WM_CLOSE, 0, 0);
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
        std::lock_guard lock(binding_->mutex);
        binding_->tracker = this;
    }
    Platform::RegisterSessionNotification(window_);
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
    stateWaitMs_ = static_cast<int>(std::min<std::uint32_t>(core_.Profiles().GetValue("DisplayTracker.MaxStateWaitTime"),
                                                            INT32_MAX));
    Log("CWDDisplayTracker::CheckConfig() done\n");
}

MirovaState_e CWDDisplayTracker::OnStateChangeNotify(IWDConnectionOwner*, CWDActiveConnection* connection,
                                                     MirovaState_e requested)
{
    Log("CWDDisplayTracker::OnStateChangeNotify(handle=%d eState=%d\n", connection ? connection->Handle() : -1,
        requested);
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
        if (setting.powerSetting == watched && setting.dataLength >= 1)
            OnMonitorPower(setting.data[0]);
    }
    Log("CWDDisplayTracker::WndProc() WM_POWERBROADCAST(wParam=0x%X) done: ellapsed=%d\n",
        static_cast<unsigned>(wParam), static_cast<int>(GetTimeMs() - start));
}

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
        std::memcpy(&entry.display, connection.displayId, sizeof entry.display);
        entry.handle = static_cast<std::int32_t>(connection.attachedObj);
        held.push_back(entry);
    });
    for (size_t i = 0; i < tracked_.size(); ++i)
        tracked_[i] = i < held.size() ? held[i] : TrackedDisplay{};
}

void CWDDisplayTracker::Resume()
{
    Log("CWDDisplayTracker::Resume() enter\n");
    core_.Log("CWDDisplayTracker::Resume() enter\n");
    Log("CWDDisplayTracker::Resume() DisconnectAll\n");
    core_.DisconnectAll();
    Log("CWDDisplayTracker::Resume() done\n");
    core_.Log("CWDDisplayTracker::Resume() done\n");
}

bool CWDDisplayTracker::ReadEnableUnverifiedTimings()
{
    const auto value =
        Platform::Registry::GetValue(Platform::Hive::LocalMachine, "Software\\Ovrin\\Mirova", "EnableUnverifiedTimings");
    return value && value->type == Platform::RegType::Dword && value->number != 0;
}

// --- acquisition and release --------------------------------------------------

const std::array<std::uint8_t, 256>& CWDDisplayTracker::DefaultEdid()
{
    static const std::array<std::uint8_t, 256> edid = MakeDefaultEdid();
    return edid;
}

VyxRemoteDisplayRequest CWDDisplayTracker::MakeRequest(const WDSinkDisplayCaps& sink, bool unverifiedTimings)
{
    VyxRemoteDisplayRequest request;
    std::memset(&request, 0, sizeof request);
    request.iSize = sizeof request;
    // The request's area holds the base block and three extensions; the rest
    // of a longer EDID stays behind.
    const size_t count = std::min<size_t>(sink.edid.size(), VYX_REMOTE_EDID_AREA);
    std::copy_n(sink.edid.begin(), count, request.edid);
    request.iEdidSize = static_cast<std::int32_t>(count);
    request.uiCEAModeBitMap = unverifiedTimings ? sink.ceaMask : sink.ceaMask & ~kUnverifiedCeaModes;
    request.uiVESAModeBitMap = sink.vesaMask;
    request.uiHHModeBitMap = sink.hhMask;
    request.uiStereo3DModeBitMap = sink.stereo3dMask;
    request.uiAudioModeBitMap = sink.audioMask;
    return request;
}

WDDisplayTiming CWDDisplayTracker::ReadTiming(const VyxTargetTiming& raw)
{
    WDDisplayTiming timing;
    timing.viewWidth = Positive(raw.iHView);
    timing.viewHeight = Positive(raw.iVView);
    timing.width = Positive(raw.sHActive);
    timing.height = Positive(raw.sVActive);
    timing.fpsNumerator = static_cast<std::uint32_t>(raw.usPixelClock) * 10000;
    timing.fpsDenominator = Positive(raw.sHTotal) * Positive(raw.sVTotal);
    timing.usable = timing.width && timing.height && timing.fpsNumerator && timing.fpsDenominator;
    return timing;
}

bool CWDDisplayTracker::FindRemoteDisplay(CWDActiveConnection& connection, std::int32_t& adapterIndex,
                                          VyxDisplayIDRecord& display)
{
    const Library& lib = *library_;
    int count = 0;
    if (const int result = lib.numberOfAdapters(&count)) {
        Log("CWDDisplayTracker::getRemoteDisplayAdapter() Vyx_Adapter_NumberOfAdapters_Get failed with %d\n", result);
        return false;
    }
    if (count <= 0 || count > kMaxAdapters) {
        Log("CWDDisplayTracker::getRemoteDisplayAdapter() Vyx_Adapter_NumberOfAdapters_Get returned %d adapters\n",
            count);
        return false;
    }
    std::vector<VyxAdapterInfo> adapters(static_cast<size_t>(count));
    if (const int result = lib.adapterInfo(adapters.data(), count * static_cast<int>(sizeof(VyxAdapterInfo)))) {
        Log("CWDDisplayTracker::getRemoteDisplayAdapter() Vyx_Adapter_AdapterInfo_Get failed with %d\n", result);
        return false;
    }
    MirovaDisplayDesc_t wanted{};
    core_.WithConnection(connection.Handle(), [&](CWDActiveConnection& c) { wanted = c.display; });
    bool taken = false;
    for (size_t i = 0; i < adapters.size(); ++i) {
        const VyxAdapterInfo& adapter = adapters[i];
        int displays = 0;
        VyxDisplayInfo* list = nullptr;
        const int result = lib.displayInfo(adapter.iAdapterIndex, &displays, &list, 0);
        const std::unique_ptr<VyxDisplayInfo, FreeDeleter> owned(list);
        if (result != VYX_OK || !list) {
            Log("Vyx DisplayInfo_Get[%zu] iAdapterIndex=%d failed: displayID=n/a B=%d D=%d F=%d\n", i,
                adapter.iAdapterIndex, adapter.iBusNumber, adapter.iDeviceNumber, adapter.iFunctionNumber);
            continue;
        }
        for (int j = 0; j < displays; ++j) {
            const VyxDisplayInfo& info = list[j];
            const VyxDisplayIDRecord& id = info.displayID;
            Log("Vyx DisplayInfo_Get[%d] iAdapterIndex=%d displayID(log_adaptindex=%d,log_index=%d,phy_adaptindex=%d,"
                "phy_index=%d), B=%d D=%d F=%d  iDisplayType=%d, iDisplayOutputType=%d, iDisplayConnector=%d\n",
                j, adapter.iAdapterIndex, id.iDisplayLogicalAdapterIndex, id.iDisplayLogicalIndex,
                id.iDisplayPhysicalAdapterIndex, id.iDisplayPhysicalIndex, adapter.iBusNumber, adapter.iDeviceNumber,
                adapter.iFunctionNumber, info.iDisplayType, info.iDisplayOutputType, info.iDisplayConnector);
            const bool exact = adapter.iBusNumber == wanted.iDisplayBus && adapter.iDeviceNumber == wanted.iDisplayDevice &&
                               adapter.iFunctionNumber == wanted.iDisplayFunction &&
                               id.iDisplayLogicalIndex == wanted.iDisplayIndex;
            const bool remote = info.iDisplayConnector == VYX_CONNECTOR_REMOTE_DISPLAY;
            if (exact && !remote) {
                Log("Found match for B/D/F + display index combination, but this is not a remote display connector.  "
                    "Ignoring\n");
                continue;
            }
            if (exact)
                Log("Found match for B/D/F + display index combination.  Remote display Connector!\n");
            else if (remote && !taken)
                Log("Found valid B/D/F + display index combination for remote display connector\n");
            else
                continue;
            display = id;
            adapterIndex = id.iDisplayPhysicalAdapterIndex;
            taken = true;
        }
    }
    if (taken && adapterIndex >= 0 && adapterIndex < count) {
        const VyxAdapterInfo& owner = adapters[static_cast<size_t>(adapterIndex)];
        core_.WithConnection(connection.Handle(), [&](CWDActiveConnection& c) {
            c.display.iDisplayBus = owner.iBusNumber;
            c.display.iDisplayDevice = owner.iDeviceNumber;
            c.display.iDisplayFunction = owner.iFunctionNumber;
        });
    }
    return taken;
}

VyxRemoteDisplayRequest CWDDisplayTracker::RequestFor(CWDActiveConnection& connection)
{
    std::vector<std::uint8_t> edid;
    WDSinkDisplayCaps sink;
    core_.WithConnection(connection.Handle(), [&](CWDActiveConnection& c) {
        const auto length = static_cast<size_t>(std::clamp<std::int32_t>(c.edidLength, 0, CWDActiveConnection::kMaxEdid));
        edid.assign(c.edid, c.edid + length);
        sink.ceaMask = c.ceaMask;
        sink.vesaMask = c.vesaMask;
        sink.hhMask = c.hhMask;
        sink.stereo3dMask = c.stereo3dMask;
        sink.audioMask = c.audioMask;
    });
    sink.edid = DefaultEdid();
    if (!edid.empty()) {
        Log("CWDDisplayTracker::AcquireDisplayHardware() Got EDID from receiver\nEDID[%zu] = \n", edid.size());
        for (size_t row = 0; row < edid.size(); row += 16) {
            std::string line;
            char byte[8];
            for (size_t i = row; i < std::min(row + 16, edid.size()); ++i) {
                std::snprintf(byte, sizeof byte, "0x%02X ", edid[i]);
                line += byte;
            }
            Log("%s\n", line.c_str());
        }
        if (core_.ConfigFlags() & MirovaFlags::kForceDefaultEdid)
            Log("CWDDisplayTracker::AcquireDisplayHardware() FORCE_DEFAULT_EDID set\n");
        else
            sink.edid = edid;
    } else {
        Log("CWDDisplayTracker::AcquireDisplayHardware() Did not receive EDID from receiver box.  Using default "
            "EDID\n");
    }
    const bool unverified = ReadEnableUnverifiedTimings();
    const VyxRemoteDisplayRequest request = MakeRequest(sink, unverified);
    if (!unverified) {
        Log("CWDDisplayTracker::AcquireDisplayHardware() 1080p60 removed from CEA Mode Bitmap - Original Bitmap: 0x%x  ",
            sink.ceaMask);
        Log("New Bitmap: 0x%x\n", request.uiCEAModeBitMap);
    }
    Log("CWDDisplayTracker::AcquireDisplayHardware() recCap.uiCEAModeBitMap = 0x%x recCap.uiVESAModeBitMap = 0x%x "
        "recCap.uiHHModeBitMap = 0x%x recCap.uiStereo3DModeBitMap = 0x%x recCap.uiAudioModeBitMap = 0x%x\n",
        request.uiCEAModeBitMap, request.uiVESAModeBitMap, request.uiHHModeBitMap, request.uiStereo3DModeBitMap,
        request.uiAudioModeBitMap);
    return request;
}

bool CWDDisplayTracker::AcquireDisplayHardware(CWDActiveConnection* connection)
{
    Log("CWDDisplayTracker::AcquireDisplayHardware() enter\n");
    const Library& lib = *library_;
    if (!lib.numberOfAdapters || !lib.adapterInfo || !lib.displayInfo || !lib.acquire || !lib.targetTiming) {
        Log("CWDDisplayTracker::AcquireDisplayHardware() missing function pointers\n");
        return false;
    }
    if (!connection)
        return false;
    std::intptr_t held = 0;
    MirovaDisplayDesc_t desc{};
    core_.WithConnection(connection->Handle(), [&](CWDActiveConnection& c) {
        held = c.attachedObj;
        desc = c.display;
    });
    if (held != 0) {
        Log("CWDDisplayTracker::AcquireDisplayHardware() pConnection->m_pAttachedObj is not NULL.  Not re-acquiring "
            "hardware...\n");
        return false;
    }
    std::int32_t adapterIndex = -1;
    VyxDisplayIDRecord display{-1, -1, -1, -1};
    FindRemoteDisplay(*connection, adapterIndex, display);
    if (adapterIndex < 0 || display.iDisplayLogicalIndex < 0) {
        Log("CWDDisplayTracker::AcquireDisplayHardware() Device not found: Bus=%d Device=%d\n", desc.iDisplayBus,
            desc.iDisplayDevice);
        return false;
    }
    const VyxRemoteDisplayRequest request = RequestFor(*connection);
    Log("CWDDisplayTracker::AcquireDisplayHardware() iAdapterIndex=%d log_index=%d EDID size=%d EDID=%02X %02X %02X "
        "%02X\n",
        adapterIndex, display.iDisplayLogicalIndex, request.iEdidSize, request.edid[0], request.edid[1],
        request.edid[2], request.edid[3]);
    int handle = 0;
    const int result = lib.acquire(adapterIndex, display, &request, &handle);
    if (result != VYX_OK) {
        // Nothing is held: a later acquisition may try again, and no release follows.
        Log("CWDDisplayTracker::AcquireDisplayHardware() failed: result=%d vyxhandle=%d\n", result, handle);
        Log("CWDDisplayTracker::AcquireDisplayHardware() done: result=%d\n", 0);
        return false;
    }
    Log("CWDDisplayTracker::AcquireDisplayHardware() success: result=%d vyxhandle=%d\n", result, handle);
    core_.WithConnection(connection->Handle(), [&](CWDActiveConnection& c) {
        c.attachedObj = static_cast<std::intptr_t>(handle);
        c.adapterIndex = adapterIndex;
        std::memcpy(c.displayId, &display, sizeof display);
    });
    ReadAcquiredTiming(*connection);
    Log("CWDDisplayTracker::AcquireDisplayHardware() done: result=%d\n", 1);
    return true;
}

void CWDDisplayTracker::ReadAcquiredTiming(CWDActiveConnection& connection)
{
    Identity identity;
    core_.WithConnection(connection.Handle(), [&](CWDActiveConnection& c) {
        identity.adapterIndex = c.adapterIndex;
        std::memcpy(&identity.display, c.displayId, sizeof identity.display);
    });
    for (int attempt = 0; attempt < kTimingRetries; ++attempt) {
        VyxTargetTiming raw;
        std::memset(&raw, 0, sizeof raw);
        const int result = library_->targetTiming(identity.adapterIndex, identity.display, &raw);
        if (result != VYX_OK) {
            Log("CWDDisplayTracker::AcquireDisplayHardware() error %d, keep looping...!\n", result);
            CWDUtility::Sleep(kRetryMs);
            continue;
        }
        Log("CWDDisplayTracker::AcquireDisplayHardware() found Wireless Display!\n");
        const WDDisplayTiming timing = ReadTiming(raw);
        displayReady_ = timing.usable;
        if (timing.usable)
            core_.WithConnection(connection.Handle(), [&](CWDActiveConnection& c) { ApplyTiming(c, timing); });
        return;
    }
    displayReady_ = false;
}

void CWDDisplayTracker::ApplyTiming(CWDActiveConnection& connection, const WDDisplayTiming& timing)
{
    for (MirovaConnectionConfig_t* config : {&connection.pending, &connection.active}) {
        config->uiViewWidth = timing.viewWidth;
        config->uiViewHeight = timing.viewHeight;
        config->uiTargetWidth = timing.width;
        config->uiTargetHeight = timing.height;
        config->uiTargetFPSNumerator = timing.fpsNumerator;
        config->uiTargetFPSDenominator = timing.fpsDenominator;
    }
}

bool CWDDisplayTracker::ReleaseDisplayHardware(CWDActiveConnection* connection)
{
    Log("CWDDisplayTracker::ReleaseDisplayHardware\n");
    if (!connection || !library_->release)
        return false;
    Identity identity;
    std::intptr_t held = 0;
    core_.WithConnection(connection->Handle(), [&](CWDActiveConnection& c) {
        identity.adapterIndex = c.adapterIndex;
        std::memcpy(&identity.display, c.displayId, sizeof identity.display);
        held = c.attachedObj;
    });
    if (held == 0) {
        Log("CWDDisplayTracker::ReleaseDisplayHardware() no attached VyxRemoteDisplay handle\n");
        return false;
    }
    const int result = library_->release(identity.adapterIndex, identity.display, static_cast<std::int32_t>(held));
    if (result != VYX_OK) {
        Log("CWDDisplayTracker::ReleaseDisplayHardware() Vyx_RemoteDisplay_Display_Release error: 0x%X\n",
            static_cast<unsigned>(result));
        return false;
    }
    core_.WithConnection(connection->Handle(), [&](CWDActiveConnection& c) {
        VyxDisplayIDRecord released = identity.display;
        released.iDisplayLogicalIndex = -1;
        released.iDisplayLogicalAdapterIndex = -1;
        std::memcpy(c.displayId, &released, sizeof released);
        c.adapterIndex = -1;
        c.attachedObj = 0;
    });
    Log("CWDDisplayTracker::ReleaseDisplayHardware() Vyx_RemoteDisplay_Display_Release success\n");
    return true;
}

bool CWDDisplayTracker::SetDisplayMode(CWDActiveConnection* connection, std::uint32_t cea, std::uint32_t vesa,
                                       std::uint32_t hh)
{
    Log("CWDDisplayTracker::SetDisplayMode() CEA=0x%x VESA=0x%x HH=0x%x\n", cea, vesa, hh);
    if (!connection || !ReleaseDisplayHardware(connection))
        return false;
    std::uint32_t sink[3] = {};
    core_.WithConnection(connection->Handle(), [&](CWDActiveConnection& c) {
        sink[0] = std::exchange(c.ceaMask, cea);
        sink[1] = std::exchange(c.vesaMask, vesa);
        sink[2] = std::exchange(c.hhMask, hh);
    });
    const bool acquired = AcquireDisplayHardware(connection);
    core_.WithConnection(connection->Handle(), [&](CWDActiveConnection& c) {
        c.ceaMask = sink[0];
        c.vesaMask = sink[1];
        c.hhMask = sink[2];
    });
    Log("CWDDisplayTracker::SetDisplayMode() done: result=%d\n", acquired ? 1 : 0);
    return acquired;
}

void CWDDisplayTracker::ReleaseAllDisplayHardware()
{
    Log("CWDDisplayTracker::ReleaseAllDisplayHardware\n");
    if (!library_->release)
        return;
    for (size_t i = 0; i < tracked_.size() && tracked_[i].handle != 0; ++i) {
        const TrackedDisplay& entry = tracked_[i];
        if (library_->release(entry.adapterIndex, entry.display, entry.handle) != VYX_OK)
            Log("CWDDisplayTracker::ReleaseAllDisplayHardware failed for Display %zu\n", i);
    }
}

// --- display changes ----------------------------------------------------------

bool CWDDisplayTracker::OnDisplayChange(Platform::Hwnd, int bitsPerPixel, int width, int height, bool modeSet)
{
    Log("CWDDisplayTracker::OnDisplayChange(BPP=%d, X=%d, Y=%d) Enter:  this = 0x%" PRIxPTR "\n", bitsPerPixel, width,
        height, reinterpret_cast<std::uintptr_t>(this));
    std::lock_guard lock(displayChangeLock_);
    // The walk goes by handle: a connection may end while its state is awaited.
    for (MirovaHandle handle : HandlesInState({})) {
        bool held = false;
        core_.WithConnection(handle, [&](CWDActiveConnection& c) { held = c.attachedObj != 0; });
        if (!held) {
            Log("CWDDisplayTracker::OnDisplayChange - no valid pActiveConnection->m_pAttachedObj\n");
            continue;
        }
        if (!UpdateResolution(handle, modeSet))
            break;
    }
    Log("CWDDisplayTracker::OnDisplayChange(BPP=%d, X=%d, Y=%d) Exit\n", bitsPerPixel, width, height);
    return true;
}

int CWDDisplayTracker::QueryTiming(const Identity& identity, VyxTargetTiming& raw)
{
    int result = VYX_ERR;
    for (int attempt = 0; attempt <= kTimingRetries; ++attempt) {
        std::memset(&raw, 0, sizeof raw);
        result = library_->targetTiming ? library_->targetTiming(identity.adapterIndex, identity.display, &raw)
                                        : VYX_ERR;
        if (result == VYX_OK)
            return result;
        Log("CWDDisplayTracker::updateResolution -  m_pfnVyx_DisplayTargetTiming_Get failed: %d\n", result);
        if (result == VYX_ERR_DISPLAY_LOST)
            break;
        if (attempt < kTimingRetries)
            CWDUtility::Sleep(kRetryMs);
    }
    std::memset(&raw, 0, sizeof raw);
    return result;
}

bool CWDDisplayTracker::UpdateResolution(MirovaHandle handle, bool modeSet)
{
    Identity identity;
    MirovaConnectionConfig_t active{};
    MirovaState_e state = MIROVA_STATE_UNKNOWN;
    const bool found = core_.WithConnection(handle, [&](CWDActiveConnection& c) {
        identity.adapterIndex = c.adapterIndex;
        std::memcpy(&identity.display, c.displayId, sizeof identity.display);
        active = c.active;
        state = c.GetCurrentState();
    });
    if (!found) {
        Log("CWDDisplayTracker::updateResolution -  Bad input\n");
        return true;
    }
    VyxTargetTiming raw;
    const int result = QueryTiming(identity, raw);
    if (result == VYX_ERR_DISPLAY_LOST) {
        RequestShutdown();
        return false;
    }
    WDDisplayTiming timing = ReadTiming(raw);
    if (modeSet) {
        if (timing.viewWidth != active.uiViewWidth || timing.viewHeight != active.uiViewHeight) {
            Log("CWDDisplayTracker::updateResolution - Ignoring updateResolution from Ulvek %d\n", result);
            return true;
        }
        if (monitorStandby_) {
            Log("CWDDisplayTracker::updateResolution - Ignoring updateResolution from Ulvek as monitor is in standby\n");
            return true;
        }
    }
    Log("CWDDisplayTracker::updateResolution -  pActiveConnection->GetCurrentState() = %d\n", state);
    Log("CWDDisplayTracker::updateResolution -  horizontalActive = %u  verticalActive = %u horizontalView = %u "
        "verticalView = %u refreshRateNumberator = %u  refreshRateDenominator = %u pixelClock = %u (kHz)\n",
        timing.width, timing.height, timing.viewWidth, timing.viewHeight, timing.fpsNumerator, timing.fpsDenominator,
        timing.fpsNumerator);
    const bool picture = timing.usable;
    if (!picture)
        timing = {kNoPictureWidth, kNoPictureHeight, kNoPictureWidth, kNoPictureHeight, kNoPictureFps, 1, false};
    else if (timing.height == kTallHeight)
        timing.height = kHeight1080;
    core_.WithConnection(handle, [&](CWDActiveConnection& c) { ApplyTiming(c, timing); });

    if (!picture) {
        if (core_.WaitForConnectionState(handle, {MIROVA_STATE_CONNECTED_STREAMING}, stateWaitMs_) ==
            MIROVA_STATE_CONNECTED_STREAMING) {
            displayReady_ = false;
            Log("CWDDisplayTracker::updateResolution -  changing state via RTSP StandBy++\n");
            core_.SendCommand(handle, "STANDBY");
            Log("CWDDisplayTracker::updateResolution -  changing state via RTSP StandBy--\n");
        } else {
            Log("CWDDisplayTracker::updateResolution - Trying to put display to standby, but Mirova never went into "
                "streaming.\n");
        }
    } else if (displayReady_) {
        if (core_.WaitForConnectionState(handle, {MIROVA_STATE_CONNECTED_STREAMING}, stateWaitMs_) ==
            MIROVA_STATE_CONNECTED_STREAMING) {
            core_.SendCommand(handle, "STANDBY");
            std::lock_guard stateLock(core_.StateLock());
            if (CWDActiveConnection* connection = core_.FindConnection(handle))
                core_.ChangeState(connection, MIROVA_STATE_CONNECTED_RECONFIG_START);
        } else {
            Log("CWDDisplayTracker::updateResolution - Trying to initiate first deferred mode set, but Mirova never "
                "went into streaming.\n");
        }
    } else {
        switch (core_.WaitForConnectionState(handle,
                                             {MIROVA_STATE_CONNECTED_SOURCE_DISABLED, MIROVA_STATE_CONNECTED},
                                             stateWaitMs_)) {
        case MIROVA_STATE_CONNECTED_SOURCE_DISABLED:
            displayReady_ = true;
            Log("CWDDisplayTracker::updateResolution -  changing state via RTSP Resume++\n");
            core_.SendCommand(handle, "RESUME");
            Log("CWDDisplayTracker::updateResolution -  changing state via RTSP Resume--\n");
            break;
        case MIROVA_STATE_CONNECTED:
            displayReady_ = true;
            break;
        default:
            Log("CWDDisplayTracker::updateResolution - Trying to wake up monitor, but Mirova never went into "
                "disabled.\n");
        }
    }
    const auto millihertz =
        static_cast<std::uint32_t>(static_cast<double>(timing.fpsNumerator) / timing.fpsDenominator * 1000.0);
    core_.PostToMessageHandlers(MirovaMessages::kDisplayMode, millihertz,
                                static_cast<std::int64_t>((timing.width & 0xFFFF) << 16 | (timing.height & 0xFFFF)));
    return true;
}
