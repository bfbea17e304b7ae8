#pragma once
// Inside the platform layer only: what the parts of the message windows
// share. Window.cpp holds the public calls; WindowTable.cpp the windows of
// this process, the queues of its threads and the windows' desktop entries;
// WindowQueue.cpp one thread's queue, its timers and the waits of its loop;
// WindowWire.cpp the datagrams between processes (WindowWire.h);
// WindowRemote.cpp the windows of other processes.
#include "platform/Event.h"
#include "platform/SystemNotifications.h"
#include "platform/Window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace Platform::WindowImpl {

constexpr std::uint32_t kMaxDataSize = kMaxSendDataSize;

// ---------------------------------------------------------------------------
// Small helpers

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

inline std::int64_t NowNs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A deadline for poll(): Remaining() is -1 without one, else the
// milliseconds left (0 once passed).
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(int timeoutMs)
    {
        if (timeoutMs >= 0)
            at_ = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    int Remaining() const
    {
        if (!at_)
            return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*at_ - Clock::now()).count();
        return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }
    bool Passed() const { return Remaining() == 0; }

private:
    std::optional<Clock::time_point> at_;
};

// The process id, cached (getpid is a system call) and refreshed in a
// forked child.
int OwnPid();

inline int PidOf(Hwnd hwnd)
{
    return static_cast<int>(hwnd >> 32);
}

inline std::string HexHandle(Hwnd hwnd)
{
    char buf[19];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(hwnd));
    return buf;
}

// A posted PBT_POWERSETTINGCHANGE carries no setting record (only a
// broadcast of the setting sends one): its lParam arrives as 0.
inline LParam PostedLParam(std::uint32_t message, WParam wParam, LParam lParam)
{
    return message == WM_POWERBROADCAST && wParam == PBT_POWERSETTINGCHANGE ? 0 : lParam;
}

// ---------------------------------------------------------------------------
// Data blocks on their way to a handler.
//
// A data block reaches the handler as WM_COPYDATA with a CopyData record, or
// as WM_POWERBROADCAST with a PowerBroadcastSetting made from its bytes (the
// setting's 16 GUID bytes and its 1 to 16 data bytes).

// Whether blocks of the message can be delivered (WM_COPYDATA, WM_POWERBROADCAST).
bool IsBlockMessage(std::uint32_t message);
// Calls the handler with the block as its message expects it. A power
// setting of the wrong size is dropped with a report (result 0).
LResult CallWithBlock(const WindowProc& proc, Hwnd hwnd, std::uint32_t message, WParam wParam,
                      std::uint64_t dwData, const void* data, std::uint32_t size);
// Sends a block and waits for the handler's result (SendData's body).
std::optional<LResult> SendBlock(Hwnd hwnd, std::uint32_t message, WParam wParam, const void* data,
                                 std::uint32_t size, std::uint64_t dwData, int timeoutMs);
// Queues a copy of the block for the window's thread without waiting for its
// handler, even when that thread is the caller's. False for an unknown window.
bool PostBlock(Hwnd hwnd, std::uint32_t message, WParam wParam, const void* data, std::uint32_t size);

// SendData between threads of this process: the sender waits on the reply's
// eventfd; the owner of the window completes it after the handler ran.
class Reply {
public:
    void Complete(std::optional<LResult> result)
    {
        {
            std::lock_guard lock(mutex_);
            if (done_)
                return;
            done_ = true;
            result_ = result;
        }
        signal_.Set();
    }
    std::optional<LResult> Result()
    {
        std::lock_guard lock(mutex_);
        return result_;
    }
    int Fd() const { return signal_.Fd(); }

private:
    std::mutex mutex_;
    bool done_ = false;
    std::optional<LResult> result_;
    Event signal_{true, false};
};

// A data block waiting in the owner's queue. Whatever happens to it, the
// sender gets an answer: the handler's result, or nothing (a closed reply
// descriptor, an empty reply) when it is dropped unhandled.
struct SentItem {
    Hwnd hwnd = 0;
    std::uint32_t message = WM_COPYDATA;
    WParam wParam = 0;
    std::uint64_t dwData = 0;
    std::vector<unsigned char> data;
    std::shared_ptr<Reply> reply; // sender in this process
    UniqueFd replyFd;             // sender in another process
    bool answered = false;

    SentItem() = default;
    SentItem(const SentItem&) = delete;
    SentItem& operator=(const SentItem&) = delete;
    ~SentItem()
    {
        if (!answered)
            Answer(std::nullopt);
    }

    void Answer(std::optional<LResult> result);
};

// ---------------------------------------------------------------------------
// The message queue of one thread (WindowQueue.cpp).

enum class ItemKind : std::uint8_t { Post, Timer, Quit };

struct PostedItem {
    Msg msg;
    ItemKind kind = ItemKind::Post;
    std::uint64_t timerSerial = 0; // which setting of the timer queued it
};

struct TimerKey {
    Hwnd hwnd;
    std::uint64_t id;
    auto operator<=>(const TimerKey&) const = default;
};

struct TimerState {
    std::int64_t periodNs = 0;
    std::int64_t dueNs = 0; // CLOCK_MONOTONIC
    std::uint64_t serial = 0;
    bool queued = false; // a WM_TIMER of it waits in the queue
};

