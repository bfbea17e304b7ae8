/*
 * Relays HDCP messages between a sink's TCP socket and a driver library loaded at run time.
 * StartSession runs a thread that connects, has the driver create a session, sends its first
 * message, then reads sink messages one at a time, hands each to the driver and sends back the
 * answer. A timer the driver asks for feeds it a null message from another thread, so driver calls
 * and the session ID are kept under lock_. Receiver flags learned from one message decide how
 * later ones are read. TerminateSession stops the socket, the timer and the thread, in that order.
 */
#include "wireless/hdcp/HDCP.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <type_traits>

using namespace VyxHdcp;

namespace {

WDLocalTime Now()
{
    WDLocalTime now;
    CWDUtility::GetLocalTimeStamp(now);
    return now;
}

// The receiver ID list after its ID byte: the two flag bytes, then, unless
// one of them is 1, the fixed rest and five bytes per device.
HDCPReadResult ReadReceiverIdList(const HDCPByteReader& read, const HDCPReceiverFlags& flags,
                                  std::vector<std::uint8_t>& message, CWDUtility& log)
{
    // Slot 0 keeps the ID byte, so payload offsets are shifted by one throughout.
    message.resize(1 + kListFlags);
    if (!read(message.data() + 1, kListFlags))
        return HDCPReadResult::Short;
    if (message[1] == 1 || message[2] == 1)
        return HDCPReadResult::Message;
    // The length of the fixed part depends on a flag that Learn sets from an earlier
    // kAkeReceiverInfo.
    const size_t rest = flags.hdcp21 ? kListRest21 : kListRest20;
    message.resize(1 + kListFlags + rest);
    if (!read(message.data() + 1 + kListFlags, rest))
        return HDCPReadResult::Short;
    const int devices = message[1 + kListDeviceCountAt];
    log.Log("HDCP:REPEATERAUTH_SEND_RECEIVERID_LIST:  DEVICE_COUNT=%d  DEPTH=%d\n", devices,
            message[1 + kListDepthAt]);
    // The count is a single byte, so at most 255 devices are added; three devices add 15 bytes.
    // The limit is tested before the buffer grows or more is read, because RelayMessage later
    // copies the whole message into a fixed driver record.
    const size_t total = message.size() + static_cast<size_t>(devices) * kListDeviceBytes;
    if (total > VYX_HDCP_MAX_MESSAGE_IN) {
        log.Log("HDCP:REPEATERAUTH_SEND_RECEIVERID_LIST: %zu bytes do not fit %d\n", total, VYX_HDCP_MAX_MESSAGE_IN);
        return HDCPReadResult::TooLong;
    }
    const size_t at = message.size();
    message.resize(total);
    return read(message.data() + at, total - at) ? HDCPReadResult::Message : HDCPReadResult::Short;
}

// Called only for messages read in full. The flags describe the receiver for the rest of the
// session: hdcp21 and rttReady are only ever set, while repeater follows the latest certificate.
void Learn(const std::vector<std::uint8_t>& message, HDCPReceiverFlags& flags, CWDUtility& log)
{
    switch (message[0]) {
    case kAkeSendCert:
        flags.repeater = message[1] != 0;
        log.Log("HDCP:AKE_SEND_CERT:  Repeater=%s\n", flags.repeater ? "true" : "false");
        break;
    case kAkeReceiverInfo:
        flags.hdcp21 = true;
        log.Log("HDCP:AKE_RECEIVER_INFO:  HDCP 2.1 Receiver Detected\n");
        break;
    case kRttReady:
        flags.rttReady = true;
        log.Log("HDCP:RTT_READY: RTT_Ready found, using 16 byte L_PRIME\n");
        break;
    default:
        break;
    }
}

} // namespace

HDCPReadResult ReadHDCPMessage(const HDCPByteReader& read, HDCPReceiverFlags& flags,
                               std::vector<std::uint8_t>& message, CWDUtility& log)
{
    // The caller reuses one buffer, so this drops the previous message.
    message.assign(1, 0);
    if (!read(message.data(), 1))
        return HDCPReadResult::Short;
    const int id = message[0];
    HDCPReadResult result;
    if (id == kReceiverIdList) {
        log.Log("HDCP:receving message ID %d expecting variable payload length\n", id);
        result = ReadReceiverIdList(read, flags, message, log);
    } else {
        // The length comes from the ID and not from the stream. For an unknown ID the start of the
        // next message cannot be found, so the caller has to give up the connection.
        const int length = PayloadLength(id, flags.rttReady);
        if (length < 0) {
            log.Log("HDCP:unknown message ID %d\n", id);
            return HDCPReadResult::UnknownId;
        }
        log.Log("HDCP:receving message ID %d expecting payload length %d\n", id, length);
        message.resize(1 + static_cast<size_t>(length));
        result = read(message.data() + 1, static_cast<size_t>(length)) ? HDCPReadResult::Message
                                                                         : HDCPReadResult::Short;
    }
    if (result == HDCPReadResult::Message)
        Learn(message, flags, log);
    return result;
}

