#include "platform/Window.h"

#include "platform/DesktopEntry.h"
#include "platform/Diagnostics.h"
#include "platform/Event.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace Platform {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxDataSize = kMaxSendDataSize;
constexpr std::uint32_t kInlineDataLimit = 64 * 1024;  // larger blocks travel in a memory file
constexpr int kSendTimeoutMs = 1000;                   // how long a post waits for a full receiver
constexpr unsigned kMinTimerMs = 10;                   // shortest timer period, as on Windows
constexpr int kServiceInterval = 32;                   // messages between looks at the descriptors
constexpr int kMaxDrainPerWake = 1024;                 // datagrams taken from the socket per look
constexpr size_t kMaxCachedRemotes = 256;              // socket addresses of other processes' windows kept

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

std::int64_t NowNs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

using Clock = std::chrono::steady_clock;

// A deadline for poll(): Remaining() is -1 without one, else the
// milliseconds left (0 once passed).
class Deadline {
public:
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
std::atomic<int> g_pid{0};

int OwnPid()
{
    int pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        static const bool registered = [] {
            ::pthread_atfork(nullptr, nullptr, [] { g_pid.store(0, std::memory_order_relaxed); });
            return true;
        }();
        (void)registered;
        pid = ::getpid();
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

int PidOf(Hwnd hwnd)
{
    return static_cast<int>(hwnd >> 32);
}

std::string HexHandle(Hwnd hwnd)
{
    char buf[19];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(hwnd));
    return buf;
}

// A stable (FNV-1a) hash of the machine root, to keep the socket names of
// different simulated machines apart.
std::uint64_t HashText(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

struct SocketAddress {
    sockaddr_un addr{};
    socklen_t length = 0;
};

// An address in the abstract namespace: a leading NUL, then the name.
std::optional<SocketAddress> AbstractAddress(const std::string& name)
{
    SocketAddress a;
    if (name.empty() || name.size() + 1 > sizeof a.addr.sun_path)
        return std::nullopt;
    a.addr.sun_family = AF_UNIX;
    a.addr.sun_path[0] = '\0';
    std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

// ---------------------------------------------------------------------------
// The datagram another process sends to a thread's socket. A post is exactly
// one record; a data block is a record, the data (or, for large blocks, a
// memory file passed along) and the descriptor the result goes back through.

constexpr std::uint32_t kWireMagic = 0x314D584B; // "KXM1"
constexpr std::uint32_t kWirePost = 1;
constexpr std::uint32_t kWireData = 2;
constexpr std::uint32_t kWireDataInMemFile = 1; // flag: the data is in the second descriptor

struct WireRecord {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint64_t hwnd;
    std::uint32_t message;
    std::uint32_t flags;
    std::uint64_t wParam;
    std::int64_t lParam;
    std::uint64_t dwData;
    std::uint32_t cbData;
    std::uint32_t reserved;
};
static_assert(sizeof(WireRecord) == 56, "the wire record layout is fixed");

// Each thread sends through its own unbound socket. A full receiver makes
// the send wait (up to kSendTimeoutMs) instead of losing the message.
int SenderSocket()
{
    thread_local UniqueFd sender;
    if (!sender) {
        sender.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (sender) {
            timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
            ::setsockopt(sender.Get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        }
    }
    return sender.Get();
}

bool SendDatagram(const SocketAddress& to, const iovec* iov, size_t iovCount, const int* fds, size_t fdCount)
{
    int sock = SenderSocket();
    if (sock < 0)
        return false;
    msghdr mh{};
    mh.msg_name = const_cast<sockaddr_un*>(&to.addr);
    mh.msg_namelen = to.length;
    mh.msg_iov = const_cast<iovec*>(iov);
    mh.msg_iovlen = iovCount;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
    if (fdCount > 0) {
        mh.msg_control = control;
        mh.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
        cmsghdr* cm = CMSG_FIRSTHDR(&mh);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        std::memcpy(CMSG_DATA(cm), fds, sizeof(int) * fdCount);
    }
    for (;;) {
        if (::sendmsg(sock, &mh, MSG_NOSIGNAL) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// ---------------------------------------------------------------------------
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

    void Answer(std::optional<LResult> result)
    {
        answered = true;
        if (reply)
            reply->Complete(result);
        if (replyFd && result) {
            LResult value = *result;
            ssize_t ignored = ::send(replyFd.Get(), &value, sizeof value, MSG_NOSIGNAL | MSG_DONTWAIT);
            (void)ignored;
        }
        replyFd.Reset();
    }
};

// Implemented with the window table below.
void DeliverSent(SentItem& item);
void RoutePost(const Msg& msg);
void RouteSent(std::unique_ptr<SentItem> item);

// ---------------------------------------------------------------------------
// The message queue of one thread.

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

    static std::shared_ptr<Queue> Create()
    {
        auto q = std::shared_ptr<Queue>(new Queue);
        q->threadId_ = CurrentThreadId();
        q->eventFd_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        q->timerFd_.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
        q->socketFd_.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!q->eventFd_ || !q->timerFd_ || !q->socketFd_) {
            ReportProblem(std::string("cannot create a message queue: ") + std::strerror(errno));
            return nullptr;
        }
        char name[80];
        std::snprintf(name, sizeof name, "kx-%016llx-%d-%u",
                      static_cast<unsigned long long>(HashText(MachineRoot().string())), OwnPid(), q->threadId_);
        auto address = AbstractAddress(name);
        if (address && ::bind(q->socketFd_.Get(), reinterpret_cast<const sockaddr*>(&address->addr), address->length) == 0)
            q->socketName_ = name;
        else
            ReportProblem(std::string("cannot bind the message socket ") + name + ": " + std::strerror(errno) +
                          "; other processes cannot post to this thread");
        return q;
    }

    std::uint32_t ThreadId() const { return threadId_; }
    const std::string& SocketName() const { return socketName_; }

    // --- any thread ------------------------------------------------------

    bool Post(const Msg& msg, ItemKind kind = ItemKind::Post)
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        posted_.push_back(PostedItem{msg, kind, 0});
        WakeLocked();
        return true;
    }

    bool PostSent(std::unique_ptr<SentItem>& item)
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        sent_.push_back(std::move(item));
        WakeLocked();
        return true;
    }

    bool SetTimer(Hwnd hwnd, std::uint64_t id, unsigned elapseMs)
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        auto& timer = timers_[TimerKey{hwnd, id}];
        timer.periodNs = static_cast<std::int64_t>(std::max(elapseMs, kMinTimerMs)) * 1'000'000;
        timer.dueNs = NowNs(CLOCK_MONOTONIC) + timer.periodNs;
        timer.serial = ++timerSerial_; // a WM_TIMER queued by the old setting no longer counts
        timer.queued = false;
        ArmLocked();
        return true;
    }

    bool KillTimer(Hwnd hwnd, std::uint64_t id)
    {
        std::lock_guard lock(mutex_);
        bool found = timers_.erase(TimerKey{hwnd, id}) > 0;
        if (found)
            ArmLocked();
        return found;
    }

    void KillTimers(Hwnd hwnd)
    {
        std::lock_guard lock(mutex_);
        std::erase_if(timers_, [hwnd](const auto& t) { return t.first.hwnd == hwnd; });
        ArmLocked();
    }

    // The owning thread ends: refuse new messages and answer waiting senders.
    void Close()
    {
        std::deque<std::unique_ptr<SentItem>> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(sent_);
            posted_.clear();
            timers_.clear();
            ArmLocked();
        }
    }

