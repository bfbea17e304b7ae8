#include "wireless/server/CMirova_WD1.h"

#include "wireless/common/WDText.h"
#include "wireless/quality/CWDConnectionStatistics.h"
#include "wireless/quality/CWDQOS2.h"
#include "wireless/stream/EncoderLibraryBinding.h"
#include "wireless/stream/RTPTransport.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kSendLogSlot = 1;
constexpr int kDumpSlot = 2;
constexpr int kStreamEnabled = 1;
constexpr int kStreamDisabled = 2;

const char* StateName(MirovaState_e state)
{
    static constexpr struct {
        MirovaState_e state;
        const char* name;
    } kNames[] = {
        {MIROVA_STATE_UNKNOWN, "MIROVA_STATE_UNKNOWN"},
        {MIROVA_STATE_UNSUPPORTED, "MIROVA_STATE_UNSUPPORTED"},
        {MIROVA_STATE_CONNECT_START, "MIROVA_STATE_CONNECT_START"},
        {MIROVA_STATE_CONNECTING, "MIROVA_STATE_CONNECTING"},
        {MIROVA_STATE_CONNECTING_LINK_INIT, "MIROVA_STATE_CONNECTING_LINK_INIT"},
        {MIROVA_STATE_CONNECTING_LINK_CONFIGURE, "MIROVA_STATE_CONNECTING_LINK_CONFIGURE"},
        {MIROVA_STATE_CONNECTING_LINK_READY, "MIROVA_STATE_CONNECTING_LINK_READY"},
        {MIROVA_STATE_CONNECTING_LINK_ERROR, "MIROVA_STATE_CONNECTING_LINK_ERROR"},
        {MIROVA_STATE_CONNECTING_RESOURCES_INIT, "MIROVA_STATE_CONNECTING_RESOURCES_INIT"},
        {MIROVA_STATE_CONNECTING_RESOURCES_INIT_ERROR, "MIROVA_STATE_CONNECTING_RESOURCES_INIT_ERROR"},
        {MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT, "MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT"},
        {MIROVA_STATE_CONNECTING_RESOURCES_READY, "MIROVA_STATE_CONNECTING_RESOURCES_READY"},
        {MIROVA_STATE_CONNECTING_TRANSPORT_INIT, "MIROVA_STATE_CONNECTING_TRANSPORT_INIT"},
        {MIROVA_STATE_CONNECTING_TRANSPORT_INIT_ERROR, "MIROVA_STATE_CONNECTING_TRANSPORT_INIT_ERROR"},
        {MIROVA_STATE_CONNECTING_TRANSPORT_READY, "MIROVA_STATE_CONNECTING_TRANSPORT_DONE"},
        {MIROVA_STATE_CONNECTING_TRANSPORT_RETRY, "MIROVA_STATE_CONNECTING_TRANSPORT_RETRY"},
        {MIROVA_STATE_CONNECTED, "MIROVA_STATE_CONNECTED"},
        {MIROVA_STATE_CONNECTED_RESYNC, "MIROVA_STATE_CONNECTED_RESYNC"},
        {MIROVA_STATE_CONNECTED_STREAM_START, "MIROVA_STATE_CONNECTED_STREAM_START"},
        {MIROVA_STATE_CONNECTED_STREAMING, "MIROVA_STATE_CONNECTED_STREAMING"},
        {MIROVA_STATE_CONNECTED_STREAM_PAUSED, "MIROVA_STATE_CONNECTED_STREAM_PAUSED"},
        {MIROVA_STATE_CONNECTED_SIGNALPOOR, "MIROVA_STATE_CONNECTED_SIGNALPOOR"},
        {MIROVA_STATE_CONNECTED_SIGNALLOST, "MIROVA_STATE_CONNECTED_SIGNALLOST"},
        {MIROVA_STATE_CONNECTED_UNPLUGGED, "MIROVA_STATE_CONNECTED_UNPLUGGED"},
        {MIROVA_STATE_CONNECTED_RECONFIG_START, "MIROVA_STATE_CONNECTED_RECONFIG_START"},
        {MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME, "MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME"},
        {MIROVA_STATE_CONNECTED_RECONFIG_ERROR, "MIROVA_STATE_CONNECTED_RECONFIG_ERROR"},
        {MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY, "MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY"},
        {MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV, "MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV"},
        {MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_UNMUTE, "MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_UNMUTE"},
        {MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START, "MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START"},
        {MIROVA_STATE_CONNECTED_SOURCE_DISABLED, "MIROVA_STATE_CONNECTED_SOURCE_DISABLED"},
        {MIROVA_STATE_CONNECT_ERROR, "MIROVA_STATE_CONNECT_ERROR"},
        {MIROVA_STATE_DISCONNECT_START, "MIROVA_STATE_DISCONNECT_START"},
        {MIROVA_STATE_DISCONNECTING, "MIROVA_STATE_DISCONNECTING"},
        {MIROVA_STATE_DISCONNECTING_TRANSPORT, "MIROVA_STATE_DISCONNECTING_TRANSPORT"},
        {MIROVA_STATE_DISCONNECTING_RESOURCES, "MIROVA_STATE_DISCONNECTING_RESOURCES"},
        {MIROVA_STATE_DISCONNECTED, "MIROVA_STATE_DISCONNECTED"},
        {MIROVA_STATE_TIMEOUT, "MIROVA_STATE_TIMEOUT"},
        {MIROVA_STATE_FATAL, "MIROVA_STATE_FATAL"},
    };
    const auto found = std::find_if(std::begin(kNames), std::end(kNames), [&](const auto& e) { return e.state == state; });
    return found == std::end(kNames) ? "MIROVA_STATE_?" : found->name;
}

