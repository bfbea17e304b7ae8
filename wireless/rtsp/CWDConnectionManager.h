#pragma once
// The connection manager: the party of the state machine for the link and
// resource states. It creates the link to the sink (the RTSP link manager
// for Wi-Fi Display), waits for it, has the display hardware acquired and
// released, tears the link down, and routes client commands to the link or,
// without one, to the core. CWDLinkManager is the base of every link: it
// owns the link thread and the wait for the link to come up.
#include "wireless/common/WDThread.h"
#include "wireless/rtsp/IWDConnectionManagerOwner.h"
#include "wireless/rtsp/IWDLinkOwner.h"
#include "wireless/stream/CWDActiveConnection.h"

#include <condition_variable>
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
};

class CWDLinkManager : public CWDUtility {
public:
    explicit CWDLinkManager(IWDLinkOwner& owner);
    virtual ~CWDLinkManager();

    virtual bool ProcessCommand(CWDActiveConnection* connection, const char* command);
    // Starts the link thread and waits up to ms for the link; false when a
    // stop was asked for or the time ran out.
    bool InitializeLink(CWDActiveConnection* connection, int ms);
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
    // Wakes InitializeLink to look at the link again.
    void NotifyLinkChanged();
    void StopLinkThread() { thread_.Stop(); }

    IWDLinkOwner& owner_;
    CWDActiveConnection* connection_ = nullptr;
    OvrinWDThread thread_{this};

private:
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> linkEnded_{false};
    bool configChanged_ = true;
};

class CWDConnectionManager : public CWDUtility, public IMirovaNotification {
public:
    static constexpr int kLinkWaitMs = 60000;

    explicit CWDConnectionManager(IWDConnectionManagerOwner& owner);
    ~CWDConnectionManager() override;

    MirovaState_e OnStateChangeNotify(IWDConnectionOwner* core, CWDActiveConnection* connection,
                                      MirovaState_e requested) override;
    bool ProcessCommand(CWDActiveConnection* connection, const char* command);
    void CancelLink();
    bool IsLinkActive(CWDActiveConnection* connection);
    void CheckConfig();

private:
    MirovaState_e LinkInit(CWDActiveConnection* connection);
    MirovaState_e ResourcesInit(CWDActiveConnection* connection);
    MirovaState_e DisconnectStart(CWDActiveConnection* connection);
    bool ProcessWithoutLink(CWDActiveConnection* connection, const char* command);
    std::shared_ptr<CWDLinkManager> Link();

    IWDConnectionManagerOwner& owner_;
    std::mutex linkLock_;
    std::shared_ptr<CWDLinkManager> link_;
    bool configChanged_ = true;
};
