/*
 * Plays the sink end of a Wi-Fi Display RTSP session over one TCP socket, so that a source can be
 * driven step by step or through the whole M1 to M7 handshake. Received bytes gather in buffer_,
 * from which lines and bodies are cut into messages; expecting and calling build on that, and the
 * handshake on them. What is sent and read leaves its first line in log_, and a failed step sets
 * failed_ with a line saying why. The connection comes first, and the SETUP reply yields the
 * session that later requests carry.
 */
#include "tools/wdsink/WDSink.h"
#include "tools/wdsink/WDSinkRtp.h"

#include "interfaces/WfdModes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <thread>

namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxBody = 1 << 20;

std::string Upper(std::string text)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char above 0x7F may be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

} // namespace

// Read stores the names through Upper and the lookup does the same, so "cseq" finds "CSeq". An
// absent header looks the same as an empty one.
std::string WDSinkMessage::Header(const std::string& name) const
{
    const auto found = headers.find(Upper(name));
    return found == headers.end() ? std::string() : found->second;
}

// Takes what follows the key up to the line end: "wfd_trigger_method: SETUP\r\n" gives "SETUP". If
// no line end follows, the search gives npos and substr keeps the whole rest.
std::string WDSinkMessage::Trigger() const
{
    const std::string key = "wfd_trigger_method:";
    const size_t at = body.find(key);
    if (at == std::string::npos)
        return {};
    const std::string rest = Trim(body.substr(at + key.size()));
    return rest.substr(0, rest.find_first_of("\r\n"));
}

// The values go in as they stand, so none may hold a line break. Reply works out the
// Content-Length from the finished text.
std::string WDSinkCapabilities::Body() const
{
    return "owd_sink_info: " + sinkInfo + "\r\nwfd_video_formats: " + videoFormats +
           "\r\nwfd_audio_codecs: " + audioCodecs + "\r\nwfd_display_edid: " + edid +
           "\r\nwfd_client_rtp_ports: " + rtpPorts + "\r\nwfd_connector_type: " + connectorType +
           "\r\nwfd_standby_resume_capability: " + standby + "\r\nwfd_I2C: " + i2c +
           "\r\nwfd_content_protection: " + contentProtection + "\r\n";
}

std::optional<std::string> WDSinkCapabilities::VideoFormatsOfLevel(const std::string& level, const std::string& upTo)
{
    // Bit n of the level mask: 3.1, 3.2, 4, 4.1, 4.2, 5, 5.1, 5.2.
    constexpr const char* kLevels[] = {"3.1", "3.2", "4", "4.1", "4.2", "5", "5.1", "5.2"};
    const auto found = std::find(std::begin(kLevels), std::end(kLevels), level);
    if (found == std::end(kLevels))
        return std::nullopt;
    // Masks with every mode bit set: 17 for CEA, 30 for VESA, 12 for handheld. They stay so unless
    // upTo narrows them.
    std::uint32_t cea = 0x1FFFF, vesa = 0x3FFFFFFF, hh = 0xFFF;
    if (!upTo.empty()) {
        const std::vector<WFDMode>& modes = WfdModes::Cea();
        const auto last = std::find_if(modes.begin(), modes.end(), [&](const WFDMode& m) {
            return upTo == std::to_string(m.width) + "x" + std::to_string(m.height) + (m.progressive ? "p" : "i") +
                               std::to_string(m.frameRate);
        });
        if (last == modes.end())
            return std::nullopt;
        // Sets the bits from 0 to the index of the mode found: index 5 gives (2 << 5) - 1 = 0x3F,
        // six modes. The bit numbers therefore rest on the order of WfdModes::Cea().
        cea = (2u << (last - modes.begin())) - 1;
        vesa = hh = 0;
    }
    char text[96];
    // The level is a single bit: "4.1" has index 3, so 1 << 3 prints as 08.
    std::snprintf(text, sizeof text, "00 00 02 %02x %08x %08x %08x 00 0000 0000 00 none none",
                  1u << (found - std::begin(kLevels)), cea, vesa, hh);
    return std::string(text);
}

