#pragma once
// The small thread wrapper of the link managers and the HDCP relay: starts
// a body that signals once it runs, and stops it by clearing the running
// flag and joining. No thread is ever killed: the body ends when what it
// waits on is closed or set; a stop that takes longer than the stop limit is
// logged as an overrun and still joined.
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class CWDUtility;

class OvrinWDThread {
public:
    static constexpr int kStartLimitMs = 5000;
    static constexpr int kStopLimitMs = 5000;

    explicit OvrinWDThread(CWDUtility* log = nullptr) : log_(log) {}
    ~OvrinWDThread() { Stop(); }
    OvrinWDThread(const OvrinWDThread&) = delete;
    OvrinWDThread& operator=(const OvrinWDThread&) = delete;

    // Runs body on a new thread; true once the body has called SignalStarted
    // within the start limit. A body that ends without signalling fails the start.
    bool Start(std::function<void()> body);
    // Called by the body once it runs.
    void SignalStarted()
    {
        signalled_ = true;
        started_.Set();
    }
    // Clears the running flag and joins; true when a thread was joined.
    bool Stop();
    bool IsRunning() const { return running_.load(); }
    bool HasThread() const { return thread_.joinable(); }
    // True when called on this object's own thread.
    bool IsCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
    CWDUtility* log_;
    std::atomic<bool> running_{false};
    std::atomic<bool> signalled_{false};
    Platform::Event started_{false};
    Platform::Event ended_{true};
    std::thread thread_;
};
