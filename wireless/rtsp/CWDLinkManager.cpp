/*
 * Runs the thread that waits for a sink and passes its outcome on no more than once. StartLink
 * stores the deadline and the callback and starts the thread; the derived LinkThread reports a
 * sink through ReportSetUp, and the starter reports false when LinkThread returns while the thread
 * is still meant to run. RequestStop only sets a flag and wakes the waiters; TearDownLink stops
 * the thread.
 */
#include "wireless/rtsp/CWDLinkManager.h"

#include <algorithm>
#include <strings.h>
#include <utility>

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
    return strcasecmp(command, "KEYFRAME") == 0 || strcasecmp(command, "IDR") == 0;
}

bool CWDLinkManager::ProcessCommand(CWDActiveConnection*, const char* command)
{
    Log("CWDLinkManager::ProcessCommand(%.64s) enter\n", command);
    Log("CWDLinkManager::ProcessCommand(%.64s) done\n", command);
    return false;
}

bool CWDLinkManager::StartLink(CWDActiveConnection* connection, int ms, SetUpDone done)
{
    Log("CWDLinkManager::StartLink() enter\n");
    // Connection, deadline and callback are set before the thread starts because it reads them. A
    // negative ms counts as 0, so the set-up time is over at once.
    connection_ = connection;
    setUpDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    setUpDone_ = std::move(done);
    if (!thread_.HasThread() && !thread_.Start([this] {
            LinkThread();
            // A link thread that ended without a sink ends the set-up too;
            // one stopped by the link's end reports nothing.
            if (thread_.IsRunning())
                ReportSetUp(false);
            NotifyLinkChanged();
        })) {
        Log("CWDLinkManager::StartLink() the link thread did not start\n");
        // Marks the set-up as reported, so that no later report reaches done after the caller was
        // told false.
        reported_ = true;
        return false;
    }
    Log("CWDLinkManager::StartLink() done\n");
    return true;
}

void CWDLinkManager::ReportSetUp(bool linked)
{
    // The exchange lets one report through: after a sink's true, the false sent when LinkThread
    // returns stops here.
    if (reported_.exchange(true))
        return;
    Log("CWDLinkManager::ReportSetUp() bActive=%d\n", linked ? 1 : 0);
    if (setUpDone_)
        setUpDone_(linked && !StopRequested());
}

bool CWDLinkManager::TearDownLink(CWDActiveConnection*)
{
    thread_.Stop();
    return true;
}