WDSink::WDSink() : start_(std::chrono::steady_clock::now()) {}

// Keeps the text up to its first line break, so a whole message takes one log line and its headers
// and body stay out. After 1234 ms a sent request starts with "[   1.234] -> ".
void WDSink::Note(const char* direction, const std::string& text)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%8.3f] %s ", static_cast<double>(ms) / 1000.0, direction);
    log_.push_back(stamp + text.substr(0, text.find("\r\n")));
}

// Returns false so that a caller can log and leave in one statement. No method here clears failed_
// again, so one failure marks the whole run.
bool WDSink::Fail(const std::string& why)
{
    Note("!!", why);
    failed_ = true;
    return false;
}

bool WDSink::Connect(std::uint16_t port, int timeoutMs, const char* from)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt starts from a fresh socket, as the last one may have been left bound or
        // half set up. Binding to port 0 lets the system choose the local port.
        socket_.Close();
        if (socket_.Create(CWDSocket::kTcp) && (!from || socket_.Bind(from, 0)) && socket_.Connect("127.0.0.1", port)) {
            socket_.SetNoDelay();
            Note("--", "connected to port " + std::to_string(port));
            return true;
        }
        // The source listens once its link thread runs: try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Fail("no source at port " + std::to_string(port));
}

// Serves from buffer_ first, since ReadLine may have received part of the body along with the
// headers. Bytes beyond count stay there as the start of the next message.
bool WDSink::ReadBytes(std::string& bytes, size_t count, int timeoutMs)
{
    while (buffer_.size() < count) {
        if (socket_.WaitReadable(timeoutMs) != 1)
            return false;
        char chunk[4096];
        const int received = socket_.ReceiveSome(chunk, sizeof chunk);
        if (received <= 0)
            return false;
        buffer_.append(chunk, static_cast<size_t>(received));
    }
    bytes = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
}

bool WDSink::ReadLine(std::string& line, int timeoutMs)
{
    for (;;) {
        const size_t end = buffer_.find("\r\n");
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return true;
        }
        // The limit stops a peer that sends on without a line break from growing the buffer for
        // ever. It is tested after the search, so a complete line already in the buffer is still
        // returned.
        if (buffer_.size() > kMaxLine || socket_.WaitReadable(timeoutMs) != 1)
            return false;
        char chunk[4096];
        const int received = socket_.ReceiveSome(chunk, sizeof chunk);
        if (received <= 0)
            return false;
        buffer_.append(chunk, static_cast<size_t>(received));
    }
}

