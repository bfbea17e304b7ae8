#pragma once
// The framing under a Wi-Fi Display RTSP session: reads each whole message
// from the session's stream (its request or status line, its headers and
// the body that Content-Length announces), hands requests to the session and
// replies to the handler registered for their CSeq, and keeps two sets of
// deadlines (replies the source waits for, requests it expects from the
// sink) on a time-out thread that also paces keep-alives. No handler reads
// the stream: whatever it does with a body, the next message starts where
// the body ends.
//
// Every input is bounded: a line over its length, more than kMaxHeaders
// header lines, a Content-Length that is not a number of at most kMaxBody
// (or two that differ) stop the session, logged, as does a body cut short by
// the stream's end. Every read is bounded in time: once the first byte of a
// message has come, the whole message (line, headers and body) must follow
// within kMessageSeconds, or the session ends whatever the time-out setting:
// a peer that stops half-way through a message cannot hold the connection.
// Deadlines are kept on a monotonic clock, which wakes the time-out thread
// when it jumps; every send is bounded in time, and a keep-alive is sent
// without the session lock held.
#include "platform/Event.h"
#include "wireless/common/CWDUtility.h"
#include "wireless/common/RTSPStream.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// Upper-cased name -> value, fresh for each message.
using RTSPHeaderMap = std::map<std::string, std::string>;

struct RTSPRequest {
    std::string method;
    std::string uri;
    std::string version;
    std::uint32_t cseq = 0;
    RTSPHeaderMap headers;
    std::string body;
};

struct RTSPResponse {
    int status = 0;
    std::uint32_t cseq = 0;
    RTSPHeaderMap headers;
    std::string body;
};

// Request types of the request deadlines.
enum RTSPRequestType : std::uint32_t {
    RTSP_REQUEST_OPTIONS = 0,
    RTSP_REQUEST_PLAY = 3,
    RTSP_REQUEST_PAUSE = 4,
    RTSP_REQUEST_SETUP = 5,
    RTSP_REQUEST_TEARDOWN = 6,
};

class RTSPFraming {
public:
    static constexpr size_t kMaxLine = 4095;
    static constexpr size_t kMaxHeaderLine = 4094;
    static constexpr size_t kMaxHeaders = 64;
    // A 256-block EDID in hexadecimal fits.
    static constexpr size_t kMaxBody = 128 * 1024;
    static constexpr size_t kMaxVersion = 15;
    static constexpr size_t kMaxReason = 255;
    static constexpr size_t kMaxMethod = 31;
    static constexpr size_t kMaxUri = 255;
    static constexpr int kSendTimeoutMs = 5000;
    // From a message's first byte to the end of its body.
    static constexpr std::uint32_t kMessageSeconds = 5;
    // With nothing pending the time-out thread still wakes this often.
    static constexpr std::int64_t kIdleWakeMs = 3600 * 1000;

    // A reply's handler: 0 to go on, 1 to stop the session.
    using ReplyHandler = std::function<int(const RTSPResponse& reply)>;

    // What the session plugs in. onCommand answers a request, its body
    // included (0 go on, 1 stop); sendKeepAlive sends one keep-alive request (registering its
    // reply); onTimeout ends the session when deadlines are enforced; state
    // names the session's state in the log.
    struct Hooks {
        std::function<int(const RTSPRequest&)> onCommand;
        std::function<bool()> sendKeepAlive;
        std::function<void()> onTimeout;
        std::function<int()> state;
    };

    // Why the receive loop ended.
    enum class End { Running, Stopped, StreamEnded, LineTooLong, HeadersRefused, Dispatch, CtrlD };

    RTSPFraming(IRTSPStream& stream, CWDUtility& log, IRTSPClock& clock, Hooks hooks);
    ~RTSPFraming();
    RTSPFraming(const RTSPFraming&) = delete;
    RTSPFraming& operator=(const RTSPFraming&) = delete;

    // The receive loop, on the calling thread, until the stream ends, a
    // dispatch stops the session, a bound is crossed, CTRL-D, or Stop().
    End Run();
    // Ends the loop before its next line (the caller shuts the stream down
    // to end a receive under way; onTimeout does so for a message that
    // does not come whole in time).
    void Stop();

