/*
 * Drives wireless display connections through a state machine. Connect, Disconnect and the
 * streaming calls check the current state and request a new one, and OnStateChangeNotify answers
 * each request with the state to go on to, doing the work that belongs to it. StateLock guards
 * these steps; Disconnect first reads the state without it, so that it can cancel a link set-up
 * still holding the lock. The constructor builds the display and the connection manager before
 * starting the base, and Shutdown ends the connections before releasing them.
 */
#include "wireless/CMirova_WD1.h"

#include "wireless/WDText.h"

#include <algorithm>
#include <chrono>
#include <strings.h>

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
    // These defaults come from the profile. The mode must be read before DeriveSourceKind, which
    // turns it into the source kind.
    defaultConnection_.uiFlags = profiles.GetValue("ConnectionFlags");
    defaultConnection_.eMode = profiles.GetValue("ConnectionMode");
    defaultConnection_.uiTargetBitrate = profiles.GetValue("TargetBitrate");
    defaultConnection_.uiMaxBitrate = profiles.GetValue("MaxBitrate");
    defaultConnection_.uiMinKeyRate = profiles.GetValue("MinKeyRate");
    defaultConnection_.uiMaxLatency = profiles.GetValue("MaxLatency");
    defaultConnection_.eQOSMode = profiles.GetValue("QOSMode");
    defaultConnection_.eQuality = profiles.GetValue("ConnectionQuality");
    // The fallback path is used only if the field is still empty, so text already there is kept.
    if (WDText::TextOf(defaultConnection_.pszExtendedInfo).empty())
        WDText::CopyW(defaultConnection_.pszExtendedInfo, u"C:\\WD\\test_stream.ts");
    DeriveSourceKind();
    Log("CMirova_WD1::StartupObject() Default connection settings to Auto: Width=%d Height=%d TargetFrameRate=%d/%d\n",
        0, 0, 0, 0);
    // Started only when the display, the connection manager and the defaults are in place.
    StartupCore();
}

// Does nothing more if Shutdown has already run, because shutDown_ is then set.
CMirova_WD1::~CMirova_WD1()
{
    // Deleted without a Shutdown: the variant's part runs here, while its
    // answers are still this class's.
    Shutdown(false);
}

// Modes 0, 1 and 2 select test, file and encoder. Another mode, such as 3, leaves the previous
// kind in force.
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
        break;
    default:
        break;
    }
}

bool CMirova_WD1::AnyConnectionPending()
{
    bool pending = false;
    ForEachConnection([&](CWDActiveConnection& connection) {
        // A range test, so it depends on the numeric order of the states: inserting or renumbering
        // one can change what Shutdown waits for. Everything from connecting to releasing
        // resources counts as pending.
        const MirovaState_e state = connection.GetCurrentState();
        pending = pending || (state >= MIROVA_STATE_CONNECTING && state <= MIROVA_STATE_DISCONNECTING_RESOURCES);
    });
    return pending;
}

void CMirova_WD1::Shutdown(bool)
{
    if (shutDown_)
        return;
    // Set before the work starts, so a later call, such as the one from the destructor, returns at
    // once and nothing is released twice.
    shutDown_ = true;
    Log("CMirova_WD1::ShutdownObject\n");
    // A connection still in its link set-up only cancels it at the first
    // request: every change of state asks again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitMs);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        DisconnectAll();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Read after DisconnectAll, so the wait below wakes on changes that come after this
        // request.
        std::uint64_t changes = StateChanges();
        // The wait ends when nothing is pending or when the change count moves. In the second case
        // the check after it is still false, so the loop goes round and asks again. The timeout is
        // held at zero or more in case DisconnectAll ran past the deadline. After the deadline the
        // release goes ahead even with a connection pending, and the log shows 1.
        ended = WaitForStateChange(static_cast<int>(std::max<std::int64_t>(left.count(), 0)),
                                   [&] { return !AnyConnectionPending() || StateChanges() != changes; }) &&
                !AnyConnectionPending();
    }
    Log("CMirova_WD1::ShutdownObject() release objects (Connection pending=%d)\n", ended ? 0 : 1);
    // The connection manager goes first: once its links have ended, nothing
    // but a state change (under StateLock) asks for the display.
    connectionManager_.reset();
    {
        // The pointer into the tracker is cleared under the lock before the tracker is destroyed,
        // so code that holds StateLock cannot pick up a dangling display. A borrowed display is
        // left as it was.
        std::lock_guard state(StateLock());
        if (tracker_)
            display_ = nullptr;
    }
    tracker_.reset();
    Log("CMirova_WD1::ShutdownObject() done: calling base\n");
    // The base is shut down last, after this class has let go of its own objects.
    ShutdownCore();
    Log("CMirova_WD1::ShutdownObject() done\n");
}