// The states the send loop serves a connection in, and those it sends in.
bool InSendRange(MirovaState_e state)
{
    return state >= MIROVA_STATE_CONNECTING_RESOURCES_READY && state <= MIROVA_STATE_CONNECTED_UNPLUGGED;
}

bool IsSendingState(MirovaState_e state)
{
    switch (state) {
    case MIROVA_STATE_CONNECTED_STREAM_START:
    case MIROVA_STATE_CONNECTED_STREAMING:
    case MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY:
    case MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV:
    case MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_UNMUTE:
        return true;
    default:
        return false;
    }
}

// The states in which quality control runs: streaming, paused and the
// audio-only reconfiguration.
bool IsQualityState(MirovaState_e state)
{
    return state == MIROVA_STATE_CONNECTED_STREAM_PAUSED ||
           (IsSendingState(state) && state != MIROVA_STATE_CONNECTED_STREAM_START);
}

const char* SourceClassName(std::int32_t type)
{
    return type == WDSourceType::kEncoder ? "CWDStreamSourceKodo" : "CWDStreamSourceFile";
}

// The statistics flags of a frame as the send path passes them.
std::uint32_t SendFlags(const WDFrameDescriptor& frame)
{
    // A frame with a picture parameter set is a header unit.
    constexpr std::uint32_t kHeaderUnit = 0x3;
    std::uint32_t flags = WDStatisticsFlags::kSent;
    if (frame.flags & WDFrameFlags::kPictureParameterSet)
        flags |= kHeaderUnit;
    if (frame.frameType == WDFrameType::kI)
        flags |= WDStatisticsFlags::kIFrame;
    else if (frame.frameType == WDFrameType::kP)
        flags |= WDStatisticsFlags::kPFrame;
    return flags;
}

} // namespace

CMirova_WD1::CMirova_WD1(std::string configFolder, IWDDisplayHardware* display)
    : CMirova(std::move(configFolder)), display_(display)
{
    Log("CMirova_WD1::CMirova_WD1 enter\n");
    CheckConfig();
    Log("CMirova_WD1::StartupObject\n");
    // The tracker registers as a handler before the connection manager.
    if (!display_) {
        tracker_ = std::make_unique<CWDDisplayTracker>(*this);
        display_ = tracker_.get();
    }
    connectionManager_ = std::make_unique<CWDConnectionManager>(*this);
    CWDProfileManager& profiles = Profiles();
    defaultConnection_.uiFlags = profiles.GetValue("ConnectionFlags");
    defaultConnection_.eMode = profiles.GetValue("ConnectionMode");
    defaultConnection_.uiTargetBitrate = profiles.GetValue("TargetBitrate");
    defaultConnection_.uiMaxBitrate = profiles.GetValue("MaxBitrate");
    defaultConnection_.uiMinKeyRate = profiles.GetValue("MinKeyRate");
    defaultConnection_.uiMaxLatency = profiles.GetValue("MaxLatency");
    defaultConnection_.eQOSMode = profiles.GetValue("QOSMode");
    defaultConnection_.eQuality = profiles.GetValue("ConnectionQuality");
    if (WDText::TextOf(defaultConnection_.pszExtendedInfo).empty())
        WDText::CopyW(defaultConnection_.pszExtendedInfo, u"C:\\WD\\test_stream.ts");
    DeriveSourceKind();
    Log("CMirova_WD1::StartupObject() Default connection settings to Auto: Width=%d Height=%d TargetFrameRate=%d/%d\n",
        0, 0, 0, 0);
    StartupCore();
}

CMirova_WD1::~CMirova_WD1()
{
    // Deleted without a Shutdown (a service stop): the sources stop first,
    // so that no encoder session outlives the server.
    StopStreamSources();
    Shutdown(false);
}

void CMirova_WD1::DeriveSourceKind()
{
    switch (defaultConnection_.eMode) {
    case 0:
        sourceKind_ = kSourceTest;
        break;
    case 1:
        sourceKind_ = kSourceFile;
        break;
    case 2:
        sourceKind_ = kSourceEncoder;
        // The encoder library's first load brings in the libraries it needs
        // and takes long: it is done now, before any sink connects, not while
        // a session waits for its source. It stays loaded.
        EncoderLibraryBinding::Instance().Load();
        break;
    default:
        break;
    }
    WDText::CopyW(sourcePath_, WDText::TextOf(defaultConnection_.pszExtendedInfo));
}

WDStreamSourceSettings CMirova_WD1::SourceSettings() const
{
    WDStreamSourceSettings settings;
    settings.sourceKind = SourceKind();
    WDText::CopyW(settings.filePath, WDText::TextOf(sourcePath_));
    return settings;
}

