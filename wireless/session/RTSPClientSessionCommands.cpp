/*
 * Answers the requests a Wi-Fi Display sink sends over RTSP, from its first OPTIONS to TEARDOWN.
 * OnCommand picks a handler by method name; the handler checks the session state, asks the core
 * for a connection state or a streaming command, waits for it where needed and then replies.
 * Deadlines tie the steps together: one set when the sink is expected to act is removed by the
 * handler of the awaited request. A refusal that leaves the session usable returns 0, while 1
 * reports a failed reply or a step the session cannot go on from. SETUP creates the session
 * identifier that later requests are checked against.
 */
#include "wireless/session/RTSPClientSession.h"

#include <charconv>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

// The sink's requests: M2 (OPTIONS), SETUP with the HDCP relay, PLAY,
// PAUSE, TEARDOWN and its SET_PARAMETER (key-frame request, standby).

namespace {

// A session identifier that differs from run to run; never 0 (0 means none).
std::uint32_t NewSessionId()
{
    // The generator is shared by the sessions of the process and std::mt19937 does no locking of
    // its own, so each draw is made under this lock.
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard guard(lock);
    std::uint32_t id;
    // Zero is drawn again because OfThisSession takes a sessionId_ of 0 to mean that no SETUP has
    // been accepted yet.
    do {
        id = static_cast<std::uint32_t>(generator());
    } while (id == 0);
    return id;
}

} // namespace

// Queues the command, then blocks for at most kStreamWaitMs until the connection reaches the
// expected state. The callers turn a false result into a 500 reply; a terminated session ends the
// wait early.
bool RTSPClientSession::RunStreamingCommand(MirovaCommandCode code, MirovaState_e expected)
{
    core_.QueueCommand(code, kStreamWaitMs, 2, 0, 0, connection_->Handle());
    return connection_->WaitForState(expected, kStreamWaitMs, [&] { return Terminated(); });
}

// --- the sink's requests ------------------------------------------------------

bool RTSPClientSession::OfThisSession(const RTSPRequest& request) const
{
    const auto named = request.headers.find("SESSION");
    // A request without a Session header counts as a match, so a false result implies that the
    // header is there.
    if (named == request.headers.end())
        return true;
    // The identifier in hexadecimal, up to its parameters (";timeout=").
    std::string_view id(named->second);
    // "1A2B3C4D;timeout=60" is cut to "1A2B3C4D". Without a semicolon find() gives npos and
    // substr() keeps the whole text.
    id = id.substr(0, id.find(';'));
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t'))
        id.remove_suffix(1);
    // The value is 64 bits wide and is compared unshortened: "100000001" becomes 0x100000001 and
    // does not match session 1.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value, 16);
    // The whole text must be hexadecimal: "12G4" stops at the G, so end falls short and the match
    // fails. An empty text gives an error from from_chars. The test for a nonzero sessionId_ keeps
    // "0" from matching before SETUP.
    return error == std::errc() && end == id.data() + id.size() && sessionId_ != 0 && value == sessionId_;
}

int RTSPClientSession::OnCommand(const RTSPRequest& request)
{
    const std::string& method = request.method;
    // PLAY, PAUSE and TEARDOWN act on a session: one that names another is refused.
    if ((method == "PLAY" || method == "PAUSE" || method == "TEARDOWN") && !OfThisSession(request)) {
        // at() finds the header here, because OfThisSession returns false only after it has found
        // one.
        Log("RTSPClientSession::OnCommand() %s of another session (%.32s): 454\n", method.c_str(),
            request.headers.at("SESSION").c_str());
        return SendReply(request.cseq, 454) ? 0 : 1;
    }
    // A sink that was not told of the standby is answered as while streaming.
    if (GetState() == STATE_STANDBY && sinkInStandby_ && method != "PLAY" && method != "TEARDOWN")
        return SendReply(request.cseq, 406) ? 0 : 1;
    if (method == "OPTIONS") {
        Log("Sink -> Source - M2 (Query Source Options) received.\n");
        return handleCMD_OPTIONS(request);
    }
    if (method == "SET_PARAMETER") {
        Log("Sink -> Source - M10/M11/M12/M13/M14/M15 (SET PARAMETER) received.\n");
        return handleCMD_SET_PARAMETER(request);
    }
    if (method == "SETUP") {
        Log("Sink -> Source - M6 (SETUP) received.\n");
        return handleCMD_SETUP(request);
    }
    if (method == "PLAY") {
        Log("Sink -> Source - M7 (PLAY) received.\n");
        return handleCMD_PLAY(request);
    }
    if (method == "PAUSE") {
        Log("Sink -> Source - M9 (PAUSE) received.\n");
        return handleCMD_PAUSE(request);
    }
    if (method == "TEARDOWN") {
        Log("Sink -> Source - M8 (TEARDOWN) received.\n");
        return handleCMD_TEARDOWN(request);
    }
    // GET_PARAMETER differs from an unknown method in the log line alone; both get the 501 of
    // handleCMD_UNKNOWN.
    Log(method == "GET_PARAMETER" ? "Sink -> Source - M16 (GET PARAMETER) received.\n"
                                  : "Sink -> Source - (UNDEFINED) received.\n");
    return handleCMD_UNKNOWN(request);
}

