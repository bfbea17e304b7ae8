/*
 * Starts and stops the core's worker and command queue and keeps the tables that the rest of the
 * core looks things up in. StartupCore brings up the queue and then the worker; ShutdownCore
 * drains, disconnects, joins and clears in the reverse direction. Configuration, windows, handlers
 * and connections each have a lock of their own, and where stateLock_ and connectionLock_ are both
 * needed, stateLock_ is taken first. Connections are owned by the list, get their handle on
 * entering it and are found by that handle.
 */
#include "wireless/server/CMirova.h"

#include "platform/Desktop.h"
#include "platform/Window.h"
#include "platform/WindowsPath.h"
#include "wireless/common/WDText.h"
#include "wireless/stream/RTPTransport.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>

// The core's life, its configuration, its clients (windows, callbacks,
// handlers) and its list of connections. The state machine is in
// CMirovaStateMachine.cpp, the status reports in CMirovaReports.cpp and the
// command queue in CMirovaCommandQueue.cpp.

namespace {

// Names the session for its log files; the fields are padded with zeros, so the names sort by
// time. Hour 9, minute 5 and second 7 end the name with _090507.
std::string LocalTimeName()
{
    WDLocalTime now;
    CWDUtility::GetLocalTimeStamp(now);
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", now.year, now.month, now.day);
    char name[32];
    std::snprintf(name, sizeof name, "%s_%02d%02d%02d", date, now.hour, now.minute, now.second);
    return name;
}

} // namespace

CMirova::CMirova(std::string configFolder) : sessionName_(LocalTimeName())
{
    // The core is its own first handler. RemoveNotificationHandler relies on this front entry
    // being there.
    handlers_.push_back(this);
    profiles_ = std::make_unique<CWDProfileManager>(WDProfileOwner{config_, sessionName_, *this, &configLock_},
                                                    configFolder);
    // The profiles are loaded before their values are read below, and before configLock_ is taken,
    // since the profile manager was handed that same lock.
    profiles_->Load();
    reportPeriodMs_ = profiles_->GetValue("TargetProgressPeriod");
    checkPeriodMs_ = profiles_->GetValue("TargetCheckStreamingPeriod");
    std::lock_guard lock(configLock_);
    config_.uiFlags = profiles_->GetValue("MirovaConfigFlags");
    WDText::CopyW(config_.pszLogPath, u"C:\\wd");
    WDText::CopyW(config_.pszDataPath, u"C:\\wd");
    Log("CMirova::CMirova x64\n");
    Log("CMirova::CMirova done\n");
}

CMirova::~CMirova()
{
    Log("CMirova::~CMirova enter\n");
    ShutdownCore();
    Log("CMirova::~CMirova done\n");
}

void CMirova::StartupCore()
{
    Log("CMirova::StartupObject() enter (s_bInit=%d)\n", started_ ? 1 : 0);
    if (started_)
        return;
    profiles_->Load();
    // The worker queues commands from its first pass: the queue comes first.
    queue_ = std::make_unique<CMirovaCommandQueue>(*this, kQueueCapacity);
    Log("CMirova::StartupObject() Start CommandQueue\n");
    queue_->StartHandler();
    // Cleared before the thread starts: after an earlier shutdown the flag is still true, and the
    // new worker would leave its loop at once.
    workerStop_ = false;
    worker_ = std::thread([this] { WorkerThread(); });
    started_ = true;
}

void CMirova::ShutdownCore()
{
    if (!started_)
        return;
    // Lets the commands already queued finish before their connections are disconnected.
    queue_->WaitUntilEmpty();
    DisconnectAll();
    workerStop_ = true;
    // The worker may be asleep in IdleWorker; the wake makes it look at workerStop_ now instead of
    // after a whole period, so the join is short.
    NotifyStateWaiters();
    worker_.join();
    // Drained a second time because the disconnects and the worker's last pass may have queued
    // more. Only after the join can the worker add nothing further.
    queue_->WaitUntilEmpty();
    queue_->StopHandler();
    std::lock_guard state(stateLock_);
    std::lock_guard lock(connectionLock_);
    connections_.clear();
    transport_.reset();
    Log("CMirova::ShutdownObject() all connections closed\n");
    // Lets StartupCore run again on the same object.
    started_ = false;
}

