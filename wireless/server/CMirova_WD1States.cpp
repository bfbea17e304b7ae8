/*
 * Answers the connection's state machine: given a requested state, it does that state's work and
 * returns the state to take. The usual path runs from link to source to transport to stream, and
 * link, transport and start failures lead through CONNECT_ERROR to DISCONNECT_START.
 * OnStateChangeNotify dispatches, and the helpers below it do the longer steps. Some follow-on
 * states are returned directly, others are posted with PostChangeState while the requested state
 * is returned. The stream source belongs to the connection, the transport to the server object,
 * and outside test mode both must be there before StartStream can succeed.
 */
#include "wireless/server/CMirova_WD1.h"

#include "wireless/common/WDText.h"
#include "wireless/quality/CWDQOS2.h"
#include "wireless/stream/RTPTransport.h"

#include <algorithm>
#include <iterator>
#include <string>

// The server's answers to the state machine: the stream source made and
// opened, the RTP transport and the send logs, the stream started, the
// streams disabled for a reconfiguration, a standby or the end.

namespace {

// Gives the log text for a state. The table is searched by value, not indexed, so its rows need
// not follow the enum's order or numbering. A state without a row still yields a printable text,
// so callers can pass the result straight to a %s.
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

} // namespace

// --- state answers ------------------------------------------------------------

MirovaState_e CMirova_WD1::OnStateChangeNotify(IWDConnectionOwner*, CWDActiveConnection* connection,
                                               MirovaState_e requested)
{
    // Without a connection there is nothing to act on, so the request is granted unchanged and the
    // cases below can use the pointer without checking it.
    if (!connection)
        return requested;
    // A WFD10 connection rests in RESOURCES_READY and in CONNECTED, since the requested state is
    // returned for it there. With other protocols the same two states lead straight on to
    // TRANSPORT_INIT and STREAM_START.
    const bool wfd = connection->remote.eProtocol == MIROVA_PROTOCOL_WFD10;
    Log("CMirova_WD1::%s\n", StateName(requested));
    switch (requested) {
    case MIROVA_STATE_CONNECT_START:
        return MIROVA_STATE_CONNECTING;
    case MIROVA_STATE_CONNECTING:
        // These totals are members of the server, not of the connection, so a connection that
        // starts sets them back to zero for the whole object.
        buffersSent_ = framesSent_ = bytesSent_ = 0;
        // The pending settings come into force here, before the link is set up; StartStream later
        // takes the target size it logs from active.
        connection->active = connection->pending;
        PostChangeState(connection, MIROVA_STATE_CONNECTING_LINK_INIT);
        return requested;
    case MIROVA_STATE_CONNECTING_LINK_READY:
        // Only an encoder source goes by way of RESOURCES_INIT, which has no case of its own here
        // and is granted as it stands. The other kinds go directly to the state in which
        // InitSource runs.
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
        // A poor signal is handled like a lost one and like a connect error: the answer begins the
        // disconnect, with no retry.
        return MIROVA_STATE_DISCONNECT_START;
    case MIROVA_STATE_CONNECTED_RECONFIG_START:
    case MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START:
    case MIROVA_STATE_DISCONNECTING:
        // Each of these three posts its own successor. For a disconnect the chain is
        // DISCONNECTING, then DISCONNECTING_TRANSPORT, where the transport is deleted, then
        // DISCONNECTING_RESOURCES and DISCONNECTED.
        return DisableStreams(connection, requested);
    case MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME:
    case MIROVA_STATE_CONNECTED_SOURCE_DISABLED:
        ValidateConnection(connection);
        return requested;
    case MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY:
        // The state moves on to AUDIO_WAIT_RECV whether or not there is a manager to take the
        // command. That state has no case here, so leaving it takes a further request from
        // elsewhere.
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
        // Goes to the send log itself, so it has to be written before that log is closed two lines
        // down.
        LogTo(kSendLogSlot, "CMirova_WD1::MIROVA_STATE_DISCONNECTED\n");
        CloseLog(kDumpSlot);
        CloseLog(kSendLogSlot);
        return requested;
    default:
        return requested;
    }
}

// Makes the connection's stream source if it has none, then configures it and, where possible,
// opens it. A source left from an earlier pass is kept and configured again. Kinds other than file
// and encoder need no source here and count as ready.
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
        // Taken before the move below: created is empty once the connection owns the source, and
        // SetSource still needs the object.
        CWDStreamSourceBase* source = created.get();
        // The send loop looks for sources under ConnectionLock.
        WithConnection(connection->Handle(),
                       [&](CWDActiveConnection& listed) { listed.streamSource = std::move(created); });
        connection->Qos().SetSource(source, source);
    }
    // A file source is opened at once, an encoder source only if the display is ready. An encoder
    // that has to wait gives 0 here, which passes as success, and StartSource opens it later.
    const int opened = OpenSource(connection, *connection->streamSource, kind == kSourceFile || DisplayReady());
    if (opened < 0) {
        Log("CMirova_WD1::MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT StreamSource->SourceOpen failed: hr=%d\n",
            opened);
        return MIROVA_STATE_CONNECTING_RESOURCES_INIT_ERROR;
    }
    return MIROVA_STATE_CONNECTING_RESOURCES_READY;
}

