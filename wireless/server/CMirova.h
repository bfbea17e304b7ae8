#pragma once
// The server core: the list of connections to remote display sinks, the
// guarded and recursive connection state machine whose every step asks the
// registered handlers for the next state, the command queue that runs state
// changes asked for by other threads, the main worker thread, status
// reports, callbacks and window messages to up to eight client windows.
//
// Locks are always taken in one order: StateLock, then ConnectionLock, then
// the command queue's lock. A connection stays alive while StateLock is held
// or while it is found under ConnectionLock; queued commands name their
// connection by handle, and handles are never reused.
#include "platform/Types.h"
#include "wireless/common/CWDProfileManager.h"
#include "wireless/common/CWDUtility.h"
#include "wireless/common/MirovaTypes.h"
#include "wireless/common/RTSPStream.h"
#include "wireless/rtsp/IWDConnectionManagerOwner.h"
#include "wireless/rtsp/IWDLinkOwner.h"
#include "wireless/session/IWDSessionOwner.h"
#include "wireless/stream/CWDActiveConnection.h"
#include "wireless/stream/IWDConnectionOwner.h"
#include "wireless/stream/IWDStreamOwner.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CMirova;
class ITransport;

// Window messages posted to the registered client windows.
namespace MirovaMessages {
constexpr std::uint32_t kNoConnections = 0x1401;
constexpr std::uint32_t kConnectionStatus = 0x1402;
constexpr std::uint32_t kStateChange = 0x1403;
constexpr std::uint32_t kConnected = 0x1404;
constexpr std::uint32_t kDisconnected = 0x1405;
constexpr std::uint32_t kDisplayMode = 0x1406;
} // namespace MirovaMessages

struct MirovaCommand {
    std::int32_t code = 0; // 0 = void
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    MirovaHandle connection = -1;
    std::int32_t kind = 0; // 1 for state changes
};

// A ring of commands served by a thread of its own. Its thread sleeps until
// a command comes. State changes are never lost and never block: when the
// ring is full they wait beyond it, in order.
class CMirovaCommandQueue {
public:
    CMirovaCommandQueue(CMirova& owner, size_t capacity);
    ~CMirovaCommandQueue();

    // Into the ring, waiting up to waitMs for room; false when it stays full.
    bool Push(const MirovaCommand& command, int waitMs);
    // Into the ring, or beyond it when the ring is full.
    void PushStateChange(const MirovaCommand& command);
    bool Pop(MirovaCommand& command);
    // Voids the commands for this connection.
    void RemoveCommands(MirovaHandle connection);
    // Until nothing is pending (at once on the queue's own thread).
    void WaitUntilEmpty();
    size_t Count();
    size_t OverflowCount();
    bool IsQueueThread() const { return thread_.get_id() == std::this_thread::get_id(); }
    void StartHandler();
    void StopHandler();

private:
    void Thread();
    size_t PendingLocked() const { return count_ + overflow_.size(); }

    CMirova& owner_;
    std::vector<MirovaCommand> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
    std::deque<MirovaCommand> overflow_;
    bool busy_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    bool running_ = false;
    std::thread thread_;
};