    // --- the owning thread -----------------------------------------------

    // The message loop's step: handles sent data blocks, then returns the
    // next posted message. timeoutMs: < 0 waits forever, 0 only looks.
    Got Fetch(Msg& msg, int timeoutMs)
    {
        Deadline deadline(timeoutMs);
        bool looked = false;
        for (;;) {
            std::unique_ptr<SentItem> sent;
            int wait = 0;
            {
                std::lock_guard lock(mutex_);
                if (!sent_.empty()) {
                    sent = TakeSentLocked();
                } else if (!posted_.empty() && sinceService_ < kServiceInterval) {
                    ++sinceService_;
                    if (auto got = TakePostedLocked(msg))
                        return *got;
                    continue;
                } else {
                    sinceService_ = 0;
                    // With messages waiting, only a look, so that the socket
                    // and the timers are not starved by a busy queue.
                    wait = posted_.empty() ? deadline.Remaining() : 0;
                    if (posted_.empty() && wait == 0 && looked) {
                        msg = Msg{};
                        return Got::Timeout;
                    }
                    blocked_ = wait != 0;
                }
            }
            if (sent) {
                DeliverSent(*sent);
                continue;
            }
            if (!Service(wait, -1, true))
                return Got::Failed;
            looked = true;
        }
    }