class Queue {
public:
    enum class Got { Message, Quit, Timeout, Failed };

    // A queue for the calling thread, with its socket bound; nullptr when
    // its descriptors cannot be made.
    static std::shared_ptr<Queue> Create();

    std::uint32_t ThreadId() const { return threadId_; }
    const std::string& SocketName() const { return socketName_; }

    // --- any thread ------------------------------------------------------

    bool Post(const Msg& msg, ItemKind kind = ItemKind::Post);
    bool PostSent(std::unique_ptr<SentItem>& item);
    bool SetTimer(Hwnd hwnd, std::uint64_t id, unsigned elapseMs);
    bool KillTimer(Hwnd hwnd, std::uint64_t id);
    void KillTimers(Hwnd hwnd);
    // The owning thread ends: refuse new messages and answer waiting senders.
    void Close();

    // --- the owning thread -----------------------------------------------

    // The message loop's step: handles sent data blocks, then returns the
    // next posted message. timeoutMs: < 0 waits forever, 0 only looks.
    Got Fetch(Msg& msg, int timeoutMs);
    // Waits until replyFd turns readable, handling data blocks sent to this
    // thread meanwhile (two threads sending to each other must not lock up).
    // False on time-out.
    bool AwaitReply(int replyFd, const Deadline& deadline);
    // Waits until fd turns readable or a post of the message is queued (left
    // there), taking in what other processes post meanwhile and nothing else.
    ReadyOrPosted AwaitOrPosted(int fd, std::uint32_t message, const Deadline& deadline);

private:
    Queue() = default;

    void WakeLocked();
    std::optional<Got> TakePostedLocked(Msg& msg);
    std::unique_ptr<SentItem> TakeSentLocked();
    bool PostedLocked(std::uint32_t message) const;
    bool Service(int waitMs, int extraFd, bool timers, bool* extraReady = nullptr);
    void ExpireTimersLocked();
    void ArmLocked();

    std::uint32_t threadId_ = 0;
    std::string socketName_;
    UniqueFd eventFd_, timerFd_, socketFd_;
    std::vector<unsigned char> receiveBuffer_; // owner thread only

    std::mutex mutex_;
    std::deque<PostedItem> posted_;
    std::deque<std::unique_ptr<SentItem>> sent_;
    std::map<TimerKey, TimerState> timers_;
    std::uint64_t timerSerial_ = 0;
    bool blocked_ = false; // the owner sleeps in poll() and needs the eventfd written
    bool closed_ = false;
    int sinceService_ = 0;
};

// Waits for fd to turn readable: inside a thread with a queue, data blocks
// sent to this thread are handled meanwhile. False on time-out.
bool WaitReadable(int fd, const Deadline& deadline);

// ---------------------------------------------------------------------------
// The windows of this process (WindowTable.cpp).

struct Window {
    // Fixed at creation.
    Hwnd hwnd = 0;
    std::string className;
    WindowProc proc;
    bool topLevel = true;
    std::shared_ptr<Queue> queue;
    std::int64_t created = 0;
    std::filesystem::path entryPath; // desktop entry of a top-level window

    // Serialises rewrites of the desktop entry, so the last change wins.
    std::mutex publishMutex;

    // Guarded by the table's mutex.
    std::string title;
    bool visible = false;
    std::map<std::string, std::int64_t> properties;
    std::vector<std::uint32_t> dataMessages; // besides WM_COPYDATA (SetDataMessages)
    bool published = false; // the entry is written (from creation on)
    bool destroying = false;
    bool destroyed = false;
};

struct WindowTable {
    std::mutex mutex; // taken before any queue's mutex, never after
    std::unordered_map<Hwnd, std::shared_ptr<Window>> windows;
    std::atomic<std::uint32_t> counter{0};
    std::atomic<std::int64_t> lastCreated{0};
};

// Never destroyed: threads ending during process exit still use it.
WindowTable& Table();
std::shared_ptr<Window> FindLocal(Hwnd hwnd);

// The calling thread's queue, created on first use (when create is set).
// Ending the thread destroys its remaining windows and answers senders
// still waiting.
Queue* CurrentQueue(bool create = true);
// The same queue, shared with the windows it serves.
std::shared_ptr<Queue> CurrentQueueShared();

// Writes the window's desktop entry from its current state; false, reported,
// when it could not be written.
bool Publish(Window& w);
void Unpublish(Window& w);
// Makes sure the windows of this process leave the desktop at exit().
void UnpublishAtExit();

// Hands a data block to its window's handler, on the owning thread.
void DeliverSent(SentItem& item);
// A post that came through the socket goes to the queue of its window
// (normally the receiving thread). One for a window that is gone is dropped,
// and so is one of a message that comes only with a data block.
void RoutePost(const Msg& msg);
void RouteSent(std::unique_ptr<SentItem> item);

// ---------------------------------------------------------------------------
// Windows of other processes, reached through the desktop (WindowRemote.cpp).

bool PostRemote(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam);
std::optional<LResult> SendDataRemote(Hwnd hwnd, std::uint32_t message, WParam wParam, const void* data,
                                      std::uint32_t size, std::uint64_t dwData, const Deadline& deadline);
bool PostDataRemote(Hwnd hwnd, std::uint32_t message, WParam wParam, const void* data, std::uint32_t size);

} // namespace Platform::WindowImpl
