#pragma once
// What a connection record needs of the core that lists it: the core's
// clock, the waits on state changes, and whom the connection's statistics
// and quality controller report to.
#include <functional>

class IRTSPClock;
class IWDQualityOwner;
class IWDStatisticsOwner;

class IWDConnectionOwner {
public:
    virtual ~IWDConnectionOwner() = default;
    virtual IRTSPClock& Clock() = 0;
    // Wakes every wait on a state change.
    virtual void NotifyStateWaiters() = 0;
    // Waits up to ms, waking at each state change, until done holds; done's last answer.
    virtual bool WaitForStateChange(int ms, const std::function<bool()>& done) = 0;
    virtual IWDStatisticsOwner& StatisticsOwner() = 0;
    virtual IWDQualityOwner& QualityOwner() = 0;
};
