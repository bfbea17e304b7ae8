#pragma once
// What the connection manager needs of the server: the core's log and its
// component log, a place among the parties of the state machine, the
// client operations it runs for commands without a link, the remote
// display's owner, the configuration and the source kind, and whom the
// links it makes report to.
#include "wireless/stream/CWDActiveConnection.h"

class IWDDisplayHardware;
class IWDLinkOwner;

class IWDConnectionManagerOwner {
public:
    virtual ~IWDConnectionManagerOwner() = default;
    virtual CWDUtility& CoreLog() = 0;
    virtual void OpenComponentLog(CWDUtility& component, const char* name) = 0;
    virtual bool AddNotificationHandler(IMirovaNotification* handler) = 0;
    virtual bool RemoveNotificationHandler(IMirovaNotification* handler) = 0;
    virtual MirovaStatus_e StartStreaming(CWDActiveConnection* connection) = 0;
    virtual MirovaStatus_e PauseStreaming(CWDActiveConnection* connection) = 0;
    virtual MirovaStatus_e Disconnect(MirovaHandle handle) = 0;
    virtual bool RequestKeyFrame(CWDActiveConnection* connection) = 0;
    // The owner of the remote display; none after the shutdown.
    virtual IWDDisplayHardware* Display() const = 0;
    virtual std::uint32_t ConfigFlags() const = 0;
    virtual void SetDisconnectReason(MirovaDisconnectReason_e reason) = 0;
    virtual bool TestMode() const = 0;
    // Test mode and the file source stream without the remote display.
    virtual bool StreamsWithoutDisplay() const = 0;
    virtual IWDLinkOwner& LinkOwner() = 0;
};
