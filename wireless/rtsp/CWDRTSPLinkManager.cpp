/*
 * Serves one sink on the link thread: it opens the listening socket, accepts peers until one
 * matches the connection's address, then runs the RTSP session's event loop on that same thread.
 * Other threads reach the session through Session(), which hands out a shared pointer taken under
 * sessionLock_, and wake the wait for a sink by shutting the listening socket down. Commands and
 * teardown act on the session; until there is one, commands fail and a teardown stops the link
 * thread.
 */
#include "wireless/rtsp/CWDRTSPLinkManager.h"

#include "wireless/common/CWDProfileManager.h"

#include <cstring>
#include <string>
#include <strings.h>

CWDRTSPLinkManager::CWDRTSPLinkManager(IWDLinkOwner& owner) : CWDLinkManager(owner) {}

CWDRTSPLinkManager::~CWDRTSPLinkManager()
{
    // The order matters: the session is ended and the listening socket shut down first, so that
    // neither thread is left waiting on them when it is stopped. Both threads are stopped here and
    // not left to the base destructor, because they use members of this class, which are gone by
    // then.
    EndSession();
    ShutdownListening();
    teardown_.Stop();
    StopLinkThread();
}

std::shared_ptr<RTSPClientSession> CWDRTSPLinkManager::Session()
{
    // The copy keeps the session alive for the caller after the lock is released, so calls into it
    // are made without holding sessionLock_.
    std::lock_guard lock(sessionLock_);
    return session_;
}

void CWDRTSPLinkManager::EndSession()
{
    if (const auto session = Session())
        session->terminateSession();
}

void CWDRTSPLinkManager::LinkThread()
{
    Log("CWDRTSPLinkManager::LinkThread() enter\n");
    thread_.SignalStarted();
    const std::uint16_t port = OpenListening();
    if (port == 0)
        return;
    // The address the connection was made for; none (empty or 0.0.0.0): any peer.
    std::string sinkAddress(connection_->remote.pszIPAddress,
                            strnlen(connection_->remote.pszIPAddress, sizeof connection_->remote.pszIPAddress));
    if (sinkAddress == "0.0.0.0")
        sinkAddress.clear();
    while (thread_.IsRunning() && !StopRequested()) {
        if (SetUpExpired()) {
            Log("CWDRTSPLinkManager::LinkThread() no sink came in time\n");
            break;
        }
        // Waits in slices of one second, so that a stop request or the deadline is noticed without
        // a peer: with a set-up time of 60000 ms the loop makes about 60 passes before it gives
        // up.
        const int ready = listening_.WaitReadable(1000);
        if (ready == 0) {
            Log("CWDRTSPLinkManager::LinkThread() waiting to Accept RTSP connection\n");
            continue;
        }
        auto accepted = std::make_unique<CWDSocket>();
        // A negative result or a failed accept leaves ok false, and the loop ends without a
        // session; the starter in StartLink then reports that no sink came. Only a peer from the
        // wrong address lets the loop go on, with the deadline unchanged.
        const bool ok = ready > 0 && thread_.IsRunning() && listening_.Accept(*accepted);
        if (ok && !FromTheSink(*accepted, sinkAddress))
            continue;
        // One link thread serves one sink: a second one finds no listener.
        CloseListening();
        if (ok)
            RunSession(std::move(accepted), port);
        break;
    }
    CloseListening();
    NotifyLinkChanged();
    Log("CWDRTSPLinkManager::LinkThread() exit\n");
}

std::uint16_t CWDRTSPLinkManager::OpenListening()
{
    bool created;
    {
        // Creating takes the lock because another thread may shut the same socket down at this
        // moment.
        std::lock_guard lock(listeningLock_);
        created = listening_.Create(CWDSocket::kTcp);
    }
    if (!created) {
        Log("CWDRTSPLinkManager::LinkThread() listeningSocket(TCP) error\n");
        return 0;
    }
    std::uint16_t port = 554;
    const std::uint32_t configured = owner_.Profiles().GetValue("RTSPPort");
    // The connection's own port wins over the profile's RTSPPort, and 0 means not set in both.
    // With uiPort 0 and RTSPPort 8554 the link listens on 8554; with both 0, on 7236. The 554
    // above is used only when one of them names it.
    const std::uint32_t wanted = connection_->remote.uiPort ? static_cast<std::uint32_t>(connection_->remote.uiPort)
                                                            : (configured ? configured : 7236);
    if (wanted != port) {
        Log("CWDRTSPLinkManager::LinkThread() RTSP Port Override %d -> %u\n", port, wanted);
        port = static_cast<std::uint16_t>(wanted);
    }
    if (!listening_.Bind("0.0.0.0", port) || !listening_.Listen(kListenBacklog)) {
        Log("CWDRTSPLinkManager::LinkThread() cannot listen on RTSP port %d (error %d)\n", port,
            listening_.LastError());
        CloseListening();
        return 0;
    }
    Log("CWDRTSPLinkManager::LinkThread() Binding RTSP Port %d\n", port);
    return port;
}

void CWDRTSPLinkManager::RunSession(std::unique_ptr<CWDSocket> accepted, std::uint16_t port)
{
    Log("CWDRTSPLinkManager::LinkThread() Accepted socket\n");
    if (!accepted->SetNoDelay())
        Log("CWDRTSPLinkManager::LinkThread() TCP_NODELAY refused (error %d)\n", accepted->LastError());
    connection_->remote.uiPort = port;
    Log("CWDRTSPLinkManager::LinkThread() new RTSPClientSession\n");
    auto session = std::make_shared<RTSPClientSession>(
        owner_.SessionOwner(), connection_, std::move(accepted),
        (owner_.ConfigFlags() & MirovaFlags::kEnforceTimeout) != 0, kSessionTimeoutSeconds);
    {
        // The session is published before the set-up is reported, so that whoever acts on the
        // report already finds it through Session().
        std::lock_guard lock(sessionLock_);
        session_ = session;
    }
    // When the thread was stopped while the sink was being accepted, the session is ended and no
    // success is reported.
    if (!thread_.IsRunning())
        session->terminateSession();
    else
        ReportSetUp(true);
    Log("CWDRTSPLinkManager::LinkThread() ClientSession->StartEventLoop\n");
    session->StartEventLoop();
}

