/*
 * Puts a client-facing shell around the core: it checks arguments, passes calls on and turns the
 * core's callbacks into events for the advised sinks. CreateInstance finds or makes the object,
 * but the core exists only between StartupObject and ShutdownObject, so the calls test for it
 * first. The HRESULT speaks for the call itself, while the verdict on the request goes into the
 * status; a refused record thus returns kOk with MIROVA_STATUS_INVALIDARG. Fire and the advise
 * calls share the sink list under sinkLock_.
 */
#include "wireless/server/COvrinMirovaMain.h"

#include "platform/Process.h"
#include "platform/Window.h"
#include "wireless/common/WDText.h"
#include "wireless/server/MirovaDebug.h"

#include <algorithm>
#include <arpa/inet.h>

namespace {

// Taking the array by reference keeps its length N, so the search stays inside the field. A field
// of 16 characters can hold at most 15 and its zero; 16 without a zero fail.
template <typename Char, size_t N>
bool Terminated(const Char (&text)[N])
{
    return std::find(text, text + N, Char{0}) != text + N;
}

// Both ends count as ports: 0 and 65535 pass, -1 and 65536 do not. The parameter is signed and
// wider than a port so that such values can be seen at all.
bool IsPort(std::int32_t port)
{
    return port >= 0 && port <= 65535;
}

// Empty (the sink's own address is taken when it connects) or dotted IPv4.
bool IsSinkAddress(const char (&address)[16])
{
    // The text must already be known to be terminated, since inet_pton reads up to the zero. It
    // returns 1 only for a complete address of four decimal parts, so a host name or three parts
    // fail.
    in_addr parsed{};
    return address[0] == '\0' || ::inet_pton(AF_INET, address, &parsed) == 1;
}

} // namespace

// The static weak_ptr finds the living object without keeping it alive; when the last owner lets
// go, the next call makes a new one. The lock is held through construction, so two callers at once
// cannot each make an object.
std::shared_ptr<COvrinMirovaMain> COvrinMirovaMain::CreateInstance(const std::string& configFolder)
{
    static std::mutex lock;
    static std::weak_ptr<COvrinMirovaMain> instance;
    std::lock_guard guard(lock);
    if (auto live = instance.lock())
        return live;
    // Built with new because the constructor is private and std::make_shared could not reach it.
    std::shared_ptr<COvrinMirovaMain> created(new COvrinMirovaMain(configFolder));
    // Final construction: the hidden window, never shown, handling nothing itself.
    created->window_ = Platform::CreateMessageWindow(kWindowClass, "OvrinMirovaMain", &Platform::DefWindowProc);
    instance = created;
    return created;
}

COvrinMirovaMain::COvrinMirovaMain(std::string configFolder) : configFolder_(std::move(configFolder))
{
    MirovaDebugLine("COvrinMirovaMain::COvrinMirovaMain BUILD_SERVICE");
    MirovaDebugLine("COvrinMirovaMain::COvrinMirovaMain BUILD_WD1");
    MirovaDebugLine("COvrinMirovaMain::COvrinMirovaMain x64");
    // A failure here is only logged; the object works on at the priority it has.
    if (Platform::RaiseProcessPriority())
        MirovaDebugLine("COvrinMirovaMain::COvrinMirovaMain Process priority increased");
    else
        MirovaDebugLine("COvrinMirovaMain::COvrinMirovaMain failed to increase process priority");
    WDReportLog::Open("c:\\wd\\report.log");
}

COvrinMirovaMain::~COvrinMirovaMain()
{
    // The core goes before the window, so it is still there for whatever the core does while it is
    // being destroyed.
    core_.reset();
    if (window_)
        Platform::DestroyWindow(window_);
}