    // Body lines "name: value" into a map of upper-cased names; a line
    // without a value is kept with an empty one.
    void ParseContentParameters(std::string_view body, RTSPHeaderMap& parameters);
    // One whole message, bounded in time; false when it could not go out.
    bool SendMessage(std::string_view text);

    // Deadlines; each insert wakes the time-out thread.
    void ExpectReply(std::uint32_t cseq, ReplyHandler handler, std::uint32_t timeoutSeconds);
    void InsertReplyTimeout(std::uint32_t cseq, std::uint32_t seconds);
    bool ProcessResponse(std::uint32_t cseq);
    void InsertRequestTimeout(std::uint32_t type, std::uint32_t seconds);
    bool RemoveRequestTimeout(std::uint32_t type);

    void SetSessionTimeout(std::uint32_t seconds);
    void SetEnforceTimeouts(bool on);
    void SetSendTimeoutMs(int milliseconds) { sendTimeoutMs_ = milliseconds; }
    // Stamps the time and sends a keep-alive through the hook.
    bool SendKeepAlive();
    // No keep-alives until the next SendKeepAlive (standby).
    void ClearKeepAlive();
    bool KeepAliveRunning() const;

    // The session lock: recursive, guards the deadlines and the handlers.
    std::recursive_mutex& SessionLock() { return lock_; }

    void StartTimeOutThread();
    void StopTimeOutThread();
    // Makes the time-out thread look at the deadlines now.
    void Wake() { wake_.Set(); }
    // The clock's time at which the time-out thread last looked at the
    // deadlines, once it has acted on what it found (-1 before its first look).
    std::int64_t LastScanTime() const { return lastScan_.load(); }
    // A message has begun to come and is not read whole yet.
    bool MessageUnderWay() const;

    static std::optional<std::uint32_t> CSeqOf(const RTSPHeaderMap& headers);

private:
    enum class LineResult { Line, Ended, TooLong };

    bool Fill();
    // The deadline of the message under way: set at its first byte, gone
    // once its body is read (before any handler runs).
    void BeginMessage();
    void EndMessage();
    LineResult ReadLine(std::string& line, size_t max);
    bool ParseHeaders(RTSPHeaderMap& headers);
    // The body announced by Content-Length (none: empty); false stops the session.
    bool ReadBody(const RTSPHeaderMap& headers, std::string& body);
    int DispatchResponse(const std::string& version, int status, const std::string& reason);
    int DispatchCommand(RTSPRequest request);
    void HandleLine(const std::string& line, End& end);
    int State() const { return hooks_.state ? hooks_.state() : 0; }
    void TimeOutThread();
    // timedOut: a reply or request deadline passed; stalled: a message
    // under way did not come whole in time.
    std::int64_t ScanDeadlines(std::int64_t now, bool& timedOut, bool& stalled);
    // Sets the deadline of key seconds from now (under lock_) and wakes the
    // deadline thread; the expiry in clock milliseconds.
    std::int64_t SetDeadline(std::map<std::uint32_t, std::int64_t>& deadlines, std::uint32_t key,
                             std::uint32_t seconds);
    template <typename Key>
    void ExpireDeadlines(std::map<Key, std::int64_t>& deadlines, std::int64_t now, std::int64_t& next,
                         const char* what, bool& timedOut);
    std::int64_t KeepAliveIntervalMs() const;

    IRTSPStream& stream_;
    CWDUtility& log_;
    IRTSPClock& clock_;
    Hooks hooks_;
    std::atomic<bool> stopped_{false};
    char buffer_[8192];
    size_t bufferAt_ = 0;
    size_t bufferEnd_ = 0;

    std::recursive_mutex lock_;
    std::map<std::uint32_t, ReplyHandler> replyHandlers_;
    std::map<std::uint32_t, std::int64_t> replyDeadlines_;
    std::map<std::uint32_t, std::int64_t> requestDeadlines_;
    std::optional<std::int64_t> keepAliveStamp_;
    std::optional<std::int64_t> messageDeadline_;
    std::uint32_t sessionTimeoutSeconds_ = 60;
    bool enforceTimeouts_ = false;

    std::mutex sendLock_;
    int sendTimeoutMs_ = kSendTimeoutMs;

    Platform::Event wake_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<std::int64_t> lastScan_{-1};
    std::thread timeOutThread_;
};
