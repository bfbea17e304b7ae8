#include "platform/Event.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline for poll(): -1 when there is no deadline.
int Remaining(const std::optional<Clock::time_point>& deadline)
{
    if (!deadline)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT32_MAX));
}

std::optional<Clock::time_point> DeadlineAfter(int timeoutMs)
{
    if (timeoutMs < 0)
        return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// poll() on one descriptor, restarted after signals. True when readable.
bool WaitReadableUntil(int fd, const std::optional<Clock::time_point>& deadline)
{
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        int rc = ::poll(&pfd, 1, Remaining(deadline));
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

Event::Event(bool manualReset, bool initiallySet) : fd_(::eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)), manualReset_(manualReset)
{
    if (fd_ < 0)
        throw std::runtime_error(std::string("cannot create an event: ") + std::strerror(errno));
}

Event::~Event()
{
    ::close(fd_);
}

void Event::Set()
{
    // The counter only tells "set" (non-zero) from "reset"; adding 1 again to
    // a set event changes nothing that matters.
    std::uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::Reset()
{
    std::uint64_t value = 0;
    while (::read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool Event::IsSet() const
{
    pollfd pfd{fd_, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
}

bool Event::Wait(int timeoutMs)
{
    auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        if (!WaitReadableUntil(fd_, deadline))
            return false;
        if (manualReset_)
            return true;
        // An auto-reset event releases one waiter: whoever reads the counter
        // back to zero. A waiter that lost the race waits on.
        std::uint64_t value = 0;
        ssize_t n;
        do {
            n = ::read(fd_, &value, sizeof value);
        } while (n < 0 && errno == EINTR);
        if (n == sizeof value)
            return true;
        if (deadline && Clock::now() >= *deadline)
            return false;
    }
}

int WaitForAny(const std::vector<int>& fds, int timeoutMs)
{
    if (fds.empty())
        return kWaitFailed;
    std::vector<pollfd> pfds;
    pfds.reserve(fds.size());
    for (int fd : fds)
        pfds.push_back(pollfd{fd, POLLIN, 0});
    auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        int rc = ::poll(pfds.data(), pfds.size(), Remaining(deadline));
        if (rc == 0)
            return kWaitTimeout;
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return kWaitFailed;
        }
        for (size_t i = 0; i < pfds.size(); ++i) {
            if (pfds[i].revents & POLLNVAL)
                return kWaitFailed;
            if (pfds[i].revents & (POLLIN | POLLHUP | POLLERR))
                return static_cast<int>(i);
        }
    }
}

bool WaitForAll(const std::vector<Event*>& list, int timeoutMs)
{
    std::vector<Event*> events;
    for (Event* e : list)
        if (e && std::find(events.begin(), events.end(), e) == events.end())
            events.push_back(e);
    auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        // Block on the first event that is not set; once all are, take the
        // auto-reset ones. Should one of those be taken by somebody else in
        // between, give back what was taken and wait again.
        auto notSet = std::find_if(events.begin(), events.end(), [](Event* e) { return !e->IsSet(); });
        if (notSet != events.end()) {
            if (!WaitReadableUntil((*notSet)->Fd(), deadline))
                return false;
            continue;
        }
        std::vector<Event*> taken;
        bool complete = true;
        for (Event* e : events) {
            if (e->Wait(0)) {
                if (!e->IsManualReset())
                    taken.push_back(e);
            } else {
                complete = false;
                break;
            }
        }
        if (complete)
            return true;
        for (Event* e : taken)
            e->Set();
        if (deadline && Clock::now() >= *deadline)
            return false;
    }
}

} // namespace Platform