// Returns SourceOpen's result, negative on failure, or 0 when no open was tried, either because
// open is false or because SetConfig did not take the settings. A result of 0 therefore does not
// prove that the source is open; a caller that must know asks IsSourceOpen.
int CMirova_WD1::OpenSource(CWDActiveConnection* connection, CWDStreamSourceBase& source, bool open)
{
    source.AttachConnection(connection);
    if (!source.SetConfig(SourceSettings()) || !open)
        return 0;
    return source.SourceOpen();
}

// Judges success by whether a transport exists at the end, not by what OpenTransport returned. A
// transport that is already there is used again. With none there and video not enabled, nothing is
// opened and the answer is the error state.
MirovaState_e CMirova_WD1::InitTransport(CWDActiveConnection* connection)
{
    OpenSendLogs(connection);
    ValidateConnection(connection);
    // Test mode is ready without a transport; StartStream skips StartSource in that mode, so the
    // absence is not reported there either.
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
    const MirovaConfig_t config = Config();
    if (WDText::TextOf(config.pszLogPath).empty())
        return "C:\\wd";
    return WDText::Narrow(WDText::TextOf(config.pszDataPath));
}

bool CMirova_WD1::OpenTransport(CWDActiveConnection* connection)
{
    const MirovaRemoteDeviceDesc_t& remote = connection->remote;
    // Keeps the low 16 bits, so the cast has nothing left to cut off: 5004 stays 5004, while 70000
    // would come out as 4464.
    const auto port = static_cast<std::uint16_t>(remote.uiVideoPort & 0xFFFF);
    Log("CMirova_WD1::MIROVA_STATE_CONNECTING_TRANSPORT_INIT new RTPTransport(%.16s:%u)\n", remote.pszIPAddress, port);
    // One byte longer than the field and filled with zeros, so the copy is terminated even if the
    // address uses the whole field. The precision in the %.16s above bounds the log line for the
    // same reason.
    char address[sizeof remote.pszIPAddress + 1] = {};
    std::copy(std::begin(remote.pszIPAddress), std::end(remote.pszIPAddress), address);
    auto transport = std::make_unique<RTPTransport>(address, port);
    // On failure the new transport is destroyed on return and SetTransport is not reached, so
    // InitTransport finds none and answers with its error state.
    if (!transport->Open()) {
        Log("CMirova_WD1::MIROVA_STATE_CONNECTING_TRANSPORT_INIT RTPTransport->Open() failed\n");
        return false;
    }
    // Read after Open and before the move, because transport is empty once SetTransport has taken
    // it.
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
    // RESUME goes out only after the source has started. If the display is not ready or there is
    // no manager it is left out, and the state becomes STREAMING all the same.
    if (DisplayReady() && connectionManager_)
        connectionManager_->ProcessCommand(connection, "RESUME");
    return MIROVA_STATE_CONNECTED_STREAMING;
}

// Starts the connection's source, opening it first if InitSource left it closed. A false return
// makes StartStream answer CONNECT_ERROR, which in turn leads to the disconnect.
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
        // Only logged, because the check that follows decides. That check also catches the case
        // where OpenSource returned 0 without opening anything.
        if (opened < 0)
            Log("CMirova_WD1::MIROVA_STATE_CONNECTED_STREAM_START StreamSource->SourceOpen() failed: hr=%d\n", opened);
    }
    if (!source->IsSourceOpen()) {
        Log("CMirova_WD1::MIROVA_STATE_CONNECTED_STREAM_START StreamSource->Open() failed (SourceType=%d)\n", kind);
        return false;
    }
    // The source is configured once it is known to be open, and the QoS is reset before Start so
    // that the reset cannot wipe anything gathered by the new run.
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
    // Both flags are cleared before StopSource, which can wait for some time, so the streams
    // already read as disabled while the queue drains.
    connection->audioStreamState = kStreamDisabled;
    connection->videoStreamState = kStreamDisabled;
    if (connection->streamSource)
        StopSource(*connection->streamSource);
    if (requested == MIROVA_STATE_DISCONNECTING) {
        PostChangeState(connection, MIROVA_STATE_DISCONNECTING_TRANSPORT);
    } else {
        // The pending settings take over only after the source has drained, so no frame queued
        // under the old ones is left when active changes. A disconnect leaves active as it is.
        connection->active = connection->pending;
        PostChangeState(connection, requested == MIROVA_STATE_CONNECTED_RECONFIG_START
                                        ? MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME
                                        : MIROVA_STATE_CONNECTED_SOURCE_DISABLED);
    }
    return requested;
}

// Stops the source and returns only when its frame queue reads empty, so callers may change
// settings or drop the transport afterwards.
void CMirova_WD1::StopSource(CWDStreamSourceBase& source)
{
    {
        // Held for the count and the Stop together, so code that takes frameLock_ sees both or
        // neither. It is released before the wait below, as holding it there would block whoever
        // needs the lock to finish a frame.
        std::lock_guard frame(frameLock_);
        ++sourceStops_;
        source.Stop();
    }
    while (source.GetQueuedFrames() > 0)
        Sleep(kDrainStepMs);
}

// Sources are stopped one after another, each drained before the next is touched; connections
// without a source are passed over.
void CMirova_WD1::StopStreamSources()
{
    ForEachConnection([&](CWDActiveConnection& connection) {
        if (connection.streamSource)
            StopSource(*connection.streamSource);
    });
}

void CMirova_WD1::DeleteTransport()
{
    // Keeps the transport from being replaced while other code holds processLock_. On the
    // disconnect path DisableStreams has already stopped and drained the source by now.
    std::lock_guard process(processLock_);
    SetTransport(nullptr);
}