int RTSPClientSession::handleCMD_OPTIONS(const RTSPRequest& request)
{
    // Only the sink's OPTIONS that follows M1 moves the state on. An OPTIONS at a later stage is
    // answered and changes nothing.
    if (GetState() == STATE_QUERY_SINK_OPTIONS)
        SetState(STATE_QUERY_SOURCE_OPTIONS);
    // Ends the deadline that handleREPLY_OPTIONS set when the sink answered M1.
    framing_.RemoveRequestTimeout(RTSP_REQUEST_OPTIONS);
    if (!framing_.SendMessage(Format("RTSP/1.0 200 OK\r\nCSeq: %u\r\nPublic: org.wfa.wfd1.0, SETUP, TEARDOWN, PLAY, "
                                     "PAUSE, GET_PARAMETER, SET_PARAMETER\r\n\r\n",
                                     request.cseq)))
        return 1;
    Log("Supported Options:\n");
    for (const char* method : {"SETUP", "TEARDOWN", "PLAY", "PAUSE", "GET_PARAMETER", "SET_PARAMETER"})
        Log("%s\n", method);
    Log("Source -> Sink - M2 RESPONSE (Query Source Options) sent.\n");
    // M3 goes out after the M2 reply, and only at this stage of the setup; failing to send it ends
    // the session.
    if (GetState() == STATE_QUERY_SOURCE_OPTIONS && !QuerySinkCapabilities())
        return 1;
    return 0;
}

