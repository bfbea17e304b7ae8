#include "wireless/server/CMirova.h"

#include "platform/Desktop.h"
#include "platform/Window.h"
#include "platform/WindowsPath.h"
#include "wireless/common/WDText.h"
#include "wireless/quality/CWDConnectionStatistics.h"
#include "wireless/quality/CWDQOS2.h"
#include "wireless/stream/CWDStreamSourceBase.h"
#include "wireless/stream/RTPTransport.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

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

std::uint32_t Low(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
std::uint32_t High(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }

// A count per second over elapsed milliseconds, in thousandths; no rate
// without elapsed time.
std::uint64_t PerSecondMilli(std::uint64_t count, std::uint64_t elapsedMs)
{
    return elapsedMs == 0 ? 0 : count * 1000000 / elapsedMs;
}

std::uint64_t Kbps(std::uint64_t bytes, std::uint64_t elapsedMs) { return elapsedMs == 0 ? 0 : bytes * 8 / elapsedMs; }

std::uint16_t Saturated16(std::uint32_t value) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFF)); }

} // namespace

// --- command queue ------------------------------------------------------------

CMirovaCommandQueue::CMirovaCommandQueue(CMirova& owner, size_t capacity) : owner_(owner), ring_(capacity) {}

CMirovaCommandQueue::~CMirovaCommandQueue()
{
    StopHandler();
}

bool CMirovaCommandQueue::Push(const MirovaCommand& command, int waitMs)
{
    std::unique_lock lock(lock_);
    if (ring_.empty())
        return false;
    changed_.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 0)),
                      [&] { return count_ < ring_.size(); });
    if (count_ == ring_.size())
        return false;
    ring_[(head_ + count_) % ring_.size()] = command;
    ++count_;
    changed_.notify_all();
    return true;
}

void CMirovaCommandQueue::PushStateChange(const MirovaCommand& command)
{
    std::lock_guard lock(lock_);
    if (overflow_.empty() && count_ < ring_.size()) {
        ring_[(head_ + count_) % ring_.size()] = command;
        ++count_;
    } else {
        owner_.Log("CMirovaCommandQueue::PushStateChange() ring full: state %d waits beyond it (%zu)\n",
                   command.param1, overflow_.size() + 1);
        overflow_.push_back(command);
    }
    changed_.notify_all();
}

bool CMirovaCommandQueue::Pop(MirovaCommand& command)
{
    std::lock_guard lock(lock_);
    while (count_ > 0 && ring_[head_].code == 0) {
        head_ = (head_ + 1) % ring_.size();
        --count_;
    }
    // What waited beyond the ring moves in, in order.
    while (!overflow_.empty() && count_ < ring_.size()) {
        ring_[(head_ + count_) % ring_.size()] = overflow_.front();
        overflow_.pop_front();
        ++count_;
    }
    if (count_ == 0)
        return false;
    command = ring_[head_];
    ring_[head_] = {};
    head_ = (head_ + 1) % ring_.size();
    --count_;
    busy_ = command.code != 0;
    changed_.notify_all();
    return busy_;
}

void CMirovaCommandQueue::RemoveCommands(MirovaHandle connection)
{
    std::lock_guard lock(lock_);
    for (MirovaCommand& command : ring_)
        if (command.connection == connection)
            command = {};
    std::erase_if(overflow_, [&](const MirovaCommand& command) { return command.connection == connection; });
}

void CMirovaCommandQueue::WaitUntilEmpty()
{
    if (IsQueueThread())
        return;
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return !running_ || (PendingLocked() == 0 && !busy_); });
}

size_t CMirovaCommandQueue::Count()
{
    std::lock_guard lock(lock_);
    return PendingLocked();
}

size_t CMirovaCommandQueue::OverflowCount()
{
    std::lock_guard lock(lock_);
    return overflow_.size();
}

void CMirovaCommandQueue::StartHandler()
{
    std::lock_guard lock(lock_);
    if (ring_.empty() || running_)
        return;
    running_ = true;
    thread_ = std::thread([this] { Thread(); });
}

void CMirovaCommandQueue::StopHandler()
{
    {
        std::lock_guard lock(lock_);
        if (!running_)
            return;
        running_ = false;
        changed_.notify_all();
    }
    thread_.join();
    owner_.Log("CMirovaCommandQueue::StopHandler() done: running=%d\n", 0);
}

