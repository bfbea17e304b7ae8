/*
 * Runs one RTSP session with a sink from its first request to its end, and builds the text of the
 * requests and replies it sends. StartEventLoop occupies its thread: it sends the opening query
 * and then lets framing_ read messages, which come back through the callbacks given in the
 * constructor. Requests take a number from NextCSeq and register a handler under it before they
 * are sent. SetState is the one path by which the state changes here, and every end leads to
 * STATE_TERMINATED, which wakes those who wait on the owner.
 */
#include "wireless/session/RTSPClientSession.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

// The session's life and state, and the sending of its requests and
// replies. The exchanges are in the files beside: the source's requests
// (RTSPClientSessionRequests.cpp), the sink's requests
// (RTSPClientSessionCommands.cpp) and the sink's replies
// (RTSPClientSessionReplies.cpp).

namespace {

const char* ReasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 406:
        return "in-standby-mode";
    case 454:
        return "Session Not Found";
    case 455:
        return "Method Not Valid In This State";
    case 461:
        return "Unsupported Transport";
    case 500:
        return "Internal Server Error";
    // Covers 501 and whatever else is not listed, so a new status needs its own case or it goes
    // out with this text.
    default:
        return "Not Implemented";
    }
}

} // namespace

std::string RTSPClientSession::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    // The first pass only measures, and it uses up its argument list, hence the copy; the second
    // pass writes with the original. A formatting error gives a negative length, which becomes an
    // empty text.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

// The callbacks hold this, so the session must not move while framing_ can call them. stream_
// refers to the socket that socket_ owns, and members are initialised in the order of their
// declaration, so socket_ has to be declared first. A timeout below 10 seconds is replaced by 60:
// 5 becomes 60, 10 stays 10.
RTSPClientSession::RTSPClientSession(IWDSessionOwner& core, CWDActiveConnection* connection,
                                     std::unique_ptr<CWDSocket> socket, bool enforceTimeouts,
                                     std::uint32_t timeoutSeconds)
    : core_(core), connection_(connection), socket_(std::move(socket)), stream_(*socket_),
      framing_(stream_, *this, core.Clock(),
               {[this](const RTSPRequest& request) { return OnCommand(request); }, [this] { return SendKeepAlive(); },
                [this] { terminateSession(); }, [this] { return static_cast<int>(GetState()); }}),
      timeoutSeconds_(timeoutSeconds < 10 ? 60 : timeoutSeconds)
{
    char address[32] = {};
    if (socket_->GetLocalAddress(address, sizeof address))
        localAddress_ = address;
    if (socket_->GetPeerAddress(address, sizeof address))
        sinkAddress_ = address;
    InitSourceCapabilities();
    framing_.SetSessionTimeout(timeoutSeconds_);
    framing_.SetEnforceTimeouts(enforceTimeouts);
    Log("RTSPClientSession::RTSPClientSession()\n");
    WDReportLog::Write("%s\n", std::string(61, '*').c_str());
    WDReportLog::Write("*%s*\n", "                 Wireless Display Session                  ");
    WDReportLog::Write("%s\n", std::string(61, '*').c_str());
}

RTSPClientSession::~RTSPClientSession()
{
    Log("RTSPClientSession::~RTSPClientSession()\n");
    // The session is ended first, then the timeout thread is stopped, while the members that its
    // callbacks use still exist.
    terminateSession();
    framing_.StopTimeOutThread();
}

void RTSPClientSession::InitSourceCapabilities()
{
    for (int option = 0; option <= 6; ++option)
        source_.SetCapability(option);
    for (const char* codec : {"LPCM 00000003 00", "AC3 0000000f 02", "AAC 00000007 02"})
        source_.SetParameter("WFD_AUDIO_CODECS", codec);
    source_.SetParameter("WFD_VIDEO_FORMATS", "40 01 03 FF FFFFFFFF FFFFFFFF FFFFFFFF 00 0000 0000 00 none none");
}

RTSPClientSession::State RTSPClientSession::GetState()
{
    return state_.load();
}

void RTSPClientSession::SetState(State state)
{
    // The lock makes the test and the change one step, so no other caller of SetState can slip a
    // state in after the end was set.
    std::lock_guard lock(framing_.SessionLock());
    const State was = state_.load();
    // The end is never left.
    if (was == STATE_TERMINATED)
        return;
    Log("RTSPClientSession State change:  %d -> %d\n", was, state);
    // Standby does not outlast a state change, not even a change to the same state. Waiters are
    // notified after the new state is stored, so a woken one sees it.
    sinkInStandby_ = false;
    state_ = state;
    core_.NotifyStateWaiters();
}

