#include "wireless/rtsp/CWDConnectionManager.h"

#include "wireless/rtsp/CWDRTSPLinkManager.h"

#include <strings.h>
#include <utility>

namespace {

bool Is(const char* command, const char* word) { return strcasecmp(command, word) == 0; }

} // namespace

// --- link manager base --------------------------------------------------------

CWDLinkManager::CWDLinkManager(IWDLinkOwner& owner) : owner_(owner) {}

CWDLinkManager::~CWDLinkManager()
{
    thread_.Stop();
}

void CWDLinkManager::CheckConfig()
{
    if (configChanged_)
        owner_.OpenComponentLog(*this, "linkmanager");
    configChanged_ = false;
}

void CWDLinkManager::RequestStop()
{
    stopRequested_ = true;
    NotifyLinkChanged();
}

void CWDLinkManager::NotifyLinkChanged()
{
    owner_.NotifyStateWaiters();
}

bool CWDLinkManager::IsKeyFrameCommand(const char* command)
{
    return Is(command, "KEYFRAME") || Is(command, "IDR");
}

bool CWDLinkManager::ProcessCommand(CWDActiveConnection*, const char* command)
{
    Log("CWDLinkManager::ProcessCommand(%.64s) enter\n", command);
    Log("CWDLinkManager::ProcessCommand(%.64s) done\n", command);
    return false;
}

bool CWDLinkManager::InitializeLink(CWDActiveConnection* connection, int ms)
{
    Log("CWDLinkManager::InitializeLink() enter\n");
    connection_ = connection;
    if (!thread_.HasThread() && !thread_.Start([this] {
            LinkThread();
            linkEnded_ = true;
            NotifyLinkChanged();
        })) {
        Log("CWDLinkManager::InitializeLink() the link thread did not start\n");
        return false;
    }
    // The session tells the core's waiters of each of its changes; a link
    // thread that ended (a session already over) ends the wait too.
    bool active = false;
    owner_.WaitForStateChange(ms, [&] {
        active = !StopRequested() && IsLinkActive(connection);
        return active || StopRequested() || linkEnded_.load();
    });
    Log("CWDLinkManager::InitializeLink() leave: bActive=%d\n", active ? 1 : 0);
    return active;
}

bool CWDLinkManager::TearDownLink(CWDActiveConnection*)
{
    thread_.Stop();
    return true;
}

// --- connection manager -------------------------------------------------------

CWDConnectionManager::CWDConnectionManager(IWDConnectionManagerOwner& owner) : owner_(owner)
{
    owner_.CoreLog().Log("CWDConnectionManager::CWDConnectionManager enter\n");
    owner_.AddNotificationHandler(this);
    owner_.CoreLog().Log("CWDConnectionManager::CWDConnectionManager done\n");
}

CWDConnectionManager::~CWDConnectionManager()
{
    owner_.CoreLog().Log("CWDConnectionManager::~CWDConnectionManager enter\n");
    owner_.RemoveNotificationHandler(this);
    std::shared_ptr<CWDLinkManager> link;
    {
        std::lock_guard lock(linkLock_);
        link = std::move(link_);
    }
    link.reset();
    owner_.CoreLog().Log("CWDConnectionManager::~CWDConnectionManager done\n");
}

std::shared_ptr<CWDLinkManager> CWDConnectionManager::Link()
{
    std::lock_guard lock(linkLock_);
    return link_;
}

void CWDConnectionManager::CheckConfig()
{
    Log("CWDConnectionManager::CheckConfig() enter\n");
    if (configChanged_)
        owner_.OpenComponentLog(*this, "cmanager");
    configChanged_ = false;
    Log("CWDConnectionManager::CheckConfig() done\n");
}

void CWDConnectionManager::CancelLink()
{
    if (const auto link = Link())
        link->RequestStop();
}

bool CWDConnectionManager::IsLinkActive(CWDActiveConnection* connection)
{
    const auto link = Link();
    return !link || link->IsLinkActive(connection);
}

