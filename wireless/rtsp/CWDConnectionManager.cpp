/*
 * Steers connections through link setup, resource setup and teardown by answering state change
 * notifications, either with the requested state or with another in its place. A WFD connection
 * gets a link object of its own, kept in links_ by connection handle under linkLock_. Its setup
 * finishes on the link's thread, which reports through LinkSetUpDone and posts the next state
 * instead of returning it. Commands go to the connection's link if there is one and are otherwise
 * carried out directly on the owner. Links are taken out of the map under the lock but destroyed
 * after it is released.
 */
#include "wireless/rtsp/CWDConnectionManager.h"

#include "wireless/rtsp/CWDRTSPLinkManager.h"

#include <algorithm>
#include <strings.h>
#include <utility>

namespace {

// Compares the whole word without regard to case: "play" matches PLAY, "PLAY 1" does not.
bool Is(const char* command, const char* word) { return strcasecmp(command, word) == 0; }

} // namespace

CWDConnectionManager::CWDConnectionManager(IWDConnectionManagerOwner& owner) : owner_(owner)
{
    owner_.CoreLog().Log("CWDConnectionManager::CWDConnectionManager enter\n");
    owner_.AddNotificationHandler(this);
    owner_.CoreLog().Log("CWDConnectionManager::CWDConnectionManager done\n");
}

CWDConnectionManager::~CWDConnectionManager()
{
    owner_.CoreLog().Log("CWDConnectionManager::~CWDConnectionManager enter\n");
    // Unregistering comes first, so that notifications do not add links while the map is being
    // emptied.
    owner_.RemoveNotificationHandler(this);
    std::map<MirovaHandle, std::shared_ptr<CWDLinkManager>> links;
    {
        std::lock_guard lock(linkLock_);
        // Destroying a link joins its thread, so the links are moved to a local map and destroyed
        // without linkLock_ held. Otherwise a link thread waiting for that lock could never
        // finish.
        links.swap(links_);
    }
    links.clear();
    owner_.CoreLog().Log("CWDConnectionManager::~CWDConnectionManager done\n");
}

// Returns a shared owner, so the link stays alive for the caller even if DISCONNECTED removes it
// from the map meanwhile. An unknown handle gives null.
std::shared_ptr<CWDLinkManager> CWDConnectionManager::Link(MirovaHandle handle)
{
    std::lock_guard lock(linkLock_);
    const auto found = links_.find(handle);
    return found == links_.end() ? nullptr : found->second;
}

std::shared_ptr<CWDLinkManager> CWDConnectionManager::Link(const CWDActiveConnection* connection)
{
    return connection ? Link(connection->Handle()) : nullptr;
}

void CWDConnectionManager::CheckConfig()
{
    Log("CWDConnectionManager::CheckConfig() enter\n");
    // The log is opened again only after a configuration change, and clearing the flag keeps later
    // connections from reopening it.
    if (configChanged_)
        owner_.OpenComponentLog(*this, "cmanager");
    configChanged_ = false;
    Log("CWDConnectionManager::CheckConfig() done\n");
}

// Only asks the link to stop and does not wait. LinkSetUpDone later sees the request and leaves
// the state alone. A handle without a link is ignored.
void CWDConnectionManager::CancelLink(MirovaHandle handle)
{
    if (const auto link = Link(handle))
        link->RequestStop();
}

bool CWDConnectionManager::IsLinkActive(CWDActiveConnection* connection)
{
    const auto link = Link(connection);
    // A connection without a link, such as a raw RTP one, counts as active, since there is no link
    // that could have failed. DisconnectStart must therefore test for the link itself.
    return !link || link->IsLinkActive(connection);
}

bool CWDConnectionManager::ProcessCommand(CWDActiveConnection* connection, const char* command)
{
    Log("CWDConnectionManager::ProcessCommand(pConnection=%p, %.64s) enter\n", static_cast<void*>(connection),
        command);
    bool processed;
    if (const auto link = Link(connection)) {
        Log("CWDConnectionManager::ProcessCommand() forwarding command '%.64s' to LinkManager\n", command);
        processed = link->ProcessCommand(connection, command);
    } else {
        processed = ProcessWithoutLink(connection, command);
    }
    Log("CWDConnectionManager::ProcessCommand(%.64s) done: processed=%d\n", command, processed ? 1 : 0);
    return processed;
}