// --- relay --------------------------------------------------------------------

HDCP::HDCP(std::string sinkAddress, std::uint16_t port, const std::uint8_t (&displayId)[16],
           std::uint32_t adapterIndex)
    : sinkAddress_(std::move(sinkAddress)), port_(port), adapterIndex_(adapterIndex)
{
    std::memcpy(displayId_.data(), displayId, displayId_.size());
    const WDLocalTime now = Now();
    OpenMainLog("C:\\wd\\%04d%02d%02d_%02d%02d%02d_hdcp.log", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
    // The first name that loads wins, so the order of kLibraryNames is the order of preference.
    for (const char* name : kLibraryNames) {
        if ((library_ = Platform::LoadDriverLibrary(name))) {
            libraryName_ = name;
            Log("HDCP::HDCP() Vyx library found: %s.dll\n", name);
            break;
        }
    }
    if (!library_)
        Log("HDCP::HDCP() Vyx library not found!\n");
    // The cast takes its type from the member passed in, so each pointer gets its own signature. A
    // missing function is only logged here; sessionThread refuses to go on without all four.
    const auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(Platform::GetDriverProc(library_, name));
        if (!function)
            Log("HDCP::HDCP() Cannot find m_pfn%s!\n", name);
    };
    resolve(create_, "Vyx_RemoteDisplay_Hdcp20_Create");
    resolve(process_, "Vyx_RemoteDisplay_Hdcp20_Process");
    resolve(notify_, "Vyx_RemoteDisplay_Hdcp20_Notify");
    resolve(destroy_, "Vyx_RemoteDisplay_Hdcp20_Destroy");
}

// The order matters: the thread and timer must have stopped before the session is destroyed, and
// the library goes last because the function pointers lead into it.
HDCP::~HDCP()
{
    Log("HDCP: ~HDCP()\n");
    TerminateSession();
    DestroySession("HDCP::~HDCP: Vyx_RemoteDisplay_Hdcp20_Destroy failure\n");
    Platform::FreeDriverLibrary(library_);
}

// True means the thread is running, not that the sink has been reached; connecting happens
// afterwards on that thread.
bool HDCP::StartSession()
{
    Log("HDCP: StartSession()\n");
    ended_.Reset();
    return thread_.Start([this] { hdcpThread(); });
}

bool HDCP::TerminateSession()
{
    Log("HDCP: TerminateSession()\n");
    // Later calls return the first result, and a concurrent one waits for it. Nothing here clears
    // terminated_, so a session started afterwards ends in ConnectToSink.
    std::call_once(terminateOnce_, [this] {
        {
            // ConnectToSink tests terminated_ under the same lock before creating a socket, so no
            // new socket can appear after this shutdown.
            std::lock_guard lock(socketLock_);
            terminated_ = true;
            socket_.Shutdown();
        }
        stop_.Set();
        {
            // Released again before Cancel(true): TimerRoutine takes lock_, and waiting for it
            // with the lock held would deadlock. Clearing timerPending_ makes a routine that is
            // still waiting for the lock return without calling the driver.
            std::lock_guard lock(lock_);
            timerPending_ = false;
        }
        timer_.Cancel(true);
        terminateResult_ = !thread_.HasThread() || thread_.Stop();
    });
    return terminateResult_;
}

HDCPReceiverFlags HDCP::Flags()
{
    std::lock_guard lock(lock_);
    return flags_;
}

// Ticks of the steady clock in its own unit, neither milliseconds nor the time of day; useful only
// for differences.
std::int64_t HDCP::TimeStamp()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

void HDCP::hdcpThread()
{
    Log("HDCP: hdcpThread() enter\n");
    // Signalled before connecting, since the connection may be retried for longer than
    // StartSession waits.
    thread_.SignalStarted();
    if (sessionThread())
        Log("HDCP: hdcpThread() done\n");
    ended_.Set();
}