void CMirova::SetTransport(std::unique_ptr<ITransport> transport)
{
    transport_ = std::move(transport);
}

void CMirova::Shutdown(bool)
{
    ShutdownCore();
}

void CMirova::WorkerThread()
{
    Log("CMirova::MainWorkerThread() enter\n");
    while (!WorkerStopping())
        DoWork();
    Log("CMirova::MainWorkerThread() exit\n");
}

void CMirova::IdleWorker(const std::function<bool()>& workReady)
{
    // A report period of 0 would make the worker spin without a pause, so it counts as 1000 ms.
    // The wait ends early when the worker is to stop or workReady says there is work.
    const std::uint32_t period = reportPeriodMs_ ? reportPeriodMs_ : 1000;
    WaitForStateChange(static_cast<int>(period), [&] { return WorkerStopping() || workReady(); });
}

MirovaConfig_t CMirova::Config() const
{
    // Callers get a copy, so they can read the settings without holding the lock while SetConfig
    // replaces them.
    std::lock_guard lock(configLock_);
    return config_;
}

std::uint32_t CMirova::ConfigFlags() const
{
    std::lock_guard lock(configLock_);
    return config_.uiFlags;
}

void CMirova::CheckConfig()
{
    if (!configChanged_) {
        Log("CMirova::CheckConfig no change\n");
        return;
    }
    Log("CMirova::CheckConfig changed\n");
    // LogFolder and ConfigFlags take configLock_ themselves, so this method is called without it.
    // With logging off no log is opened, but the change still counts as handled, and the logs are
    // looked at again only once configChanged_ is set.
    if (ConfigFlags() & MirovaFlags::kLogEnable) {
        const std::string folder = LogFolder();
        OpenMainLog("%s\\%s_cmirova.log", folder.c_str(), sessionName_.c_str());
        if (SetLogFile(3, CWDUtility::kKindUnicode, "%s\\%s_stats.log", folder.c_str(), sessionName_.c_str()))
            OpenLog(3, false);
        LogTo(3, "CMirova StatsPeriod=%u\n", reportPeriodMs_);
    }
    configChanged_ = false;
    Log("CMirova::CheckConfig done\n");
}

MirovaStatus_e CMirova::SetConfig(const MirovaConfig_t* config)
{
    if (!config)
        return MIROVA_STATUS_INVALIDARG;
    MirovaConfig_t accepted = *config;
    // The logs are written on this machine: a log folder that does not
    // resolve there (relative, another drive, "..") would put them in the
    // working folder or outside the machine, so it is refused and the
    // folder in use kept.
    const std::string folder = WDText::Narrow(WDText::TextOf(accepted.pszLogPath));
    // An empty folder is not refused: LogFolder then falls back to C:\wd.
    const bool refused = !folder.empty() && !Platform::ResolveWindowsPath(folder);
    if (refused)
        Log("CMirova::SetConfig() LogPath=%.260s is no absolute path on drive C: (refused, %.260s kept)\n",
            folder.c_str(), LogFolder().c_str());
    {
        // The folder in use is read and the new configuration stored under one lock, so no other
        // change slips in between. Only the folder is refused; the other fields take effect and
        // the call still succeeds.
        std::lock_guard lock(configLock_);
        if (refused)
            std::copy(std::begin(config_.pszLogPath), std::end(config_.pszLogPath), std::begin(accepted.pszLogPath));
        config_ = accepted;
    }
    configChanged_ = true;
    // Called after the lock is released, because CheckConfig reads the configuration through
    // methods that lock it.
    CheckConfig();
    return MIROVA_STATUS_SUCCESS;
}