void COvrinMirovaMain::StartupObject()
{
    if (started_)
        return;
    MirovaDebugLine("COvrinMirovaMain::StartupObject");
    // Keeps the object alive without clients until ShutdownObject gives the reference up. It needs
    // an object already owned by a shared_ptr, as CreateInstance provides; otherwise
    // shared_from_this throws.
    self_ = shared_from_this();
    if (!core_)
        core_ = std::make_unique<CMirova_WD1>(configFolder_);
    // Both callbacks capture a plain this. That holds because the object owns the core and resets
    // it, in ShutdownObject or in the destructor, before its other members go.
    core_->SetStateChangeCallback([this](MirovaHandle handle, MirovaState_e state) { OnStateChange(handle, state); });
    core_->SetConnectionStatusCallback([this](MirovaHandle handle, const MirovaConnectionStatusInfo_t& info) {
        Fire({MirovaDispId::kOnConnectionStatusNotify, handle, info.eState, info.eStatus, info.uiLinkUptime});
    });
    started_ = true;
    ++startups_;
    MirovaDebugLine("COvrinMirovaMain::StartupObject done");
}

void COvrinMirovaMain::ShutdownObject()
{
    // A repeated call stops here, so the core is not torn down twice and only one quit message is
    // posted for each startup.
    if (!started_) {
        MirovaDebugLine("COvrinMirovaMain::ShutdownObject already shutdown");
        return;
    }
    core_.reset();
    started_ = false;
    --startups_;
    MirovaDebugLine("COvrinMirovaMain::ShutdownObject Post(WM_QUIT)");
    Platform::PostQuitMessage(0);
    MirovaDebugLine("COvrinMirovaMain::ShutdownObject done");
    // Last: this may be the object's final reference.
    const auto self = std::move(self_);
}

// The general event comes first. On CONNECTED or DISCONNECTED a sink then gets a second event of
// its own kind, so it sees two for one change.
void COvrinMirovaMain::OnStateChange(MirovaHandle handle, MirovaState_e state)
{
    Fire({MirovaDispId::kOnStateChangeNotify, handle, state});
    if (state == MIROVA_STATE_CONNECTED)
        Fire({MirovaDispId::kOnConnectedNotify, handle});
    else if (state == MIROVA_STATE_DISCONNECTED)
        Fire({MirovaDispId::kOnDisconnectedNotify, handle});
}

void COvrinMirovaMain::Fire(const MirovaEvent& event)
{
    // The sinks are copied under the lock and called without it, so a sink may call Advise or
    // Unadvise from inside Invoke without deadlock. The copies keep each sink alive for the round,
    // which also means that one removed meanwhile can still receive this event.
    std::vector<std::shared_ptr<IOvrinMirovaEvents>> sinks;
    {
        std::lock_guard lock(sinkLock_);
        for (const auto& [cookie, sink] : sinks_)
            sinks.push_back(sink);
    }
    for (const auto& sink : sinks)
        sink->Invoke(event);
}

// Reports the first problem found. The order matters: the terminator checks come before the
// address is parsed and before it is put into a message, as both read up to the zero. The enum
// limits are inclusive.
std::optional<std::string> COvrinMirovaMain::ProblemOf(const MirovaRemoteDeviceDesc_t& remote)
{
    if (remote.eProtocol < MIROVA_PROTOCOL_UNKNOWN || remote.eProtocol > MIROVA_PROTOCOL_WFD10)
        return "protocol " + std::to_string(remote.eProtocol) + " is not one of the type library";
    if (remote.eStreamFormat < MIROVA_STREAMFORMAT_UNKNOWN || remote.eStreamFormat > MIROVA_STREAMFORMAT_TS_AV)
        return "stream format " + std::to_string(remote.eStreamFormat) + " is not one of the type library";
    if (!Terminated(remote.pszDeviceID))
        return std::string("the device id has no terminator");
    if (!Terminated(remote.pszIPAddress))
        return std::string("the address has no terminator");
    if (!IsSinkAddress(remote.pszIPAddress))
        return "the address \"" + std::string(remote.pszIPAddress) + "\" is not IPv4";
    if (!IsPort(remote.uiPort) || !IsPort(remote.uiVideoPort) || !IsPort(remote.uiAudioPort))
        return "a port outside 0-65535 (" + std::to_string(remote.uiPort) + ", " + std::to_string(remote.uiVideoPort) +
               ", " + std::to_string(remote.uiAudioPort) + ")";
    return std::nullopt;
}

