#pragma once
// The HDCP relay of a Wi-Fi Display session: on a thread of its own it
// connects to the sink's HDCP port, hands each message the sink sends to the
// display-control library's HDCP 2.x calls, sends back what the library
// answers and runs a one-shot timer whenever the library asks for a call
// back. It holds no keys and computes nothing of the protocol. A failure
// ends only the relay; the RTSP session goes on.
#include "platform/Event.h"
#include "platform/DriverLibrary.h"
#include "interfaces/VyxLibHdcp.h"
#include "wireless/common/CWDSocket.h"
#include "wireless/common/CWDUtility.h"
#include "wireless/common/WDThread.h"
#include "wireless/common/WDTimer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// What the relay has learnt of the receiver from its messages.
struct HDCPReceiverFlags {
    bool repeater = false;
    bool hdcp21 = false;
    bool rttReady = false;
};

// Reads exactly count bytes; false when fewer came.
using HDCPByteReader = std::function<bool(std::uint8_t* bytes, size_t count)>;

enum class HDCPReadResult { Message, UnknownId, TooLong, Short };

// One message of the sink, ID byte first, framed by its ID: the lengths of
// the table, LC_Send_L_prime shorter after RTT_Ready, the receiver ID list
// by its own counts. A message that does not fit the library's input area
// is TooLong. The flags learn from AKE_Send_Cert, AKE_Receiver_Info and
// RTT_Ready.
HDCPReadResult ReadHDCPMessage(const HDCPByteReader& read, HDCPReceiverFlags& flags,
                               std::vector<std::uint8_t>& message, CWDUtility& log);

class HDCP : public CWDUtility {
public:
    // The display-control library, first name found.
    static constexpr const char* kLibraryNames[] = {"vyxlibxx_test", "vyxlibxx", "vyxlibxy"};
    static constexpr int kRetryMs = 1000;
    static constexpr int kConnectWaitMs = 1000;
    static constexpr int kSendTimeoutMs = 5000;

    HDCP(std::string sinkAddress, std::uint16_t port, const std::uint8_t (&displayId)[16], std::uint32_t adapterIndex);
    ~HDCP();

    // Starts the relay thread; true once it runs.
    bool StartSession();
    // Once only: ends a connect, a wait or a read under way, cancels the
    // timer (waiting for a call back under way) and joins the thread.
    bool TerminateSession();

    HDCPReceiverFlags Flags();
    // The library loaded; empty when none was found.
    const std::string& LibraryName() const { return libraryName_; }
    // The relay thread has left its exchange (or never connected).
    bool Ended() const { return ended_.IsSet(); }
    // Waits up to ms for the end of the exchange.
    bool WaitEnded(int ms) { return ended_.Wait(ms); }

private:
    void hdcpThread();
    bool sessionThread();
    bool ConnectToSink();
    bool CreateSession();
    // One message of the sink through the library; false ends the relay.
    bool RelayMessage(const std::vector<std::uint8_t>& message);
    bool SendToSink(const std::uint8_t* bytes, int length);
    void ArmTimer(int milliseconds);
    void TimerRoutine();
    void DestroySession(const char* failureLine);
    static std::int64_t TimeStamp();

    std::string sinkAddress_;
    std::uint16_t port_;
    std::array<std::uint8_t, 16> displayId_;
    std::uint32_t adapterIndex_;

    Platform::LibraryHandle library_ = nullptr;
    std::string libraryName_;
    Vyx_RemoteDisplay_Hdcp20_Create_t create_ = nullptr;
    Vyx_RemoteDisplay_Hdcp20_Process_t process_ = nullptr;
    Vyx_RemoteDisplay_Hdcp20_Notify_t notify_ = nullptr;
    Vyx_RemoteDisplay_Hdcp20_Destroy_t destroy_ = nullptr;

    // The relay lock: the session identifier, the timer and every exchange
    // with the library and on the socket.
    std::recursive_mutex lock_;
    std::int32_t sessionId_ = -1;
    bool timerPending_ = false;
    HDCPReceiverFlags flags_;

    // Guards the socket's creation and its shutdown by the terminate path.
    std::mutex socketLock_;
    CWDSocket socket_;
    bool terminated_ = false;
    std::once_flag terminateOnce_;
    bool terminateResult_ = true;

    Platform::Event stop_{true};
    Platform::Event ended_{true};
    WDTimer timer_{[this] { TimerRoutine(); }};
    OvrinWDThread thread_{this};
};
