#pragma once
// What a connection's quality controller needs of the server core: its
// clock, the QoS profiles and settings, and the way to end a connection
// whose link is too poor.
#include "wireless/common/MirovaTypes.h"

class CWDActiveConnection;
class CWDProfileManager;
class IRTSPClock;

class IWDQualityOwner {
public:
    virtual ~IWDQualityOwner() = default;
    virtual IRTSPClock& Clock() = 0;
    virtual CWDProfileManager& Profiles() = 0;
    virtual void SetDisconnectReason(MirovaDisconnectReason_e reason) = 0;
    // Queues a state change for the connection; never blocks.
    virtual bool PostChangeState(CWDActiveConnection* connection, MirovaState_e state) = 0;
};
