/*
 * Reads an RTSP peer's byte stream on the thread that calls Run and cuts it into responses and
 * requests, while a second thread watches the deadlines. A response goes to the handler that
 * ExpectReply stored under its CSeq, a request to the onCommand hook; a non-zero result from
 * either ends Run. The reply handlers, the deadlines and the keep-alive stamp are shared by both
 * threads under lock_, and sending has a lock of its own. A reply whose CSeq has no handler ends
 * the session, so ExpectReply has to come before the request is sent.
 */
#include "wireless/session/RTSPFraming.h"

#include "platform/Diagnostics.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

// Compares characters directly, so a negative char needs no cast as it would with std::isspace.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view SkipBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

// The next blank-separated item, cut to max characters (the rest of the item
// is dropped).
std::optional<std::string> NextItem(std::string_view& text, size_t max)
{
    // The view is the caller's and moves on, so successive calls give successive items of one
    // line.
    text = SkipBlanks(text);
    size_t n = 0;
    while (n < text.size() && !IsBlank(text[n]))
        ++n;
    if (n == 0)
        return std::nullopt;
    std::string item(text.substr(0, std::min(n, max)));
    // Removes the whole item, not just the part kept: with max 4, "OPTIONS *" gives "OPTI" and the
    // next call gives "*", not "ONS".
    text.remove_prefix(n);
    return item;
}

// The rest of the line after blanks, cut to max characters.
std::optional<std::string> RestOfLine(std::string_view text, size_t max)
{
    text = SkipBlanks(text);
    // A line with nothing but blanks left counts as having no rest, so "RTSP/1.0 200" without a
    // reason is not taken as a status line.
    if (text.empty())
        return std::nullopt;
    return std::string(text.substr(0, max));
}

std::optional<int> StatusCode(std::string_view item)
{
    const bool negative = !item.empty() && item.front() == '-';
    if (!item.empty() && (item.front() == '-' || item.front() == '+'))
        item.remove_prefix(1);
    // At most nine digits keep std::stoi within int: 999999999 is below 2147483647. A lone sign is
    // refused as well.
    if (item.empty() || item.size() > 9 || !std::all_of(item.begin(), item.end(), ::isdigit))
        return std::nullopt;
    const int value = std::stoi(std::string(item));
    return negative ? -value : value;
}

// An unsigned decimal number and nothing else (blanks around it allowed).
std::optional<std::uint64_t> Decimal(std::string_view text, std::uint64_t max)
{
    text = SkipBlanks(text);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit stops the number before it can wrap: with a max of 4294967295
        // the value reaches 42949672959 at most, far inside 64 bits. A sign is not a digit, so
        // "+5" and "-5" are refused.
        if (value > max)
            return std::nullopt;
    }
    return value;
}

// "name: value" with the name upper-cased and blanks before the value
// skipped; a colon at the line's end gives an empty value.
std::pair<std::string, std::string> SplitHeader(std::string_view line, size_t colon)
{
    // A colon position equal to the line's length means there is none: the whole line becomes the
    // name and the value is empty. "cseq: 5" gives "CSEQ" and "5", which is why lookups use
    // upper-case names.
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string_view value = colon < line.size() ? line.substr(colon + 1) : std::string_view();
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    return {std::move(name), std::string(value)};
}

} // namespace

// Starts no thread; StartTimeOutThread does. The hooks onCommand, sendKeepAlive and onTimeout may
// be left empty, as they are tested before they are called.
RTSPFraming::RTSPFraming(IRTSPStream& stream, CWDUtility& log, IRTSPClock& clock, Hooks hooks)
    : stream_(stream), log_(log), clock_(clock), hooks_(std::move(hooks))
{
}

RTSPFraming::~RTSPFraming()
{
    // A std::thread destroyed while still joinable ends the process, and the thread uses this
    // object's members, so it is joined first.
    StopTimeOutThread();
}

void RTSPFraming::Stop()
{
    // Run looks at the flag between messages; setting it does not wake a receive that is already
    // waiting.
    stopped_ = true;
}

// Overwrites the buffer from its start, so it may be called only once bufferAt_ has reached
// bufferEnd_; unread bytes would be lost. The end of the stream and an error both give false and
// leave the two positions as they were.
bool RTSPFraming::Fill()
{
    const int received = stream_.ReceiveSome(buffer_, sizeof buffer_);
    if (received <= 0)
        return false;
    bufferAt_ = 0;
    bufferEnd_ = static_cast<size_t>(received);
    return true;
}

