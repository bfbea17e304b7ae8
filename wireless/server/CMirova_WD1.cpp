/*
 * Runs the streaming server's life from start to shutdown and carries out what clients ask of it.
 * Start-up goes in a fixed order: display owner, connection manager, default settings, source
 * kind, then the core. Client operations mostly take StateLock, find the connection, ask the state
 * machine for a new state with ChangeState and turn the state reached into a status code. Where
 * both locks are needed, StateLock is taken before the connection list is walked. Shutdown
 * disconnects, waits a limited time, then releases the parts in the reverse order of their
 * dependence.
 */
#include "wireless/server/CMirova_WD1.h"

#include "wireless/common/WDText.h"
#include "wireless/stream/EncoderLibraryBinding.h"

#include <algorithm>
#include <chrono>
#include <vector>

// The server's life and the client operations. Its answers to the state
// machine are in CMirova_WD1States.cpp, the send loop in CMirova_WD1Send.cpp.

CMirova_WD1::CMirova_WD1(std::string configFolder, IWDDisplayHardware* display)
    : CMirova(std::move(configFolder)), display_(display)
{
    Log("CMirova_WD1::CMirova_WD1 enter\n");
    CheckConfig();
    Log("CMirova_WD1::StartupObject\n");
    // The tracker registers as a handler before the connection manager.
    if (!display_) {
        tracker_ = std::make_unique<CWDDisplayTracker>(*this);
        // A borrowed pointer into tracker_: Shutdown has to clear it before the tracker is
        // deleted. A display passed in by the caller stays the caller's.
        display_ = tracker_.get();
    }
    connectionManager_ = std::make_unique<CWDConnectionManager>(*this);
    CWDProfileManager& profiles = Profiles();
    // These values come before DeriveSourceKind, which reads the mode and the extended info to
    // choose the source and its path.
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
    // Comes last, so that the display owner, the connection manager, the defaults and the source
    // kind are in place when the core starts.
    StartupCore();
}

CMirova_WD1::~CMirova_WD1()
{
    // Deleted without a Shutdown (a service stop): the sources stop first,
    // so that no encoder session outlives the server.
    StopStreamSources();
    // Returns at once if Shutdown has already run. It has to be called here and not left to the
    // base destructor: by then the members of this class are gone and virtual calls no longer
    // reach it.
    Shutdown(false);
}

void CMirova_WD1::DeriveSourceKind()
{
    // Mode 0 gives test mode, 1 the file source, 2 the encoder. Another value leaves the kind as
    // it was, which is test mode if none was ever set. The stored kinds differ from the modes:
    // mode 0 is stored as 7.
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
    // Copied in each mode, an unknown one included, so the path follows the defaults even when the
    // kind does not change.
    WDText::CopyW(sourcePath_, WDText::TextOf(defaultConnection_.pszExtendedInfo));
}

// Builds a fresh copy for a source. It reads sourcePath_, so the caller has to keep that path from
// changing, as SetConnectionConfig does by holding StateLock.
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
        // The test relies on the numeric order of the states: one inserted between these two ends
        // counts as pending and makes Shutdown wait for it.
        pending += state >= MIROVA_STATE_CONNECTING && state <= MIROVA_STATE_DISCONNECTING_RESOURCES ? 1 : 0;
    });
    return pending;
}

