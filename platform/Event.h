#pragma once
// Waitable events (eventfd-backed) and waits over several file descriptors.
// An idle wait blocks in poll(); nothing polls on a timer.
#include <cstddef>
#include <vector>

namespace Platform {

class Event {
public:
    explicit Event(bool manualReset = true, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    bool IsManualReset() const { return manualReset_; }
    // Waits until set (timeoutMs < 0: forever). An auto-reset event is reset
    // by the wait that sees it. Returns false on time-out.
    bool Wait(int timeoutMs = -1);
    // Readable while the event is set; usable with WaitForAny.
    int Fd() const { return fd_; }

private:
    int fd_;
    bool manualReset_;
};

constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;

// Waits until one of the descriptors is readable; returns its index (the
// lowest ready one), kWaitTimeout or kWaitFailed. timeoutMs < 0 waits forever.
int WaitForAny(const std::vector<int>& fds, int timeoutMs = -1);

// Waits until every event is set (manual-reset events stay set). Returns
// true when all are set, false on time-out. An empty list returns true.
bool WaitForAll(const std::vector<Event*>& events, int timeoutMs = -1);

} // namespace Platform