MirovaStatus_e CMirova_WD1::Connect(const MirovaDisplayDesc_t* display, const MirovaRemoteDeviceDesc_t* remote,
                                    MirovaHandle* handle)
{
    // Reset ahead of the argument check, so even a rejected call replaces the reason of an earlier
    // disconnect.
    SetDisconnectReason(MIROVA_DISCONNECT_GENERIC);
    Log("CMirova_WD1::Connect() enter\n");
    if (!display || !remote || !handle)
        return MIROVA_STATUS_INVALIDARG;
    Log("CMirova_WD1::Connect() IPAddress=%.16s\n", remote->pszIPAddress);
    // Held from the count to the state change, so two callers cannot both take the last free
    // place. This is also why Disconnect must not wait for the lock during link set-up.
    std::lock_guard state(StateLock());
    const int open = GetConnectionCount();
    const int max = GetMaxConnections(sourceKind_);
    // With a limit of 1, the first connection passes (0 open) and the second is turned away (1
    // open).
    if (open >= max) {
        Log("CMirova_WD1::Connect() Too many connections: open(%d)>max(%d) SourceType=%d\n", open, max, sourceKind_);
        return MIROVA_STATUS_MAXHANDLES;
    }
    auto created = CreateConnection();
    created->display = *display;
    created->remote = *remote;
    // Taken before the move below, which leaves created empty. The raw pointer does not own the
    // connection.
    CWDActiveConnection* connection = created.get();
    const MirovaHandle added = AddConnection(std::move(created));
    // Sets the stream states from the remote's format before the state machine starts.
    ValidateConnection(connection);
    const MirovaConnectionConfig_t& config = connection->pending;
    Log("CMirova_WD1::Connect() Config: Width=%u Height=%u FPS=%u/%u TargetBitrate=%u MaxBitrate=%u MaxLatency=%u\n",
        config.uiTargetWidth, config.uiTargetHeight, config.uiTargetFPSNumerator, config.uiTargetFPSDenominator,
        config.uiTargetBitrate, config.uiMaxBitrate, config.uiMaxLatency);
    // Starts the state machine and returns the state it reached by then, which decides the result
    // below. The handle is written whatever that state is, so the caller receives it on a failure
    // status too.
    const MirovaState_e reached = ChangeState(connection, MIROVA_STATE_CONNECT_START);
    *handle = added;
    // Depends on the numeric values of the states: 30 to 59 is success and 10 to 29 is still
    // pending. Reaching 15 returns pending, 40 success and 60 failure.
    if (reached >= 30 && reached <= 59)
        return MIROVA_STATUS_SUCCESS;
    if (reached >= 10 && reached <= 29)
        return MIROVA_STATUS_CONNECT_PENDING;
    return MIROVA_STATUS_CONNECT_FAILURE;
}

