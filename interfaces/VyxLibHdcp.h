#pragma once
// The display-control library's HDCP 2.x calls for a remote display, as the
// wireless-display server's HDCP relay makes them. The relay holds no keys:
// it hands every message of the sink to Process and sends back what the
// library answers; the library asks for a call back with the null message
// through its timer requests. Every call takes the remote display's adapter
// index, a pointer to its 16-byte display identifier (VyxDisplayIDRecord)
// and a pointer to its record, and answers 0 on success.
//
// The records are plain little-endian layouts; their sizes and offsets are
// part of the interface.
#include <cstdint>

extern "C" {

enum {
    VYX_HDCP_MAX_MESSAGE_IN = 1024,
    VYX_HDCP_MAX_MESSAGE_OUT = 256,
    // The null message's ID: a Process call for an expired timer; an answer
    // of this ID is not sent to the sink.
    VYX_HDCP_NULL_MESSAGE = 1,
};

#pragma pack(push, 4)

struct VyxHdcpCreateRecord {               // 268 bytes, zeroed by the caller
    std::int32_t sessionId;                // 0 out
    std::int32_t timerMs;                  // 4 out: > 0 calls back after this delay
    std::int32_t messageLength;            // 8 out: the first message for the sink
    std::uint8_t message[VYX_HDCP_MAX_MESSAGE_OUT]; // 12 out: AKE_Init, ID byte first
};

struct VyxHdcpProcessRecord {              // 1312 bytes, zeroed by the caller
    std::int32_t sessionId;                // 0 in
    std::int32_t unused;                   // 4
    std::int64_t timeStamp;                // 8 in: performance counter, 0 when unknown
    std::int32_t messageLength;            // 16 in: with the ID byte
    std::uint8_t message[VYX_HDCP_MAX_MESSAGE_IN]; // 20 in: from the sink, ID byte first
    std::int32_t timerMs;                  // 1044 out: > 0 calls back after this delay
    std::int32_t notifyValue;              // 1048 out: echoed in the notify record
    std::int32_t answerLength;             // 1052 out: < 1 sends nothing
    std::uint8_t answer[VYX_HDCP_MAX_MESSAGE_OUT]; // 1056 out: for the sink, ID byte first
};

struct VyxHdcpNotifyRecord {               // 16 bytes
    std::int32_t sessionId;                // 0
    std::int32_t notifyValue;              // 4: from the process record
    std::int64_t timeStamp;                // 8: taken after the send
};

struct VyxHdcpDestroyRecord {              // 4 bytes
    std::int32_t sessionId;
};

#pragma pack(pop)

static_assert(sizeof(VyxHdcpCreateRecord) == 268);
static_assert(sizeof(VyxHdcpProcessRecord) == 1312);
static_assert(sizeof(VyxHdcpNotifyRecord) == 16);
static_assert(sizeof(VyxHdcpDestroyRecord) == 4);

typedef int (*Vyx_RemoteDisplay_Hdcp20_Create_t)(int adapterIndex, const void* displayId,
                                                  VyxHdcpCreateRecord* record);
typedef int (*Vyx_RemoteDisplay_Hdcp20_Process_t)(int adapterIndex, const void* displayId,
                                                   VyxHdcpProcessRecord* record);
typedef int (*Vyx_RemoteDisplay_Hdcp20_Notify_t)(int adapterIndex, const void* displayId,
                                                  VyxHdcpNotifyRecord* record);
typedef int (*Vyx_RemoteDisplay_Hdcp20_Destroy_t)(int adapterIndex, const void* displayId,
                                                   VyxHdcpDestroyRecord* record);
}

// The messages carried (HDCP 2.x interface-independent adaptation): a one-byte
// ID, then a payload whose length the receiver knows from the ID.
namespace VyxHdcp {

enum MessageId : std::uint8_t {
    kNull = 1,
    kAkeInit = 2,
    kAkeSendCert = 3,
    kAkeNoStoredKm = 4,
    kAkeStoredKm = 5,
    kAkeSendRrx = 6,
    kAkeSendHPrime = 7,
    kAkeSendPairingInfo = 8,
    kLcInit = 9,
    kLcSendLPrime = 10,
    kSkeSendEks = 11,
    kReceiverIdList = 12,
    kRttReady = 13,
    kRttChallenge = 14,
    kRepeaterAuthSendAck = 15,
    kRepeaterAuthStreamManage = 16,
    kRepeaterAuthStreamReady = 17,
    kReceiverAuthStatus = 18,
    kAkeTransmitterInfo = 19,
    kAkeReceiverInfo = 20,
};

constexpr int kLastId = 20;
// LC_Send_L_prime after RTT_Ready.
constexpr int kShortLPrime = 16;
// The receiver ID list: two flag bytes; unless one of them is 1, the fixed
// rest (shorter from an HDCP 2.1 receiver) and five bytes per device.
constexpr int kListFlags = 2;
constexpr int kListRest20 = 34;
constexpr int kListRest21 = 23;
constexpr int kListDeviceBytes = 5;
constexpr int kListDeviceCountAt = 2;
constexpr int kListDepthAt = 3;

// The payload length of a message of fixed length as the receiver sends it;
// -1 for an unknown ID and for the receiver ID list (variable).
constexpr int PayloadLength(int id, bool rttReady = false)
{
    constexpr int kLengths[kLastId + 1] = {-1, 0,  8, 523, 128, 32, 8, 32, 16, 8, 32,
                                           24, -1, 0, 16,  16,  0,  32, 3, 5,  5};
    if (id < 1 || id > kLastId)
        return -1;
    return id == kLcSendLPrime && rttReady ? kShortLPrime : kLengths[id];
}

} // namespace VyxHdcp
