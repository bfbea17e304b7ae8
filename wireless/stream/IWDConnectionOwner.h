#pragma once
// What a connection record needs of the core that lists it: the core's
// clock, the waits on state changes, and what the connection's statistics
// and quality controller ask of it through the connection (the profiles,
// and the end of a connection whose link is too poor).
#include "wireless/common/MirovaTypes.h"

#include <functional>

class CWDActiveConnection;
class CWDProfileManager;
class IRTSPClock;

class IWDConnectionOwner {
public:
    virtual ~IWDConnectionOwner() = default;
    virtual IRTSPClock& Clock() = 0;
    // Wakes every wait on a state change.
    virtual void NotifyStateWaiters() = 0;
    // Waits up to ms, waking at each state change, until done holds; done's last answer.
    virtual bool WaitForStateChange(int ms, const std::function<bool()>& done) = 0;
    virtual CWDProfileManager& Profiles() = 0;
    virtual void SetDisconnectReason(MirovaDisconnectReason_e reason) = 0;
    // Queues a state change for the connection; never blocks.
    virtual bool PostChangeState(CWDActiveConnection* connection, MirovaState_e state) = 0;
};
