// The server's remote-display family (VyxLibRemoteDisplay.h): the adapter
// and display calls run as their Vyx2_* twins on the family's own context;
// acquisition holds a remote-display connector and drives on it the timing
// the request's EDID and capability masks give (VyxSim::DrivenTiming), unless
// the machine file forces a timing. A display that shows a desktop answers
// the timing query too: its panel's mode at the desktop's refresh, its view
// the desktop's size. Each call is journaled and answers a failure set by a
// test, in this process (VyxControl_FailCall) or in the machine file
// (kxdriver fail).
#include "standins/vyxlib/VyxEdidTiming.h"
#include "standins/vyxlib/VyxGroups.h"
#include "standins/vyxlib/VyxLibInternal.h"
#include "interfaces/VyxLibRemoteDisplay.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

// A test build names acquire and release as older libraries do.
#ifdef VYX_LEGACY_REMOTE_NAMES
#define VYX_ACQUIRE Vyx_Wireless_Display_Acquire
#define VYX_RELEASE Vyx_Wireless_Display_Release
#else
#define VYX_ACQUIRE Vyx_RemoteDisplay_Display_Acquire
#define VYX_RELEASE Vyx_RemoteDisplay_Display_Release
#endif

using namespace VyxLib;

namespace {

struct Held {
    int adapterIndex = -1;
    int displayIndex = -1;
    std::optional<VyxSim::Timing> edidTiming;
};

struct RemoteState {
    std::mutex mutex;
    VyxContext context = nullptr;
    std::map<int, Held> held; // by handle
    int nextHandle = 0x51;
    std::optional<VyxRemoteDisplayRequest> lastRequest;
};

RemoteState& State()
{
    static RemoteState state;
    return state;
}

// The opening of every call of the family: journaled, then the failure a
// test set for it here or in the machine file.
template <class... A>
int Open(const char* name, A... args)
{
    if (int r = Enter(name, args...))
        return r;
    return MachineFailure(name);
}

VyxContext ServerContext()
{
    RemoteState& state = State();
    std::lock_guard lock(state.mutex);
    return state.context;
}

// The remote-display connector of the adapter with that logical display index.
const VyxSim::Display* FindRemoteDisplay(const VyxSim::Machine& machine, int adapterIndex, int displayIndex)
{
    const VyxSim::Adapter* adapter = machine.FindAdapter(adapterIndex);
    if (!adapter)
        return nullptr;
    for (const VyxSim::Display& display : adapter->displays)
        if (display.logicalIndex == displayIndex && display.connector == VYX_CONNECTOR_REMOTE_DISPLAY)
            return &display;
    return nullptr;
}

// The timing of a display that shows a desktop (a forced one first): its
// panel's mode at the desktop's refresh, viewing the whole desktop it shows.
std::optional<VyxSim::Timing> DesktopTiming(const VyxSim::Machine& machine, int adapterIndex, int displayIndex)
{
    const VyxSim::Adapter* adapter = machine.FindAdapter(adapterIndex);
    if (!adapter)
        return std::nullopt;
    for (const VyxSim::Desktop& desktop : VyxSim::Desktops(*adapter))
        for (const VyxDisplayTarget& target : desktop.targets) {
            if (target.displayID.iDisplayLogicalIndex != displayIndex)
                continue;
            const VyxSim::Display* shown = VyxSim::FindGroupDisplay(*adapter, target.displayID);
            if (!shown || shown->connector == VYX_CONNECTOR_REMOTE_DISPLAY)
                return std::nullopt;
            if (shown->timing)
                return shown->timing;
            const VyxMode& mode = desktop.map.displayMode;
            VyxSim::Timing timing = VyxSim::ModeTiming({static_cast<std::uint32_t>(shown->modeWidth),
                                                        static_cast<std::uint32_t>(shown->modeHeight),
                                                        static_cast<std::uint32_t>(mode.iRefreshRate), true});
            // The desktop is as wide as a panel turned on its side is high.
            const bool turned = mode.iOrientation == 90 || mode.iOrientation == 270;
            timing.hView = turned ? mode.iYRes : mode.iXRes;
            timing.vView = turned ? mode.iXRes : mode.iYRes;
            return timing;
        }
    return std::nullopt;
}

bool SameDisplay(const Held& held, int adapterIndex, const VyxDisplayIDRecord& display)
{
    return held.adapterIndex == adapterIndex && held.displayIndex == display.iDisplayLogicalIndex;
}

void FillTiming(VyxTargetTiming& out, const VyxSim::Timing& t)
{
    std::memset(&out, 0, sizeof out);
    out.iHView = t.hView;
    out.iVView = t.vView;
    out.sHTotal = static_cast<std::int16_t>(t.hTotal);
    out.sHActive = static_cast<std::int16_t>(t.hActive);
    out.sVTotal = static_cast<std::int16_t>(t.vTotal);
    out.sVActive = static_cast<std::int16_t>(t.vActive);
    out.usPixelClock = static_cast<std::uint16_t>(t.pixelClock);
}

} // namespace

VYX_EXPORT int Vyx_Main_Control_Create(VyxMallocCallback callback, int connectedAdaptersOnly)
{
    if (int r = Open(__func__, callback ? "callback" : nullptr, connectedAdaptersOnly))
        return r;
    RemoteState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.context)
        return VYX_OK;
    return Vyx2_Main_ControlX2_Create(callback, connectedAdaptersOnly, &state.context, 0);
}