// CR LF ends a line; a CR before another byte is dropped and that byte kept;
// a bare LF is an ordinary character. A line cut off by the end of the
// stream is not a line.
RTSPFraming::LineResult RTSPFraming::ReadLine(std::string& line, size_t max)
{
    line.clear();
    bool carriageReturn = false;
    for (;;) {
        if (bufferAt_ == bufferEnd_ && !Fill())
            return LineResult::Ended;
        // Takes one byte at a time from the buffer, so whatever follows the line stays there for
        // the next line or the body.
        const char c = buffer_[bufferAt_++];
        if (carriageReturn && c == '\n')
            break;
        if (!carriageReturn && c == '\r') {
            carriageReturn = true;
            continue;
        }
        carriageReturn = false;
        // Tested before the character is added, so a line of exactly max characters passes and its
        // CR LF does not count. After TooLong the rest of the line is still unread; the callers
        // give up on the stream.
        if (line.size() == max)
            return LineResult::TooLong;
        line.push_back(c);
    }
    // The line is text up to its first NUL.
    line.resize(std::min(line.size(), line.find('\0')));
    return LineResult::Line;
}

void RTSPFraming::BeginMessage()
{
    std::lock_guard lock(lock_);
    // Set once per message and not renewed by further bytes, so a peer that sends a byte now and
    // then cannot stretch it. The wake makes the time-out thread work out its sleep again, as it
    // may be set to sleep past this deadline.
    messageDeadline_ = clock_.NowMs() + static_cast<std::int64_t>(kMessageSeconds) * 1000;
    wake_.Set();
}

// May be called when no deadline is set: the dispatch functions call it before the handler and Run
// calls it again after every line. The thread needs no wake, since waking too early merely leads
// to another scan.
void RTSPFraming::EndMessage()
{
    std::lock_guard lock(lock_);
    messageDeadline_.reset();
}

bool RTSPFraming::MessageUnderWay() const
{
    std::lock_guard lock(const_cast<std::recursive_mutex&>(lock_));
    return messageDeadline_.has_value();
}

RTSPFraming::End RTSPFraming::Run()
{
    stopped_ = false;
    std::string line;
    End end = End::Running;
    while (end == End::Running) {
        if (stopped_) {
            end = End::Stopped;
            break;
        }
        // Between messages the peer may be silent as long as it likes; from
        // the first byte of one on, the whole message has its deadline.
        const bool more = bufferAt_ < bufferEnd_ || Fill();
        if (more)
            BeginMessage();
        const LineResult read = more ? ReadLine(line, kMaxLine) : LineResult::Ended;
        if (read == LineResult::Ended) {
            log_.Log("RTSPClientSession::StartEventLoop() error reading socket\n");
            end = End::StreamEnded;
        } else if (read == LineResult::TooLong) {
            log_.Log("RTSPClientSession::StartEventLoop() a line over %zu characters.  Terminating session\n",
                     kMaxLine);
            end = End::LineTooLong;
        } else {
            HandleLine(line, end);
        }
        // Also covers lines that began no message, such as a blank one, and the failures that
        // return before the dispatch functions clear the deadline.
        EndMessage();
    }
    EndMessage();
    return end;
}

// Leaves end alone when the message was handled or the line is no complete start line; Run then
// goes on with the next line. It is set only when the session has to stop.
void RTSPFraming::HandleLine(const std::string& line, End& end)
{
    log_.Log("RTSPClientSession: Received: %s\n", line.c_str());
    if (!line.empty() && line.front() == '\x04') {
        log_.Log("CTRL-D received.  Terminating session\n");
        end = End::CtrlD;
        return;
    }
    std::string_view rest = line;
    // A response starts with its version, a request with its method: "RTSP/1.0 200 OK" gives
    // version "RTSP/1.0", code 200 and reason "OK".
    if (line.starts_with("RTSP")) {
        const auto version = NextItem(rest, kMaxVersion);
        // Not cut to a length: a number that is too long must fail in StatusCode, not be shortened
        // to another valid code.
        const auto code = NextItem(rest, SIZE_MAX);
        const auto status = code ? StatusCode(*code) : std::nullopt;
        const auto reason = RestOfLine(rest, kMaxReason);
        if (!version || !status || !reason || DispatchResponse(*version, *status, *reason) == 0)
            return;
        log_.Log("Process Response failed.  Terminating session\n");
    } else {
        RTSPRequest request;
        const auto method = NextItem(rest, kMaxMethod);
        const auto uri = NextItem(rest, kMaxUri);
        const auto version = RestOfLine(rest, kMaxVersion);
        if (!method || !uri || !version)
            return;
        request.method = *method;
        request.uri = *uri;
        request.version = *version;
        if (DispatchCommand(std::move(request)) == 0)
            return;
        log_.Log("Process Command failed.  Terminating session\n");
    }
    end = End::Dispatch;
}

