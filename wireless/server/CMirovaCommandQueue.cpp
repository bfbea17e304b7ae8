/*
 * Writers append commands at the tail of a fixed ring, and one thread takes them from the head and
 * hands each to the owner's RunCommand. State changes that find no room go to a deque, which Pop
 * drains back into the ring. One mutex guards both stores and the flags, and one condition
 * variable wakes writers waiting for room, the idle thread and callers waiting for the queue to
 * drain.
 */
#include "wireless/server/CMirova.h"

#include <algorithm>
#include <chrono>

// The command queue of the server core: a ring served by a thread of its own.

CMirovaCommandQueue::CMirovaCommandQueue(CMirova& owner, size_t capacity) : owner_(owner), ring_(capacity) {}

CMirovaCommandQueue::~CMirovaCommandQueue()
{
    // The thread must be joined first: destroying a joinable std::thread ends the program.
    StopHandler();
}

bool CMirovaCommandQueue::Push(const MirovaCommand& command, int waitMs)
{
    std::unique_lock lock(lock_);
    if (ring_.empty())
        return false;
    changed_.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 0)),
                      [&] { return count_ < ring_.size(); });
    if (count_ == ring_.size())
        return false;
    // The tail is head plus count, wrapped: with 6 slots, head 4 and count 3, the command lands in
    // slot 1.
    ring_[(head_ + count_) % ring_.size()] = command;
    ++count_;
    changed_.notify_all();
    return true;
}

void CMirovaCommandQueue::PushStateChange(const MirovaCommand& command)
{
    std::lock_guard lock(lock_);
    // While older state changes wait beyond the ring, a new one goes behind them even if a slot is
    // free, or it would overtake them.
    if (overflow_.empty() && count_ < ring_.size()) {
        ring_[(head_ + count_) % ring_.size()] = command;
        ++count_;
    } else {
        owner_.Log("CMirovaCommandQueue::PushStateChange() ring full: state %d waits beyond it (%zu)\n",
                   command.param1, overflow_.size() + 1);
        overflow_.push_back(command);
    }
    changed_.notify_all();
}

bool CMirovaCommandQueue::Pop(MirovaCommand& command)
{
    std::lock_guard lock(lock_);
    // Voided slots still count until they reach the head; dropping them here makes room for the
    // overflow.
    while (count_ > 0 && ring_[head_].code == 0) {
        head_ = (head_ + 1) % ring_.size();
        --count_;
    }
    // What waited beyond the ring moves in, in order.
    while (!overflow_.empty() && count_ < ring_.size()) {
        ring_[(head_ + count_) % ring_.size()] = overflow_.front();
        overflow_.pop_front();
        ++count_;
    }
    if (count_ == 0)
        return false;
    command = ring_[head_];
    ring_[head_] = {};
    head_ = (head_ + 1) % ring_.size();
    --count_;
    // Set under the same lock that lowers the count, so WaitUntilEmpty cannot see an empty queue
    // while this command has yet to run.
    busy_ = command.code != 0;
    changed_.notify_all();
    return busy_;
}

void CMirovaCommandQueue::RemoveCommands(MirovaHandle connection)
{
    std::lock_guard lock(lock_);
    // Slots are blanked in place, which leaves head and count valid.
    for (MirovaCommand& command : ring_)
        if (command.connection == connection)
            command = {};
    std::erase_if(overflow_, [&](const MirovaCommand& command) { return command.connection == connection; });
}

void CMirovaCommandQueue::WaitUntilEmpty()
{
    // Waiting here would never end, since busy_ is cleared only after the running command returns.
    if (IsQueueThread())
        return;
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return !running_ || (PendingLocked() == 0 && !busy_); });
}

size_t CMirovaCommandQueue::Count()
{
    std::lock_guard lock(lock_);
    return PendingLocked();
}

size_t CMirovaCommandQueue::OverflowCount()
{
    std::lock_guard lock(lock_);
    return overflow_.size();
}

void CMirovaCommandQueue::StartHandler()
{
    std::lock_guard lock(lock_);
    if (ring_.empty() || running_)
        return;
    running_ = true;
    thread_ = std::thread([this] { Thread(); });
}

void CMirovaCommandQueue::StopHandler()
{
    {
        std::lock_guard lock(lock_);
        if (!running_)
            return;
        running_ = false;
        changed_.notify_all();
    }
    // Joined without the lock, which the thread needs in order to see that running_ is false.
    thread_.join();
    owner_.Log("CMirovaCommandQueue::StopHandler() done: running=%d\n", 0);
}

void CMirovaCommandQueue::Thread()
{
    owner_.Log("CMirovaCommandQueue::CommandQueueThread() enter: QueueSize=%zu\n", ring_.size());
    for (;;) {
        MirovaCommand command;
        // running_ is looked at only once Pop finds nothing, so commands pending at a stop still
        // run. RunCommand is called without lock_, because a command may queue or remove others.
        while (Pop(command)) {
            owner_.RunCommand(command);
            std::lock_guard lock(lock_);
            busy_ = false;
            changed_.notify_all();
        }
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return !running_ || PendingLocked() > 0; });
        if (!running_)
            break;
    }
    owner_.Log("CMirovaCommandQueue::CommandQueueThread() leave\n");
}