void CMirovaCommandQueue::Thread()
{
    owner_.Log("CMirovaCommandQueue::CommandQueueThread() enter: QueueSize=%zu\n", ring_.size());
    for (;;) {
        MirovaCommand command;
        while (Pop(command)) {
            owner_.RunCommand(command);
            std::lock_guard lock(lock_);
            busy_ = false;
            changed_.notify_all();
        }
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return !running_ || PendingLocked() > 0; });
        if (!running_)
            break;
    }
    owner_.Log("CMirovaCommandQueue::CommandQueueThread() leave\n");
}

// --- core ---------------------------------------------------------------------

CMirova::CMirova(std::string configFolder) : sessionName_(LocalTimeName())
{
    handlers_.push_back(this);
    profiles_ = std::make_unique<CWDProfileManager>(WDProfileOwner{config_, sessionName_, *this}, configFolder);
    profiles_->Load();
    reportPeriodMs_ = profiles_->GetValue("TargetProgressPeriod");
    checkPeriodMs_ = profiles_->GetValue("TargetCheckStreamingPeriod");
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
    workerStop_ = false;
    worker_ = std::thread([this] { WorkerThread(); });
    started_ = true;
}

void CMirova::ShutdownCore()
{
    if (!started_)
        return;
    queue_->WaitUntilEmpty();
    DisconnectAll();
    workerStop_ = true;
    NotifyStateWaiters();
    worker_.join();
    queue_->WaitUntilEmpty();
    queue_->StopHandler();
    std::lock_guard state(stateLock_);
    std::lock_guard lock(connectionLock_);
    connections_.clear();
    transport_.reset();
    Log("CMirova::ShutdownObject() all connections closed\n");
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
    const std::uint32_t period = reportPeriodMs_ ? reportPeriodMs_ : 1000;
    WaitForStateChange(static_cast<int>(period), [&] { return WorkerStopping() || workReady(); });
}

void CMirova::CheckConfig()
{
    if (!configChanged_) {
        Log("CMirova::CheckConfig no change\n");
        return;
    }
    Log("CMirova::CheckConfig changed\n");
    if (config_.uiFlags & MirovaFlags::kLogEnable) {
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
    if (!folder.empty() && !Platform::ResolveWindowsPath(folder)) {
        Log("CMirova::SetConfig() LogPath=%.260s is no absolute path on drive C: (refused, %.260s kept)\n",
            folder.c_str(), LogFolder().c_str());
        std::copy(std::begin(config_.pszLogPath), std::end(config_.pszLogPath), std::begin(accepted.pszLogPath));
    }
    config_ = accepted;
    configChanged_ = true;
    CheckConfig();
    return MIROVA_STATUS_SUCCESS;
}

MirovaStatus_e CMirova::GetConfig(MirovaConfig_t* config)
{
    if (!config)
        return MIROVA_STATUS_INVALIDARG;
    CheckConfig();
    *config = config_;
    return MIROVA_STATUS_SUCCESS;
}

MirovaStatus_e CMirova::RegisterMessageHandler(Platform::Hwnd window, bool unregister)
{
    CheckConfig();
    if (!window)
        return MIROVA_STATUS_INVALIDHANDLE;
    std::lock_guard lock(windowLock_);
    if (unregister) {
        for (int slot = 0; slot < kWindowSlots; ++slot)
            if (windows_[slot] == window) {
                windows_[slot] = 0;
                Log("CMirova::RegisterMessageHandler() UnRegistered HWND=%" PRIx64 " @ slot %d\n", window, slot);
            }
        return MIROVA_STATUS_SUCCESS;
    }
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
        windows = windows_;
    }
    int posted = 0;
    for (Platform::Hwnd window : windows)
        if (window && Platform::PostMessage(window, message, static_cast<Platform::WParam>(wParam),
                                            static_cast<Platform::LParam>(lParam)))
            ++posted;
    return posted;
}

void CMirova::SetStateChangeCallback(StateChangeCallback callback)
{
    std::lock_guard lock(stateLock_);
    stateCallback_ = std::move(callback);
}

void CMirova::SetConnectionStatusCallback(ConnectionStatusCallback callback)
{
    std::lock_guard lock(connectionLock_);
    statusCallback_ = std::move(callback);
}

bool CMirova::AddNotificationHandler(IMirovaNotification* handler)
{
    std::lock_guard lock(handlerLock_);
    if (std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end())
        return false;
    handlers_.push_back(handler);
    return true;
}

