#pragma once
// What a connection's quality controller needs of its owner, the
// connection: the clock, the QoS profiles and settings, and the way to end
// the connection when its link is too poor.
#include "wireless/common/MirovaTypes.h"

class CWDProfileManager;
class IRTSPClock;

class IWDQualityOwner {
public:
    virtual ~IWDQualityOwner() = default;
    virtual IRTSPClock& Clock() = 0;
    virtual CWDProfileManager& Profiles() = 0;
    virtual void SetDisconnectReason(MirovaDisconnectReason_e reason) = 0;
    // Queues a state change for the controller's connection; never blocks.
    virtual bool PostChangeState(MirovaState_e state) = 0;
};
