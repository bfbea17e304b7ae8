#pragma once
// The link of a Wi-Fi Display connection: on its link thread it listens on
// the RTSP port, accepts one sink and runs one RTSP session with it until
// the session ends. A second sink at the port is never accepted; a peer from
// another address than the connection's sink is closed and the link goes on
// listening.
#include "wireless/common/CWDSocket.h"
#include "wireless/rtsp/CWDLinkManager.h"
#include "wireless/session/RTSPClientSession.h"

#include <memory>
#include <mutex>
#include <string>

class CWDRTSPLinkManager : public CWDLinkManager {
public:
    static constexpr std::uint32_t kSessionTimeoutSeconds = 60;
    static constexpr int kTearDownWaitMs = 5000;
    // The connects queued for the link thread: a burst of peers from other
    // addresses (closed as they are accepted) leaves the sink room, where a
    // full queue would drop its connect and keep it waiting on retries.
    static constexpr int kListenBacklog = 128;

    explicit CWDRTSPLinkManager(IWDLinkOwner& owner);
    ~CWDRTSPLinkManager() override;

    bool ProcessCommand(CWDActiveConnection* connection, const char* command) override;
    bool TearDownLink(CWDActiveConnection* connection) override;
    bool ChangeTiming() override;
    bool TriggerPause() override;
    bool TriggerPlay() override;
    bool Standby() override;
    bool IsLinkActive(CWDActiveConnection* connection) override;

private:
    void LinkThread() override;
    // The listening socket bound to the connection's RTSP port (else the
    // configured one, else 7236); the port, 0 when it cannot listen.
    std::uint16_t OpenListening();
    // Runs the session with the accepted sink until it ends.
    void RunSession(std::unique_ptr<CWDSocket> accepted, std::uint16_t port);
    std::shared_ptr<RTSPClientSession> Session();
    void EndSession();
    // A peer of the address the connection was made for (any peer when
    // none was given); another is closed, logged.
    bool FromTheSink(CWDSocket& accepted, const std::string& sinkAddress);

    std::mutex sessionLock_;
    std::shared_ptr<RTSPClientSession> session_;
    // Made and closed on the link thread; shut down from others to wake it.
    // The lock keeps a close and a shutdown apart.
    void ShutdownListening();
    void CloseListening();
    std::mutex listeningLock_;
    CWDSocket listening_;
    // Waits for the sink's teardown and then ends the session.
    OvrinWDThread teardown_{this};
};