bool CMirova::RemoveNotificationHandler(IMirovaNotification* handler)
{
    std::lock_guard lock(handlerLock_);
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
    if (index < 0 || static_cast<size_t>(index) >= connections_.size())
        return MIROVA_STATUS_ENDOFLIST;
    const auto& connection = *std::next(connections_.begin(), index);
    if (connection->GetCurrentState() == MIROVA_STATE_DISCONNECTED)
        return MIROVA_STATUS_ENDOFLIST;
    *handle = connection->Handle();
    return MIROVA_STATUS_SUCCESS;
}

MirovaStatus_e CMirova::GetConnectionInfo(MirovaHandle handle, std::uint32_t, MirovaConnectionInfo_t* info)
{
    std::lock_guard lock(connectionLock_);
    const auto found = std::find_if(connections_.begin(), connections_.end(), [&](const auto& connection) {
        return handle == -1 || connection->Handle() == handle;
    });
    if (found == connections_.end() || !info)
        return MIROVA_STATUS_INVALIDHANDLE;
    *info = {};
    if (!(config_.uiFlags & MirovaFlags::kConnectionInfo))
        return MIROVA_STATUS_SUCCESS;
    CWDActiveConnection& connection = **found;
    info->uiVersion = 0x10000;
    info->hMirovaHandle = connection.Handle();
    info->eState = connection.GetCurrentState();
    info->eStatus = connection.status.eStatus;
    info->uiSourceWidth = connection.active.uiTargetWidth;
    info->uiSourceHeight = connection.active.uiTargetHeight;
    info->uiSourceBitrate = connection.active.uiTargetBitrate / 1000;
    info->uiLinkUptime = connection.status.uiLinkUptime;
    std::memcpy(info->pszDeviceID, connection.remote.pszDeviceID, sizeof info->pszDeviceID);
    std::memcpy(info->pszIPAddress, connection.remote.pszIPAddress, sizeof info->pszIPAddress);
    if (!(connection.active.uiFlags & WDConfig::kQOSenable))
        std::snprintf(info->pszExtraInfo, sizeof info->pszExtraInfo, "QOS OFF");
    info->uiPort = connection.remote.uiPort;
    info->uiVideoPort = connection.remote.uiVideoPort;
    info->uiAudioPort = connection.remote.uiAudioPort;
    info->DisplayDesc = connection.display;
    info->uiQoSLongTermTargetRate = Saturated16(connection.Qos().GetLongTermTargetRate());
    info->uiQoSDropCount = Saturated16(connection.Qos().GetDropCount());
    // The source's skip period, when it reports its encoding (none counts 0).
    if (WDStreamQuality quality; connection.streamSource && connection.streamSource->GetStreamQuality(quality))
        info->uiQoSFrameSkip = static_cast<std::uint32_t>(std::max(quality.skipPeriod, 0));
    connection.Statistics().GetConnectionInfo(*info);
    return MIROVA_STATUS_SUCCESS;
}

MirovaStatus_e CMirova::SetConnectionConfig(MirovaHandle handle, const MirovaConnectionConfig_t* config)
{
    if (!config)
        return MIROVA_STATUS_INVALIDARG;
    std::lock_guard state(stateLock_);
    if (CWDActiveConnection* connection = FindConnectionLocked(handle); connection && handle != -1) {
        const std::uint32_t session = connection->pending.uiRtspSessionID;
        connection->pending = *config;
        connection->pending.uiRtspSessionID = session;
    }
    defaultConnection_ = *config;
    return MIROVA_STATUS_SUCCESS;
}

MirovaStatus_e CMirova::GetConnectionConfig(MirovaHandle handle, MirovaConnectionConfig_t* config)
{
    if (!config)
        return MIROVA_STATUS_INVALIDARG;
    std::lock_guard state(stateLock_);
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
        if (connection.Handle() >= 0)
            handles.push_back(connection.Handle());
    });
    for (MirovaHandle handle : handles)
        Disconnect(handle);
    Log("CMirova::DisconnectAll:  result=%zu\n", handles.size());
    return static_cast<int>(handles.size());
}

int CMirova::GetConnectionCount()
{
    std::lock_guard lock(connectionLock_);
    return static_cast<int>(connections_.size());
}

void CMirova::ForEachConnection(const std::function<void(CWDActiveConnection&)>& f)
{
    std::lock_guard lock(connectionLock_);
    for (const auto& connection : connections_)
        f(*connection);
}

CWDActiveConnection* CMirova::FindConnection(MirovaHandle handle)
{
    std::lock_guard state(stateLock_);
    return FindConnectionLocked(handle);
}