int CMirova_WD1::PendingConnections()
{
    int pending = 0;
    ForEachConnection([&](CWDActiveConnection& connection) {
        const MirovaState_e state = connection.GetCurrentState();
        pending += state >= MIROVA_STATE_CONNECTING && state <= MIROVA_STATE_DISCONNECTING_RESOURCES ? 1 : 0;
    });
    return pending;
}

void CMirova_WD1::Shutdown(bool)
{
    if (shutDown_)
        return;
    shutDown_ = true;
    Log("CMirova_WD1::ShutdownObject\n");
    std::vector<MirovaHandle> handles;
    ForEachConnection([&](CWDActiveConnection& connection) {
        if (connection.Handle() >= 0)
            handles.push_back(connection.Handle());
    });
    for (MirovaHandle handle : handles) {
        Log("CMirova_WD1::ShutdownObject() Disconnecting Handle=%d\n", handle);
        Disconnect(handle);
    }
    // A connection still in its link set-up only cancels it at the first
    // request: every change of state asks again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitMs);
    int pending = PendingConnections();
    while (pending > 0 && std::chrono::steady_clock::now() < deadline) {
        Log("CMirova_WD1::ShutdownObject() Connections pending=%d\n", pending);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const std::uint64_t changes = StateChanges();
        WaitForStateChange(static_cast<int>(std::max<std::int64_t>(left.count(), 0)),
                           [&] { return PendingConnections() == 0 || StateChanges() != changes; });
        if ((pending = PendingConnections()) > 0)
            DisconnectAll();
    }
    Log("CMirova_WD1::ShutdownObject() release objects (Connection pending=%d)\n", pending);
    // The connection manager goes first: once its links have ended, nothing
    // but a state change (under StateLock) asks for the display.
    connectionManager_.reset();
    {
        std::lock_guard state(StateLock());
        if (tracker_)
            display_ = nullptr;
    }
    tracker_.reset();
    Log("CMirova_WD1::ShutdownObject() done: calling base\n");
    ShutdownCore();
    Log("CMirova_WD1::ShutdownObject() done\n");
}

MirovaStatus_e CMirova_WD1::Connect(const MirovaDisplayDesc_t* display, const MirovaRemoteDeviceDesc_t* remote,
                                    MirovaHandle* handle)
{
    SetDisconnectReason(MIROVA_DISCONNECT_GENERIC);
    Log("CMirova_WD1::Connect() enter\n");
    if (!display || !remote || !handle)
        return MIROVA_STATUS_INVALIDARG;
    Log("CMirova_WD1::Connect() IPAddress=%.16s\n", remote->pszIPAddress);
    std::lock_guard state(StateLock());
    const int open = GetConnectionCount();
    const int max = GetMaxConnections(SourceKind());
    if (open >= max) {
        Log("CMirova_WD1::Connect() Too many connections: open(%d)>max(%d) SourceType=%d\n", open, max, SourceKind());
        return MIROVA_STATUS_MAXHANDLES;
    }
    auto created = CreateConnection();
    created->display = *display;
    created->remote = *remote;
    CWDActiveConnection* connection = created.get();
    const MirovaHandle added = AddConnection(std::move(created));
    ValidateConnection(connection);
    const MirovaConnectionConfig_t& config = connection->pending;
    Log("CMirova_WD1::Connect() Config: Width=%u Height=%u FPS=%u/%u TargetBitrate=%u MaxBitrate=%u MaxLatency=%u\n",
        config.uiTargetWidth, config.uiTargetHeight, config.uiTargetFPSNumerator, config.uiTargetFPSDenominator,
        config.uiTargetBitrate, config.uiMaxBitrate, config.uiMaxLatency);
    const MirovaState_e reached = ChangeState(connection, MIROVA_STATE_CONNECT_START);
    *handle = added;
    if (reached >= 30 && reached <= 59)
        return MIROVA_STATUS_SUCCESS;
    if (reached >= 10 && reached <= 29)
        return MIROVA_STATUS_CONNECT_PENDING;
    return MIROVA_STATUS_CONNECT_FAILURE;
}

MirovaStatus_e CMirova_WD1::Disconnect(MirovaHandle handle)
{
    Log("CMirova_WD1::Disconnect(hMirova=%d) enter\n", handle);
    // The state is read under ConnectionLock first: the handle decides
    // before StateLock is taken.
    bool found = false;
    MirovaState_e current = MIROVA_STATE_UNKNOWN;
    ForEachConnection([&](CWDActiveConnection& connection) {
        if (!found && connection.Handle() == handle) {
            found = true;
            current = connection.GetCurrentState();
        }
    });
    MirovaStatus_e result;
    if (!found) {
        result = MIROVA_STATUS_INVALIDHANDLE;
        if (handle == -1) {
            DisconnectAll();
            result = MIROVA_STATUS_SUCCESS;
        }
    } else if (current == MIROVA_STATE_UNKNOWN || current > MIROVA_STATE_CONNECT_ERROR) {
        result = MIROVA_STATUS_WRONGSTATE;
    } else {
        // A link still waiting for its sink stops waiting; the connection
        // ends now in every state, its link set-up included.
        if (connectionManager_ && current >= MIROVA_STATE_CONNECT_START && current <= MIROVA_STATE_CONNECTING_LINK_INIT)
            connectionManager_->CancelLink(handle);
        std::lock_guard state(StateLock());
        CWDActiveConnection* connection = FindConnectionLocked(handle);
        const MirovaState_e reached =
            connection ? ChangeState(connection, MIROVA_STATE_DISCONNECT_START) : MIROVA_STATE_UNKNOWN;
        result = reached >= 5 && reached <= 73 ? MIROVA_STATUS_PENDING : MIROVA_STATUS_SUCCESS;
    }
    Log("CMirova::Disconnect(%d) done: result=%d\n", handle, result);
    return result;
}