// Each attempt creates the socket anew. The connect itself runs outside socketLock_, so
// TerminateSession can take the lock and shut the socket down meanwhile.
bool HDCP::ConnectToSink()
{
    while (thread_.IsRunning()) {
        {
            std::lock_guard lock(socketLock_);
            if (terminated_ || !socket_.Create(CWDSocket::kTcp))
                break;
        }
        if (socket_.ConnectWithin(sinkAddress_.c_str(), port_, kConnectWaitMs)) {
            Log("HDCP:connected to %s:%d\n", sinkAddress_.c_str(), port_);
            return true;
        }
        Log("HDCP:failed to connect to %s:%d.  retrying...\n", sinkAddress_.c_str(), port_);
        // A pause that TerminateSession cuts short by setting stop_.
        stop_.Wait(kRetryMs);
    }
    Log("HDCP: terminating: failed to connect to %s:%d\n", sinkAddress_.c_str(), port_);
    return false;
}

// The result only decides whether hdcpThread logs "done"; a missing driver function also returns
// true.
bool HDCP::sessionThread()
{
    if (!ConnectToSink())
        return false;
    if (!create_ || !process_ || !notify_ || !destroy_) {
        Log("HDCP::sessionThread() missing function pointers\n");
        return true;
    }
    if (!CreateSession())
        return false;
    std::vector<std::uint8_t> message;
    HDCPReceiverFlags flags;
    // Anything but the full count ends the session. Only a negative result is logged with the
    // socket's error; a short or closed read is logged as 0.
    const HDCPByteReader read = [this](std::uint8_t* bytes, size_t count) {
        const int received = socket_.Receive(bytes, static_cast<int>(count));
        if (received == static_cast<int>(count))
            return true;
        Log("HDCP:socket receive error %d\n", received < 0 ? socket_.LastError() : 0);
        return false;
    };
    while (thread_.IsRunning() && socket_.WaitReadable(0) == 1) {
        if (ReadHDCPMessage(read, flags, message, *this) != HDCPReadResult::Message)
            break;
        {
            // The thread works on its own copy and publishes it here, so Flags() never sees a
            // half-updated set.
            std::lock_guard lock(lock_);
            flags_ = flags;
        }
        if (!RelayMessage(message))
            break;
        Log("HDCP: Finished processing message %d.  Waiting for next message from sink\n", message[0]);
    }
    DestroySession("HDCP: Vyx_RemoteDisplay_Hdcp20_Destroy failure\n");
    return true;
}

bool HDCP::CreateSession()
{
    Log("HDCP:Calling Vyx_RemoteDisplay_Hdcp20_Create\n");
    VyxHdcpCreateRecord created{};
    // Held until the first message is sent: a timer armed below may expire at once, but
    // TimerRoutine then waits and cannot send ahead of AKE_Init.
    std::lock_guard lock(lock_);
    if (create_(static_cast<int>(adapterIndex_), displayId_.data(), &created) != 0) {
        Log("HDCP: Vyx_RemoteDisplay_Hdcp20_Create failed\n");
        return false;
    }
    // Stored before the send, so if the send fails the destructor can still destroy the session.
    sessionId_ = created.sessionId;
    if (created.timerMs > 0)
        ArmTimer(created.timerMs);
    Log("HDCP: Vyx_RemoteDisplay_Hdcp20_Create succeeded.  SessionID=0x%x\n", created.sessionId);
    Log("HDCP:socket send AKE_Init\n");
    const int length = std::clamp<int>(created.messageLength, 0, VYX_HDCP_MAX_MESSAGE_OUT);
    if (!SendToSink(created.message, length)) {
        Log("HDCP:socket send AKE_Init error 0x%x\n", socket_.LastError());
        return false;
    }
    Log("HDCP:socket send AKE_Init succeeded.\n");
    return true;
}