    // Waits until replyFd turns readable, handling data blocks sent to this
    // thread meanwhile (two threads sending to each other must not lock up).
    // False on time-out.
    bool AwaitReply(int replyFd, const Deadline& deadline)
    {
        for (;;) {
            std::unique_ptr<SentItem> sent;
            int wait = 0;
            {
                std::lock_guard lock(mutex_);
                if (!sent_.empty()) {
                    sent = TakeSentLocked();
                } else {
                    wait = deadline.Remaining();
                    blocked_ = wait != 0;
                }
            }
            if (sent) {
                DeliverSent(*sent);
                continue;
            }
            bool ready = false;
            if (!Service(wait, replyFd, false, &ready))
                return false;
            if (ready)
                return true;
            if (deadline.Passed())
                return false;
        }
    }

private:
    Queue() = default;

    // Called with mutex_ held by producers: the eventfd is written only when
    // the owner sleeps in poll(), so posting to a busy or own queue costs no
    // system call.
    void WakeLocked()
    {
        if (blocked_) {
            blocked_ = false;
            std::uint64_t one = 1;
            ssize_t ignored = ::write(eventFd_.Get(), &one, sizeof one);
            (void)ignored;
        }
    }

    // Returns the message for the front item; nullopt when that item was a
    // stale WM_TIMER (its timer was killed or set again) and got dropped.
    std::optional<Got> TakePostedLocked(Msg& msg)
    {
        PostedItem item = posted_.front();
        posted_.pop_front();
        switch (item.kind) {
        case ItemKind::Post:
            msg = item.msg;
            return Got::Message;
        case ItemKind::Quit:
            msg = Msg{0, WM_QUIT, item.msg.wParam, 0};
            return Got::Quit;
        case ItemKind::Timer: {
            auto it = timers_.find(TimerKey{item.msg.hwnd, item.msg.wParam});
            if (it == timers_.end() || it->second.serial != item.timerSerial)
                return std::nullopt;
            it->second.queued = false;
            msg = item.msg;
            return Got::Message;
        }
        }
        return std::nullopt;
    }

    std::unique_ptr<SentItem> TakeSentLocked()
    {
        auto item = std::move(sent_.front());
        sent_.pop_front();
        return item;
    }

    // One poll() over the queue's descriptors (and extraFd), then whatever
    // woke it is taken care of. Clears blocked_. False when poll fails.
    bool Service(int waitMs, int extraFd, bool timers, bool* extraReady = nullptr)
    {
        pollfd fds[4] = {{eventFd_.Get(), POLLIN, 0},
                         {socketFd_.Get(), POLLIN, 0},
                         {timers ? timerFd_.Get() : -1, POLLIN, 0},
                         {extraFd, POLLIN, 0}};
        int rc = ::poll(fds, 4, waitMs);
        int pollErrno = errno;
        {
            std::lock_guard lock(mutex_);
            blocked_ = false;
        }
        if (rc < 0)
            return pollErrno == EINTR;
        if (rc == 0)
            return true;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            ssize_t ignored = ::read(eventFd_.Get(), &count, sizeof count);
            (void)ignored;
        }
        if (fds[2].revents & POLLIN) {
            std::uint64_t expirations;
            ssize_t ignored = ::read(timerFd_.Get(), &expirations, sizeof expirations);
            (void)ignored;
            std::lock_guard lock(mutex_);
            ExpireTimersLocked();
        }
        if (fds[1].revents & POLLIN)
            DrainSocket();
        if (extraReady)
            *extraReady = (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        return true;
    }

    // Queues a WM_TIMER for every timer that is due, unless one of it still
    // waits, and sets the next due time.
    void ExpireTimersLocked()
    {
        const std::int64_t now = NowNs(CLOCK_MONOTONIC);
        for (auto& [key, timer] : timers_) {
            if (timer.dueNs > now)
                continue;
            if (!timer.queued) {
                posted_.push_back(PostedItem{Msg{key.hwnd, WM_TIMER, key.id, 0}, ItemKind::Timer, timer.serial});
                timer.queued = true;
            }
            timer.dueNs += timer.periodNs;
            if (timer.dueNs <= now)
                timer.dueNs = now + timer.periodNs;
        }
        ArmLocked();
    }

    // Points the timerfd at the earliest due time (any thread may change the
    // timers; the owner's poll() sees the new setting).
    void ArmLocked()
    {
        itimerspec expiry{};
        if (!timers_.empty()) {
            std::int64_t due = INT64_MAX;
            for (const auto& [key, timer] : timers_)
                due = std::min(due, timer.dueNs);
            due = std::max<std::int64_t>(due, 1);
            expiry.it_value.tv_sec = due / 1'000'000'000;
            expiry.it_value.tv_nsec = due % 1'000'000'000;
        }
        ::timerfd_settime(timerFd_.Get(), TFD_TIMER_ABSTIME, &expiry, nullptr);
    }