MirovaStatus_e CMirova_WD1::StartStreaming(CWDActiveConnection* connection)
{
    if (!connection) {
        Log("CMirova_WD1::StartStreaming() no connection\n");
        return MIROVA_STATUS_INVALIDHANDLE;
    }
    std::lock_guard state(StateLock());
    switch (connection->GetCurrentState()) {
    case MIROVA_STATE_CONNECTED_STREAMING:
        return MIROVA_STATUS_SUCCESS;
    case MIROVA_STATE_CONNECTED_STREAM_PAUSED: {
        const bool started = connection->streamSource && connection->streamSource->Start(false);
        if (!started && !TestMode())
            return MIROVA_STATUS_WRONGSTATE;
        ChangeState(connection, MIROVA_STATE_CONNECTED_STREAMING);
        return MIROVA_STATUS_SUCCESS;
    }
    default:
        return MIROVA_STATUS_WRONGSTATE;
    }
}

MirovaStatus_e CMirova_WD1::PauseStreaming(CWDActiveConnection* connection)
{
    if (!connection)
        return MIROVA_STATUS_INVALIDHANDLE;
    std::lock_guard state(StateLock());
    switch (connection->GetCurrentState()) {
    case MIROVA_STATE_CONNECTED_STREAM_PAUSED:
        Log("CMirova_WD1::PauseStreaming() already CONNECTED_STREAM_PAUSED\n");
        return MIROVA_STATUS_SUCCESS;
    case MIROVA_STATE_CONNECTED_STREAMING: {
        const bool paused = connection->streamSource && connection->streamSource->Pause();
        if (!paused && !TestMode())
            return MIROVA_STATUS_WRONGSTATE;
        Log("CMirova_WD1::PauseStreaming() changing to CONNECTED_STREAM_PAUSED\n");
        ChangeState(connection, MIROVA_STATE_CONNECTED_STREAM_PAUSED);
        return MIROVA_STATUS_SUCCESS;
    }
    default:
        return MIROVA_STATUS_WRONGSTATE;
    }
}

MirovaStatus_e CMirova_WD1::SendCommand(MirovaHandle handle, const char* command)
{
    if (!command)
        return MIROVA_STATUS_INVALIDARG;
    Log("CMirova_WD1::SendCommand(hMirova=%d, %.64s)\n", handle, command);
    std::lock_guard state(StateLock());
    CWDActiveConnection* connection = handle == -1 ? nullptr : FindConnectionLocked(handle);
    const bool processed = connectionManager_ && connectionManager_->ProcessCommand(connection, command);
    Log("CMirova_WD1::SendCommand(%.64s) done: processed=%d\n", command, processed ? 1 : 0);
    return processed ? MIROVA_STATUS_SUCCESS : MIROVA_STATUS_UNSUPPORTED;
}

bool CMirova_WD1::SetDisplayMode(CWDActiveConnection* connection, std::uint32_t cea, std::uint32_t vesa,
                                 std::uint32_t hh)
{
    // As the state machine acquires and releases: under StateLock, with the
    // connection still listed.
    std::lock_guard state(StateLock());
    bool listed = false;
    ForEachConnection([&](CWDActiveConnection& c) { listed = listed || &c == connection; });
    return listed && display_ && display_->SetDisplayMode(connection, cea, vesa, hh);
}

bool CMirova_WD1::RequestKeyFrame(CWDActiveConnection* connection)
{
    // Callers on the link thread hold no lock: the connection is looked for
    // in the list, which holds it while ConnectionLock is held.
    bool requested = false;
    ForEachConnection([&](CWDActiveConnection& listed) {
        if (&listed == connection && listed.streamSource)
            requested = listed.streamSource->RequestKeyFrame();
    });
    return requested;
}