bool CWDConnectionManager::ProcessWithoutLink(CWDActiveConnection* connection, const char* command)
{
    Log("CWDConnectionManager::ProcessCommand(%.64s) no LinkManager\n", command);
    if (Is(command, "PAUSE"))
        return owner_.PauseStreaming(connection) == MIROVA_STATUS_SUCCESS;
    if (Is(command, "PLAY"))
        return owner_.StartStreaming(connection) == MIROVA_STATUS_SUCCESS;
    if (Is(command, "TEARDOWN")) {
        // The only command here that reads the connection, hence the null check. PENDING counts as
        // processed too, because the disconnect has been accepted and completes later.
        const MirovaStatus_e result = connection ? owner_.Disconnect(connection->Handle()) : MIROVA_STATUS_INVALIDHANDLE;
        return result == MIROVA_STATUS_SUCCESS || result == MIROVA_STATUS_PENDING;
    }
    if (CWDLinkManager::IsKeyFrameCommand(command)) {
        const bool requested = owner_.RequestKeyFrame(connection);
        if (requested)
            Log("CWDConnectionManager::ProcessCommand() KEYFRAME|IDR success\n");
        return requested;
    }
    Log("CWDConnectionManager::ProcessCommand(%.64s) ignoring command\n", command);
    return false;
}

MirovaState_e CWDConnectionManager::OnStateChangeNotify(IWDConnectionOwner*, CWDActiveConnection* connection,
                                                        MirovaState_e requested)
{
    owner_.CoreLog().Log("CWDConnectionManager::OnStateChangeNotify(handle=%d eState=%d\n",
                         connection ? connection->Handle() : -1, requested);
    if (!connection)
        return requested;
    const bool wfd = connection->remote.eProtocol == MIROVA_PROTOCOL_WFD10;
    switch (requested) {
    case MIROVA_STATE_CONNECT_START:
        CheckConfig();
        return requested;
    case MIROVA_STATE_CONNECTING_LINK_INIT:
        return LinkInit(connection);
    case MIROVA_STATE_CONNECTING_LINK_CONFIGURE:
        // Without WFD there is nothing to negotiate, so the state is passed over. A WFD connection
        // stays here until RTSP moves it on.
        if (!wfd)
            return MIROVA_STATE_CONNECTING_LINK_READY;
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_CONFIGURE: waiting for RTSP state change\n");
        return requested;
    case MIROVA_STATE_CONNECTING_RESOURCES_INIT:
        return ResourcesInit(connection);
    case MIROVA_STATE_CONNECTING_RESOURCES_INIT_ERROR:
        return MIROVA_STATE_DISCONNECT_START;
    case MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME: {
        const auto link = Link(connection);
        // ChangeTiming is called only for a WFD connection that has a link. If it returns false,
        // or is not called, there is no resume to wait for and the stream starts at once.
        return wfd && link && link->ChangeTiming() ? requested : MIROVA_STATE_CONNECTED_STREAM_START;
    }
    case MIROVA_STATE_DISCONNECT_START:
        return DisconnectStart(connection);
    case MIROVA_STATE_DISCONNECTING_RESOURCES:
        // Also reached by connections that went on after AcquireDisplayHardware failed, so a
        // release can come without a matching acquire.
        if (IWDDisplayHardware* display = owner_.Display())
            display->ReleaseDisplayHardware(connection);
        return MIROVA_STATE_DISCONNECTED;
    case MIROVA_STATE_DISCONNECTED: {
        // Only this connection's link goes; it is destroyed outside the lock.
        std::shared_ptr<CWDLinkManager> link;
        {
            std::lock_guard lock(linkLock_);
            if (const auto found = links_.find(connection->Handle()); found != links_.end()) {
                link = std::move(found->second);
                links_.erase(found);
            }
        }
        return requested;
    }
    default:
        return requested;
    }
}

MirovaState_e CWDConnectionManager::LinkInit(CWDActiveConnection* connection)
{
    Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT\n");
    // Jumps straight to LINK_READY, so the configure state is left out as well.
    if (owner_.ConfigFlags() & MirovaFlags::kNullNetwork) {
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT: NULLNETWORK so skipping LinkManager\n");
        return MIROVA_STATE_CONNECTING_LINK_READY;
    }
    Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT Protocol=%d\n", connection->remote.eProtocol);
    // No link is created. The configure state that follows is turned into LINK_READY by
    // OnStateChangeNotify.
    if (connection->remote.eProtocol != MIROVA_PROTOCOL_WFD10) {
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT no LinkManager (RTPRAW)\n");
        return MIROVA_STATE_CONNECTING_LINK_CONFIGURE;
    }
    // Each connection gets a link of its own, which waits for the sink on its
    // own thread: the state machine (and every client call) goes on meanwhile.
    Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT new CRTSPLinkManager\n");
    auto link = std::make_shared<CWDRTSPLinkManager>(owner_.LinkOwner());
    link->CheckConfig();
    std::shared_ptr<CWDLinkManager> previous;
    {
        std::lock_guard lock(linkLock_);
        // The link enters the map before it starts, so that CancelLink can reach it while it waits
        // for the sink. A link left under the same handle is handed out and destroyed after the
        // lock is released.
        previous = std::exchange(links_[connection->Handle()], link);
    }
    previous.reset();
    CWDLinkManager& started = *link;
    // The callback holds a plain reference: a shared_ptr stored inside the link's own callback
    // would keep the link alive forever. Returning the same state on success parks the connection
    // here until LinkSetUpDone posts the next one.
    if (started.StartLink(connection, kLinkWaitMs,
                          [this, connection, &started](bool linked) { LinkSetUpDone(connection, started, linked); }))
        return MIROVA_STATE_CONNECTING_LINK_INIT;
    Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT InitializeLink failed\n");
    // The reason is recorded even when test mode or the loose link flag then lets the connection
    // go on. The failed link stays in the map until DISCONNECTED.
    owner_.SetDisconnectReason(MIROVA_DISCONNECT_CONNECT_FAILURE);
    if (owner_.TestMode() || (owner_.ConfigFlags() & MirovaFlags::kLooseLink)) {
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT: Test or LOOSE_LINK so ignoring LinkManager "
            "error\n");
        return MIROVA_STATE_CONNECTING_LINK_CONFIGURE;
    }
    return MIROVA_STATE_CONNECTING_LINK_ERROR;
}