int RTSPClientSession::handleCMD_SETUP(const RTSPRequest& request)
{
    // The deadline was set when the sink answered the SETUP trigger, in handleREPLY_SET_PARAMETER.
    framing_.RemoveRequestTimeout(RTSP_REQUEST_SETUP);
    if (GetState() != STATE_WAIT_SETUP) {
        Log("RTSPClientSession::handleCMD_SETUP() SETUP outside STATE_WAIT_SETUP.  Terminating session\n");
        return 1;
    }
    // A SETUP without a Transport header is not refused: named stays false, and the port then
    // comes from M3.
    const AskedTransport transport = AskedTransportOf(request);
    if (transport.named && !transport.udp) {
        // RTP over TCP (or another transport) only: refused, and the sink may
        // ask again for UDP within the time a SETUP has.
        Log("RTSPClientSession::handleCMD_SETUP() no transport the source has (%.128s): 461\n",
            request.headers.at("TRANSPORT").c_str());
        // The deadline was removed on entry, so it is set anew. The state stays STATE_WAIT_SETUP,
        // which lets the next SETUP through the check above.
        framing_.InsertRequestTimeout(RTSP_REQUEST_SETUP, kRequestTimeoutSeconds);
        return SendReply(request.cseq, 461) ? 0 : 1;
    }
    // The stream goes to the RTP port SETUP names, else to the one of M3.
    const std::optional<std::string>& asked = transport.clientPorts;
    // A client_port text that names no port does not fall back to M3's port: the result is empty
    // and the SETUP fails. M3's port is 0 when the sink gave none, hence both tests below.
    const std::optional<std::uint16_t> port = asked ? FirstPortOf(*asked) : sink_.FirstRtpPort();
    if (!port || *port == 0) {
        Log("RTSPClientSession::handleCMD_SETUP() the sink names no RTP port to stream to (client_port=%.64s).  "
            "Terminating session\n",
            asked ? asked->c_str() : "");
        core_.SetDisconnectReason(MIROVA_DISCONNECT_CONNECT_FAILURE);
        SendReply(request.cseq, 461);
        return 1;
    }
    // Replaces the port that StoreSinkCapabilities took from M3. It has to be in place before the
    // transport state is requested below.
    connection_->remote.uiVideoPort = *port;
    sessionId_ = NewSessionId();
    connection_->pending.uiRtspSessionID = sessionId_;
    connection_->active.uiRtspSessionID = sessionId_;
    // The relay needs both a protection version and a port from the sink. StartHdcp reports no
    // result: without a relay the SETUP goes on, and only the time allowed for PLAY differs.
    if (sink_.ContentProtectionVersion() != 0 && sink_.ContentProtectionPort() != 0)
        StartHdcp();
    core_.PostChangeState(connection_, MIROVA_STATE_CONNECTING_TRANSPORT_INIT);
    // SETUP is answered with 200 only after the core has brought the connection to CONNECTED,
    // within kCoreWaitMs. A timeout or a terminate gives the 500 instead.
    if (!connection_->WaitForState(MIROVA_STATE_CONNECTED, kCoreWaitMs, [&] { return Terminated(); })) {
        Log("RTSPClientSession::handleCMD_SETUP() the connection did not reach CONNECTED.  Terminating session\n");
        SendReply(request.cseq, 500, true);
        return 1;
    }
    // With a relay the sink has 20 seconds to send PLAY, otherwise 6.
    const int playSeconds = Relay() ? kPlayAfterHdcpSeconds : kRequestTimeoutSeconds;
    framing_.InsertRequestTimeout(RTSP_REQUEST_PLAY, static_cast<std::uint32_t>(playSeconds));
    Log("CMD_SETUP Complete.  Expecting CMD_PLAY in %d seconds...\n", playSeconds);
    // The reply repeats the sink's own client_port text where it gave one, otherwise M3's port as
    // decimal text.
    SendReply(request.cseq, 200, true, TransportReply(asked.value_or(std::to_string(*port))));
    Log("Source -> Sink - M6 RESPONSE (SETUP) sent.\n");
    SetState(STATE_SETUP);
    Log("RTSPClientSession::handleCMD_SETUP() done\n");
    return 0;
}

void RTSPClientSession::StartHdcp()
{
    if (!(core_.ConfigFlags() & MirovaFlags::kHDCPSupport)) {
        Log("RTSPClientSession::handleCMD_SETUP() HDCP skipped (support disabled)\n");
        return;
    }
    // Termination is the wait's only condition, so it serves as a delay of kHdcpStartDelayMs that
    // a terminate can cut short.
    core_.WaitForStateChange(kHdcpStartDelayMs, [&] { return Terminated(); });
    if (Terminated())
        return;
    Log("RTSPClientSession::handleCMD_SETUP() initialize HDCP\n");
    auto relay = std::make_unique<HDCP>(sinkAddress_, sink_.ContentProtectionPort(), connection_->displayId,
                                        static_cast<std::uint32_t>(connection_->adapterIndex));
    // The relay is built before the lock is taken, then stored and started under a single hold, so
    // other holders of hdcpLock_ do not find it half way between the two.
    std::lock_guard lock(hdcpLock_);
    hdcp_ = std::move(relay);
    // A terminate that came meanwhile did not see the relay.
    if (!Terminated())
        hdcp_->StartSession();
}