std::optional<WDSinkMessage> WDSink::Read(int timeoutMs)
{
    std::string line;
    if (!ReadLine(line, timeoutMs))
        return std::nullopt;
    Note("<-", line);
    WDSinkMessage message;
    char first[64] = {};
    if (line.starts_with("RTSP/")) {
        message.reply = true;
        if (std::sscanf(line.c_str(), "%63s %d", first, &message.status) != 2)
            return std::nullopt;
    } else {
        if (std::sscanf(line.c_str(), "%63s", first) != 1)
            return std::nullopt;
        message.method = first;
    }
    while (ReadLine(line, timeoutMs) && !line.empty()) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            message.headers[Upper(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
    // A missing or unreadable number becomes 0 here and below, so a message without a
    // Content-Length has no body.
    message.cseq = static_cast<std::uint32_t>(std::strtoul(message.Header("CSeq").c_str(), nullptr, 10));
    const size_t length = std::strtoul(message.Header("Content-Length").c_str(), nullptr, 10);
    // The size is checked before the body is read, so an announced length above 1 MiB is refused
    // without waiting for its bytes.
    if (length > kMaxBody || (length > 0 && !ReadBytes(message.body, length, timeoutMs)))
        return std::nullopt;
    return message;
}

// Takes exactly one message off the stream and does not put back one that fails the test. The
// caller has to answer the request returned.
std::optional<WDSinkMessage> WDSink::Expect(const std::string& method, const std::string& trigger, int timeoutMs)
{
    auto message = Read(timeoutMs);
    if (!message) {
        Fail("expected " + method + " " + trigger + ", got nothing");
        return std::nullopt;
    }
    if (message->reply || message->method != method || (!trigger.empty() && message->Trigger() != trigger)) {
        Fail("expected " + method + " " + trigger + ", got " + (message->reply ? "a reply" : message->method));
        return std::nullopt;
    }
    return message;
}

// The text is logged once, before sending, in both manners. Byte by byte, each character is a send
// of its own, which makes the source put a message together from small pieces.
bool WDSink::SendRaw(const std::string& text, bool byteByByte)
{
    Note("->", text);
    if (!byteByByte)
        return socket_.SendAll(text.data(), text.size(), 5000);
    for (char c : text)
        if (!socket_.SendAll(&c, 1, 5000))
            return false;
    return true;
}

// The headers given must each end in "\r\n", because the blank line that closes the header block
// is added right after them. The length is counted from body, so the two always agree.
bool WDSink::Reply(std::uint32_t cseq, int status, const std::string& headers, const std::string& body)
{
    std::string text = "RTSP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                       "\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
    if (!body.empty())
        text += "Content-Type: text/parameters\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return SendRaw(text + "\r\n" + body);
}

// The result of the send is not reported: the CSeq comes back either way, and a lost request shows
// when AwaitReply gets no reply. The Session header appears once session is set, so PLAY has it
// after SETUP.
std::uint32_t WDSink::Request(const std::string& method, const std::string& body, const std::string& headers)
{
    const std::uint32_t cseq = cseq_++;
    std::string text = method + " rtsp://localhost/wfd1.0/streamid=0 RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
                       "\r\n" + headers;
    if (!session.empty())
        text += "Session: " + session + "\r\n";
    if (!body.empty())
        text += "Content-Type: text/parameters\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    SendRaw(text + "\r\n" + body);
    return cseq;
}

std::optional<WDSinkMessage> WDSink::Call(const std::string& method, const std::string& body, int timeoutMs)
{
    return AwaitReply(Request(method, body), method, timeoutMs);
}

std::optional<WDSinkMessage> WDSink::AwaitReply(std::uint32_t cseq, const std::string& method, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        // Rounded up, so that a rest of 0.4 ms becomes a wait of 1 ms instead of 0, which would
        // end the wait before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        auto message = Read(static_cast<int>(std::max<decltype(left)>(left, 0)));
        if (!message) {
            Fail("no reply to " + method);
            return std::nullopt;
        }
        if (message->reply) {
            if (message->cseq == cseq)
                return message;
            Fail("reply to " + method + " with CSeq " + std::to_string(message->cseq) + ", not " +
                 std::to_string(cseq));
            return std::nullopt;
        }
        // The source may ask something while our request is pending (its
        // keep-alive follows the PLAY reply at once): answer it and wait on,
        // within the same time however much it asks. A failed send shows as
        // the source closing at the next read.
        Reply(message->cseq, 200);
        if (Clock::now() >= deadline) {
            Fail("no reply to " + method + " in time");
            return std::nullopt;
        }
    }
}

// M1 is the source's OPTIONS and M2 our own. Reading a failed step's name into one variable gives
// a single exit, and the log then shows the step after the detailed line from Expect or Call.
std::optional<WDSinkMessage> WDSink::UpToCapabilityQuery(int timeoutMs)
{
    const auto m1 = Expect("OPTIONS", {}, timeoutMs);
    const char* failed = nullptr;
    if (!m1 || !Reply(m1->cseq, 200, "Public: " + publicOptions + "\r\n")) {
        failed = "M1";
    } else if (const auto m2 = Call("OPTIONS", {}, timeoutMs); !m2 || m2->status != 200) {
        failed = "M2";
    }
    if (failed) {
        Fail(failed);
        return std::nullopt;
    }
    return Expect("GET_PARAMETER", {}, timeoutMs);
}

// Each step needs the one before, so the first that fails ends the run and its name is logged.
// Waiting for each message gets timeoutMs anew; it is not a limit for the whole handshake.
bool WDSink::PlayThrough(int timeoutMs)
{
    const auto m3 = UpToCapabilityQuery(timeoutMs);
    if (!m3 || !Reply(m3->cseq, 200, {}, capabilities.Body()))
        return Fail("M3");
    const auto m4 = Expect("SET_PARAMETER", {}, timeoutMs);
    if (!m4 || !Reply(m4->cseq, 200))
        return Fail("M4");
    setParameters = m4->body;
    const auto m5 = Expect("SET_PARAMETER", "SETUP", timeoutMs);
    if (!m5 || !Reply(m5->cseq, 200))
        return Fail("M5");
    // The RTP port is the second word of wfd_client_rtp_ports.
    const size_t port = capabilities.rtpPorts.find(' ') + 1;
    // With "RTP/AVP/UDP;unicast 19000 0 mode=play" the first space is at 19, so the word starts at
    // 20 and ends before the space at 25: "19000".
    const std::string clientPort = !setupPorts.empty() ? setupPorts
                                   : capabilities.rtpPorts.substr(port, capabilities.rtpPorts.find(' ', port) - port);
    const std::string asked =
        !setupTransport.empty() ? setupTransport : "RTP/AVP/UDP;unicast;client_port=" + clientPort;
    const auto m6 = AwaitReply(Request("SETUP", {}, "Transport: " + asked + "\r\n"), "SETUP", timeoutMs);
    if (!m6 || m6->status != 200)
        return Fail("M6");
    transport = m6->Header("Transport");
    // Parameters after the identifier are cut off: "1234;timeout=30" is kept as "1234". This has
    // to happen before PLAY, whose request sends session back.
    session = m6->Header("Session").substr(0, m6->Header("Session").find(';'));
    if (const auto source = ServerRtpPort(); rtp_ && source)
        rtp_->AcceptFrom(*source);
    const auto m7 = Call("PLAY", {}, timeoutMs);
    return m7 && m7->status == 200 ? true : Fail("M7");
}

// Keeps only a pointer, so the forwarder must outlive the PlayThrough that uses it. Call this
// before PlayThrough, which sends the capabilities in M3; the port must stay the second word,
// where M6 looks for it.
void WDSink::ReceiveRtpWith(WDRtpForwarder& rtp)
{
    rtp_ = &rtp;
    capabilities.rtpPorts = "RTP/AVP/UDP;unicast " + std::to_string(rtp.Port()) + " 0 mode=play";
}

std::optional<std::uint16_t> WDSink::ServerRtpPort() const
{
    static constexpr std::string_view kKey = "server_port=";
    const size_t at = transport.find(kKey);
    if (at == std::string::npos)
        return std::nullopt;
    const char* first = transport.data() + at + kKey.size();
    const char* last = transport.data() + transport.size();
    unsigned value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The number must be 1 to 65535 and end at the end of the text, a ';' or a '-': "5000-5001"
    // gives 5000, while "70000" and "5000x" give nothing.
    if (error != std::errc() || value == 0 || value > 65535 || (end != last && *end != ';' && *end != '-'))
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool WDSink::AnswerFor(int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    for (Clock::time_point now; (now = Clock::now()) < end;) {
        const int left = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
        const auto message = Read(left);
        // Read gives nothing both for a timeout and for a closed connection, so the clock decides:
        // before the end it is a failure, after it the time has simply run out. Replies that
        // arrive are read and dropped.
        if (!message && Clock::now() < end)
            return Fail("the source closed, or sent what is not RTSP");
        if (message && !message->reply && !Reply(message->cseq, 200))
            return false;
    }
    return true;
}

void WDSink::Close()
{
    Note("--", "close");
    socket_.Close();
}
