#pragma once
// The base of every link to a sink: it owns the link thread, which waits
// for the sink within the set-up time and reports once whether it came, and
// takes the commands a link understands (the RTSP link of Wi-Fi Display is
// the one derived link).
#include "wireless/common/CWDUtility.h"
#include "wireless/common/WDThread.h"
#include "wireless/rtsp/IWDLinkOwner.h"
#include "wireless/stream/CWDActiveConnection.h"

#include <atomic>
#include <chrono>
#include <functional>

class CWDLinkManager : public CWDUtility {
public:
    explicit CWDLinkManager(IWDLinkOwner& owner);
    virtual ~CWDLinkManager();

    // Told once whether the sink came (false: the time ran out, a stop was
    // asked for or the link could not listen); runs on the link thread.
    using SetUpDone = std::function<void(bool linked)>;

    virtual bool ProcessCommand(CWDActiveConnection* connection, const char* command);
    // Starts the link thread, which waits up to ms for the sink and reports
    // to done; false when the thread did not start (done is not called).
    bool StartLink(CWDActiveConnection* connection, int ms, SetUpDone done);
    virtual bool TearDownLink(CWDActiveConnection* connection);
    virtual bool ChangeTiming() { return false; }
    virtual bool TriggerPause() { return false; }
    virtual bool TriggerPlay() { return false; }
    virtual bool Standby() { return false; }
    virtual bool IsLinkActive(CWDActiveConnection* connection) = 0;
    void RequestStop();
    bool StopRequested() const { return stopRequested_.load(); }
    void CheckConfig();
    // "KEYFRAME" or "IDR", in any case.
    static bool IsKeyFrameCommand(const char* command);

protected:
    // The body of the link thread; calls thread_.SignalStarted() first.
    virtual void LinkThread() = 0;
    // Wakes the waiters on the core's states to look at the link again.
    void NotifyLinkChanged();
    void StopLinkThread() { thread_.Stop(); }
    // For the link thread: the set-up time is over.
    bool SetUpExpired() const { return std::chrono::steady_clock::now() >= setUpDeadline_; }
    // For the link thread: the sink came, or not; the first report counts.
    void ReportSetUp(bool linked);

    IWDLinkOwner& owner_;
    CWDActiveConnection* connection_ = nullptr;
    OvrinWDThread thread_{this};

private:
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> reported_{false};
    std::chrono::steady_clock::time_point setUpDeadline_{};
    SetUpDone setUpDone_;
    bool configChanged_ = true;
};