bool CWDRTSPLinkManager::FromTheSink(CWDSocket& accepted, const std::string& sinkAddress)
{
    if (sinkAddress.empty())
        return true;
    char peer[32] = {};
    // The addresses are compared as text, so the sink's must be written just as the socket prints
    // it. A peer whose address cannot be read counts as a stranger.
    if (accepted.GetPeerAddress(peer, sizeof peer) && sinkAddress == peer)
        return true;
    Log("CWDRTSPLinkManager::LinkThread() a peer from %s is not the sink at %s: closed, still listening\n",
        peer[0] ? peer : "an unknown address", sinkAddress.c_str());
    accepted.Close();
    return false;
}

void CWDRTSPLinkManager::ShutdownListening()
{
    std::lock_guard lock(listeningLock_);
    listening_.Shutdown();
}

void CWDRTSPLinkManager::CloseListening()
{
    std::lock_guard lock(listeningLock_);
    listening_.Close();
}

bool CWDRTSPLinkManager::IsLinkActive(CWDActiveConnection*)
{
    const auto session = Session();
    return session && session->IsSessionActive();
}

bool CWDRTSPLinkManager::TearDownLink(CWDActiveConnection* connection)
{
    Log("CWDRTSPLinkManager::TearDownLink() enter\n");
    const auto session = Session();
    if (!session) {
        // Wakes the link thread from WaitReadable, so that the base's Stop need not sit out the
        // rest of a one-second slice.
        ShutdownListening();
        Log("CWDRTSPLinkManager::TearDownLink() done (call base)\n");
        return CWDLinkManager::TearDownLink(connection);
    }
    // The sink is asked to tear down; its answer is waited for on a thread
    // of the link's, never by the caller, who holds the core's state lock.
    // The session's end moves the connection on.
    session->TriggerTeardown();
    // The lambda holds its own reference, so the session outlives the wait. A repeated call asks
    // the sink again but starts no second thread. If the thread cannot start, nobody would wait
    // for the answer, so the session is ended at once.
    if (!teardown_.HasThread() && !teardown_.Start([this, session] {
            teardown_.SignalStarted();
            if (!session->WaitUntilInactive(kTearDownWaitMs))
                Log("CWDRTSPLinkManager::TearDownLink() the sink did not tear down in time\n");
            session->terminateSession();
        }))
        session->terminateSession();
    Log("CWDRTSPLinkManager::TearDownLink() done\n");
    return true;
}

bool CWDRTSPLinkManager::ChangeTiming()
{
    const auto session = Session();
    return session && session->ChangeTiming();
}

bool CWDRTSPLinkManager::TriggerPause()
{
    const auto session = Session();
    return session && session->TriggerPause();
}

bool CWDRTSPLinkManager::TriggerPlay()
{
    const auto session = Session();
    return session && session->TriggerPlay();
}

bool CWDRTSPLinkManager::Standby()
{
    const auto session = Session();
    return session && session->Standby();
}

bool CWDRTSPLinkManager::ProcessCommand(CWDActiveConnection* connection, const char* command)
{
    Log("CWDRTSPLinkManager::ProcessCommand(%.64s) enter\n", command);
    const auto session = Session();
    if (!session) {
        Log("CWDRTSPLinkManager::ProcessCommand(%.64s) client session uninitialized\n", command);
        return false;
    }
    const auto is = [&](const char* word) {
        if (strcasecmp(command, word) != 0)
            return false;
        Log("CWDRTSPLinkManager::ProcessCommand() %s\n", word);
        return true;
    };
    // Stays false for a word that matches none of the commands below.
    bool result = false;
    if (is("PAUSE")) {
        result = session->TriggerPause();
    } else if (is("PLAY")) {
        result = session->TriggerPlay();
    } else if (is("TEARDOWN")) {
        result = session->TriggerTeardown();
    } else if (is("TERMINATE")) {
        // Unlike TEARDOWN, this does not ask the sink: the session is ended here and the state
        // change to disconnecting is posted directly.
        session->terminateSession();
        owner_.PostChangeState(connection, MIROVA_STATE_DISCONNECTING);
        result = true;
    } else if (is("TESTI2C")) {
        session->TestI2C();
        result = true;
    } else if (is("STANDBY")) {
        // For STANDBY, RESUME, FORMATCHANGE and TESTI2C true means that the command was passed to
        // the session, not that it succeeded; PAUSE, PLAY and TEARDOWN return the session's own
        // answer.
        session->Standby();
        result = true;
    } else if (is("RESUME")) {
        session->Resume();
        result = true;
    } else if (is("FORMATCHANGE")) {
        session->ChangeTiming();
        result = true;
    } else if (IsKeyFrameCommand(command)) {
        Log("CWDRTSPLinkManager::ProcessCommand() KEYFRAME|IDR\n");
        result = owner_.RequestKeyFrame(connection);
        if (result)
            Log("CWDRTSPLinkManager::ProcessCommand() KEYFRAME|IDR success\n");
    }
    Log("CWDRTSPLinkManager::ProcessCommand(%.64s) done\n", command);
    return result;
}