bool CMirova::WithConnection(MirovaHandle handle, const std::function<void(CWDActiveConnection&)>& f)
{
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
    if (component.IsLogOpen(CWDUtility::kMainSlot) || !(config_.uiFlags & MirovaFlags::kLogEnable))
        return;
    component.OpenMainLog("%s\\%s_%s.log", LogFolder().c_str(), sessionName_.c_str(), name);
}

std::string CMirova::LogFolder() const
{
    const std::string folder = WDText::Narrow(WDText::TextOf(config_.pszLogPath));
    return folder.empty() ? "C:\\wd" : folder;
}

CWDActiveConnection* CMirova::FindConnectionLocked(MirovaHandle handle)
{
    std::lock_guard lock(connectionLock_);
    const auto found = std::find_if(connections_.begin(), connections_.end(), [&](const auto& connection) {
        return handle == -1 || connection->Handle() == handle;
    });
    return found == connections_.end() ? nullptr : found->get();
}

bool CMirova::IsInList(const CWDActiveConnection* connection)
{
    std::lock_guard lock(connectionLock_);
    return std::any_of(connections_.begin(), connections_.end(),
                       [&](const auto& entry) { return entry.get() == connection; });
}

std::unique_ptr<CWDActiveConnection> CMirova::CreateConnection()
{
    auto connection = std::make_unique<CWDActiveConnection>(*this);
    connection->pending = defaultConnection_;
    return connection;
}

MirovaHandle CMirova::AddConnection(std::unique_ptr<CWDActiveConnection> connection)
{
    if (!connection)
        return -1;
    std::lock_guard lock(connectionLock_);
    const MirovaHandle handle = nextHandle_++;
    connection->SetHandle(handle);
    connections_.push_back(std::move(connection));
    return handle;
}

bool CMirova::GuardAccepts(MirovaState_e current, MirovaState_e requested)
{
    if (requested == current)
        return false;
    if (current >= MIROVA_STATE_DISCONNECT_START && current <= MIROVA_STATE_DISCONNECTING_RESOURCES)
        return requested == current + 1;
    if (current == MIROVA_STATE_DISCONNECTED)
        return static_cast<std::uint32_t>(requested) < 10 || static_cast<std::uint32_t>(requested) > 74;
    if (requested == MIROVA_STATE_CONNECTED_STREAM_START)
        return current == MIROVA_STATE_CONNECTED || current == MIROVA_STATE_CONNECTED_STREAM_PAUSED ||
               current == MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME ||
               current == MIROVA_STATE_CONNECTED_SOURCE_DISABLED;
    return true;
}

MirovaState_e CMirova::CallOnStateChangeNotify(CWDActiveConnection* connection, MirovaState_e requested)
{
    Log("CMirova::CallOnStateChangeNotify(eState=%d) enter\n", requested);
    MirovaState_e result = requested;
    std::lock_guard lock(handlerLock_);
    // By index: a handler may register another one while it answers.
    for (size_t i = 0; i < handlers_.size(); ++i) {
        IMirovaNotification* handler = handlers_[i];
        if (!handler)
            continue;
        const MirovaState_e answer = handler->OnStateChangeNotify(this, connection, requested);
        if (answer == requested || answer == result)
            continue;
        if (result == requested)
            result = answer;
        else
            Log("CMirova::CallOnStateChangeNotify(eState=%d) state change conflict: %d/%d/%d pClass=%p\n", requested,
                requested, result, answer, static_cast<void*>(handler));
    }
    Log("CMirova::CallOnStateChangeNotify(eState=%d) leave: State=%d->%d\n", requested, requested, result);
    return result;
}

MirovaState_e CMirova::ChangeState(CWDActiveConnection* connection, MirovaState_e requested, int depth)
{
    std::unique_lock state(stateLock_);
    if (!connection || !IsInList(connection))
        return MIROVA_STATE_UNKNOWN;
    if (!GuardAccepts(connection->GetCurrentState(), requested))
        return MIROVA_STATE_UNKNOWN;
    connection->SetState(requested);
    const MirovaState_e answer = CallOnStateChangeNotify(connection, requested);
    const MirovaHandle handle = connection->Handle();
    if (stateCallback_)
        stateCallback_(handle, requested);
    PostToMessageHandlers(MirovaMessages::kStateChange, handle, requested);
    if (requested == MIROVA_STATE_CONNECTED)
        PostToMessageHandlers(MirovaMessages::kConnected, handle, 0);
    if (requested == MIROVA_STATE_DISCONNECTED) {
        PostToMessageHandlers(MirovaMessages::kDisconnected, handle, DisconnectReason());
        Log("Disconnect reason: %d\n", DisconnectReason());
    }
    MirovaState_e result = requested;
    if (answer != requested) {
        Log("CMirova::ChangeState(depth=%d) State transition requested: %d -> %d\n", depth, requested, answer);
        result = ChangeState(connection, answer, depth + 1);
        Log("CMirova::ChangeState(depth=%d) State transition complete: %d->%d->%d\n", depth, requested, answer,
            result);
    }
    if (depth == 0 && (result == MIROVA_STATE_DISCONNECTED || result == MIROVA_STATE_UNKNOWN))
        Decommit(connection);
    return result;
}

