#pragma once
// The connection manager: the party of the state machine for the link and
// resource states. Each connection has a link of its own to its sink (the
// RTSP link manager for Wi-Fi Display): the manager creates it, lets it wait
// for the sink on its own thread, has the display hardware acquired and
// released, tears the link down, and routes client commands to the
// connection's link or, without one, to the core. No state change waits for
// a sink: the link moves its connection on when the sink has come, or not.
#include "wireless/rtsp/CWDLinkManager.h"
#include "wireless/rtsp/IWDConnectionManagerOwner.h"
#include "wireless/stream/CWDActiveConnection.h"

#include <map>
#include <memory>
#include <mutex>

// What the connection manager asks of the remote display's owner.
class IWDDisplayHardware {
public:
    virtual ~IWDDisplayHardware() = default;
    virtual bool AcquireDisplayHardware(CWDActiveConnection* connection) = 0;
    virtual bool ReleaseDisplayHardware(CWDActiveConnection* connection) = 0;
    // The acquired remote display has a usable timing.
    virtual bool DisplayReady() const = 0;
    // The CEA modes (capability mask bits) the display is never acquired with.
    virtual std::uint32_t CeaModesNotDriven() const { return 0; }
    // Has the held display drive the one mode these capability masks name
    // (acquired again with them); false when it cannot.
    virtual bool SetDisplayMode(CWDActiveConnection*, std::uint32_t /*cea*/, std::uint32_t /*vesa*/,
                                std::uint32_t /*hh*/)
    {
        return false;
    }
};

class CWDConnectionManager : public CWDUtility, public IMirovaNotification {
public:
    static constexpr int kLinkWaitMs = 60000;

    explicit CWDConnectionManager(IWDConnectionManagerOwner& owner);
    ~CWDConnectionManager() override;

    MirovaState_e OnStateChangeNotify(IWDConnectionOwner* core, CWDActiveConnection* connection,
                                      MirovaState_e requested) override;
    bool ProcessCommand(CWDActiveConnection* connection, const char* command);
    // Stops the wait of the connection's link for its sink.
    void CancelLink(MirovaHandle handle);
    bool IsLinkActive(CWDActiveConnection* connection);
    void CheckConfig();

private:
    MirovaState_e LinkInit(CWDActiveConnection* connection);
    // On the link thread: the connection moves on from its link set-up.
    void LinkSetUpDone(CWDActiveConnection* connection, CWDLinkManager& link, bool linked);
    MirovaState_e ResourcesInit(CWDActiveConnection* connection);
    MirovaState_e DisconnectStart(CWDActiveConnection* connection);
    bool ProcessWithoutLink(CWDActiveConnection* connection, const char* command);
    std::shared_ptr<CWDLinkManager> Link(const CWDActiveConnection* connection);
    std::shared_ptr<CWDLinkManager> Link(MirovaHandle handle);

    IWDConnectionManagerOwner& owner_;
    std::mutex linkLock_;
    std::map<MirovaHandle, std::shared_ptr<CWDLinkManager>> links_;
    bool configChanged_ = true;
};