    void DrainSocket()
    {
        if (receiveBuffer_.empty())
            receiveBuffer_.resize(sizeof(WireRecord) + kInlineDataLimit);
        for (int i = 0; i < kMaxDrainPerWake; ++i) {
            iovec iov{receiveBuffer_.data(), receiveBuffer_.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
            msghdr mh{};
            mh.msg_iov = &iov;
            mh.msg_iovlen = 1;
            mh.msg_control = control;
            mh.msg_controllen = sizeof control;
            ssize_t n = ::recvmsg(socketFd_.Get(), &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            std::vector<UniqueFd> fds;
            for (cmsghdr* cm = CMSG_FIRSTHDR(&mh); cm; cm = CMSG_NXTHDR(&mh, cm)) {
                if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS)
                    continue;
                size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t k = 0; k < count; ++k) {
                    int fd;
                    std::memcpy(&fd, CMSG_DATA(cm) + k * sizeof(int), sizeof fd);
                    fds.emplace_back(fd);
                }
            }
            if (mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
                ReportProblem("dropped an oversized message datagram");
                continue;
            }
            HandleDatagram(static_cast<size_t>(n), fds);
        }
    }

    void HandleDatagram(size_t size, std::vector<UniqueFd>& fds)
    {
        WireRecord rec{};
        if (size < sizeof rec) {
            ReportProblem("dropped a malformed message datagram (" + std::to_string(size) + " bytes)");
            return;
        }
        std::memcpy(&rec, receiveBuffer_.data(), sizeof rec);
        if (rec.magic != kWireMagic) {
            ReportProblem("dropped a message datagram with a wrong magic number");
            return;
        }
        if (PidOf(rec.hwnd) != OwnPid()) {
            ReportProblem("dropped a message for window " + HexHandle(rec.hwnd) + " of another process");
            return;
        }
        if (rec.kind == kWirePost && size == sizeof rec && fds.empty()) {
            RoutePost(Msg{rec.hwnd, rec.message, rec.wParam, rec.lParam});
            return;
        }
        if (rec.kind != kWireData || rec.cbData > kMaxDataSize) {
            ReportProblem("dropped a malformed message datagram (kind " + std::to_string(rec.kind) + ", " +
                          std::to_string(size) + " bytes)");
            return;
        }
        auto item = std::make_unique<SentItem>();
        item->hwnd = rec.hwnd;
        item->wParam = rec.wParam;
        item->dwData = rec.dwData;
        if (rec.flags & kWireDataInMemFile) {
            struct stat st{};
            if (size != sizeof rec || fds.size() != 2 || ::fstat(fds[1].Get(), &st) != 0 ||
                st.st_size < static_cast<off_t>(rec.cbData)) {
                ReportProblem("dropped a malformed data block datagram");
                return;
            }
            item->data.resize(rec.cbData);
            size_t done = 0;
            while (done < rec.cbData) {
                ssize_t r = ::pread(fds[1].Get(), item->data.data() + done, rec.cbData - done, static_cast<off_t>(done));
                if (r <= 0) {
                    if (r < 0 && errno == EINTR)
                        continue;
                    ReportProblem("cannot read a data block sent by another process");
                    return;
                }
                done += static_cast<size_t>(r);
            }
        } else {
            if (size != sizeof rec + rec.cbData || fds.size() != 1) {
                ReportProblem("dropped a malformed data block datagram");
                return;
            }
            item->data.assign(receiveBuffer_.begin() + sizeof rec, receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(size));
        }
        item->replyFd = std::move(fds[0]);
        RouteSent(std::move(item));
    }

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

// ---------------------------------------------------------------------------
// The windows of this process.

struct Window {
    // Fixed at creation.
    Hwnd hwnd = 0;
    std::string className;
    WindowProc proc;
    bool topLevel = true;
    std::shared_ptr<Queue> queue;
    std::int64_t created = 0;
    fs::path entryPath; // desktop entry of a top-level window

    // Serialises rewrites of the desktop entry, so the last change wins.
    std::mutex publishMutex;