void CMirova::Decommit(CWDActiveConnection* connection)
{
    Log("CMirova::ChangeState() MIROVA_STATE_DISCONNECTED|UNKNOWN decommit connection object\n");
    const MirovaHandle handle = connection->Handle();
    std::unique_ptr<CWDActiveConnection> owned;
    {
        std::lock_guard lock(connectionLock_);
        for (auto entry = connections_.begin(); entry != connections_.end(); ++entry)
            if (entry->get() == connection) {
                owned = std::move(*entry);
                connections_.erase(entry);
                break;
            }
        queue_->RemoveCommands(handle);
    }
    Log("CMirova::ChangeState() MIROVA_STATE_DISCONNECTED|UNKNOWN release connection object\n");
    owned.reset();
    NotifyStateWaiters();
    Log("CMirova::ChangeState() MIROVA_STATE_DISCONNECTED|UNKNOWN release done\n");
}

bool CMirova::PostChangeState(CWDActiveConnection* connection, MirovaState_e state)
{
    if (!connection)
        return false;
    MirovaCommand command;
    command.code = CMD_STATECHANGE;
    command.param1 = state;
    command.connection = connection->Handle();
    command.kind = 1;
    queue_->PushStateChange(command);
    return true;
}

bool CMirova::QueueCommand(MirovaCommandCode code, int waitMs, int force, std::int32_t param1, std::int32_t param2,
                           MirovaHandle connection)
{
    if ((force == 0 || force == 1) && queue_->Count() > 0)
        return false;
    return queue_->Push({code, param1, param2, connection, 0}, waitMs);
}

void CMirova::RunCommand(const MirovaCommand& command)
{
    switch (command.code) {
    case CMD_DELAY:
        Log("CMirovaCommandQueue::CMD_DELAY(%d)\n", command.param1);
        CWDUtility::Sleep(static_cast<std::uint32_t>(std::max(command.param1, 0)));
        break;
    case CMD_REPORT_STATUS:
        ReportStatus();
        break;
    case CMD_STATECHANGE: {
        Log("CMirovaCommandQueue::CMD_STATECHANGE(%d) start\n", command.param1);
        std::lock_guard state(stateLock_);
        if (CWDActiveConnection* connection = FindConnectionLocked(command.connection);
            connection && connection->Handle() == command.connection)
            ChangeState(connection, static_cast<MirovaState_e>(command.param1));
        Log("CMirovaCommandQueue::CMD_STATECHANGE(%d) done\n", command.param1);
        break;
    }
    case CMD_PAUSE_STREAMING:
    case CMD_START_STREAMING: {
        std::lock_guard state(stateLock_);
        CWDActiveConnection* connection = FindConnectionLocked(command.connection);
        if (connection && connection->Handle() == command.connection)
            command.code == CMD_PAUSE_STREAMING ? PauseStreaming(connection) : StartStreaming(connection);
        break;
    }
    default:
        Log("CMirovaCommandQueue::CMD_XXX: cmd=%d, param1=%d\n", command.code, command.param1);
    }
}