VYX_EXPORT int Vyx_Main_Control_Destroy()
{
    if (int r = Open(__func__))
        return r;
    RemoteState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.context)
        return VYX_ERR_NOT_INIT;
    state.held.clear();
    return Vyx2_Main_Control_Destroy(std::exchange(state.context, nullptr));
}

VYX_EXPORT int Vyx_Adapter_NumberOfAdapters_Get(int* count)
{
    if (int r = Open(__func__, count))
        return r;
    // A search starts here: it sees the machine as it is now.
    const VyxContext context = ServerContext();
    if (int r = Vyx2_Main_Control_Refresh(context))
        return r;
    return Vyx2_Adapter_NumberOfAdapters_Get(context, count);
}

VYX_EXPORT int Vyx_Adapter_AdapterInfo_Get(VyxAdapterInfo* buffer, int bufferSize)
{
    if (int r = Open(__func__, buffer, bufferSize))
        return r;
    return Vyx2_Adapter_AdapterInfo_Get(ServerContext(), buffer, bufferSize);
}

VYX_EXPORT int Vyx_Display_DisplayInfo_Get(int adapterIndex, int* count, VyxDisplayInfo** list, int forceDetect)
{
    if (int r = Open(__func__, adapterIndex, count, list, forceDetect))
        return r;
    return Vyx2_Display_DisplayInfo_Get(ServerContext(), adapterIndex, count, list, forceDetect);
}

VYX_EXPORT int VYX_ACQUIRE(int adapterIndex, VyxDisplayIDRecord display, const VyxRemoteDisplayRequest* request,
                           int* handle)
{
    if (int r = Open(__func__, adapterIndex, display.iDisplayLogicalIndex, request, handle))
        return r;
    if (!request || !handle)
        return VYX_ERR_NULL_POINTER;
    RemoteState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.context)
        return VYX_ERR_NOT_INIT;
    state.lastRequest = *request;
    if (request->iSize != static_cast<int>(sizeof *request) || request->iEdidSize < 0 ||
        request->iEdidSize > VYX_REMOTE_EDID_AREA)
        return VYX_ERR_INVALID_PARAM;
    if (!FindRemoteDisplay(VyxSim::LoadMachine(), adapterIndex, display.iDisplayLogicalIndex))
        return VYX_ERR_INVALID_PARAM;
    for (const auto& [h, held] : state.held)
        if (SameDisplay(held, adapterIndex, display))
            return VYX_ERR; // held already
    const int acquired = state.nextHandle++;
    const VyxSim::ModeMasks masks{request->uiCEAModeBitMap, request->uiVESAModeBitMap, request->uiHHModeBitMap};
    state.held[acquired] = Held{adapterIndex, display.iDisplayLogicalIndex,
                                VyxSim::DrivenTiming(request->edid, static_cast<size_t>(request->iEdidSize), masks)};
    *handle = acquired;
    return VYX_OK;
}

VYX_EXPORT int VYX_RELEASE(int adapterIndex, VyxDisplayIDRecord display, int handle)
{
    if (int r = Open(__func__, adapterIndex, display.iDisplayLogicalIndex, handle))
        return r;
    RemoteState& state = State();
    std::lock_guard lock(state.mutex);
    const auto held = state.held.find(handle);
    if (held == state.held.end() || !SameDisplay(held->second, adapterIndex, display))
        return VYX_ERR_INVALID_PARAM;
    state.held.erase(held);
    return VYX_OK;
}

VYX_EXPORT int Vyx_Display_TargetTiming_Get(int adapterIndex, VyxDisplayIDRecord display, VyxTargetTiming* timing)
{
    if (int r = Open(__func__, adapterIndex, display.iDisplayLogicalIndex, timing))
        return r;
    if (!timing)
        return VYX_ERR_NULL_POINTER;
    std::optional<VyxSim::Timing> driven;
    bool remote = false;
    {
        RemoteState& state = State();
        std::lock_guard lock(state.mutex);
        const auto held = std::find_if(state.held.begin(), state.held.end(),
                                       [&](const auto& entry) { return SameDisplay(entry.second, adapterIndex, display); });
        if (held != state.held.end()) {
            remote = true;
            driven = held->second.edidTiming;
        }
    }
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    if (!remote) {
        const std::optional<VyxSim::Timing> shown = DesktopTiming(machine, adapterIndex, display.iDisplayLogicalIndex);
        if (!shown)
            return VYX_ERR_INVALID_PARAM;
        FillTiming(*timing, *shown);
        return VYX_OK;
    }
    // A timing forced on the connector wins over the EDID's.
    if (const VyxSim::Display* remote = FindRemoteDisplay(machine, adapterIndex, display.iDisplayLogicalIndex);
        remote && remote->timing)
        driven = remote->timing;
    FillTiming(*timing, driven.value_or(VyxSim::Timing{}));
    return VYX_OK;
}

// The test control: the last acquisition request, as it arrived.
VYX_EXPORT int VyxControl_LastRemoteRequest(VyxRemoteDisplayRequest* request)
{
    RemoteState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.lastRequest || !request)
        return 0;
    *request = *state.lastRequest;
    return 1;
}
