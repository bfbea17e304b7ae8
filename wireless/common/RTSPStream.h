#pragma once
// The byte stream under an RTSP session: the session's TCP socket, or a
// text in memory (replays and measurements). And the clock its deadlines
// are kept on.
#include "platform/Event.h"
#include "wireless/common/CWDSocket.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class IRTSPStream {
public:
    virtual ~IRTSPStream() = default;
    // What is there (waiting for at least one byte): the count, 0 when the
    // stream ended, -1 on error.
    virtual int ReceiveSome(char* buffer, int count) = 0;
    // The whole text within timeoutMs; false on error or at the time limit.
    virtual bool Send(const char* bytes, size_t count, int timeoutMs) = 0;
};

class RTSPSocketStream : public IRTSPStream {
public:
    explicit RTSPSocketStream(CWDSocket& socket) : socket_(socket) {}
    int ReceiveSome(char* buffer, int count) override { return socket_.ReceiveSome(buffer, count); }
    bool Send(const char* bytes, size_t count, int timeoutMs) override
    {
        return socket_.SendAll(bytes, count, timeoutMs);
    }

private:
    CWDSocket& socket_;
};

// Hands out a text in pieces of at most chunk bytes; what is sent is kept.
class RTSPMemoryStream : public IRTSPStream {
public:
    explicit RTSPMemoryStream(std::string_view input, size_t chunk = 4096) : input_(input), chunk_(chunk) {}
    int ReceiveSome(char* buffer, int count) override
    {
        const size_t n = std::min({input_.size() - at_, chunk_, static_cast<size_t>(count)});
        input_.copy(buffer, n, at_);
        at_ += n;
        return static_cast<int>(n);
    }
    bool Send(const char* bytes, size_t count, int) override
    {
        sent_.append(bytes, count);
        return true;
    }
    const std::string& Sent() const { return sent_; }

private:
    std::string_view input_;
    size_t chunk_;
    size_t at_ = 0;
    std::string sent_;
};

// Monotonic milliseconds; tests give a clock of their own, which they move.
// A thread that sleeps until a time on the clock watches it with its wake-up
// event: a clock that jumps sets every watching event after the jump (the
// steady clock never jumps).
class IRTSPClock {
public:
    virtual ~IRTSPClock() = default;
    virtual std::int64_t NowMs() = 0;
    virtual void Watch(Platform::Event&) {}
    // Once it returns, the clock no longer touches the event.
    virtual void Unwatch(Platform::Event&) {}
};

class RTSPSteadyClock : public IRTSPClock {
public:
    std::int64_t NowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};