MirovaStatus_e CMirova_WD1::SetConnectionConfig(MirovaHandle handle, const MirovaConnectionConfig_t* config)
{
    const MirovaStatus_e stored = CMirova::SetConnectionConfig(handle, config);
    if (stored != MIROVA_STATUS_SUCCESS)
        return stored;
    std::lock_guard state(StateLock());
    MirovaStatus_e result = MIROVA_STATUS_SUCCESS;
    const int open = GetConnectionCount();
    CWDActiveConnection* connection = open > 0 && handle != -1 ? FindConnectionLocked(handle) : nullptr;
    if (open > 0 && handle != -1 && !connection)
        result = MIROVA_STATUS_INVALIDHANDLE;
    CWDStreamSourceBase* source = connection ? connection->streamSource.get() : nullptr;
    const MirovaState_e current = connection ? connection->GetCurrentState() : MIROVA_STATE_UNKNOWN;
    // A connection on its way keeps its source kind: only its source's settings change.
    if (!connection || current < MIROVA_STATE_UNSUPPORTED || current > 59) {
        if (open == 0)
            DeriveSourceKind();
        else
            Log("CMirova_WD1::SetConnectionConfig() StreamSourceType not changed: eSourceType=%d\n", SourceKind());
        if (source && !source->IsSourceOpen() && !source->SetConfig(SourceSettings()))
            result = MIROVA_STATUS_UNSUPPORTED;
    }
    if (!source) {
        Log("CMirova_WD1::SetConnectionConfig() StreamSource not yet created\n");
    } else if (!source->SetConfig(SourceSettings())) {
        Log("CMirova_WD1::SetConnectionConfig() CONNECTED: StreamSource->SetConfig() failed\n");
    } else if (!source->IsSourceOpen()) {
        Log("CMirova_WD1::SetConnectionConfig() CONNECTED: StreamSource created but not open\n");
    } else {
        connection->active = connection->pending;
        source->SourceConfigure();
        Log("CMirova_WD1::SetConnectionConfig() CONNECTED: StreamSource->SourceConfigure() done\n");
    }
    Log("CMirova_WD1::SetConnectionConfig() done: Result=%d\n", result);
    return result;
}

MirovaStatus_e CMirova_WD1::GetConnectionConfig(MirovaHandle handle, MirovaConnectionConfig_t* config)
{
    Log("CMirova_WD1::GetConnectionConfig(hMirova=%d)\n", handle);
    return CMirova::GetConnectionConfig(handle, config);
}

bool CMirova_WD1::ValidateConnection(CWDActiveConnection* connection)
{
    switch (connection->remote.eStreamFormat) {
    case MIROVA_STREAMFORMAT_RAW_VIDEO:
    case MIROVA_STREAMFORMAT_TS_VIDEO:
        connection->audioStreamState = kStreamDisabled;
        connection->videoStreamState = kStreamEnabled;
        break;
    case MIROVA_STREAMFORMAT_RAW_AUDIO:
    case MIROVA_STREAMFORMAT_TS_AUDIO:
        connection->audioStreamState = kStreamEnabled;
        connection->videoStreamState = kStreamDisabled;
        break;
    default:
        connection->audioStreamState = kStreamEnabled;
        connection->videoStreamState = kStreamEnabled;
    }
    const int audio = connection->audioStreamState;
    const int video = connection->videoStreamState;
    Log("CMirova_WD1::ValidateConnection() AudioStreamState=%d(enabled=%d) VideoStreamState=%d(enabled=%d)\n", audio,
        audio == kStreamEnabled, video, video == kStreamEnabled);
    return true;
}

void CMirova_WD1::CheckStreaming(CWDActiveConnection* connection)
{
    const std::int64_t now = Clock().NowMs();
    if (checkPeriodMs_ != 0 && now - lastCheckMs_ < checkPeriodMs_)
        return;
    lastCheckMs_ = now;
    const std::uint32_t flags = ConfigFlags();
    ForEachConnection([&](CWDActiveConnection& listed) {
        if (&listed != connection || !listed.streamSource || !listed.streamSource->IsSourceOpen() ||
            !(listed.active.uiFlags & WDConfig::kQOSenable) || !IsQualityState(listed.GetCurrentState()))
            return;
        if (connectionManager_ && !(flags & MirovaFlags::kNullNetwork) && !connectionManager_->IsLinkActive(&listed)) {
            Log("CMirova_WD1::CheckStreaming(handle=%d) IsLinkActive: lost connection detected\n", listed.Handle());
            if (!(flags & MirovaFlags::kLooseLink)) {
                Log("CMirova_WD1::CheckStreaming(handle=%d) !IsLinkActive: Disconnecting\n", listed.Handle());
                PostChangeState(&listed, MIROVA_STATE_CONNECTED_SIGNALLOST);
            }
        }
        listed.Qos().CheckStreaming();
        listed.Statistics().ComputeRates();
    });
}

// --- state answers ------------------------------------------------------------