bool CMirova::UnderStateLock(const std::atomic<bool>& abandon, const std::function<void()>& fn)
{
    // Polled: a link thread blocked on the lock could not see abandon, and
    // the state machine may hold the lock while it waits for that thread.
    std::unique_lock lock(StateLock(), std::defer_lock);
    while (!lock.try_lock()) {
        if (abandon.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fn();
    return true;
}

void CMirova::NotifyStateWaiters()
{
    ++stateChanges_;
    {
        std::lock_guard lock(waitLock_);
    }
    stateChanged_.notify_all();
}

bool CMirova::WaitForStateChange(int ms, const std::function<bool()>& done)
{
    std::unique_lock lock(waitLock_);
    return stateChanged_.wait_for(lock, std::chrono::milliseconds(ms), done);
}

void CMirova::SetClock(IRTSPClock* clock)
{
    std::lock_guard lock(connectionLock_);
    clock_ = clock ? clock : &steadyClock_;
    lastReportMs_ = 0;
}

void CMirova::ReportStatus()
{
    std::lock_guard lock(connectionLock_);
    const std::int64_t now = Clock().NowMs();
    if (reportPeriodMs_ != 0 && now - lastReportMs_ < reportPeriodMs_)
        return;
    int posted = 0;
    for (const auto& entry : connections_) {
        CWDActiveConnection& connection = *entry;
        if (connection.connectedMs != CWDActiveConnection::kUnset && connection.connectedMs < now)
            connection.status.uiLinkUptime = static_cast<std::uint32_t>(now - connection.connectedMs);
        const CWDActiveConnection::Counters counters = connection.Statistics().CurrentCounters();
        if (Low(counters[2]) != Low(connection.atLastReport[2]))
            WriteStatistics(connection, counters, now);
        if (statusCallback_)
            statusCallback_(connection.Handle(), connection.status);
        const std::int64_t packed =
            (static_cast<std::int64_t>(connection.GetCurrentState()) << 16) | (connection.status.eStatus & 0xFFFF);
        posted += PostToMessageHandlers(MirovaMessages::kConnectionStatus, connection.Handle(), packed);
    }
    if (posted == 0)
        PostToMessageHandlers(MirovaMessages::kNoConnections, -1, 0);
    lastReportMs_ = now;
}

void CMirova::WriteStatistics(CWDActiveConnection& connection, CWDActiveConnection::Counters is, std::int64_t now)
{
    const auto& was = connection.atLastReport;
    const std::uint64_t elapsed = static_cast<std::uint64_t>(std::max<std::int64_t>(now - static_cast<std::int64_t>(is[1]), 0));
    is[1] = static_cast<std::uint64_t>(now);
    const auto diff = [&](int word, bool high) {
        return static_cast<std::uint64_t>((high ? High(is[word]) : Low(is[word])) -
                                          (high ? High(was[word]) : Low(was[word])));
    };
    WDReportFigures figures;
    figures.sourceFrameRate = static_cast<std::uint32_t>(PerSecondMilli(diff(3, false) + diff(4, false), elapsed));
    figures.sourceBitrate = static_cast<std::uint32_t>(Kbps(diff(5, false), elapsed));
    figures.transportFrameRate = static_cast<std::uint32_t>(PerSecondMilli(diff(3, true) + diff(4, true), elapsed));
    figures.transportBitrate = static_cast<std::uint32_t>(Kbps(diff(5, true), elapsed));
    CWDConnectionStatistics& statistics = connection.Statistics();
    // Two parts of the frames queued in the source now, one part of the figure before.
    CWDStreamSourceBase* source = connection.streamSource.get();
    const auto queued = source ? static_cast<std::int32_t>(source->GetQueuedFrames()) : 0;
    connection.latency = source ? (connection.latency + 2 * queued) / 3 : 0;
    LogTo(3,
          "CMirova Stats[id=%d,%ux%u,kbps=%u]: Time=%u El=%u Lat=%d Src(fps=%u.%u kbps=%u I=%u P=%u Hdrs=%u VBytes=%u "
          "Drops=%u) Send(fps=%u.%u kbps=%u I=%u P=%u VBytes=%u)\n",
          connection.Handle(), connection.active.uiTargetWidth, connection.active.uiTargetHeight,
          connection.active.uiTargetBitrate / 1000, static_cast<unsigned>(now - static_cast<std::int64_t>(is[0])),
          static_cast<unsigned>(elapsed), connection.latency, figures.sourceFrameRate / 1000,
          figures.sourceFrameRate / 100 % 10, figures.sourceBitrate, static_cast<unsigned>(diff(3, false)),
          static_cast<unsigned>(diff(4, false)), static_cast<unsigned>(diff(2, true)),
          static_cast<unsigned>(diff(5, false)), statistics.DropEvents(),
          figures.transportFrameRate / 1000, figures.transportFrameRate / 100 % 10, figures.transportBitrate,
          static_cast<unsigned>(diff(3, true)), static_cast<unsigned>(diff(4, true)),
          static_cast<unsigned>(diff(5, true)));
    statistics.EndReportPeriod(now, figures);
    connection.atLastReport = is;
}