// The parts reach the core only through the interfaces of what each one
// uses; the Wi-Fi Display server below (CMirova_WD1) answers those about its
// source and its display.
class CMirova : public CWDUtility,
                public IMirovaNotification,
                public IWDConnectionOwner,
                public IWDStreamOwner,
                public IWDConnectionManagerOwner,
                public IWDLinkOwner,
                public IWDSessionOwner {
public:
    static constexpr int kWindowSlots = 8;
    static constexpr size_t kQueueCapacity = 6;
    static constexpr size_t kPropertyNameMax = 63;

    using StateChangeCallback = std::function<void(MirovaHandle, MirovaState_e)>;
    using ConnectionStatusCallback = std::function<void(MirovaHandle, const MirovaConnectionStatusInfo_t&)>;

    // configFolder: where mirovasvc.config is looked for first.
    explicit CMirova(std::string configFolder = CWDProfileManager::ProgramFolder());
    ~CMirova() override;

    // Client operations.
    virtual MirovaStatus_e Connect(const MirovaDisplayDesc_t*, const MirovaRemoteDeviceDesc_t*, MirovaHandle*) = 0;
    MirovaStatus_e Disconnect(MirovaHandle handle) override = 0;
    MirovaStatus_e StartStreaming(CWDActiveConnection* connection) override = 0;
    MirovaStatus_e PauseStreaming(CWDActiveConnection* connection) override = 0;
    virtual MirovaStatus_e SendCommand(MirovaHandle handle, const char* command) = 0;
    virtual MirovaStatus_e SetConnectionConfig(MirovaHandle handle, const MirovaConnectionConfig_t* config);
    virtual MirovaStatus_e GetConnectionConfig(MirovaHandle handle, MirovaConnectionConfig_t* config);
    virtual void ReportStatus();
    // One pass of the main worker thread, which calls it until it is asked
    // to stop; a pass without work idles with IdleWorker.
    virtual void DoWork() = 0;
    // Disconnects every connection; how many were asked.
    virtual int DisconnectAll();
    virtual void Shutdown(bool force);
    MirovaStatus_e SetConfig(const MirovaConfig_t* config);
    MirovaStatus_e GetConfig(MirovaConfig_t* config);
    MirovaStatus_e RegisterMessageHandler(Platform::Hwnd window, bool unregister);
    // The same for the first top-level window carrying a (non-zero) property
    // of that name; names are cut to kPropertyNameMax characters.
    MirovaStatus_e RegisterMessageHandlerByProperty(const char* property, bool unregister);
    MirovaStatus_e QueryConnectionList(int index, MirovaHandle* handle);
    MirovaStatus_e GetConnectionInfo(MirovaHandle handle, std::uint32_t flags, MirovaConnectionInfo_t* info);

    // The state machine.
    MirovaState_e ChangeState(CWDActiveConnection* connection, MirovaState_e requested, int depth = 0);
    // Queues a state change for the connection's handle; never blocks.
    bool PostChangeState(CWDActiveConnection* connection, MirovaState_e state) override;
    // A general command; with force 0 or 1 nothing is queued while commands are pending.
    bool QueueCommand(MirovaCommandCode code, int waitMs, int force, std::int32_t param1 = 0,
                      std::int32_t param2 = 0, MirovaHandle connection = -1) override;
    bool AddNotificationHandler(IMirovaNotification* handler) override;
    bool RemoveNotificationHandler(IMirovaNotification* handler) override;
    int PostToMessageHandlers(std::uint32_t message, std::int64_t wParam, std::int64_t lParam);
    void SetStateChangeCallback(StateChangeCallback callback);
    void SetConnectionStatusCallback(ConnectionStatusCallback callback);

    // Connections.
    static int GetMaxConnections(int sourceKind) { return sourceKind == 0 || sourceKind == 7 ? 8 : 1; }
    int GetConnectionCount();
    // Runs f on each connection under ConnectionLock, in list order.
    void ForEachConnection(const std::function<void(CWDActiveConnection&)>& f);
    // Under StateLock: the connection with the handle (-1: the first), or null.
    CWDActiveConnection* FindConnection(MirovaHandle handle);
    // Runs f on the connection with the handle under ConnectionLock; false
    // when there is none.
    bool WithConnection(MirovaHandle handle, const std::function<void(CWDActiveConnection&)>& f);
    // Waits up to ms for the connection with the handle to reach one of the
    // states, holding no lock meanwhile: the state reached, or
    // MIROVA_STATE_UNKNOWN (also once the connection is gone).
    MirovaState_e WaitForConnectionState(MirovaHandle handle, std::initializer_list<MirovaState_e> states, int ms);
    // Opens a component's main log "<log folder>\<session>_<name>.log" when
    // the configuration asks for logs and it is not open yet.
    void OpenComponentLog(CWDUtility& component, const char* name) override;

    // The configuration is one value: the client's SetConfig replaces it
    // whole while the connections' threads read it, each read under its
    // lock.
    MirovaConfig_t Config() const;
    std::uint32_t ConfigFlags() const override;
    const std::string& SessionName() const { return sessionName_; }
    CWDProfileManager& Profiles() override { return *profiles_; }
    void SetDisconnectReason(MirovaDisconnectReason_e reason) override { disconnectReason_ = reason; }
    MirovaDisconnectReason_e DisconnectReason() const { return disconnectReason_.load(); }
    // The core's clock (tests give their own before connecting). The worker
    // may have reported by the old clock: the next report is due at once.
    IRTSPClock& Clock() override { return *clock_.load(); }
    void SetClock(IRTSPClock* clock);
    std::recursive_mutex& StateLock() { return stateLock_; }
    // The server's one RTP transport, none until one is given. It is
    // replaced only while no stream source sends on it.
    ITransport* Transport() const override { return transport_.get(); }
    void SetTransport(std::unique_ptr<ITransport> transport);
    CMirovaCommandQueue& CommandQueue() { return *queue_; }
    // The core's own log, and the owners the parts are given: the core itself.
    CWDUtility& CoreLog() override { return *this; }
    IWDLinkOwner& LinkOwner() override { return *this; }
    IWDSessionOwner& SessionOwner() override { return *this; }

    // State waits of the connections.
    void NotifyStateWaiters() override;
    bool UnderStateLock(const std::atomic<bool>& abandon, const std::function<void()>& fn) override;
    // How many times the waiters were told of a change.
    std::uint64_t StateChanges() const { return stateChanges_.load(); }
    bool WaitForStateChange(int ms, const std::function<bool()>& done) override;

    // Runs one command of the queue.
    void RunCommand(const MirovaCommand& command);

protected:
    // Starts the worker and the command queue; the variant calls it once
    // it is complete (both threads call its virtual operations).
    void StartupCore();
    void ShutdownCore();
    void CheckConfig();
    // For DoWork: waits until a state changes and workReady holds, the next
    // report is due, or the worker is asked to stop.
    void IdleWorker(const std::function<bool()>& workReady);
    bool WorkerStopping() const { return workerStop_.load(); }
    std::unique_ptr<CWDActiveConnection> CreateConnection();
    MirovaHandle AddConnection(std::unique_ptr<CWDActiveConnection> connection);
    MirovaState_e CallOnStateChangeNotify(CWDActiveConnection* connection, MirovaState_e requested);
    static bool GuardAccepts(MirovaState_e current, MirovaState_e requested);
    // Under StateLock: the connection by handle, checked against its address.
    CWDActiveConnection* FindConnectionLocked(MirovaHandle handle);
    bool IsInList(const CWDActiveConnection* connection);
    void Decommit(CWDActiveConnection* connection);
    // The statistics line of the period that ends now, from a copy of the
    // connection's current counters.
    void WriteStatistics(CWDActiveConnection& connection, CWDActiveConnection::Counters is, std::int64_t now);

    // Under configLock_, a lock no other is taken under.
    MirovaConfig_t config_{};
    mutable std::mutex configLock_;
    MirovaConnectionConfig_t defaultConnection_{};
    std::atomic<bool> configChanged_{true};
    std::uint32_t reportPeriodMs_ = 0;
    std::uint32_t checkPeriodMs_ = 0;
    std::int64_t lastReportMs_ = 0;
    std::atomic<MirovaDisconnectReason_e> disconnectReason_{MIROVA_DISCONNECT_GENERIC};

private:
    void WorkerThread();
    // The configured log folder, C:\wd when none is.
    std::string LogFolder() const;

    std::string sessionName_;
    std::recursive_mutex stateLock_;
    std::recursive_mutex connectionLock_;
    std::unique_ptr<CWDProfileManager> profiles_;
    std::unique_ptr<CMirovaCommandQueue> queue_;
    // Outlives the connections, whose sources send on it.
    std::unique_ptr<ITransport> transport_;
    std::list<std::unique_ptr<CWDActiveConnection>> connections_;
    MirovaHandle nextHandle_ = 0;
    std::mutex windowLock_;
    std::array<Platform::Hwnd, kWindowSlots> windows_{};
    std::recursive_mutex handlerLock_;
    std::vector<IMirovaNotification*> handlers_;
    StateChangeCallback stateCallback_;
    ConnectionStatusCallback statusCallback_;
    RTSPSteadyClock steadyClock_;
    std::atomic<IRTSPClock*> clock_{&steadyClock_};
    std::mutex waitLock_;
    std::condition_variable stateChanged_;
    std::atomic<std::uint64_t> stateChanges_{0};
    std::atomic<bool> workerStop_{false};
    std::thread worker_;
    bool started_ = false;
};