bool RTSPClientSession::IsSessionActive()
{
    const State state = GetState();
    return state != STATE_INIT && state != STATE_TERMINATED;
}

bool RTSPClientSession::WaitUntilInactive(int ms)
{
    // A session still in STATE_INIT counts as inactive, so the condition already holds for one
    // that was never started.
    return core_.WaitForStateChange(ms, [&] { return !IsSessionActive(); });
}

// May be called more than once, from the event loop, the timeout callback and the destructor. The
// state is set first, so that whoever wakes from the closing socket already finds the session
// ended.
void RTSPClientSession::terminateSession()
{
    Log("*** TERMINATING RTSP SESSION ***\n");
    SetState(STATE_TERMINATED);
    terminated_ = true;
    if (HDCP* relay = Relay())
        relay->TerminateSession();
    framing_.Stop();
    socket_->Shutdown();
    framing_.Wake();
    // Needed besides the notification in SetState, which is skipped when the session had already
    // ended and otherwise comes before terminated_ is set.
    core_.NotifyStateWaiters();
}

HDCP* RTSPClientSession::Relay()
{
    // The lock covers only the reading of the pointer. hdcp_ keeps ownership, and the result is
    // null when there is no relay.
    std::lock_guard lock(hdcpLock_);
    return hdcp_.get();
}

void RTSPClientSession::StartEventLoop()
{
    // A session runs once: after any state but STATE_INIT, this call ends it and returns without
    // posting the disconnecting state.
    if (GetState() != STATE_INIT) {
        Log("RTSPClientSession::StartEventLoop() UNINITIALIZED\n");
        terminateSession();
        return;
    }
    framing_.StartTimeOutThread();
    if (!QuerySinkOptions()) {
        Log("RTSPClientSession::StartEventLoop() querySinkOptions failed\n");
        terminateSession();
    } else {
        framing_.Run();
    }
    // Covers a loop that returned by itself; after terminateSession it changes nothing. The
    // disconnect is posted last, so the owner finds the session already inactive when it acts on
    // it.
    SetState(STATE_TERMINATED);
    terminated_ = true;
    core_.PostChangeState(connection_, MIROVA_STATE_DISCONNECTING);
    Log("RTSPClientSession::StartEventLoop() exit\n");
}

// --- sending ------------------------------------------------------------------

std::uint32_t RTSPClientSession::NextCSeq()
{
    // The number is read and advanced under the lock, so two threads cannot send requests with the
    // same CSeq and mix up their replies.
    std::lock_guard lock(framing_.SessionLock());
    return cseq_++;
}

bool RTSPClientSession::SendRequest(const std::string& text, std::uint32_t cseq, Handler handler,
                                    std::uint32_t timeoutSeconds)
{
    // Registered before sending, since the reply could otherwise arrive before its handler is
    // known. The cseq must be the one written in the text.
    framing_.ExpectReply(cseq, [this, handler](const RTSPResponse& reply) { return (this->*handler)(reply); },
                         timeoutSeconds);
    if (framing_.SendMessage(text))
        return true;
    Log("socket send error.  Expected to send %zu bytes\n", text.size());
    return false;
}

std::string RTSPClientSession::ParametersRequest(const char* method, std::uint32_t cseq, const std::string& body,
                                                 bool session)
{
    const std::string sessionLine = session ? Format("Session: %8.8x\r\n", sessionId_) : std::string();
    // Content-Length counts the body alone, not the blank line before it: "wfd_trigger_method:
    // TEARDOWN\r\n" gives 30. The session id is padded to eight hex digits, so 0x1a2b is sent as
    // 00001a2b.
    return Format("%s %s RTSP/1.0\r\nCSeq: %u\r\n%sContent-Type: text/parameters\r\nContent-Length: %zu\r\n\r\n%s",
                  method, kRequestUri, cseq, sessionLine.c_str(), body.size(), body.c_str());
}

bool RTSPClientSession::SendTriggeredRequest(const char* body, Handler handler)
{
    const std::uint32_t cseq = NextCSeq();
    return SendRequest(ParametersRequest("SET_PARAMETER", cseq, body, true), cseq, handler, kReplyTimeoutSeconds);
}