bool RTSPFraming::ParseHeaders(RTSPHeaderMap& headers)
{
    std::string line;
    for (size_t lines = 0;; ++lines) {
        const LineResult read = ReadLine(line, kMaxHeaderLine);
        if (read == LineResult::TooLong) {
            log_.Log("RTSPClientSession::parseHeader() a header line over %zu characters\n", kMaxHeaderLine);
            return false;
        }
        if (read == LineResult::Ended)
            return false;
        // The blank line ends the headers and is tested before the count, so exactly kMaxHeaders
        // lines followed by it still pass. Lines skipped below for want of a colon or a value
        // count towards the limit too.
        if (line.empty())
            return true;
        if (lines == kMaxHeaders) {
            log_.Log("RTSPClientSession::parseHeader() more than %zu header lines\n", kMaxHeaders);
            return false;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto [name, value] = SplitHeader(line, colon);
        if (value.empty())
            continue;
        log_.Log("Parsed Header = %s: %s\n", name.c_str(), value.c_str());
        // Two lengths that differ leave the message's end unknown.
        if (const auto length = headers.find("CONTENT-LENGTH");
            name == "CONTENT-LENGTH" && length != headers.end() && length->second != value) {
            log_.Log("RTSPClientSession::parseHeader() Content-Length \"%.32s\" after \"%.32s\".  Terminating session\n",
                     value.c_str(), length->second.c_str());
            return false;
        }
        // A repeated name keeps its last value. For Content-Length the repeat has to match as
        // text, so "5" followed by "05" is already refused above.
        headers[std::move(name)] = std::move(value);
    }
}

// A missing CSeq and a malformed one look the same to the caller; 0 is a valid number.
std::optional<std::uint32_t> RTSPFraming::CSeqOf(const RTSPHeaderMap& headers)
{
    const auto found = headers.find("CSEQ");
    if (found == headers.end())
        return std::nullopt;
    const auto value = Decimal(found->second, UINT32_MAX);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Returns 0 to go on and anything else to end the session; the handler's own result is passed
// through.
int RTSPFraming::DispatchResponse(const std::string& version, int status, const std::string& reason)
{
    log_.Log("RTSP Response(state=%d): %s %d %s\r\n", State(), version.c_str(), status, reason.c_str());
    RTSPResponse reply;
    reply.status = status;
    if (!ParseHeaders(reply.headers))
        return 1;
    const auto cseq = CSeqOf(reply.headers);
    if (!cseq) {
        log_.Log("Failed to parse CSeq\n");
        return 1;
    }
    reply.cseq = *cseq;
    ReplyHandler handler;
    {
        std::lock_guard lock(lock_);
        // The result is ignored on purpose of the flow: an expired deadline is gone from its
        // table, but its handler is not, so a late reply still reaches it. The nested locking
        // works because lock_ is recursive.
        ProcessResponse(*cseq);
        const auto found = replyHandlers_.find(*cseq);
        if (found != replyHandlers_.end()) {
            // Moved out and erased, so a handler runs once and a second reply with the same CSeq
            // finds none. It is called after lock_ is released, so the time-out thread is not held
            // up while it runs.
            handler = std::move(found->second);
            replyHandlers_.erase(found);
        }
    }
    if (!handler) {
        log_.Log("Could not find handler for CSeq: %u.  Terminating session\n", *cseq);
        return 1;
    }
    // The message's own deadline bounds the body's read.
    if (!ReadBody(reply.headers, reply.body))
        return 1;
    // The message is complete here, so the time the handler takes is not counted against the peer.
    EndMessage();
    return handler(reply);
}

int RTSPFraming::DispatchCommand(RTSPRequest request)
{
    log_.Log("RTSP Command(state=%d): %s %s %s\r\n", State(), request.method.c_str(), request.uri.c_str(),
             request.version.c_str());
    if (!ParseHeaders(request.headers) || !ReadBody(request.headers, request.body))
        return 1;
    const auto cseq = CSeqOf(request.headers);
    if (!cseq) {
        // Its body has been read by Content-Length all the same; the answer
        // cannot name the request, so it carries no CSeq.
        log_.Log("RTSPClientSession: a request without a valid CSeq is answered 400\n");
        return SendMessage("RTSP/1.0 400 Bad Request\r\n\r\n") ? 0 : 1;
    }
    request.cseq = *cseq;
    EndMessage();
    // The hook's non-zero result ends the session; without a hook the request counts as handled.
    return hooks_.onCommand ? hooks_.onCommand(request) : 0;
}

bool RTSPFraming::ReadBody(const RTSPHeaderMap& headers, std::string& body)
{
    body.clear();
    const auto found = headers.find("CONTENT-LENGTH");
    if (found == headers.end())
        return true;
    // The limit is checked before the reserve below, so the peer's number cannot ask for more than
    // kMaxBody bytes of memory.
    const auto length = Decimal(found->second, kMaxBody);
    if (!length) {
        log_.Log("RTSPClientSession: Content-Length \"%.32s\" is not a number of at most %zu.  Terminating session\n",
                 found->second.c_str(), kMaxBody);
        return false;
    }
    body.reserve(*length);
    while (body.size() < *length) {
        if (bufferAt_ == bufferEnd_ && !Fill()) {
            log_.Log("RTSPClientSession: the body ended after %zu of %llu bytes.  Terminating session\n",
                     body.size(), static_cast<unsigned long long>(*length));
            return false;
        }
        // Takes no more than the body still needs. With a length of 10, 4 bytes buffered and 20 in
        // the next receive, it takes 4, then 6, and leaves 14 for the next message.
        const size_t take = std::min<size_t>(*length - body.size(), bufferEnd_ - bufferAt_);
        body.append(buffer_ + bufferAt_, take);
        bufferAt_ += take;
    }
    return true;
}

void RTSPFraming::ParseContentParameters(std::string_view body, RTSPHeaderMap& parameters)
{
    while (!body.empty()) {
        // Either CR or LF ends a line, so CR LF leaves an empty one between two parameters, which
        // is skipped. Without a line end the rest of the body is the last line.
        const size_t end = std::min(body.find_first_of("\r\n"), body.size());
        const std::string_view line = body.substr(0, end);
        body.remove_prefix(std::min(end + 1, body.size()));
        if (line.empty())
            continue;
        const size_t colon = line.find(':');
        // Unlike a header, a parameter without a colon or value is kept: "wfd_standby" is stored
        // as "WFD_STANDBY" with an empty value, so its presence can be tested.
        auto [name, value] = SplitHeader(line, colon == std::string_view::npos ? line.size() : colon);
        if (value.empty())
            log_.Log("Parsed Empty Content Parameter = %s\n", name.c_str());
        else
            log_.Log("Parsed Content Parameter = %s: %s\n", name.c_str(), value.c_str());
        parameters[std::move(name)] = std::move(value);
    }
}

bool RTSPFraming::SendMessage(std::string_view text)
{
    // Keeps messages sent by different threads from mixing on the stream. It is separate from
    // lock_, so a slow send does not by itself block access to the deadlines.
    std::lock_guard lock(sendLock_);
    if (stream_.Send(text.data(), text.size(), sendTimeoutMs_))
        return true;
    log_.Log("RTSPClientSession: a message of %zu bytes could not be sent within %d ms\n", text.size(),
             sendTimeoutMs_);
    return false;
}

// Call this before sending: the reply can be read on the other thread before the send returns.
// Handler and deadline go in under one lock, so a reply finds both; a CSeq used again replaces
// both.
void RTSPFraming::ExpectReply(std::uint32_t cseq, ReplyHandler handler, std::uint32_t timeoutSeconds)
{
    std::lock_guard lock(lock_);
    replyHandlers_[cseq] = std::move(handler);
    InsertReplyTimeout(cseq, timeoutSeconds);
}

std::int64_t RTSPFraming::SetDeadline(std::map<std::uint32_t, std::int64_t>& deadlines, std::uint32_t key,
                                      std::uint32_t seconds)
{
    // The caller holds lock_. Setting a key again restarts its time. The cast comes before the
    // multiplication because 5000000 seconds are 5000000000 ms, more than 32 bits hold.
    const std::int64_t expiry = clock_.NowMs() + static_cast<std::int64_t>(seconds) * 1000;
    deadlines[key] = expiry;
    wake_.Set();
    return expiry;
}

void RTSPFraming::InsertReplyTimeout(std::uint32_t cseq, std::uint32_t seconds)
{
    std::lock_guard lock(lock_);
    const std::int64_t expiry = SetDeadline(replyDeadlines_, cseq, seconds);
    log_.Log("    RTSPClientSession::insertReplyTimeout - seqNum = %u   uiTimeoutInSec = %u - expiring @ %lld ms\n",
             cseq, seconds, static_cast<long long>(expiry));
}

// False means that no deadline was left for this CSeq, for example because it has expired.
bool RTSPFraming::ProcessResponse(std::uint32_t cseq)
{
    std::lock_guard lock(lock_);
    if (replyDeadlines_.erase(cseq) == 0) {
        log_.Log("RTSPClientSession::processResponse - Cannot find replyTimeout for Cseq %u\n", cseq);
        return false;
    }
    log_.Log("RTSPClientSession::processResponse - Removing Timeout for: Cseq %u\n", cseq);
    return true;
}

// Keyed by type, so there is one deadline per type and a second call for the same type restarts
// it.
void RTSPFraming::InsertRequestTimeout(std::uint32_t type, std::uint32_t seconds)
{
    std::lock_guard lock(lock_);
    const std::int64_t expiry = SetDeadline(requestDeadlines_, type, seconds);
    log_.Log("    RTSPClientSession::insertRequestTimeout - cmdType = %u   uiTimeoutInSec = %u - expiring @ %lld ms\n",
             type, seconds, static_cast<long long>(expiry));
}

bool RTSPFraming::RemoveRequestTimeout(std::uint32_t type)
{
    std::lock_guard lock(lock_);
    if (requestDeadlines_.erase(type) == 0) {
        log_.Log("RTSPClientSession::removeRequestTimeout - Cannot find requestTimeout for cmdType: %u\n", type);
        return false;
    }
    log_.Log("RTSPClientSession::removeRequestTimeout - Removing Timeout for cmdType: %u\n", type);
    return true;
}

// Does not wake the thread; the new interval counts from the next scan on.
void RTSPFraming::SetSessionTimeout(std::uint32_t seconds)
{
    std::lock_guard lock(lock_);
    sessionTimeoutSeconds_ = seconds;
}

// When off, expired reply and request deadlines are still logged and removed, but onTimeout is not
// called for them. A message that stalls halfway is reported either way.
void RTSPFraming::SetEnforceTimeouts(bool on)
{
    std::lock_guard lock(lock_);
    enforceTimeouts_ = on;
}

// The caller holds lock_. A time-out of 30 s gives 25000 ms; 5 s or less gives 1000 ms. The cast
// to a signed type matters: 3 - 5 in unsigned arithmetic would be a huge interval.
std::int64_t RTSPFraming::KeepAliveIntervalMs() const
{
    // Five seconds before the sink's session time-out runs out, at least a second apart.
    return std::max<std::int64_t>(static_cast<std::int64_t>(sessionTimeoutSeconds_) - 5, 1) * 1000;
}

bool RTSPFraming::SendKeepAlive()
{
    {
        std::lock_guard lock(lock_);
        // Setting the stamp is what starts the cycle, as ScanDeadlines sends nothing without one.
        // It is set before the hook runs, so the next keep-alive is due one interval from now even
        // if this one fails or is slow.
        keepAliveStamp_ = clock_.NowMs();
    }
    wake_.Set();
    return hooks_.sendKeepAlive ? hooks_.sendKeepAlive() : false;
}

// Ends the cycle until SendKeepAlive is called again.
void RTSPFraming::ClearKeepAlive()
{
    std::lock_guard lock(lock_);
    keepAliveStamp_.reset();
}

bool RTSPFraming::KeepAliveRunning() const
{
    std::lock_guard lock(const_cast<std::recursive_mutex&>(lock_));
    return keepAliveStamp_.has_value();
}

void RTSPFraming::StartTimeOutThread()
{
    if (timeOutThread_.joinable())
        return;
    // Cleared before the thread is created; after an earlier stop the new thread would otherwise
    // see the old flag and exit.
    terminated_ = false;
    clock_.Watch(wake_);
    timeOutThread_ = std::thread([this] { TimeOutThread(); });
}

void RTSPFraming::StopTimeOutThread()
{
    if (!timeOutThread_.joinable())
        return;
    // Set before the wake, or the thread could wake, find the flag still false and go back to
    // sleep.
    terminated_ = true;
    wake_.Set();
    // Must not be reached from onTimeout or from a keep-alive sent by the scan: both run on this
    // very thread, which cannot join itself.
    timeOutThread_.join();
    clock_.Unwatch(wake_);
}

// The caller holds lock_. Removes what has expired, so a deadline is reported once, and lowers
// next to the earliest one left. At now = 10000 with deadlines 9000 and 12000, the first is erased
// and sets timedOut, and next becomes 12000 unless it was already earlier.
template <typename Key>
void RTSPFraming::ExpireDeadlines(std::map<Key, std::int64_t>& deadlines, std::int64_t now, std::int64_t& next,
                                  const char* what, bool& timedOut)
{
    for (auto entry = deadlines.begin(); entry != deadlines.end();) {
        if (entry->second > now) {
            next = std::min(next, entry->second);
            ++entry;
            continue;
        }
        log_.Log("!!!!Timeout detected!  %s %u) timeout  !!!!\n", what, static_cast<unsigned>(entry->first));
        WDReportLog::Write("RSTP Timeout Detected.\n");
        entry = deadlines.erase(entry);
        timedOut = true;
    }
}

// The next time the thread must look again; sends a due keep-alive (outside
// the lock) and reports whether a deadline passed.
std::int64_t RTSPFraming::ScanDeadlines(std::int64_t now, bool& timedOut, bool& stalled)
{
    std::int64_t next = now + kIdleWakeMs;
    bool keepAliveDue = false;
    {
        std::lock_guard lock(lock_);
        if (messageDeadline_ && *messageDeadline_ <= now) {
            log_.Log("RTSPClientSession: a message from the peer did not come whole within %u s.  Terminating "
                     "session\n",
                     kMessageSeconds);
            WDReportLog::Write("RSTP Timeout Detected.\n");
            messageDeadline_.reset();
            // Kept apart from timedOut because TimeOutThread acts on it even when time-outs are
            // not enforced.
            stalled = true;
        } else if (messageDeadline_) {
            next = std::min(next, *messageDeadline_);
        }
        if (keepAliveStamp_) {
            const std::int64_t due = *keepAliveStamp_ + KeepAliveIntervalMs();
            if (now < due)
                next = std::min(next, due);
            else
                keepAliveDue = true;
        }
        ExpireDeadlines(replyDeadlines_, now, next, "Reply (CSeq:", timedOut);
        ExpireDeadlines(requestDeadlines_, now, next, "Request (RequestType:", timedOut);
    }
    if (keepAliveDue) {
        // Sent without lock_, since a send may wait and the reading thread needs the lock to
        // dispatch replies.
        SendKeepAlive();
        std::lock_guard lock(lock_);
        // Counted from the scan's start, which can be a little before the new stamp. Waking early
        // is harmless: that scan finds the keep-alive not yet due and sleeps for the remainder.
        next = std::min(next, now + KeepAliveIntervalMs());
    }
    return next;
}

void RTSPFraming::TimeOutThread()
{
    std::int64_t sleepMs = -1;
    for (;;) {
        // The cap at INT_MAX can only shorten a sleep, and the scan after it works out what is
        // left.
        wake_.Wait(static_cast<int>(std::min<std::int64_t>(sleepMs, INT_MAX)));
        log_.Log("TimeOutThread wakes up...\n");
        if (terminated_)
            break;
        bool timedOut = false;
        bool stalled = false;
        const std::int64_t scannedAt = clock_.NowMs();
        const std::int64_t next = ScanDeadlines(scannedAt, timedOut, stalled);
        // Read again because a keep-alive sent during the scan takes time. If next is 125000 and
        // it is now 125300, the sleep is 0 and the next scan follows at once.
        const std::int64_t now = clock_.NowMs();
        sleepMs = next > now ? next - now : 0;
        log_.Log("RTSPClientSession::getSleepTime returns %lld \n", static_cast<long long>(sleepMs));
        bool enforce;
        {
            std::lock_guard lock(lock_);
            enforce = enforceTimeouts_;
        }
        if (((timedOut && enforce) || stalled) && hooks_.onTimeout)
            hooks_.onTimeout();
        // Stored last and with the time the scan began: once this value shows, the deadlines due
        // by then have been dealt with, the hook's call included.
        lastScan_ = scannedAt;
    }
    log_.Log("TimeOutThread exiting...\n");
}