MirovaStatus_e CMirova::GetConfig(MirovaConfig_t* config)
{
    if (!config)
        return MIROVA_STATUS_INVALIDARG;
    CheckConfig();
    *config = Config();
    return MIROVA_STATUS_SUCCESS;
}

MirovaStatus_e CMirova::RegisterMessageHandler(Platform::Hwnd window, bool unregister)
{
    CheckConfig();
    if (!window)
        return MIROVA_STATUS_INVALIDHANDLE;
    std::lock_guard lock(windowLock_);
    if (unregister) {
        // Clears each slot that holds the window, as it may have been registered more than once.
        // Taking out a window that is not registered also succeeds.
        for (int slot = 0; slot < kWindowSlots; ++slot)
            if (windows_[slot] == window) {
                windows_[slot] = 0;
                Log("CMirova::RegisterMessageHandler() UnRegistered HWND=%" PRIx64 " @ slot %d\n", window, slot);
            }
        return MIROVA_STATUS_SUCCESS;
    }
    // A slot holding 0 is free, which is why a zero window is turned away above. When all
    // kWindowSlots are taken, the registration fails and nothing is replaced.
    const auto free = std::find(windows_.begin(), windows_.end(), Platform::Hwnd{0});
    if (free == windows_.end())
        return MIROVA_STATUS_MAXHANDLES;
    *free = window;
    Log("CMirova::RegisterMessageHandler() Registered HWND=%" PRIx64 " @ slot %d\n", window,
        static_cast<int>(free - windows_.begin()));
    return MIROVA_STATUS_SUCCESS;
}

MirovaStatus_e CMirova::RegisterMessageHandlerByProperty(const char* property, bool unregister)
{
    // A null property becomes an empty name, and a long one is cut to kPropertyNameMax characters
    // before the lookup. The first window that carries the property with a value other than 0 is
    // used, and the search ends there.
    const std::string name = std::string(property ? property : "").substr(0, kPropertyNameMax);
    for (const Platform::WindowInfo& window : Platform::EnumWindows()) {
        const auto found = window.properties.find(name);
        if (found != window.properties.end() && found->second != 0)
            return RegisterMessageHandler(window.hwnd, unregister);
    }
    Log("CMirova::RegisterMessageHandlerByProperty() no window carries \"%s\"\n", name.c_str());
    return MIROVA_STATUS_INVALIDHANDLE;
}

int CMirova::PostToMessageHandlers(std::uint32_t message, std::int64_t wParam, std::int64_t lParam)
{
    std::array<Platform::Hwnd, kWindowSlots> windows;
    {
        std::lock_guard lock(windowLock_);
        // The table is copied so that windowLock_ is not held while posting. A window unregistered
        // just after the copy can still get this one message.
        windows = windows_;
    }
    int posted = 0;
    for (Platform::Hwnd window : windows)
        if (window && Platform::PostMessage(window, message, static_cast<Platform::WParam>(wParam),
                                            static_cast<Platform::LParam>(lParam)))
            ++posted;
    // Counts the posts that were accepted, so 0 means that no window was reached.
    return posted;
}

void CMirova::SetStateChangeCallback(StateChangeCallback callback)
{
    std::lock_guard lock(stateLock_);
    stateCallback_ = std::move(callback);
}

void CMirova::SetConnectionStatusCallback(ConnectionStatusCallback callback)
{
    // This callback is guarded by connectionLock_, whereas the state callback is guarded by
    // stateLock_.
    std::lock_guard lock(connectionLock_);
    statusCallback_ = std::move(callback);
}

bool CMirova::AddNotificationHandler(IMirovaNotification* handler)
{
    std::lock_guard lock(handlerLock_);
    // A handler is listed once; adding it again returns false and leaves the order as it was.
    if (std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end())
        return false;
    handlers_.push_back(handler);
    return true;
}