// Starts or resumes the stream and answers once the connection is streaming. If there is no
// display yet, PLAY is accepted first and the session goes to standby afterwards. In a state that
// does not allow PLAY the sink gets 455 and the session stays.
int RTSPClientSession::handleCMD_PLAY(const RTSPRequest& request)
{
    const State state = GetState();
    Log("RTSPClientSession::handleCMD_PLAY(state=%d)\n", state);
    framing_.RemoveRequestTimeout(RTSP_REQUEST_PLAY);
    if (state != STATE_PAUSED && state != STATE_SETUP && state != STATE_TRIGGER_PLAY && state != STATE_STANDBY)
        return SendReply(request.cseq, 455) ? 0 : 1;
    bool streaming;
    bool standbyAfter = false;
    // Set by handleCMD_PAUSE: a paused stream is restarted with a streaming command, whereas a
    // first start or a return from standby requests STREAM_START.
    if (resumePending_) {
        Log("RTSPClientSession::handleCMD_PLAY() Resume stream\n");
        resumePending_ = false;
        streaming = RunStreamingCommand(CMD_START_STREAMING, MIROVA_STATE_CONNECTED_STREAMING);
    } else if (core_.StreamsWithoutDisplay() || core_.DisplayReady()) {
        Log("RTSPClientSession::handleCMD_PLAY() Change to STREAM_START\n");
        core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_STREAM_START);
        streaming = connection_->WaitForState(MIROVA_STATE_CONNECTED_STREAMING, kStreamWaitMs,
                                              [&] { return Terminated(); });
    } else {
        // The remote display waits for its first mode set: played, then put in standby.
        streaming = true;
        // Delays the standby until the state is PLAYING and the 200 has been sent.
        standbyAfter = true;
    }
    // The state is left as it was, so a further PLAY is still accepted after the 500.
    if (!streaming) {
        Log("RTSPClientSession::handleCMD_PLAY() the connection did not reach STREAMING\n");
        return SendReply(request.cseq, 500) ? 0 : 1;
    }
    Log("RTSPClientSession::handleCMD_PLAY() Respond OK\n");
    SetState(STATE_PLAYING);
    if (!SendReply(request.cseq, 200))
        Log("RTSPClientSession::handleCMD_PLAY() Error responding OK\n");
    // This return comes before the exchange of formatChangeQueued_ below, so a queued format
    // change stays queued for a later PLAY.
    if (standbyAfter && sink_.StandbyResumeCapable()) {
        SendStandby();
        return 0;
    }
    if (standbyAfter) {
        // A sink without standby cannot be told to wait: the session stays,
        // the source waits internally and streams on the resume that the
        // first picture brings.
        Log("RTSPClientSession::handleCMD_PLAY() no picture yet and the sink has no standby: waiting for it\n");
        // sinkInStandby_ is not set on this path, as the sink has not been told; OnCommand uses
        // that flag to decide on the 406.
        core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START);
        SetState(STATE_STANDBY);
    }
    // PLAY also comes after a pause or a standby, when the keep-alive may already be running.
    if (!framing_.KeepAliveRunning())
        framing_.SendKeepAlive();
    // exchange() reads and clears the flag in one step, so one queued change is sent once.
    if (formatChangeQueued_.exchange(false))
        SendAVFormatChange();
    return 0;
}

int RTSPClientSession::handleCMD_PAUSE(const RTSPRequest& request)
{
    framing_.RemoveRequestTimeout(RTSP_REQUEST_PAUSE);
    const State state = GetState();
    if (state != STATE_PLAYING && state != STATE_TRIGGER_PAUSE)
        return SendReply(request.cseq, 455) ? 0 : 1;
    // The sink gets its 200 only after the stream is reported paused. On failure the state and
    // resumePending_ stay unchanged, and the session goes on as before.
    if (!RunStreamingCommand(CMD_PAUSE_STREAMING, MIROVA_STATE_CONNECTED_STREAM_PAUSED))
        return SendReply(request.cseq, 500) ? 0 : 1;
    SetState(STATE_PAUSED);
    // Makes the next PLAY take the resume branch of handleCMD_PLAY.
    resumePending_ = true;
    return SendReply(request.cseq, 200) ? 0 : 1;
}

// Accepted in any state. Unlike the other handlers it ignores a failed reply, since the session
// ends either way.
int RTSPClientSession::handleCMD_TEARDOWN(const RTSPRequest& request)
{
    const State state = GetState();
    Log("handleCMD_TEARDOWN(state=%d)\r\n", state);
    // In STATE_TRIGGER_TEARDOWN the source asked for the teardown, so the disconnect reason is
    // left alone; otherwise the sink is recorded as the cause.
    if (state == STATE_TRIGGER_TEARDOWN)
        framing_.RemoveRequestTimeout(RTSP_REQUEST_TEARDOWN);
    else
        core_.SetDisconnectReason(MIROVA_DISCONNECT_SINK_REQUEST);
    // Once the sink has the answer, nothing more of the stream reaches it.
    core_.HoldStream(connection_);
    Log("Source -> Sink - M8 RESPONSE (TEARDOWN) sent.\n");
    SendReply(request.cseq, 200);
    SetState(STATE_TEARDOWN);
    // Stop comes last, after the reply has been sent and the state set.
    framing_.Stop();
    return 0;
}