// Only the terminators are checked; what the texts say is left to the core.
std::optional<std::string> COvrinMirovaMain::ProblemOf(const MirovaConfig_t& config)
{
    if (!Terminated(config.pszOptions) || !Terminated(config.pszExtendedInfo) ||
        !Terminated(config.pszSettingsPath) || !Terminated(config.pszDataPath) || !Terminated(config.pszLogPath))
        return std::string("a text without its terminator");
    return std::nullopt;
}

std::optional<std::string> COvrinMirovaMain::ProblemOf(const MirovaConnectionConfig_t& config)
{
    if (!Terminated(config.pszAudio) || !Terminated(config.pszVideo) || !Terminated(config.pszExtendedInfo))
        return std::string("a text without its terminator");
    return std::nullopt;
}

// Picks the ProblemOf overload by record type. The status is written only on refusal and without a
// null check, so callers must have checked it first.
template <typename Record>
bool COvrinMirovaMain::Refused(const char* method, const Record* record, MirovaStatus_e* status)
{
    // A null record is not refused here; it goes on to the core, which answers for it.
    const auto problem = record ? ProblemOf(*record) : std::nullopt;
    if (!problem)
        return false;
    MirovaDebugLine("COvrinMirovaMain::%s refused: %s", method, problem->c_str());
    *status = MIROVA_STATUS_INVALIDARG;
    return true;
}