MirovaState_e CMirova_WD1::OnStateChangeNotify(IWDConnectionOwner*, CWDActiveConnection* connection,
                                               MirovaState_e requested)
{
    if (!connection)
        return requested;
    const bool wfd = connection->remote.eProtocol == MIROVA_PROTOCOL_WFD10;
    Log("CMirova_WD1::%s\n", StateName(requested));
    switch (requested) {
    case MIROVA_STATE_CONNECT_START:
        return MIROVA_STATE_CONNECTING;
    case MIROVA_STATE_CONNECTING:
        buffersSent_ = framesSent_ = bytesSent_ = 0;
        connection->active = connection->pending;
        PostChangeState(connection, MIROVA_STATE_CONNECTING_LINK_INIT);
        return requested;
    case MIROVA_STATE_CONNECTING_LINK_READY:
        return SourceKind() == kSourceEncoder ? MIROVA_STATE_CONNECTING_RESOURCES_INIT
                                              : MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT;
    case MIROVA_STATE_CONNECTING_LINK_ERROR:
    case MIROVA_STATE_CONNECTING_TRANSPORT_INIT_ERROR:
        return MIROVA_STATE_CONNECT_ERROR;
    case MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT:
        return InitSource(connection);
    case MIROVA_STATE_CONNECTING_RESOURCES_READY:
        return wfd ? requested : MIROVA_STATE_CONNECTING_TRANSPORT_INIT;
    case MIROVA_STATE_CONNECTING_TRANSPORT_INIT:
        return InitTransport(connection);
    case MIROVA_STATE_CONNECTING_TRANSPORT_READY:
        return MIROVA_STATE_CONNECTED;
    case MIROVA_STATE_CONNECTED:
        return wfd ? requested : MIROVA_STATE_CONNECTED_STREAM_START;
    case MIROVA_STATE_CONNECTED_STREAM_START:
        return StartStream(connection);
    case MIROVA_STATE_CONNECTED_SIGNALPOOR:
    case MIROVA_STATE_CONNECTED_SIGNALLOST:
    case MIROVA_STATE_CONNECT_ERROR:
        return MIROVA_STATE_DISCONNECT_START;
    case MIROVA_STATE_CONNECTED_RECONFIG_START:
    case MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START:
    case MIROVA_STATE_DISCONNECTING:
        return DisableStreams(connection, requested);
    case MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME:
    case MIROVA_STATE_CONNECTED_SOURCE_DISABLED:
        ValidateConnection(connection);
        return requested;
    case MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY:
        if (connectionManager_)
            connectionManager_->ProcessCommand(connection, "FORMATCHANGE");
        return MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV;
    case MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_UNMUTE:
        if (connection->streamSource)
            connection->streamSource->UnMute();
        return MIROVA_STATE_CONNECTED_STREAMING;
    case MIROVA_STATE_DISCONNECTING_TRANSPORT:
        DeleteTransport();
        return MIROVA_STATE_DISCONNECTING_RESOURCES;
    case MIROVA_STATE_DISCONNECTING_RESOURCES:
        return MIROVA_STATE_DISCONNECTED;
    case MIROVA_STATE_DISCONNECTED:
        LogTo(kSendLogSlot, "CMirova_WD1::MIROVA_STATE_DISCONNECTED\n");
        CloseLog(kDumpSlot);
        CloseLog(kSendLogSlot);
        return requested;
    default:
        return requested;
    }
}

MirovaState_e CMirova_WD1::InitSource(CWDActiveConnection* connection)
{
    const int kind = SourceKind();
    if (kind != kSourceFile && kind != kSourceEncoder)
        return MIROVA_STATE_CONNECTING_RESOURCES_READY;
    if (!connection->streamSource) {
        const std::int32_t type = kind == kSourceEncoder ? WDSourceType::kEncoder : WDSourceType::kFile;
        std::unique_ptr<CWDStreamSourceBase> created = CreateStreamSource(type, *this);
        if (!created) {
            Log("CMirova_WD1::MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT CreateStreamSource(%d) failed\n", type);
            return MIROVA_STATE_CONNECTING_RESOURCES_INIT_ERROR;
        }
        Log("CMirova_WD1::MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT new %s\n", SourceClassName(type));
        CWDStreamSourceBase* source = created.get();
        // The send loop looks for sources under ConnectionLock.
        WithConnection(connection->Handle(),
                       [&](CWDActiveConnection& listed) { listed.streamSource = std::move(created); });
        connection->Qos().SetSource(source, source);
    }
    const int opened = OpenSource(connection, *connection->streamSource, kind == kSourceFile || DisplayReady());
    if (opened < 0) {
        Log("CMirova_WD1::MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT StreamSource->SourceOpen failed: hr=%d\n",
            opened);
        return MIROVA_STATE_CONNECTING_RESOURCES_INIT_ERROR;
    }
    return MIROVA_STATE_CONNECTING_RESOURCES_READY;
}

int CMirova_WD1::OpenSource(CWDActiveConnection* connection, CWDStreamSourceBase& source, bool open)
{
    source.AttachConnection(connection);
    if (!source.SetConfig(SourceSettings()) || !open)
        return 0;
    return source.SourceOpen();
}

MirovaState_e CMirova_WD1::InitTransport(CWDActiveConnection* connection)
{
    OpenSendLogs(connection);
    ValidateConnection(connection);
    if (TestMode())
        return MIROVA_STATE_CONNECTING_TRANSPORT_READY;
    if (!Transport() && connection->videoStreamState == kStreamEnabled)
        OpenTransport(connection);
    if (connection->audioStreamState == kStreamEnabled && !connection->IsTransportStream())
        Log("CMirova_WD1::MIROVA_STATE_CONNECTING_TRANSPORT_INIT *** TODO create Audio Transport\n");
    return Transport() ? MIROVA_STATE_CONNECTING_TRANSPORT_READY : MIROVA_STATE_CONNECTING_TRANSPORT_INIT_ERROR;
}

