#pragma once
// What a link to a sink needs of the server: its component log, the waits
// on state changes, the configuration, state changes and key frames, and
// whom the link's RTSP session reports to.
#include "wireless/stream/CWDActiveConnection.h"

class CWDProfileManager;
class IWDSessionOwner;

class IWDLinkOwner {
public:
    virtual ~IWDLinkOwner() = default;
    virtual void OpenComponentLog(CWDUtility& component, const char* name) = 0;
    virtual void NotifyStateWaiters() = 0;
    virtual bool WaitForStateChange(int ms, const std::function<bool()>& done) = 0;
    virtual CWDProfileManager& Profiles() = 0;
    virtual std::uint32_t ConfigFlags() const = 0;
    virtual bool PostChangeState(CWDActiveConnection* connection, MirovaState_e state) = 0;
    virtual bool RequestKeyFrame(CWDActiveConnection* connection) = 0;
    virtual IWDSessionOwner& SessionOwner() = 0;
};