bool CMirova::RemoveNotificationHandler(IMirovaNotification* handler)
{
    std::lock_guard lock(handlerLock_);
    // The core's own entry is set to null instead of erased, so code walking handlers_ must expect
    // a null in front. Since that entry stays, the list is never empty and the search below can
    // start behind it.
    if (!handlers_.empty() && handlers_.front() == handler && handler == this) {
        handlers_.front() = nullptr;
        return true;
    }
    const auto found = std::find(handlers_.begin() + 1, handlers_.end(), handler);
    if (found == handlers_.end())
        return false;
    handlers_.erase(found);
    return true;
}

MirovaStatus_e CMirova::QueryConnectionList(int index, MirovaHandle* handle)
{
    if (!handle)
        return MIROVA_STATUS_INVALIDARG;
    std::lock_guard lock(connectionLock_);
    *handle = 0;
    // The handle is already 0 when this fails, so the caller never keeps an old one. With two
    // connections the indexes 0 and 1 are in range and 2 ends the list.
    if (index < 0 || static_cast<size_t>(index) >= connections_.size())
        return MIROVA_STATUS_ENDOFLIST;
    const auto& connection = *std::next(connections_.begin(), index);
    if (connection->GetCurrentState() == MIROVA_STATE_DISCONNECTED)
        return MIROVA_STATUS_ENDOFLIST;
    *handle = connection->Handle();
    return MIROVA_STATUS_SUCCESS;
}

MirovaStatus_e CMirova::SetConnectionConfig(MirovaHandle handle, const MirovaConnectionConfig_t* config)
{
    if (!config)
        return MIROVA_STATUS_INVALIDARG;
    std::lock_guard state(stateLock_);
    // FindConnectionLocked takes -1 as the first connection, but here -1 means the defaults alone,
    // so it is excluded.
    if (CWDActiveConnection* connection = FindConnectionLocked(handle); connection && handle != -1) {
        // The RTSP session ID belongs to the connection and not to the caller's settings, so it is
        // carried over the copy.
        const std::uint32_t session = connection->pending.uiRtspSessionID;
        connection->pending = *config;
        connection->pending.uiRtspSessionID = session;
    }
    // The defaults are replaced whatever the handle, so settings made for one connection are also
    // what CreateConnection gives to later ones.
    defaultConnection_ = *config;
    return MIROVA_STATUS_SUCCESS;
}

MirovaStatus_e CMirova::GetConnectionConfig(MirovaHandle handle, MirovaConnectionConfig_t* config)
{
    if (!config)
        return MIROVA_STATUS_INVALIDARG;
    std::lock_guard state(stateLock_);
    // With -1 or an unknown handle the defaults are returned, and the call succeeds.
    const CWDActiveConnection* connection = handle == -1 ? nullptr : FindConnectionLocked(handle);
    *config = connection ? connection->pending : defaultConnection_;
    return MIROVA_STATUS_SUCCESS;
}

int CMirova::DisconnectAll()
{
    Log("CMirova::DisconnectAll:  Enter\n");
    // The handles first: Disconnect takes StateLock, which comes before ConnectionLock.
    std::vector<MirovaHandle> handles;
    ForEachConnection([&](CWDActiveConnection& connection) {
        // Negative handles are left out, since -1 does not name one particular connection.
        if (connection.Handle() >= 0)
            handles.push_back(connection.Handle());
    });
    for (MirovaHandle handle : handles)
        Disconnect(handle);
    Log("CMirova::DisconnectAll:  result=%zu\n", handles.size());
    // The number of connections a disconnect was asked for; the results of the single calls are
    // not counted in.
    return static_cast<int>(handles.size());
}

int CMirova::GetConnectionCount()
{
    std::lock_guard lock(connectionLock_);
    return static_cast<int>(connections_.size());
}

void CMirova::ForEachConnection(const std::function<void(CWDActiveConnection&)>& f)
{
    // The callback runs under connectionLock_, so it must not take stateLock_: that would turn the
    // lock order round. Collect what is needed and act afterwards, as DisconnectAll does.
    std::lock_guard lock(connectionLock_);
    for (const auto& connection : connections_)
        f(*connection);
}