void CMirova_WD1::OpenSendLogs(CWDActiveConnection* connection)
{
    const std::string folder = SendFolder();
    const std::uint32_t flags = ConfigFlags();
    if ((flags & MirovaFlags::kDumpSendData) &&
        SetLogFile(kDumpSlot, kKindPlain, "%s\\%s_cmirovasend.%s", folder.c_str(), SessionName().c_str(),
                   connection->IsTransportStream() ? "ts" : "264"))
        OpenLog(kDumpSlot, false);
    if ((flags & MirovaFlags::kSendLog) &&
        SetLogFile(kSendLogSlot, kKindUnicode, "%s\\%s_cmirovasend.log", folder.c_str(), SessionName().c_str())) {
        OpenLog(kSendLogSlot, false);
        LogTo(kSendLogSlot, "CMirova_WD1::MIROVA_STATE_CONNECTING_TRANSPORT_INIT\n");
    }
}

std::string CMirova_WD1::SendFolder() const
{
    if (WDText::TextOf(config_.pszLogPath).empty())
        return "C:\\wd";
    return WDText::Narrow(WDText::TextOf(config_.pszDataPath));
}

bool CMirova_WD1::OpenTransport(CWDActiveConnection* connection)
{
    const MirovaRemoteDeviceDesc_t& remote = connection->remote;
    const auto port = static_cast<std::uint16_t>(remote.uiVideoPort & 0xFFFF);
    Log("CMirova_WD1::MIROVA_STATE_CONNECTING_TRANSPORT_INIT new RTPTransport(%.16s:%u)\n", remote.pszIPAddress, port);
    char address[sizeof remote.pszIPAddress + 1] = {};
    std::copy(std::begin(remote.pszIPAddress), std::end(remote.pszIPAddress), address);
    auto transport = std::make_unique<RTPTransport>(address, port);
    if (!transport->Open()) {
        Log("CMirova_WD1::MIROVA_STATE_CONNECTING_TRANSPORT_INIT RTPTransport->Open() failed\n");
        return false;
    }
    connection->serverRtpPort = transport->LocalPort();
    SetTransport(std::move(transport));
    return true;
}

MirovaState_e CMirova_WD1::StartStream(CWDActiveConnection* connection)
{
    Log("CMirova_WD1::MIROVA_STATE_CONNECTED_STREAM_START TargetWidth=%u Height=%u\n",
        connection->active.uiTargetWidth, connection->active.uiTargetHeight);
    LogTo(kSendLogSlot, "CMirova_WD1::MIROVA_STATE_CONNECTED_STREAM_START TargetWidth=%u Height=%u\n",
          connection->active.uiTargetWidth, connection->active.uiTargetHeight);
    if (!TestMode() && !StartSource(connection))
        return MIROVA_STATE_CONNECT_ERROR;
    if (DisplayReady() && connectionManager_)
        connectionManager_->ProcessCommand(connection, "RESUME");
    return MIROVA_STATE_CONNECTED_STREAMING;
}

bool CMirova_WD1::StartSource(CWDActiveConnection* connection)
{
    const int kind = SourceKind();
    CWDStreamSourceBase* source = connection->streamSource.get();
    if (!Transport() || !source || (kind != kSourceFile && kind != kSourceEncoder)) {
        Log("CMirova_WD1::MIROVA_STATE_CONNECTED_STREAM_START no transport or StreamSource (SourceType=%d)\n", kind);
        return false;
    }
    if (!source->IsSourceOpen()) {
        const int opened = OpenSource(connection, *source, true);
        if (opened < 0)
            Log("CMirova_WD1::MIROVA_STATE_CONNECTED_STREAM_START StreamSource->SourceOpen() failed: hr=%d\n", opened);
    }
    if (!source->IsSourceOpen()) {
        Log("CMirova_WD1::MIROVA_STATE_CONNECTED_STREAM_START StreamSource->Open() failed (SourceType=%d)\n", kind);
        return false;
    }
    source->SourceConfigure();
    connection->Qos().Reset();
    if (!source->Start(false)) {
        Log("CMirova_WD1::MIROVA_STATE_CONNECTED_STREAM_START StreamSource->Start() failed\n");
        return false;
    }
    Log("CMirova_WD1::MIROVA_STATE_CONNECTED_STREAM_START StreamSource->Start() started\n");
    return true;
}

MirovaState_e CMirova_WD1::DisableStreams(CWDActiveConnection* connection, MirovaState_e requested)
{
    Log("CMirova_WD1::%s: Disable Audio & Video streams\n", StateName(requested));
    connection->audioStreamState = kStreamDisabled;
    connection->videoStreamState = kStreamDisabled;
    if (connection->streamSource)
        StopSource(*connection->streamSource);
    if (requested == MIROVA_STATE_DISCONNECTING) {
        PostChangeState(connection, MIROVA_STATE_DISCONNECTING_TRANSPORT);
    } else {
        connection->active = connection->pending;
        PostChangeState(connection, requested == MIROVA_STATE_CONNECTED_RECONFIG_START
                                        ? MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME
                                        : MIROVA_STATE_CONNECTED_SOURCE_DISABLED);
    }
    return requested;
}

void CMirova_WD1::StopSource(CWDStreamSourceBase& source)
{
    {
        std::lock_guard frame(frameLock_);
        ++sourceStops_;
        source.Stop();
    }
    while (source.GetQueuedFrames() > 0)
        Sleep(kDrainStepMs);
}