// The headers must be empty or whole lines that each end in CRLF, because only the closing blank
// line is added here. The timeout is stated in the reply to a setup alone, as in "Session:
// 00001a2b;timeout=60".
bool RTSPClientSession::SendReply(std::uint32_t cseq, int status, bool setup, const std::string& headers)
{
    std::string text;
    // A request of another session is not told this one's.
    if (sessionId_ == 0 || status == 454)
        text = Format("RTSP/1.0 %d %s\r\nCSeq: %u\r\n", status, ReasonOf(status), cseq);
    else if (setup)
        text = Format("RTSP/1.0 %d %s\r\nCSeq: %u\r\nSession: %8.8x;timeout=%u\r\n", status, ReasonOf(status), cseq,
                      sessionId_, timeoutSeconds_);
    else
        text = Format("RTSP/1.0 %d %s\r\nCSeq: %u\r\nSession: %8.8x\r\n", status, ReasonOf(status), cseq, sessionId_);
    return framing_.SendMessage(text + headers + "\r\n");
}

// Takes the first UDP offer from a comma-separated list. For "RTP/AVP/TCP;interleaved=0-1,
// RTP/AVP;client_port=19000-19001" the first offer only sets named; the second sets udp and gives
// the client ports "19000-19001". With named set and udp not, the sink asked only for transports
// that are not supported.
RTSPClientSession::AskedTransport RTSPClientSession::AskedTransportOf(const RTSPRequest& setup)
{
    AskedTransport asked;
    const auto header = setup.headers.find("TRANSPORT");
    if (header == setup.headers.end())
        return asked;
    const auto trimmed = [](std::string_view text) {
        const size_t begin = text.find_first_not_of(" \t");
        if (begin == std::string_view::npos)
            return std::string_view();
        return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
    };
    const auto upper = [](std::string_view text) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return out;
    };
    std::string_view rest(header->second);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view offer = trimmed(rest.substr(0, comma));
        // Moved on before any test, so that each continue below still makes progress.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (offer.empty())
            continue;
        asked.named = true;
        // "RTP/AVP" without a lower transport is UDP.
        const size_t semicolon = offer.find(';');
        const std::string protocol = upper(trimmed(offer.substr(0, semicolon)));
        if (protocol != "RTP/AVP" && protocol != "RTP/AVP/UDP")
            continue;
        asked.udp = true;
        std::string_view parameters =
            semicolon == std::string_view::npos ? std::string_view() : offer.substr(semicolon + 1);
        // Compared with an upper-case copy of the parameter, so the key must stay in upper case;
        // the value is cut from the original text.
        static constexpr std::string_view kKey = "CLIENT_PORT=";
        while (!parameters.empty()) {
            const size_t next = parameters.find(';');
            const std::string_view parameter = trimmed(parameters.substr(0, next));
            parameters = next == std::string_view::npos ? std::string_view() : parameters.substr(next + 1);
            if (parameter.size() >= kKey.size() && upper(parameter.substr(0, kKey.size())) == kKey) {
                asked.clientPorts = std::string(trimmed(parameter.substr(kKey.size())));
                break;
            }
        }
        // Later offers are ignored even when this one names no client port; clientPorts is then
        // empty, which FirstPortOf refuses.
        break;
    }
    return asked;
}

std::optional<std::uint16_t> RTSPClientSession::FirstPortOf(const std::string& ports)
{
    // "19000", or "19000-19001" (the RTP and RTCP ports): numbers up to
    // 65535, the first not 0.
    const auto number = [](std::string_view digits) -> std::optional<std::uint16_t> {
        std::uint16_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole text must be digits: "19000x" stops early and fails, "70000" is out of range,
        // and an empty text is no number. So "19000-" is refused for its missing second port.
        return error == std::errc() && end == digits.data() + digits.size() ? std::optional(value) : std::nullopt;
    };
    const std::string_view text(ports);
    const size_t dash = text.find('-');
    const auto first = number(text.substr(0, dash));
    if (!first || *first == 0 || (dash != std::string_view::npos && !number(text.substr(dash + 1))))
        return std::nullopt;
    return first;
}

// The transport the sink asked for, with the source's port: the client
// ports confirmed, the server port the RTP stream's own (none without a
// stream).
std::string RTSPClientSession::TransportReply(const std::string& clientPorts) const
{
    std::string text = "Transport: RTP/AVP/UDP;unicast;client_port=" + clientPorts;
    // The port is loaded once, so the value tested is the value sent even if another thread
    // changes it meanwhile.
    if (const std::uint16_t serverPort = connection_->serverRtpPort.load())
        text += ";server_port=" + std::to_string(serverPort);
    return text + "\r\n";
}
