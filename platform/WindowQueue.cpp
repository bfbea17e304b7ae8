// The message queue of one thread: posted messages, data blocks sent to its
// windows, timers, and the poll() over its eventfd, timerfd and socket.
#include "platform/WindowInternal.h"

#include "platform/Diagnostics.h"
#include "platform/MachineRoot.h"
#include "platform/Thread.h"
#include "platform/WindowWire.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>

namespace Platform::WindowImpl {

namespace {

constexpr unsigned kMinTimerMs = 10;  // shortest timer period, as on Windows
constexpr int kServiceInterval = 32;  // messages between looks at the descriptors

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

} // namespace

void SentItem::Answer(std::optional<LResult> result)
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

std::shared_ptr<Queue> Queue::Create()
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
    auto address = WindowWire::AbstractAddress(name);
    if (address && ::bind(q->socketFd_.Get(), reinterpret_cast<const sockaddr*>(&address->addr), address->length) == 0)
        q->socketName_ = name;
    else
        ReportProblem(std::string("cannot bind the message socket ") + name + ": " + std::strerror(errno) +
                      "; other processes cannot post to this thread");
    return q;
}

bool Queue::Post(const Msg& msg, ItemKind kind)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    posted_.push_back(PostedItem{msg, kind, 0});
    WakeLocked();
    return true;
}

bool Queue::PostSent(std::unique_ptr<SentItem>& item)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    sent_.push_back(std::move(item));
    WakeLocked();
    return true;
}

bool Queue::SetTimer(Hwnd hwnd, std::uint64_t id, unsigned elapseMs)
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

bool Queue::KillTimer(Hwnd hwnd, std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    bool found = timers_.erase(TimerKey{hwnd, id}) > 0;
    if (found)
        ArmLocked();
    return found;
}

void Queue::KillTimers(Hwnd hwnd)
{
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [hwnd](const auto& t) { return t.first.hwnd == hwnd; });
    ArmLocked();
}

void Queue::Close()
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

Queue::Got Queue::Fetch(Msg& msg, int timeoutMs)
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

bool Queue::AwaitReply(int replyFd, const Deadline& deadline)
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

ReadyOrPosted Queue::AwaitOrPosted(int fd, std::uint32_t message, const Deadline& deadline)
{
    for (;;) {
        int wait = 0;
        {
            std::lock_guard lock(mutex_);
            if (PostedLocked(message))
                return ReadyOrPosted::Posted;
            wait = deadline.Remaining();
            blocked_ = wait != 0;
        }
        bool ready = false;
        if (!Service(wait, fd, false, &ready))
            return ReadyOrPosted::Failed;
        if (ready)
            return ReadyOrPosted::Readable;
        if (deadline.Passed()) {
            std::lock_guard lock(mutex_);
            return PostedLocked(message) ? ReadyOrPosted::Posted : ReadyOrPosted::Timeout;
        }
    }
}

bool Queue::PostedLocked(std::uint32_t message) const
{
    return std::any_of(posted_.begin(), posted_.end(), [message](const PostedItem& item) {
        return item.kind == ItemKind::Post && item.msg.message == message;
    });
}

// Called with mutex_ held by producers: the eventfd is written only when
// the owner sleeps in poll(), so posting to a busy or own queue costs no
// system call.
void Queue::WakeLocked()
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
std::optional<Queue::Got> Queue::TakePostedLocked(Msg& msg)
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

std::unique_ptr<SentItem> Queue::TakeSentLocked()
{
    auto item = std::move(sent_.front());
    sent_.pop_front();
    return item;
}

// One poll() over the queue's descriptors (and extraFd), then whatever
// woke it is taken care of. Clears blocked_. False when poll fails.
bool Queue::Service(int waitMs, int extraFd, bool timers, bool* extraReady)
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
        WindowWire::ReceiveDatagrams(socketFd_.Get(), receiveBuffer_);
    if (extraReady)
        *extraReady = (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return true;
}

// Queues a WM_TIMER for every timer that is due, unless one of it still
// waits, and sets the next due time.
void Queue::ExpireTimersLocked()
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
void Queue::ArmLocked()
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

} // namespace Platform::WindowImpl
