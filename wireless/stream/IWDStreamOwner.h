#pragma once
// What a stream source needs of the server core: the configuration and the
// profiles, a place among the parties of the state machine, its component
// log, the server's RTP transport, the core's own log (whose send dump a
// source that sends by itself writes), state changes and status reports.
#include "wireless/stream/CWDActiveConnection.h"

class CWDProfileManager;
class ITransport;

class IWDStreamOwner {
public:
    virtual ~IWDStreamOwner() = default;
    // The configuration's flags as they are now (a client may change them
    // while the source runs).
    virtual std::uint32_t ConfigFlags() const = 0;
    virtual CWDProfileManager& Profiles() = 0;
    virtual bool AddNotificationHandler(IMirovaNotification* handler) = 0;
    virtual bool RemoveNotificationHandler(IMirovaNotification* handler) = 0;
    // Opens the component's main log when the configuration asks for logs.
    virtual void OpenComponentLog(CWDUtility& component, const char* name) = 0;
    virtual CWDUtility& CoreLog() = 0;
    // None until one is given.
    virtual ITransport* Transport() const = 0;
    virtual bool PostChangeState(CWDActiveConnection* connection, MirovaState_e state) = 0;
    virtual bool QueueCommand(MirovaCommandCode code, int waitMs, int force, std::int32_t param1 = 0,
                              std::int32_t param2 = 0, MirovaHandle connection = -1) = 0;
};