int RTSPClientSession::handleCMD_SET_PARAMETER(const RTSPRequest& request)
{
    Log("handleCMD_SET_PARAMETER(state=%d)\r\n", GetState());
    Log("RTSPClientSession::handleCMD_SET_PARAMETER () contentLen=%zu\n", request.body.size());
    RTSPHeaderMap parameters;
    framing_.ParseContentParameters(request.body, parameters);
    // One body can carry several parameters. A key-frame request is looked for first, then
    // standby; whatever stands beside the one found is not acted on.
    if (parameters.contains("WFD_IDR_REQUEST"))
        return OnKeyFrameRequest(request);
    if (parameters.contains("WFD_STANDBY"))
        return OnSinkStandby(request);
    for (const auto& [name, value] : parameters)
        Log("   Found field: [%s] %s\n", name.c_str(), value.c_str());
    return RefuseParameters(request);
}

int RTSPClientSession::OnKeyFrameRequest(const RTSPRequest& request)
{
    Log("Sink -> Source - M13 (IDR REQUEST) received.\n");
    // Reached only while sinkInStandby_ is false: OnCommand has already answered 406 to a sink
    // that knows of the standby.
    if (GetState() == STATE_STANDBY) {
        // The source's own standby: no picture goes out, and the stream
        // begins again with a key frame at the resume.
        Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_IDR_REQUEST in the source's standby\n");
        return SendReply(request.cseq, 200) ? 0 : 1;
    }
    // A key frame granted at 50000 ms sets the deadline to 60000. Requests at 55000 and at 60000
    // get a 200 without a new key frame; one at 60001 is passed on.
    const std::int64_t now = core_.Clock().NowMs();
    // At most one key frame per kIdrSpacingMs; a request inside it is answered all the same.
    if (idrDeadlineMs_ && now <= *idrDeadlineMs_) {
        Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_IDR_REQUEST ignored\n");
        return SendReply(request.cseq, 200) ? 0 : 1;
    }
    if (core_.RequestKeyFrame(connection_)) {
        Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_IDR_REQUEST success\n");
        // The deadline moves only on success, so after a failed request the next one is tried at
        // once.
        idrDeadlineMs_ = now + kIdrSpacingMs;
        Log("Sink -> Source - M13 RESPONSE (IDR REQUEST) sent (OK).\n");
        return SendReply(request.cseq, 200) ? 0 : 1;
    }
    Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_IDR_REQUEST failed\n");
    return RefuseParameters(request);
}

int RTSPClientSession::OnSinkStandby(const RTSPRequest& request)
{
    Log("Sink -> Source - M12 (STANDBY) received.\n");
    if (GetState() != STATE_PLAYING) {
        Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_STANDBY - Invalid RTSP state\n");
        Log("Sink -> Source - M12 RESPONSE (STANDBY) sent (Method Not Valid In This State).\n");
        return SendReply(request.cseq, 455) ? 0 : 1;
    }
    // The state changes only once the core has taken the request; if it refuses, the session stays
    // in STATE_PLAYING.
    if (!core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START)) {
        Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_STANDBY - Cannot post Mirova state\n");
        Log("Sink -> Source - M12 RESPONSE (STANDBY) sent (Internal Server Error).\n");
        return SendReply(request.cseq, 500) ? 0 : 1;
    }
    SetState(STATE_STANDBY);
    // From here OnCommand answers 406 to methods other than PLAY and TEARDOWN for as long as
    // STATE_STANDBY lasts.
    sinkInStandby_ = true;
    Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_STANDBY success\n");
    Log("Sink -> Source - M12 RESPONSE (STANDBY) sent (OK).\n");
    return SendReply(request.cseq, 200) ? 0 : 1;
}

int RTSPClientSession::RefuseParameters(const RTSPRequest& request)
{
    Log("Source -> Sink - M10/M11/M14/M15 RESPONSE (SET PARAMETER) sent (Not Implemented).\n");
    // The 501 refuses the request but keeps the session; 1 is returned only when the reply could
    // not be sent.
    return SendReply(request.cseq, 501) ? 0 : 1;
}

int RTSPClientSession::handleCMD_UNKNOWN(const RTSPRequest& request)
{
    Log("RTSPClientSession::handleCMD_UNKNOWN () contentLen=%zu\n", request.body.size());
    // The body is cut to 1900 characters so that the line stays within the log's limit of 2047.
    if (!request.body.empty())
        Log("RTSPClientSession::handleCMD_UNKNOWN () content=\"%.1900s\"\n", request.body.c_str());
    return SendReply(request.cseq, 501) ? 0 : 1;
}
