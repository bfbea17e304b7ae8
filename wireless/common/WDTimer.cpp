/*
 * Runs a callback once after a delay on a thread that starts with the first Arm; expiry_, running_
 * and stop_, guarded by lock_, carry requests between callers and that thread, and changed_
 * announces each change.
 */
#include "wireless/common/WDTimer.h"

WDTimer::WDTimer(std::function<void()> callback) : callback_(std::move(callback)) {}

WDTimer::~WDTimer()
{
    {
        std::lock_guard lock(lock_);
        stop_ = true;
        expiry_.reset();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void WDTimer::Arm(int milliseconds)
{
    std::lock_guard lock(lock_);
    if (stop_)
        return;
    expiry_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The thread comes with the first expiry and stays until the end.
    if (!thread_.joinable())
        thread_ = std::thread([this] { Thread(); });
    changed_.notify_all();
}

void WDTimer::Cancel(bool wait)
{
    std::unique_lock lock(lock_);
    expiry_.reset();
    changed_.notify_all();
    // On the timer's own thread this wait could never end, since running_ falls only after the
    // callback returns.
    if (wait && thread_.get_id() != std::this_thread::get_id())
        changed_.wait(lock, [&] { return !running_; });
}

bool WDTimer::Pending()
{
    std::lock_guard lock(lock_);
    return expiry_.has_value();
}

void WDTimer::Thread()
{
    std::unique_lock lock(lock_);
    while (!stop_) {
        if (!expiry_) {
            changed_.wait(lock);
            continue;
        }
        const auto due = *expiry_;
        changed_.wait_until(lock, due);
        // Woken early, cancelled or re-armed: look again.
        if (!expiry_ || std::chrono::steady_clock::now() < *expiry_)
            continue;
        expiry_.reset();
        // Set before the lock is released, so Cancel(true) either removes the expiry or sees the
        // callback running. The callback runs unlocked and may call Arm.
        running_ = true;
        lock.unlock();
        callback_();
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}