void CMirova_WD1::Shutdown(bool)
{
    // Lets an explicit Shutdown be followed by the destructor: the release below runs once.
    if (shutDown_)
        return;
    shutDown_ = true;
    Log("CMirova_WD1::ShutdownObject\n");
    // Handles are gathered first and disconnected after the walk. Disconnect takes StateLock, and
    // doing that inside the walk, with ConnectionLock held, would reverse the lock order used
    // elsewhere and could deadlock.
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
        // The deadline is set once, so the waits share the 8000 ms: if the first wake comes after
        // 3000 ms, the next wait gets at most 5000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Read before the wait starts, so a change that comes in between already satisfies the
        // condition and is not slept through.
        const std::uint64_t changes = StateChanges();
        // The time left can have dropped below zero since the loop condition was tested; it is
        // then passed as 0.
        WaitForStateChange(static_cast<int>(std::max<std::int64_t>(left.count(), 0)),
                           [&] { return PendingConnections() == 0 || StateChanges() != changes; });
        if ((pending = PendingConnections()) > 0)
            DisconnectAll();
    }
    // Reached with pending at 0 or with the time used up. In the second case the release goes on
    // although connections are still pending.
    Log("CMirova_WD1::ShutdownObject() release objects (Connection pending=%d)\n", pending);
    // The connection manager goes first: once its links have ended, nothing
    // but a state change (under StateLock) asks for the display.
    connectionManager_.reset();
    {
        // An outside display owner is left in place; the core's own tracker is about to go, so the
        // pointer to it is cleared while no state change can be using it.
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
    // Set before the arguments are checked, so even a refused call resets the reason of the last
    // disconnect.
    SetDisconnectReason(MIROVA_DISCONNECT_GENERIC);
    Log("CMirova_WD1::Connect() enter\n");
    if (!display || !remote || !handle)
        return MIROVA_STATUS_INVALIDARG;
    // The precision stops the log at 16 characters, so an address that fills its field without a
    // terminator is not read past that.
    Log("CMirova_WD1::Connect() IPAddress=%.16s\n", remote->pszIPAddress);
    // Held to the end of the call: two clients connecting at once cannot both pass the limit check
    // before either has added its connection.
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
    // Taken before the move below, which leaves created empty. The list owns the connection from
    // then on.
    CWDActiveConnection* connection = created.get();
    const MirovaHandle added = AddConnection(std::move(created));
    // Sets which streams are enabled, and has to come before the state machine starts on the
    // connection.
    ValidateConnection(connection);
    const MirovaConnectionConfig_t& config = connection->pending;
    Log("CMirova_WD1::Connect() Config: Width=%u Height=%u FPS=%u/%u TargetBitrate=%u MaxBitrate=%u MaxLatency=%u\n",
        config.uiTargetWidth, config.uiTargetHeight, config.uiTargetFPSNumerator, config.uiTargetFPSDenominator,
        config.uiTargetBitrate, config.uiMaxBitrate, config.uiMaxLatency);
    // The state machine may go through several states within this call; the return value is where
    // it came to rest. The handle is handed out in each case, a failure included.
    const MirovaState_e reached = ChangeState(connection, MIROVA_STATE_CONNECT_START);
    *handle = added;
    // For example, a connection that reaches 30 is a success, one resting at 12 is reported as
    // pending, and one that ends at 60 is a failure.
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
        // -1 stands for every connection. The call then succeeds even when the list is empty.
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
        // The first look was made without this lock, so the connection may have gone since; it is
        // looked up again, and a null result is taken as state UNKNOWN.
        std::lock_guard state(StateLock());
        CWDActiveConnection* connection = FindConnectionLocked(handle);
        const MirovaState_e reached =
            connection ? ChangeState(connection, MIROVA_STATE_DISCONNECT_START) : MIROVA_STATE_UNKNOWN;
        // Both ends count: coming to rest at 73 still reports PENDING, while 74 reports SUCCESS.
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
    // The state is read and changed under one hold of the lock, so no other operation can move the
    // connection in between.
    std::lock_guard state(StateLock());
    switch (connection->GetCurrentState()) {
    case MIROVA_STATE_CONNECTED_STREAMING:
        return MIROVA_STATUS_SUCCESS;
    case MIROVA_STATE_CONNECTED_STREAM_PAUSED: {
        const bool started = connection->streamSource && connection->streamSource->Start(false);
        // Test mode has no source, so started is false there and the state changes all the same.
        if (!started && !TestMode())
            return MIROVA_STATUS_WRONGSTATE;
        // Follows the source's start: if the start fails outside test mode, the connection stays
        // paused and the client can try again.
        ChangeState(connection, MIROVA_STATE_CONNECTED_STREAMING);
        return MIROVA_STATUS_SUCCESS;
    }
    // Success needs the state machine to get as far as STREAMING within this one call; stopping at
    // an earlier state counts as WRONGSTATE.
    case MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME:
        // Reconfigured while the sink was paused: the stream starts anew in the format it was told.
        return ChangeState(connection, MIROVA_STATE_CONNECTED_STREAM_START) == MIROVA_STATE_CONNECTED_STREAMING
                   ? MIROVA_STATUS_SUCCESS
                   : MIROVA_STATUS_WRONGSTATE;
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
        // The source is paused before the state changes. The send loop may already have read
        // STREAMING, and it is the paused source that makes it hold its frame.
        const bool paused = connection->streamSource && connection->streamSource->Pause();
        if (!paused && !TestMode())
            return MIROVA_STATUS_WRONGSTATE;
        // What the sink is told next (the PAUSE reply) follows the last send.
        if (paused)
            connection->streamSource->WaitForSendInProgress();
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
    // Handle -1 gives a command that belongs to no connection; the connection manager then gets a
    // null pointer.
    CWDActiveConnection* connection = handle == -1 ? nullptr : FindConnectionLocked(handle);
    // Once Shutdown has released the manager, a command is answered with UNSUPPORTED.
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
    // Compares addresses without following the pointer, so a connection that has already left the
    // list simply gives false.
    ForEachConnection([&](CWDActiveConnection& c) { listed = listed || &c == connection; });
    return listed && display_ && display_->SetDisplayMode(connection, cea, vesa, hh);
}

bool CMirova_WD1::RequestKeyFrame(CWDActiveConnection* connection)
{
    // Callers on the link thread hold no lock: the connection is looked for
    // in the list, which holds it while ConnectionLock is held.
    bool requested = false;
    // False comes back when the connection has left the list, has no source, or its source
    // declines.
    ForEachConnection([&](CWDActiveConnection& listed) {
        if (&listed == connection && listed.streamSource)
            requested = listed.streamSource->RequestKeyFrame();
    });
    return requested;
}

void CMirova_WD1::HoldStream(CWDActiveConnection* connection)
{
    // As RequestKeyFrame: the connection is looked for in the list.
    ForEachConnection([&](CWDActiveConnection& listed) {
        // Unlike PauseStreaming, this leaves the connection's state alone: the send loop goes on
        // running and keeps its frame until the source runs again.
        if (&listed == connection && listed.streamSource && listed.streamSource->Pause()) {
            listed.streamSource->WaitForSendInProgress();
            Log("CMirova_WD1::HoldStream(handle=%d) the stream is held\n", listed.Handle());
        }
    });
}

MirovaStatus_e CMirova_WD1::SetConnectionConfig(MirovaHandle handle, const MirovaConnectionConfig_t* config)
{
    const MirovaStatus_e stored = CMirova::SetConnectionConfig(handle, config);
    if (stored != MIROVA_STATUS_SUCCESS)
        return stored;
    std::lock_guard state(StateLock());
    MirovaStatus_e result = MIROVA_STATUS_SUCCESS;
    const int open = GetConnectionCount();
    // A null connection is no error for -1 or while nothing is open; the handle is refused below
    // only if connections exist and none matches it.
    CWDActiveConnection* connection = open > 0 && handle != -1 ? FindConnectionLocked(handle) : nullptr;
    if (open > 0 && handle != -1 && !connection)
        result = MIROVA_STATUS_INVALIDHANDLE;
    CWDStreamSourceBase* source = connection ? connection->streamSource.get() : nullptr;
    const MirovaState_e current = connection ? connection->GetCurrentState() : MIROVA_STATE_UNKNOWN;
    // A connection on its way keeps its source kind: only its source's settings change.
    if (!connection || current < MIROVA_STATE_UNSUPPORTED || current > 59) {
        // The source kind is one value for the whole server. Changing it with connections open
        // would alter how their sources and display are treated, so it waits until there are none.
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
        // The stored settings become the active ones just before the open source is configured
        // anew. CheckStreaming reads its quality control flag from the active set.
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

// Refuses nothing: it returns true for each format, and its effect is the two stream states it
// sets. A format that is neither video nor audio alone enables both.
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

// Serves the log text; a type other than the encoder's gets the file source's name.
const char* CMirova_WD1::SourceClassName(std::int32_t type)
{
    return type == WDSourceType::kEncoder ? "CWDStreamSourceKodo" : "CWDStreamSourceFile";
}
