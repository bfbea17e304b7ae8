#pragma once
// A one-shot timer of the kind a timer queue gives: armed for a delay, its
// callback runs once on the timer's own thread. Arming again replaces the
// pending expiry. Nothing polls: the thread sleeps until the expiry or a
// change.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class WDTimer {
public:
    explicit WDTimer(std::function<void()> callback);
    // Cancels and waits for a running callback.
    ~WDTimer();
    WDTimer(const WDTimer&) = delete;
    WDTimer& operator=(const WDTimer&) = delete;

    void Arm(int milliseconds);
    // Forgets the pending expiry; with wait, also waits until a callback
    // under way has returned (never call it so from the callback).
    void Cancel(bool wait);
    bool Pending();

private:
    void Thread();

    std::function<void()> callback_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> expiry_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};