bool CWDConnectionManager::ProcessCommand(CWDActiveConnection* connection, const char* command)
{
    Log("CWDConnectionManager::ProcessCommand(pConnection=%p, %.64s) enter\n", static_cast<void*>(connection),
        command);
    bool processed;
    if (const auto link = Link()) {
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
        if (!wfd)
            return MIROVA_STATE_CONNECTING_LINK_READY;
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_CONFIGURE: waiting for RTSP state change\n");
        return requested;
    case MIROVA_STATE_CONNECTING_RESOURCES_INIT:
        return ResourcesInit(connection);
    case MIROVA_STATE_CONNECTING_RESOURCES_INIT_ERROR:
        return MIROVA_STATE_DISCONNECT_START;
    case MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME: {
        const auto link = Link();
        return wfd && link && link->ChangeTiming() ? requested : MIROVA_STATE_CONNECTED_STREAM_START;
    }
    case MIROVA_STATE_DISCONNECT_START:
        return DisconnectStart(connection);
    case MIROVA_STATE_DISCONNECTING_RESOURCES:
        if (IWDDisplayHardware* display = owner_.Display())
            display->ReleaseDisplayHardware(connection);
        return MIROVA_STATE_DISCONNECTED;
    case MIROVA_STATE_DISCONNECTED: {
        std::shared_ptr<CWDLinkManager> link;
        {
            std::lock_guard lock(linkLock_);
            link = std::move(link_);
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
    if (owner_.ConfigFlags() & MirovaFlags::kNullNetwork) {
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT: NULLNETWORK so skipping LinkManager\n");
        return MIROVA_STATE_CONNECTING_LINK_READY;
    }
    Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT Protocol=%d\n", connection->remote.eProtocol);
    if (connection->remote.eProtocol != MIROVA_PROTOCOL_WFD10) {
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT no LinkManager (RTPRAW)\n");
        return MIROVA_STATE_CONNECTING_LINK_CONFIGURE;
    }
    // Each connection gets a link of its own; one that ended without
    // reaching DISCONNECTED goes now.
    Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT new CRTSPLinkManager\n");
    auto link = std::make_shared<CWDRTSPLinkManager>(owner_.LinkOwner());
    link->CheckConfig();
    std::shared_ptr<CWDLinkManager> previous;
    {
        std::lock_guard lock(linkLock_);
        previous = std::exchange(link_, link);
    }
    previous.reset();
    if (link->InitializeLink(connection, kLinkWaitMs)) {
        const MirovaRemoteDeviceDesc_t& remote = connection->remote;
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT Linked Receiver: IP=%.16s RTSPPort=%d "
            "VPort=%d APort=%d Version=%s\n",
            remote.pszIPAddress, remote.uiPort, remote.uiVideoPort, remote.uiAudioPort, "WFD1.0");
        return MIROVA_STATE_CONNECTING_LINK_CONFIGURE;
    }
    Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT InitializeLink failed\n");
    owner_.SetDisconnectReason(MIROVA_DISCONNECT_CONNECT_FAILURE);
    if (owner_.TestMode() || (owner_.ConfigFlags() & MirovaFlags::kLooseLink)) {
        Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_LINK_INIT: Test or LOOSE_LINK so ignoring LinkManager "
            "error\n");
        return MIROVA_STATE_CONNECTING_LINK_CONFIGURE;
    }
    return MIROVA_STATE_CONNECTING_LINK_ERROR;
}

MirovaState_e CWDConnectionManager::ResourcesInit(CWDActiveConnection* connection)
{
    Log("CWDConnectionManager::MIROVA_STATE_CONNECTING_RESOURCES_INIT AcquireDisplayHardware\n");
    IWDDisplayHardware* display = owner_.Display();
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

MirovaState_e CWDConnectionManager::DisconnectStart(CWDActiveConnection* connection)
{
    const auto link = Link();
    if (link && link->IsLinkActive(connection)) {
        Log("CWDConnectionManager::MIROVA_STATE_DISCONNECT_START Link Active, TearDownLink()\n");
        link->TearDownLink(connection);
        return MIROVA_STATE_DISCONNECT_START;
    }
    Log("CWDConnectionManager::MIROVA_STATE_DISCONNECT_START state->DISCONNECTING\n");
    return MIROVA_STATE_DISCONNECTING;
}