// Runs on the link's thread, outside any notification, so the outcome is posted to the state
// machine. A failure is judged by the same rules as a failed start in LinkInit.
void CWDConnectionManager::LinkSetUpDone(CWDActiveConnection* connection, CWDLinkManager& link, bool linked)
{
    // The link lives until its connection is DISCONNECTED, and that joins
    // this thread first: the connection is still there.
    if (linked) {
        const MirovaRemoteDeviceDesc_t& remote = connection->remote;
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT Linked Receiver: IP=%.16s RTSPPort=%d "
            "VPort=%d APort=%d Version=%s\n",
            remote.pszIPAddress, remote.uiPort, remote.uiVideoPort, remote.uiAudioPort, "WFD1.0");
        owner_.LinkOwner().PostChangeState(connection, MIROVA_STATE_CONNECTING_LINK_CONFIGURE);
        return;
    }
    // Tested before the failure path, so a cancelled wait neither records CONNECT_FAILURE nor
    // posts an error state into a disconnect already under way.
    if (link.StopRequested()) {
        // A disconnect cancelled the wait and ends the connection itself.
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT cancelled\n");
        return;
    }
    Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT InitializeLink failed\n");
    owner_.SetDisconnectReason(MIROVA_DISCONNECT_CONNECT_FAILURE);
    MirovaState_e next = MIROVA_STATE_CONNECTING_LINK_ERROR;
    if (owner_.TestMode() || (owner_.ConfigFlags() & MirovaFlags::kLooseLink)) {
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT: Test or LOOSE_LINK so ignoring LinkManager "
            "error\n");
        next = MIROVA_STATE_CONNECTING_LINK_CONFIGURE;
    }
    owner_.LinkOwner().PostChangeState(connection, next);
}

MirovaState_e CWDConnectionManager::ResourcesInit(CWDActiveConnection* connection)
{
    Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_RESOURCES_INIT AcquireDisplayHardware\n");
    IWDDisplayHardware* display = owner_.Display();
    // The display is tried first even where streaming can do without it. A null display counts as
    // a failed acquire and goes through the same exceptions below.
    if (display && display->AcquireDisplayHardware(connection))
        return MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT;
    if (owner_.StreamsWithoutDisplay()) {
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_RESOURCES_INIT AcquireDisplayHardware failed (ignoring)\n");
        return MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT;
    }
    Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_RESOURCES_INIT AcquireDisplayHardware failed\n");
    if (owner_.ConfigFlags() & (MirovaFlags::kLooseLink | MirovaFlags::kLooseResources)) {
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_RESOURCES_INIT AcquireDisplayHardware ignoring failure "
            "(LOOSE_RESOURCES|LINK flag)\n");
        return MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT;
    }
    return MIROVA_STATE_CONNECTING_RESOURCES_INIT_ERROR;
}

// Teardown takes two passes. While the link is active it is told to tear down and the connection
// stays in DISCONNECT_START; when that state is notified again with the link inactive, it moves on
// to DISCONNECTING. Without a link the first pass already does so.
MirovaState_e CWDConnectionManager::DisconnectStart(CWDActiveConnection* connection)
{
    const auto link = Link(connection);
    if (link && link->IsLinkActive(connection)) {
        Log("CWDConnectionManager::MIROVA_STATE_DISCONNECT_START Link Active, TearDownLink()\n");
        link->TearDownLink(connection);
        return MIROVA_STATE_DISCONNECT_START;
    }
    Log("CWDConnectionManager::MIROVA_STATE_DISCONNECT_START state->DISCONNECTING\n");
    return MIROVA_STATE_DISCONNECTING;
}