MirovaStatus_e CMirova_WD1::Disconnect(MirovaHandle handle)
{
    Log("CMirova_WD1::Disconnect(hMirova=%d) enter\n", handle);
    // The state is read under ConnectionLock only: a connect still in its
    // link set-up holds StateLock, and only a cancel ends that wait.
    bool found = false;
    MirovaState_e current = MIROVA_STATE_UNKNOWN;
    // Only the state is copied out and no pointer is kept, since the connection may be gone once
    // the walk is over.
    ForEachConnection([&](CWDActiveConnection& connection) {
        if (!found && connection.Handle() == handle) {
            found = true;
            current = connection.GetCurrentState();
        }
    });
    MirovaStatus_e result;
    if (!found) {
        result = MIROVA_STATUS_INVALIDHANDLE;
        // The handle -1 stands for all connections; any other handle that matches nothing is
        // invalid.
        if (handle == -1) {
            DisconnectAll();
            result = MIROVA_STATUS_SUCCESS;
        }
    } else if (current == MIROVA_STATE_UNKNOWN || current > MIROVA_STATE_CONNECT_ERROR) {
        result = MIROVA_STATUS_WRONGSTATE;
    } else if (current == MIROVA_STATE_UNSUPPORTED || current > MIROVA_STATE_CONNECTING_LINK_INIT) {
        std::lock_guard state(StateLock());
        // Looked up again under StateLock, because the connection may have disappeared since the
        // first look. If so, no state change is requested.
        CWDActiveConnection* connection = FindConnectionLocked(handle);
        const MirovaState_e reached =
            connection ? ChangeState(connection, MIROVA_STATE_DISCONNECT_START) : MIROVA_STATE_UNKNOWN;
        // From 5 to 73 the disconnect is still under way: 73 gives pending, 74 success.
        result = reached >= 5 && reached <= 73 ? MIROVA_STATUS_PENDING : MIROVA_STATUS_SUCCESS;
    } else {
        // The connection has not got past link set-up, so the link is cancelled without taking
        // StateLock. Success here means that the request was made, not that the connection has
        // already ended.
        if (connectionManager_)
            connectionManager_->CancelLink();
        result = MIROVA_STATUS_SUCCESS;
    }
    Log("CMirova::Disconnect(%d) done: result=%d\n", handle, result);
    return result;
}

// Only a paused connection is resumed. One that is already streaming reports success without a
// state change, so repeated calls do no harm, and any other state is refused.
MirovaStatus_e CMirova_WD1::StartStreaming(CWDActiveConnection* connection)
{
    if (!connection) {
        Log("CMirova_WD1::StartStreaming() no connection\n");
        return MIROVA_STATUS_INVALIDHANDLE;
    }
    // Covers both the check and the change, so the state cannot move in between.
    std::lock_guard state(StateLock());
    switch (connection->GetCurrentState()) {
    case MIROVA_STATE_CONNECTED_STREAMING:
        return MIROVA_STATUS_SUCCESS;
    case MIROVA_STATE_CONNECTED_STREAM_PAUSED:
        // Without a stream source every kind resumes as test mode does.
        ChangeState(connection, MIROVA_STATE_CONNECTED_STREAMING);
        return MIROVA_STATUS_SUCCESS;
    default:
        return MIROVA_STATUS_WRONGSTATE;
    }
}