HRESULT COvrinMirovaMain::RegisterMessageHandlerByProperty(const char* property, std::int32_t bUnregister,
                                                           MirovaStatus_e* status)
{
    MirovaDebugLine("COvrinMirovaMain::RegisterMessageHandlerByProperty");
    if (!status)
        return MirovaResult::kPointer;
    // Without a core the answer is kNotImpl, which tells the client that nothing was written to
    // the status.
    if (!core_)
        return MirovaResult::kNotImpl;
    *status = core_->RegisterMessageHandlerByProperty(property, bUnregister == 1);
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::QueryStatus(MirovaStatusInfo_t* info)
{
    MirovaDebugLine("COvrinMirovaMain::QueryStatus");
    // A null info is accepted and simply leaves nothing to fill in, unlike the null outputs of the
    // other calls, which give kPointer.
    if (!info)
        return MirovaResult::kOk;
    const std::uint32_t open = core_ ? static_cast<std::uint32_t>(core_->GetConnectionCount()) : 0;
    info->uiVersion = kVersion;
    info->uiBuild = kBuild;
    info->eStatus = core_ ? MIROVA_STATUS_SUCCESS : MIROVA_STATUS_UNSUPPORTED;
    // With 3 connections open this reports 5 available; without a core both counts are 0.
    info->uiConnectionsAvail = core_ ? 8 - open : 0;
    info->uiConnectionsOpen = open;
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::SetConfig(const MirovaConfig_t* config, MirovaStatus_e* status)
{
    MirovaDebugLine("COvrinMirovaMain::SetConfig");
    if (!status)
        return MirovaResult::kPointer;
    if (core_ && !Refused("SetConfig", config, status))
        *status = core_->SetConfig(config);
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::GetConfig(MirovaConfig_t* config, MirovaStatus_e* status)
{
    MirovaDebugLine("COvrinMirovaMain::GetConfig");
    if (!config || !status)
        return MirovaResult::kPointer;
    if (!core_)
        return MirovaResult::kNotImpl;
    *status = core_->GetConfig(config);
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::RegisterMessageHandler(Platform::Hwnd window, std::int32_t bUnregister,
                                                 MirovaStatus_e* status)
{
    MirovaDebugLine("COvrinMirovaMain::RegisterMessageHandler");
    if (!status)
        return MirovaResult::kPointer;
    if (!core_)
        return MirovaResult::kNotImpl;
    *status = core_->RegisterMessageHandler(window, bUnregister == 1);
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::QueryConnectionList(std::uint32_t index, MirovaHandle* handle, MirovaStatus_e* status)
{
    MirovaDebugLine("COvrinMirovaMain::QueryConnectionList");
    if (!handle || !status)
        return MirovaResult::kPointer;
    // The index is capped before the cast so that it cannot turn negative: 4294967295 becomes
    // 2147483647 rather than -1.
    if (core_)
        *status = core_->QueryConnectionList(static_cast<int>(std::min<std::uint32_t>(index, INT32_MAX)), handle);
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::Shutdown(std::int32_t bForce, std::int32_t* status)
{
    MirovaDebugLine("COvrinMirovaMain::Shutdown");
    if (!status)
        return MirovaResult::kPointer;
    if (core_)
        core_->Shutdown(bForce != 0);
    // This may drop the last reference to the object, so nothing after it may touch a member; the
    // remaining lines use only the caller's pointer.
    ShutdownObject();
    *status = 0;
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::Mirova_Connect(const MirovaDisplayDesc_t* display, const MirovaRemoteDeviceDesc_t* remote,
                                         MirovaHandle* handle, MirovaStatus_e* status)
{
    MirovaDebugLine("COvrinMirovaMain::Mirova_Connect");
    if (!handle || !status)
        return MirovaResult::kPointer;
    // Only the remote description is checked here; the display description is passed to the core
    // as it came.
    if (core_ && !Refused("Mirova_Connect", remote, status))
        *status = core_->Connect(display, remote, handle);
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::Mirova_Disconnect(MirovaHandle handle, MirovaStatus_e* status)
{
    MirovaDebugLine("COvrinMirovaMain::Mirova_Disconnect");
    if (!status)
        return MirovaResult::kPointer;
    if (core_)
        *status = core_->Disconnect(handle);
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::Mirova_GetConnectionInfo(MirovaHandle handle, std::uint32_t flags,
                                                   MirovaConnectionInfo_t* info, MirovaStatus_e* status)
{
    MirovaDebugLine("COvrinMirovaMain::Mirova_GetConnectionInfo");
    if (!info || !status)
        return MirovaResult::kPointer;
    if (!core_)
        return MirovaResult::kNotImpl;
    *status = core_->GetConnectionInfo(handle, flags, info);
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::Mirova_SetConnectionConfig(MirovaHandle handle, const MirovaConnectionConfig_t* config,
                                                     MirovaStatus_e* status)
{
    MirovaDebugLine("COvrinMirovaMain::Mirova_SetConnectionConfig");
    if (!status)
        return MirovaResult::kPointer;
    if (!core_)
        return MirovaResult::kNotImpl;
    if (!Refused("Mirova_SetConnectionConfig", config, status))
        *status = core_->SetConnectionConfig(handle, config);
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::Mirova_GetConnectionConfig(MirovaHandle handle, MirovaConnectionConfig_t* config,
                                                     MirovaStatus_e* status)
{
    MirovaDebugLine("COvrinMirovaMain::Mirova_GetConnectionConfig");
    if (!config || !status)
        return MirovaResult::kPointer;
    if (!core_)
        return MirovaResult::kNotImpl;
    *status = core_->GetConnectionConfig(handle, config);
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::Mirova_SendCommand(MirovaHandle handle, std::u16string_view command, MirovaStatus_e* status)
{
    MirovaDebugLine("COvrinMirovaMain::Mirova_SendCommand");
    if (!status)
        return MirovaResult::kPointer;
    if (!core_)
        return MirovaResult::kNotImpl;
    *status = core_->SendCommand(handle, WDText::Narrow(command).c_str());
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::Advise(std::shared_ptr<IOvrinMirovaEvents> sink, std::uint32_t* cookie)
{
    MirovaDebugLine("COvrinMirovaMain::Advise");
    if (!sink || !cookie)
        return MirovaResult::kPointer;
    // Covers the cookie counter as well as the map, so two sinks advised at once get different
    // cookies. The first cookie is 1.
    std::lock_guard lock(sinkLock_);
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, std::move(sink));
    return MirovaResult::kOk;
}

HRESULT COvrinMirovaMain::Unadvise(std::uint32_t cookie)
{
    MirovaDebugLine("COvrinMirovaMain::Unadvise");
    std::lock_guard lock(sinkLock_);
    // erase returns how many entries it removed, 0 or 1, so a cookie that is unknown or already
    // withdrawn gives kNoConnection.
    return sinks_.erase(cookie) ? MirovaResult::kOk : MirovaResult::kNoConnection;
}