    // Guarded by the table's mutex.
    std::string title;
    bool visible = false;
    std::map<std::string, std::int64_t> properties;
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
WindowTable& Table()
{
    static auto* table = new WindowTable;
    return *table;
}

std::shared_ptr<Window> FindLocal(Hwnd hwnd)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(hwnd);
    return it == t.windows.end() ? nullptr : it->second;
}

DesktopStore::Entry SnapshotLocked(const Window& w)
{
    DesktopStore::Entry e;
    e.info.hwnd = w.hwnd;
    e.info.className = w.className;
    e.info.title = w.title;
    e.info.processId = OwnPid();
    e.info.visible = w.visible;
    e.info.properties = w.properties;
    e.threadId = w.queue->ThreadId();
    e.socketName = w.queue->SocketName();
    e.created = w.created;
    return e;
}

// Writes the window's desktop entry from its current state.
void Publish(Window& w)
{
    if (!w.topLevel)
        return;
    std::lock_guard publishing(w.publishMutex);
    DesktopStore::Entry entry;
    {
        std::lock_guard lock(Table().mutex);
        if (!w.published || w.destroyed)
            return;
        entry = SnapshotLocked(w);
    }
    if (!WriteFileAtomic(w.entryPath, DesktopStore::Format(entry)))
        ReportProblem("cannot publish window " + HexHandle(w.hwnd) + " on the desktop");
}

void Unpublish(Window& w)
{
    if (!w.topLevel)
        return;
    std::lock_guard publishing(w.publishMutex);
    std::error_code ec;
    fs::remove(w.entryPath, ec);
}

// At exit(), the windows of threads still running leave the desktop too
// (those of the exiting thread already left with its queue).
void UnpublishAllAtExit()
{
    std::vector<fs::path> entries;
    {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        for (const auto& [hwnd, w] : t.windows)
            if (w->topLevel && PidOf(hwnd) == OwnPid()) // not a forked child's inheritance
                entries.push_back(w->entryPath);
    }
    for (const auto& path : entries) {
        std::error_code ec;
        fs::remove(path, ec);
    }
}

void UnpublishAtExit()
{
    static const bool registered = std::atexit(UnpublishAllAtExit) == 0;
    (void)registered;
}

// The calling thread's queue, created on first use. Ending the thread
// destroys its remaining windows and answers senders still waiting.
class ThreadQueue {
public:
    ~ThreadQueue()
    {
        if (!queue_)
            return;
        std::vector<std::shared_ptr<Window>> remaining;
        {
            auto& t = Table();
            std::lock_guard lock(t.mutex);
            for (auto it = t.windows.begin(); it != t.windows.end();) {
                if (it->second->queue == queue_) {
                    it->second->destroyed = true;
                    remaining.push_back(std::move(it->second));
                    it = t.windows.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& w : remaining)
            Unpublish(*w);
        queue_->Close();
    }

    Queue* Get(bool create)
    {
        if (!queue_ && create)
            queue_ = Queue::Create();
        return queue_.get();
    }
    const std::shared_ptr<Queue>& Shared() { return queue_; }

private:
    std::shared_ptr<Queue> queue_;
};

thread_local ThreadQueue t_queue;

Queue* CurrentQueue(bool create = true)
{
    return t_queue.Get(create);
}

void DeliverSent(SentItem& item)
{
    auto w = FindLocal(item.hwnd);
    if (!w || w->queue.get() != CurrentQueue(false)) {
        item.Answer(std::nullopt);
        return;
    }
    CopyData cd{item.dwData, static_cast<std::uint32_t>(item.data.size()), item.data.empty() ? nullptr : item.data.data()};
    LResult result = w->proc(item.hwnd, WM_COPYDATA, item.wParam, reinterpret_cast<LParam>(&cd));
    item.Answer(result);
}

// A post that came through the socket goes to the queue of its window
// (normally the receiving thread). One for a window that is gone is dropped.
void RoutePost(const Msg& msg)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(msg.hwnd);
    if (it != t.windows.end())
        it->second->queue->Post(msg);
}

void RouteSent(std::unique_ptr<SentItem> item)
{
    auto w = FindLocal(item->hwnd);
    if (w)
        w->queue->PostSent(item);
    // An item left here is dropped: its sender learns it got no answer.
}

// ---------------------------------------------------------------------------
// Windows of other processes, reached through the desktop.

struct RemoteWindow {
    SocketAddress address;
    fs::path entryPath;
};

struct RemoteCache {
    std::mutex mutex;
    std::unordered_map<Hwnd, RemoteWindow> windows;
};

RemoteCache& Remotes()
{
    static auto* cache = new RemoteCache;
    return *cache;
}

// The socket of a published window of another process. The address is
// cached; the entry's presence is checked every time, so a destroyed
// window is noticed at once.
std::optional<SocketAddress> ResolveRemote(Hwnd hwnd)
{
    auto& cache = Remotes();
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.windows.find(hwnd);
        if (it != cache.windows.end()) {
            if (::access(it->second.entryPath.c_str(), F_OK) == 0)
                return it->second.address;
            cache.windows.erase(it);
            return std::nullopt;
        }
    }
    auto entry = DesktopStore::Read(hwnd);
    if (!entry)
        return std::nullopt;
    auto address = AbstractAddress(entry->socketName);
    if (!address)
        return std::nullopt;
    std::lock_guard lock(cache.mutex);
    if (cache.windows.size() >= kMaxCachedRemotes)
        cache.windows.clear(); // windows come and go; the cache only saves a file read
    cache.windows[hwnd] = RemoteWindow{*address, DesktopStore::EntryPath(DesktopStore::WindowsDir(), hwnd)};
    return address;
}

void ForgetRemote(Hwnd hwnd)
{
    auto& cache = Remotes();
    std::lock_guard lock(cache.mutex);
    cache.windows.erase(hwnd);
}

bool PostRemote(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam)
{
    auto address = ResolveRemote(hwnd);
    if (!address)
        return false;
    WireRecord rec{kWireMagic, kWirePost, hwnd, message, 0, wParam, lParam, 0, 0, 0};
    iovec iov{&rec, sizeof rec};
    if (SendDatagram(*address, &iov, 1, nullptr, 0))
        return true;
    int error = errno;
    ForgetRemote(hwnd);
    if (error == EAGAIN || error == EWOULDBLOCK)
        ReportProblem("the queue of window " + HexHandle(hwnd) + " stayed full; message " + std::to_string(message) +
                      " was not posted");
    return false;
}

// Waits for replyFd to turn readable: inside a thread with a queue, data
// blocks sent to this thread are handled meanwhile.
bool WaitReadable(int fd, const Deadline& deadline)
{
    if (Queue* q = CurrentQueue(false))
        return q->AwaitReply(fd, deadline);
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        int rc = ::poll(&pfd, 1, deadline.Remaining());
        if (rc > 0)
            return true;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

std::optional<LResult> SendDataRemote(Hwnd hwnd, WParam wParam, const void* data, std::uint32_t size,
                                      std::uint64_t dwData, const Deadline& deadline)
{
    auto address = ResolveRemote(hwnd);
    if (!address)
        return std::nullopt;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ReportProblem(std::string("cannot send data: ") + std::strerror(errno));
        return std::nullopt;
    }
    UniqueFd mine(pair[0]), theirs(pair[1]);
    WireRecord rec{kWireMagic, kWireData, hwnd, WM_COPYDATA, 0, wParam, 0, dwData, size, 0};
    bool sent;
    if (size <= kInlineDataLimit) {
        iovec iov[2] = {{&rec, sizeof rec}, {const_cast<void*>(data), size}};
        int fds[1] = {theirs.Get()};
        sent = SendDatagram(*address, iov, size > 0 ? 2 : 1, fds, 1);
    } else {
        // Too large for one datagram: the data goes in a memory file.
        UniqueFd memFile(::memfd_create("kx-data", MFD_CLOEXEC));
        size_t done = 0;
        while (memFile && done < size) {
            ssize_t n = ::write(memFile.Get(), static_cast<const char*>(data) + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                memFile.Reset();
            else
                done += static_cast<size_t>(n);
        }
        if (!memFile) {
            ReportProblem("cannot pass a data block of " + std::to_string(size) + " bytes to another process");
            return std::nullopt;
        }
        rec.flags = kWireDataInMemFile;
        iovec iov{&rec, sizeof rec};
        int fds[2] = {theirs.Get(), memFile.Get()};
        sent = SendDatagram(*address, &iov, 1, fds, 2);
    }
    if (!sent) {
        ForgetRemote(hwnd);
        return std::nullopt;
    }
    // Only the receiver holds the other end now: if it ends or drops the
    // block, the reply end reads EOF.
    theirs.Reset();
    LResult result = 0;
    size_t got = 0;
    while (got < sizeof result) {
        if (!WaitReadable(mine.Get(), deadline))
            return std::nullopt;
        ssize_t n = ::recv(mine.Get(), reinterpret_cast<char*>(&result) + got, sizeof result - got, MSG_DONTWAIT);
        if (n == 0)
            return std::nullopt;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return std::nullopt;
        }
        got += static_cast<size_t>(n);
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------

namespace DesktopStore {

std::optional<WindowInfo> LocalWindowInfo(Hwnd hwnd)
{
    auto w = FindLocal(hwnd);
    if (!w)
        return std::nullopt;
    std::lock_guard lock(Table().mutex);
    if (w->destroyed)
        return std::nullopt;
    return SnapshotLocked(*w).info;
}

} // namespace DesktopStore

Hwnd CreateMessageWindow(const std::string& className, const std::string& title, WindowProc proc, bool topLevel)
{
    if (className.empty() || !proc)
        return 0;
    Queue* queue = CurrentQueue();
    if (!queue)
        return 0;
    auto& t = Table();
    auto w = std::make_shared<Window>();
    std::uint32_t serial = t.counter.fetch_add(1, std::memory_order_relaxed) + 1;
    w->hwnd = (static_cast<Hwnd>(OwnPid()) << 32) | serial;
    w->className = className;
    w->title = title;
    w->proc = std::move(proc);
    w->topLevel = topLevel;
    w->queue = t_queue.Shared();
    // Creation time orders the desktop; within this process it strictly grows.
    std::int64_t now = NowNs(CLOCK_REALTIME);
    std::int64_t last = t.lastCreated.load();
    while (!t.lastCreated.compare_exchange_weak(last, std::max(now, last + 1))) {
    }
    w->created = std::max(now, last + 1);
    if (topLevel) {
        w->entryPath = DesktopStore::EntryPath(DesktopStore::WindowsDir(), w->hwnd);
        UnpublishAtExit();
    }
    const Hwnd hwnd = w->hwnd;
    {
        std::lock_guard lock(t.mutex);
        t.windows.emplace(hwnd, w);
        w->published = true;
    }
    // Published before WM_CREATE: the window can be found as soon as its
    // handle is valid, also by the handler itself.
    Publish(*w);

    // -1 from WM_CREATE refuses the window.
    LResult created = w->proc(hwnd, WM_CREATE, 0, 0);
    {
        std::lock_guard lock(t.mutex);
        if (w->destroyed || w->destroying)
            return 0;
        if (created == -1) {
            t.windows.erase(hwnd);
            w->destroyed = true;
        }
    }
    if (created == -1) {
        queue->KillTimers(hwnd);
        Unpublish(*w);
        return 0;
    }
    return hwnd;
}

bool DestroyWindow(Hwnd hwnd)
{
    auto& t = Table();
    std::shared_ptr<Window> w;
    {
        std::lock_guard lock(t.mutex);
        auto it = t.windows.find(hwnd);
        if (it == t.windows.end() || it->second->queue.get() != CurrentQueue(false))
            return false;
        w = it->second;
        if (w->destroying)
            return true; // already on its way (DestroyWindow from WM_DESTROY)
        w->destroying = true;
    }
    w->proc(hwnd, WM_DESTROY, 0, 0);
    {
        std::lock_guard lock(t.mutex);
        t.windows.erase(hwnd);
        w->destroyed = true;
    }
    w->queue->KillTimers(hwnd);
    Unpublish(*w);
    return true;
}

bool IsWindow(Hwnd hwnd)
{
    if (hwnd == 0)
        return false;
    if (FindLocal(hwnd))
        return true;
    if (PidOf(hwnd) == OwnPid())
        return false;
    return DesktopStore::Read(hwnd).has_value();
}

namespace {

// Changes a window of this process and republishes it when something changed.
template <typename Change>
bool ChangeWindow(Hwnd hwnd, Change change)
{
    auto w = FindLocal(hwnd);
    if (!w)
        return false;
    bool changed;
    {
        std::lock_guard lock(Table().mutex);
        if (w->destroyed)
            return false;
        changed = change(*w);
    }
    if (changed)
        Publish(*w);
    return true;
}

std::optional<WindowInfo> AnyWindowInfo(Hwnd hwnd)
{
    if (auto local = DesktopStore::LocalWindowInfo(hwnd))
        return local;
    if (PidOf(hwnd) == OwnPid())
        return std::nullopt;
    auto entry = DesktopStore::Read(hwnd);
    if (!entry)
        return std::nullopt;
    return std::move(entry->info);
}

} // namespace

bool SetWindowProperty(Hwnd hwnd, const std::string& name, std::int64_t value)
{
    if (name.empty())
        return false;
    return ChangeWindow(hwnd, [&](Window& w) {
        auto [it, inserted] = w.properties.try_emplace(name, value);
        if (!inserted && it->second == value)
            return false;
        it->second = value;
        return true;
    });
}

std::optional<std::int64_t> GetWindowProperty(Hwnd hwnd, const std::string& name)
{
    auto info = AnyWindowInfo(hwnd);
    if (!info)
        return std::nullopt;
    auto it = info->properties.find(name);
    if (it == info->properties.end())
        return std::nullopt;
    return it->second;
}

bool RemoveWindowProperty(Hwnd hwnd, const std::string& name)
{
    bool removed = false;
    bool known = ChangeWindow(hwnd, [&](Window& w) {
        removed = w.properties.erase(name) > 0;
        return removed;
    });
    return known && removed;
}

bool SetWindowTitle(Hwnd hwnd, const std::string& title)
{
    return ChangeWindow(hwnd, [&](Window& w) { return std::exchange(w.title, title) != title; });
}

bool SetWindowVisible(Hwnd hwnd, bool visible)
{
    return ChangeWindow(hwnd, [&](Window& w) { return std::exchange(w.visible, visible) != visible; });
}

bool IsWindowVisible(Hwnd hwnd)
{
    auto info = AnyWindowInfo(hwnd);
    return info && info->visible;
}

bool PostMessage(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam)
{
    if (hwnd == 0) {
        // As on Windows: a message for the calling thread itself.
        Queue* q = CurrentQueue();
        return q && q->Post(Msg{0, message, wParam, lParam});
    }
    {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        auto it = t.windows.find(hwnd);
        if (it != t.windows.end())
            return it->second->queue->Post(Msg{hwnd, message, wParam, lParam});
    }
    if (PidOf(hwnd) == OwnPid())
        return false;
    return PostRemote(hwnd, message, wParam, lParam);
}

std::optional<LResult> SendData(Hwnd hwnd, WParam wParam, const void* data, std::uint32_t size,
                                std::uint64_t dwData, int timeoutMs)
{
    if (size > kMaxDataSize) {
        ReportProblem("refused a data block of " + std::to_string(size) + " bytes for window " + HexHandle(hwnd) +
                      " (at most " + std::to_string(kMaxDataSize) + ")");
        return std::nullopt;
    }
    if (size > 0 && !data)
        return std::nullopt;
    Deadline deadline(timeoutMs);

    auto w = FindLocal(hwnd);
    if (!w) {
        if (hwnd == 0 || PidOf(hwnd) == OwnPid())
            return std::nullopt;
        return SendDataRemote(hwnd, wParam, data, size, dwData, deadline);
    }

    if (w->queue.get() == CurrentQueue(false)) {
        CopyData cd{dwData, size, size > 0 ? data : nullptr};
        return w->proc(hwnd, WM_COPYDATA, wParam, reinterpret_cast<LParam>(&cd));
    }

    // Another thread of this process: the data is copied, so a sender that
    // gives up early leaves nothing dangling behind.
    std::shared_ptr<Reply> reply;
    try {
        reply = std::make_shared<Reply>();
    } catch (const std::exception& e) {
        ReportProblem(std::string("cannot send data: ") + e.what());
        return std::nullopt;
    }
    auto item = std::make_unique<SentItem>();
    item->hwnd = hwnd;
    item->wParam = wParam;
    item->dwData = dwData;
    if (size > 0)
        item->data.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    item->reply = reply;
    if (!w->queue->PostSent(item))
        return std::nullopt;
    w.reset();
    if (!WaitReadable(reply->Fd(), deadline))
        return std::nullopt;
    return reply->Result();
}

int GetMessage(Msg& msg)
{
    Queue* q = CurrentQueue();
    if (!q)
        return -1;
    switch (q->Fetch(msg, -1)) {
    case Queue::Got::Message: return 1;
    case Queue::Got::Quit: return 0;
    default: return -1;
    }
}

bool PeekMessage(Msg& msg)
{
    Queue* q = CurrentQueue();
    if (!q)
        return false;
    auto got = q->Fetch(msg, 0);
    return got == Queue::Got::Message || got == Queue::Got::Quit;
}

bool WaitMessage(Msg& msg, int timeoutMs)
{
    Queue* q = CurrentQueue();
    msg = Msg{};
    if (!q)
        return false;
    auto got = q->Fetch(msg, timeoutMs);
    if (got == Queue::Got::Message || got == Queue::Got::Quit)
        return true;
    msg = Msg{};
    return false;
}

LResult DispatchMessage(const Msg& msg)
{
    if (msg.hwnd == 0)
        return 0;
    auto w = FindLocal(msg.hwnd);
    // A window's handler runs on its own thread only.
    if (!w || w->queue.get() != CurrentQueue(false))
        return 0;
    return w->proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

LResult DefWindowProc(Hwnd, std::uint32_t, WParam, LParam)
{
    return 0;
}

void PostQuitMessage(int exitCode)
{
    if (Queue* q = CurrentQueue())
        q->Post(Msg{0, WM_QUIT, static_cast<WParam>(static_cast<std::int64_t>(exitCode)), 0}, ItemKind::Quit);
}

bool SetTimer(Hwnd hwnd, std::uint64_t id, unsigned elapseMs)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(hwnd);
    if (it == t.windows.end() || it->second->destroying)
        return false;
    return it->second->queue->SetTimer(hwnd, id, elapseMs);
}

bool KillTimer(Hwnd hwnd, std::uint64_t id)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(hwnd);
    if (it == t.windows.end())
        return false;
    return it->second->queue->KillTimer(hwnd, id);
}

} // namespace Platform
