#include "wireless/common/WDThread.h"

#include "wireless/common/CWDUtility.h"

bool OvrinWDThread::Start(std::function<void()> body)
{
    Stop();
    running_ = true;
    started_.Reset();
    ended_.Reset();
    signalled_ = false;
    thread_ = std::thread([this, body = std::move(body)] {
        body();
        ended_.Set();
        // A body that ends before signalling must not leave Start waiting.
        started_.Set();
    });
    started_.Wait(kStartLimitMs);
    return signalled_.load();
}

bool OvrinWDThread::Stop()
{
    running_ = false;
    if (!thread_.joinable())
        return false;
    // The body cannot join itself; its owner joins it later.
    if (IsCurrentThread())
        return false;
    if (!ended_.Wait(kStopLimitMs) && log_)
        log_->Log("OvrinWDThread::Stop() the thread did not end within %d ms; waiting for it\n", kStopLimitMs);
    thread_.join();
    return true;
}