void CMirova_WD1::StopStreamSources()
{
    ForEachConnection([&](CWDActiveConnection& connection) {
        if (connection.streamSource)
            StopSource(*connection.streamSource);
    });
}

void CMirova_WD1::DeleteTransport()
{
    std::lock_guard process(processLock_);
    SetTransport(nullptr);
}

// --- the send loop ------------------------------------------------------------

void CMirova_WD1::DoWork()
{
    QueueCommand(CMD_REPORT_STATUS, 0, 0);
    {
        std::lock_guard process(processLock_);
        if (const Served served = ConnectionToServe(); served.connection) {
            Log("CMirova_WD1::DoWork() ProcessLock.Lock\n");
            Log("CMirova_WD1::DoWork() StreamSource Class = %d\n", served.source->Type());
            Log("CMirova_WD1::DoWork processStreamWFD (%s)\n", SourceClassName(served.source->Type()));
            processStreamWFD(served.connection, *served.source);
            return;
        }
    }
    IdleWorker([this] { return ConnectionToServe().connection != nullptr; });
}

CMirova_WD1::Served CMirova_WD1::ConnectionToServe()
{
    Served served;
    bool first = true;
    ForEachConnection([&](CWDActiveConnection& connection) {
        if (!first || !InSendRange(connection.GetCurrentState()))
            return;
        first = false;
        if (connection.streamSource)
            served = {&connection, connection.streamSource.get()};
    });
    return served;
}

void CMirova_WD1::TraceSend(const char* format, ...)
{
    char line[260];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    Log("%s", line);
    LogTo(kSendLogSlot, "%s", line);
}

void CMirova_WD1::processStreamWFD(CWDActiveConnection* connection, CWDStreamSourceBase& source)
{
    TraceSend("CMirova_WD1::processStreamWFD() enter (hMirova=%d, state=%d)\n", connection->Handle(),
              connection->GetCurrentState());
    if (connection->audioStreamState == kStreamEnabled)
        Log("CMirova_WD1::processStreamWFD() Audio enabled\n");
    if (connection->videoStreamState == kStreamEnabled)
        Log("CMirova_WD1::processStreamWFD() Video enabled\n");
    const bool encoder = SourceKind() == kSourceEncoder;
    for (MirovaState_e state; InSendRange(state = connection->GetCurrentState()) && !WorkerStopping();) {
        if (!IsSendingState(state)) {
            Sleep(1);
            LogTo(kSendLogSlot, "CMirova_WD1::processStreamWFD() not STATE_CONNECTED_START or STREAMING: state=%d\n",
                  state);
            continue;
        }
        if (encoder)
            CheckStreaming(connection);
        const std::uint64_t stops = sourceStops_;
        WDFrameDescriptor frame;
        if (!source.DequeueFrame(frame)) {
            Sleep(1);
            if (state > MIROVA_STATE_CONNECTED_STREAM_PAUSED)
                break;
            continue;
        }
        if (!SendFrame(connection, source, frame, stops))
            break;
        if (framesSent_ % kFramesPerReport == 0)
            QueueCommand(CMD_REPORT_STATUS, 0, 1);
    }
    Log("CMirova_WD1::processStreamWFD(hMirova=%d) done\n", connection->Handle());
}

bool CMirova_WD1::SendFrame(CWDActiveConnection* connection, CWDStreamSourceBase& source,
                            const WDFrameDescriptor& frame, std::uint64_t stops)
{
    if (!frame.bytes) {
        TraceSend("CMirova_WD1::processStreamWFD() NULL output buffer from StreamSource: FrameType=0x%X BufSize=%u\n",
                  frame.frameType, frame.size);
        source.ReleaseFrame(frame);
        return false;
    }
    const bool network = Transport() && !(ConfigFlags() & MirovaFlags::kNullNetwork);
    {
        std::lock_guard hold(frameLock_);
        // A stop since the frame was taken emptied the ring it lies in.
        if (sourceStops_ != stops)
            return true;
        const std::uint32_t flags = SendFlags(frame);
        LogTo(kSendLogSlot,
              "CMirova_WD1::processStreamWFD(state=%d) sendVideo: BufPtr=%p BufSize=%u NALsSent=%u FramesSent=%u "
              "BytesSent=%u Remaining=%u Flags=0x%X\n",
              connection->GetCurrentState(), static_cast<const void*>(frame.bytes), frame.size, buffersSent_.load(),
              framesSent_.load(), bytesSent_.load(), source.GetBufferedBytes(), flags);
        connection->Statistics().RecordSend(frame.size, flags);
        if (SourceKind() == kSourceEncoder && connection->IsTransportStream())
            connection->continuity.Continue(frame.bytes, frame.size);
        WriteRaw(kDumpSlot, frame.bytes, frame.size);
        if (network && connection->IsTransportStream() && !Transport()->Send(frame.bytes, frame.size))
            Log("CMirova_WD1::processStreamWFD() ***** Transport::Send failed to send buffer of size %u bytes***** \n",
                frame.size);
        source.ReleaseFrame(frame);
    }
    if (network && SourceKind() != kSourceEncoder)
        Sleep(kFileSendPauseMs);
    ++buffersSent_;
    bytesSent_ += frame.size;
    ++framesSent_;
    return true;
}