// The counterpart of StartStreaming: it pauses only a streaming connection, accepts one already
// paused and refuses the rest.
MirovaStatus_e CMirova_WD1::PauseStreaming(CWDActiveConnection* connection)
{
    if (!connection)
        return MIROVA_STATUS_INVALIDHANDLE;
    std::lock_guard state(StateLock());
    switch (connection->GetCurrentState()) {
    case MIROVA_STATE_CONNECTED_STREAM_PAUSED:
        Log("CMirova_WD1::PauseStreaming() already CONNECTED_STREAM_PAUSED\n");
        return MIROVA_STATUS_SUCCESS;
    case MIROVA_STATE_CONNECTED_STREAMING:
        Log("CMirova_WD1::PauseStreaming() changing to CONNECTED_STREAM_PAUSED\n");
        ChangeState(connection, MIROVA_STATE_CONNECTED_STREAM_PAUSED);
        return MIROVA_STATUS_SUCCESS;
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
    // The handle -1 gives a null connection, as does one that is not found. The call still reaches
    // the connection manager, whose answer alone decides between success and unsupported.
    CWDActiveConnection* connection = handle == -1 ? nullptr : FindConnectionLocked(handle);
    const bool processed = connectionManager_ && connectionManager_->ProcessCommand(connection, command);
    Log("CMirova_WD1::SendCommand(%.64s) done: processed=%d\n", command, processed ? 1 : 0);
    return processed ? MIROVA_STATUS_SUCCESS : MIROVA_STATUS_UNSUPPORTED;
}

// Compares the whole word without regard to case: "idr" matches, "IDR " with a trailing space does
// not. The command must not be null.
bool CMirova_WD1::IsKeyFrameCommand(const char* command)
{
    return strcasecmp(command, "KEYFRAME") == 0 || strcasecmp(command, "IDR") == 0;
}

MirovaStatus_e CMirova_WD1::SetConnectionConfig(MirovaHandle handle, const MirovaConnectionConfig_t* config)
{
    // The base stores the configuration first, and its failure ends the call before the source
    // kind is touched.
    const MirovaStatus_e stored = CMirova::SetConnectionConfig(handle, config);
    if (stored != MIROVA_STATUS_SUCCESS)
        return stored;
    MirovaStatus_e result = MIROVA_STATUS_SUCCESS;
    // While connections are open, a handle other than -1 must belong to one of them. With none
    // open, the handle is not checked here.
    if (GetConnectionCount() > 0 && handle != -1 && !FindConnection(handle))
        result = MIROVA_STATUS_INVALIDHANDLE;
    // The source kind changes only while nothing is connected, because the connection limit and
    // the path through the states depend on it.
    if (GetConnectionCount() == 0)
        DeriveSourceKind();
    else
        Log("CMirova_WD1::SetConnectionConfig() StreamSourceType not changed: eSourceType=%d\n", sourceKind_);
    Log("CMirova_WD1::SetConnectionConfig() StreamSource not yet created\n");
    Log("CMirova_WD1::SetConnectionConfig() done: Result=%d\n", result);
    return result;
}

MirovaStatus_e CMirova_WD1::GetConnectionConfig(MirovaHandle handle, MirovaConnectionConfig_t* config)
{
    Log("CMirova_WD1::GetConnectionConfig(hMirova=%d)\n", handle);
    return CMirova::GetConnectionConfig(handle, config);
}

// Sets each stream to 1 for on or 2 for off according to the remote's format. A video format gives
// audio 2 and video 1, an audio format the reverse, and other formats turn on both. The answer is
// true in each case, so callers use only the stored states.
bool CMirova_WD1::ValidateConnection(CWDActiveConnection* connection)
{
    switch (connection->remote.eStreamFormat) {
    case MIROVA_STREAMFORMAT_RAW_VIDEO:
    case MIROVA_STREAMFORMAT_TS_VIDEO:
        connection->audioStreamState = 2;
        connection->videoStreamState = 1;
        break;
    case MIROVA_STREAMFORMAT_RAW_AUDIO:
    case MIROVA_STREAMFORMAT_TS_AUDIO:
        connection->audioStreamState = 1;
        connection->videoStreamState = 2;
        break;
    default:
        connection->audioStreamState = 1;
        connection->videoStreamState = 1;
    }
    Log("CMirova_WD1::ValidateConnection() AudioStreamState=%d(enabled=%d) VideoStreamState=%d(enabled=%d)\n",
        connection->audioStreamState, connection->audioStreamState == 1, connection->videoStreamState,
        connection->videoStreamState == 1);
    return true;
}

// Shared by disconnecting, reconfiguring and disabling the source. It turns both streams off,
// posts the follow-up state and returns the requested one, so that this state is entered before
// the next.
MirovaState_e CMirova_WD1::DisableStreams(CWDActiveConnection* connection, MirovaState_e requested)
{
    Log("CMirova_WD1::%d: Disable Audio & Video streams\n", requested);
    connection->audioStreamState = 2;
    connection->videoStreamState = 2;
    if (requested == MIROVA_STATE_DISCONNECTING) {
        PostChangeState(connection, MIROVA_STATE_DISCONNECTING_TRANSPORT);
    } else {
        // The pending configuration takes effect here, while both streams are off. A disconnect
        // skips this, since nothing will stream afterwards.
        connection->active = connection->pending;
        PostChangeState(connection, requested == MIROVA_STATE_CONNECTED_RECONFIG_START
                                        ? MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME
                                        : MIROVA_STATE_CONNECTED_SOURCE_DISABLED);
    }
    return requested;
}

// Returning the requested state accepts it, while another value names the state to go to instead.
// In test mode without WFD, a ready link passes through source init, resources ready, transport
// init, transport ready, connected and stream start to streaming. With WFD the chain rests at
// resources ready and at connected until something requests the next state.
MirovaState_e CMirova_WD1::OnStateChangeNotify(CMirova*, CWDActiveConnection* connection, MirovaState_e requested)
{
    if (!connection)
        return requested;
    const bool wfd = connection->remote.eProtocol == MIROVA_PROTOCOL_WFD10;
    Log("CMirova_WD1::state %d\n", requested);
    switch (requested) {
    case MIROVA_STATE_CONNECT_START:
        return MIROVA_STATE_CONNECTING;
    case MIROVA_STATE_CONNECTING:
        // Fixes the configuration for this attempt. Later changes to pending reach active only
        // through DisableStreams or a new connect.
        connection->active = connection->pending;
        PostChangeState(connection, MIROVA_STATE_CONNECTING_LINK_INIT);
        return requested;
    case MIROVA_STATE_CONNECTING_LINK_READY:
        // An encoder rests in resources init, which is accepted by the default branch; the other
        // kinds go on to set up their source.
        return sourceKind_ == kSourceEncoder ? MIROVA_STATE_CONNECTING_RESOURCES_INIT
                                             : MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT;
    case MIROVA_STATE_CONNECTING_LINK_ERROR:
    case MIROVA_STATE_CONNECTING_TRANSPORT_INIT_ERROR:
        return MIROVA_STATE_CONNECT_ERROR;
    case MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT:
        // Test mode needs no stream source and goes straight on. Otherwise the attempt ends in the
        // resources error, which has no case of its own here and is accepted as it stands.
        if (TestMode())
            return MIROVA_STATE_CONNECTING_RESOURCES_READY;
        Log("CMirova_WD1::MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT no stream source for SourceType=%d\n",
            sourceKind_);
        return MIROVA_STATE_CONNECTING_RESOURCES_INIT_ERROR;
    case MIROVA_STATE_CONNECTING_RESOURCES_READY:
        return wfd ? requested : MIROVA_STATE_CONNECTING_TRANSPORT_INIT;
    case MIROVA_STATE_CONNECTING_TRANSPORT_INIT:
        ValidateConnection(connection);
        return MIROVA_STATE_CONNECTING_TRANSPORT_READY;
    case MIROVA_STATE_CONNECTING_TRANSPORT_READY:
        return MIROVA_STATE_CONNECTED;
    case MIROVA_STATE_CONNECTED:
        return wfd ? requested : MIROVA_STATE_CONNECTED_STREAM_START;
    case MIROVA_STATE_CONNECTED_STREAM_START:
        // RESUME is sent only with a ready display and a live connection manager, but the state
        // moves to streaming either way.
        if (DisplayReady() && connectionManager_)
            connectionManager_->ProcessCommand(connection, "RESUME");
        return MIROVA_STATE_CONNECTED_STREAMING;
    case MIROVA_STATE_CONNECTED_SIGNALPOOR:
    case MIROVA_STATE_CONNECTED_SIGNALLOST:
    case MIROVA_STATE_CONNECT_ERROR:
        // A poor or lost signal is handled like a failed connect: the connection is taken down,
        // not retried here.
        return MIROVA_STATE_DISCONNECT_START;
    case MIROVA_STATE_CONNECTED_RECONFIG_START:
    case MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START:
    case MIROVA_STATE_DISCONNECTING:
        return DisableStreams(connection, requested);
    case MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME:
    case MIROVA_STATE_CONNECTED_SOURCE_DISABLED:
        // Sets the stream states from the remote's format again, after DisableStreams has turned
        // both off.
        ValidateConnection(connection);
        return requested;
    case MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY:
        if (connectionManager_)
            connectionManager_->ProcessCommand(connection, "FORMATCHANGE");
        return MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV;
    case MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_UNMUTE:
        return MIROVA_STATE_CONNECTED_STREAMING;
    case MIROVA_STATE_DISCONNECTING_TRANSPORT:
        // Teardown runs in a fixed order, transport before resources, and ends in disconnected.
        // DisableStreams posts the first of these steps.
        return MIROVA_STATE_DISCONNECTING_RESOURCES;
    case MIROVA_STATE_DISCONNECTING_RESOURCES:
        return MIROVA_STATE_DISCONNECTED;
    default:
        return requested;
    }
}

// Each call queues one report command and touches no connection itself.
void CMirova_WD1::DoWork()
{
    // Nothing is sent without a stream source: the worker only asks for reports.
    QueueCommand(CMD_REPORT_STATUS, 0, 0);
}