// One exchange with the driver, under lock_ from Process to Notify so the timer's own Process call
// cannot fall in between. False ends the session loop.
bool HDCP::RelayMessage(const std::vector<std::uint8_t>& message)
{
    std::lock_guard lock(lock_);
    Log("HDCP:Passing data to ProcessHDCPRxMessage.  MsgID=%d  MsgLen=%zu\n", message[0], message.size());
    VyxHdcpProcessRecord record{};
    record.sessionId = sessionId_;
    record.timeStamp = TimeStamp();
    record.messageLength = static_cast<std::int32_t>(message.size());
    std::memcpy(record.message, message.data(), message.size());
    if (process_(static_cast<int>(adapterIndex_), displayId_.data(), &record) != 0) {
        Log("HDCP: Vyx_RemoteDisplay_Hdcp20_Process failure\n");
        return false;
    }
    // Comes before the early return below, because the driver may ask for a timer without having
    // anything to send.
    if (record.timerMs > 0)
        ArmTimer(record.timerMs);
    const int length = std::min<int>(record.answerLength, VYX_HDCP_MAX_MESSAGE_OUT);
    // Nothing, or the null message: not for the sink.
    if (length < 1 || record.answer[0] == kNull)
        return true;
    Log("HDCP:socket send MsgID=%d  MsgLen=%d\n", record.answer[0], length);
    if (!SendToSink(record.answer, length)) {
        Log("HDCP:socket send error %d\n", socket_.LastError());
        return false;
    }
    Log("HDCP:socket send complete\n");
    // Reached only after the answer was sent in full; its time stamp is taken after the send, not
    // reused from the Process record.
    VyxHdcpNotifyRecord notify{sessionId_, record.notifyValue, TimeStamp()};
    Log("HDCP: Calling Vyx_RemoteDisplay_Hdcp20_Notify\n");
    if (notify_(static_cast<int>(adapterIndex_), displayId_.data(), &notify) != 0) {
        Log("HDCP: Vyx_RemoteDisplay_Hdcp20_Notify failure\n");
        return false;
    }
    Log("HDCP: Calling Vyx_RemoteDisplay_Hdcp20_Notify success\n");
    return true;
}

// A negative length would turn into a huge size_t, so callers bound it first: CreateSession clamps
// it to 0 or more, the others return below 1.
bool HDCP::SendToSink(const std::uint8_t* bytes, int length)
{
    return socket_.SendAll(bytes, static_cast<size_t>(length), kSendTimeoutMs);
}

void HDCP::ArmTimer(int milliseconds)
{
    // CreateSession and RelayMessage already hold lock_ when they call this, so it has to be a
    // recursive mutex.
    std::lock_guard lock(lock_);
    timerPending_ = true;
    timer_.Arm(milliseconds);
    Log("HDCP: CreateTimerQueueTimer created with duration %d ms\n", milliseconds);
}

// Tells the driver that time has run out by passing it a one-byte null message, and sends any
// answer to the sink. Unlike RelayMessage it does not call Notify or arm the timer again, and a
// failure ends only this routine, not the session.
void HDCP::TimerRoutine()
{
    std::lock_guard lock(lock_);
    // Tested under the lock, as the session may have been terminated or destroyed while this
    // thread waited for it.
    if (!timerPending_ || sessionId_ == -1)
        return;
    timerPending_ = false;
    VyxHdcpProcessRecord record{};
    record.sessionId = sessionId_;
    record.timeStamp = TimeStamp();
    record.messageLength = 1;
    record.message[0] = kNull;
    if (process_(static_cast<int>(adapterIndex_), displayId_.data(), &record) != 0) {
        Log("HDCP TimerExpire: Vyx_RemoteDisplay_Hdcp20_Process failure\n");
        return;
    }
    const int length = std::min<int>(record.answerLength, VYX_HDCP_MAX_MESSAGE_OUT);
    if (length < 1 || record.answer[0] == kNull)
        return;
    Log("HDCP TimerExpire:socket send MsgID=%d  MsgLen=%d\n", record.answer[0], length);
    if (!SendToSink(record.answer, length)) {
        Log("HDCP TimerExpire:socket send error %d\n", socket_.LastError());
        return;
    }
    Log("HDCP TimerExpire: socket send complete\n");
}

// Called at the end of sessionThread and again by the destructor; the ID of -1 makes the second
// call do nothing. The ID is cleared even when the driver reports failure, so the destroy is not
// tried twice.
void HDCP::DestroySession(const char* failureLine)
{
    std::lock_guard lock(lock_);
    if (sessionId_ == -1 || !destroy_)
        return;
    VyxHdcpDestroyRecord record{sessionId_};
    if (destroy_(static_cast<int>(adapterIndex_), displayId_.data(), &record) != 0)
        Log("%s", failureLine);
    sessionId_ = -1;
}