CWDActiveConnection* CMirova::FindConnection(MirovaHandle handle)
{
    // Both locks are released on return, and the list still owns the connection, so the pointer is
    // good only as long as the connection stays listed. WithConnection holds the list's lock
    // during the use instead.
    std::lock_guard state(stateLock_);
    return FindConnectionLocked(handle);
}

bool CMirova::WithConnection(MirovaHandle handle, const std::function<void(CWDActiveConnection&)>& f)
{
    // The lock keeps the connection in the list while f runs. The handle must match exactly here;
    // -1 is no wildcard as it is in FindConnectionLocked.
    std::lock_guard lock(connectionLock_);
    for (const auto& connection : connections_)
        if (connection->Handle() == handle) {
            f(*connection);
            return true;
        }
    return false;
}

MirovaState_e CMirova::WaitForConnectionState(MirovaHandle handle, std::initializer_list<MirovaState_e> states, int ms)
{
    // UNKNOWN stands for not reached: it is returned both when the time runs out and when the
    // connection has left the list. The latter ends the wait early, because none of the states can
    // come any more.
    MirovaState_e reached = MIROVA_STATE_UNKNOWN;
    WaitForStateChange(ms, [&] {
        bool gone = !WithConnection(handle, [&](CWDActiveConnection& connection) {
            const MirovaState_e now = connection.GetCurrentState();
            if (std::find(states.begin(), states.end(), now) != states.end())
                reached = now;
        });
        return gone || reached != MIROVA_STATE_UNKNOWN;
    });
    return reached;
}

void CMirova::OpenComponentLog(CWDUtility& component, const char* name)
{
    // A component whose main log is already open keeps it, so repeated calls do no harm. The name
    // linkmanager gives a file in the log folder called after the session and ending in
    // _linkmanager.log.
    if (component.IsLogOpen(CWDUtility::kMainSlot) || !(ConfigFlags() & MirovaFlags::kLogEnable))
        return;
    component.OpenMainLog("%s\\%s_%s.log", LogFolder().c_str(), sessionName_.c_str(), name);
}

std::string CMirova::LogFolder() const
{
    const MirovaConfig_t config = Config();
    const std::string folder = WDText::Narrow(WDText::TextOf(config.pszLogPath));
    return folder.empty() ? "C:\\wd" : folder;
}

CWDActiveConnection* CMirova::FindConnectionLocked(MirovaHandle handle)
{
    // The caller holds stateLock_; connectionLock_ is taken here, which keeps the order of the
    // two. The handle -1 matches the first connection in the list, and an empty list gives null.
    std::lock_guard lock(connectionLock_);
    const auto found = std::find_if(connections_.begin(), connections_.end(), [&](const auto& connection) {
        return handle == -1 || connection->Handle() == handle;
    });
    return found == connections_.end() ? nullptr : found->get();
}

bool CMirova::IsInList(const CWDActiveConnection* connection)
{
    std::lock_guard lock(connectionLock_);
    // Only addresses are compared and the pointer is never followed, so it may be asked about a
    // connection that has already been removed.
    return std::any_of(connections_.begin(), connections_.end(),
                       [&](const auto& entry) { return entry.get() == connection; });
}

std::unique_ptr<CWDActiveConnection> CMirova::CreateConnection()
{
    auto connection = std::make_unique<CWDActiveConnection>(*this);
    // Starts with the defaults last set through SetConnectionConfig. The connection can be found
    // by others only once AddConnection has listed it.
    connection->pending = defaultConnection_;
    return connection;
}

MirovaHandle CMirova::AddConnection(std::unique_ptr<CWDActiveConnection> connection)
{
    if (!connection)
        return -1;
    std::lock_guard lock(connectionLock_);
    // The handle is set before the connection is listed, under the same lock, so nobody finds an
    // entry without its handle. The counter only goes up here, and the shutdown does not reset it,
    // so an old handle does not come to mean a newer connection.
    const MirovaHandle handle = nextHandle_++;
    connection->SetHandle(handle);
    connections_.push_back(std::move(connection));
    return handle;
}
