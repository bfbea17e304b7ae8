// The HDCP 2.x calls of a remote display (VyxLibHdcp.h). The stand-in plays
// the transmitter without cryptography: it answers each message of the
// receiver in the order of the protocol, checks every message's ID and
// length, asks for a call back whenever the protocol waits on the receiver
// (and starts over with a new AKE_Init when that call back finds it still
// waiting), and journals every call with what it answered.
#include "interfaces/VyxLibHdcp.h"
#include "standins/vyxlib/VyxLibInternal.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

using namespace VyxLib;
using namespace VyxHdcp;

namespace {

constexpr int kDefaultTimerMs = 1000;
// The stream manage message it sends: seq_num_M, k = 1, one stream.
constexpr std::uint8_t kStreamManage[] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0x1B, 0};

enum class Stage { Cert, HPrime, PairingInfo, LPrime, ReceiverIdList, StreamReady, Authenticated };

struct Session {
    int adapterIndex = 0;
    Stage stage = Stage::Cert;
    bool repeater = false;
    bool hdcp21 = false;
    bool rttReady = false;
    bool timerPending = false;
    std::int32_t lastNotifyValue = 0;
};

struct Transmitter {
    std::mutex mutex;
    std::map<std::int32_t, Session> sessions;
    std::int32_t nextId = 0x100;
    std::int32_t nextNotifyValue = 1;
    int timerMs = kDefaultTimerMs;
};

Transmitter& Tx()
{
    static Transmitter transmitter;
    return transmitter;
}

// The logical display index of the identifier, for the journal.
int DisplayIndexOf(const void* displayId)
{
    VyxDisplayIDRecord id{};
    std::memcpy(&id, displayId, sizeof id);
    return id.iDisplayLogicalIndex;
}

// The answer of a Process call: a message (or the null message), and a
// timer request when the protocol now waits on the receiver.
struct Answer {
    std::uint8_t id = 0; // 0: nothing
    const std::uint8_t* payload = nullptr;
    int length = 0;
    bool wait = false;
};

// A payload of the given length: bytes counting up from the ID, in place of
// the keys and certificates of a real transmitter.
const std::uint8_t* Filler()
{
    static const auto bytes = [] {
        std::array<std::uint8_t, VYX_HDCP_MAX_MESSAGE_OUT> b{};
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<std::uint8_t>(i * 7 + 3);
        return b;
    }();
    return bytes.data();
}

Answer Send(std::uint8_t id, int payloadLength, bool wait)
{
    return {id, Filler(), payloadLength, wait};
}

Answer AkeInit()
{
    return Send(kAkeInit, 8, true);
}

// The length the receiver ID list must have, from its first bytes; -1 when
// too short to tell.
int ListLength(const std::uint8_t* payload, int length, bool hdcp21)
{
    if (length < kListFlags)
        return -1;
    if (payload[0] == 1 || payload[1] == 1)
        return kListFlags;
    if (length <= kListDeviceCountAt)
        return -1;
    return kListFlags + (hdcp21 ? kListRest21 : kListRest20) + payload[kListDeviceCountAt] * kListDeviceBytes;
}

// Why the message does not fit the session now; null when it does.
const char* Refusal(const Session& s, int id, const std::uint8_t* payload, int payloadLength)
{
    if (id == kReceiverIdList) {
        if (ListLength(payload, payloadLength, s.hdcp21) != payloadLength)
            return "wrong length";
    } else if (PayloadLength(id, s.rttReady) != payloadLength) {
        return "wrong length";
    }
    switch (id) {
    case kAkeSendCert:
        return s.stage == Stage::Cert ? nullptr : "out of order";
    case kAkeReceiverInfo:
        return s.stage == Stage::HPrime ? nullptr : "out of order";
    case kAkeSendHPrime:
        return s.stage == Stage::HPrime ? nullptr : "out of order";
    case kAkeSendPairingInfo:
        return s.stage == Stage::PairingInfo ? nullptr : "out of order";
    case kRttReady:
        return s.stage == Stage::LPrime && !s.rttReady ? nullptr : "out of order";
    case kLcSendLPrime:
        return s.stage == Stage::LPrime ? nullptr : "out of order";
    case kReceiverIdList:
        return s.stage == Stage::ReceiverIdList ? nullptr : "out of order";
    case kRepeaterAuthStreamReady:
        return s.stage == Stage::StreamReady ? nullptr : "out of order";
    default:
        return "not a receiver's message";
    }
}

// The transmitter's step for a message it accepted.
Answer Step(Session& s, int id, const std::uint8_t* payload)
{
    switch (id) {
    case kAkeSendCert:
        s.repeater = payload[0] != 0;
        s.stage = Stage::HPrime;
        return Send(kAkeNoStoredKm, 128, true);
    case kAkeReceiverInfo:
        s.hdcp21 = true;
        return {kNull};
    case kAkeSendHPrime:
        s.stage = Stage::PairingInfo;
        return {0, nullptr, 0, true};
    case kAkeSendPairingInfo:
        s.stage = Stage::LPrime;
        return Send(kLcInit, 8, true);
    case kRttReady:
        s.rttReady = true;
        return Send(kRttChallenge, 16, true);
    case kLcSendLPrime:
        s.stage = s.repeater ? Stage::ReceiverIdList : Stage::Authenticated;
        return Send(kSkeSendEks, 24, s.repeater);
    case kReceiverIdList:
        s.stage = Stage::StreamReady;
        return {kRepeaterAuthStreamManage, kStreamManage, static_cast<int>(sizeof kStreamManage), true};
    default: // kRepeaterAuthStreamReady
        s.stage = Stage::Authenticated;
        return {kNull};
    }
}

// A call back: when the receiver still has not answered, authentication
// starts over; otherwise there is nothing to do.
Answer Expired(Session& s)
{
    const bool waiting = s.timerPending && s.stage != Stage::Authenticated;
    s.timerPending = false;
    if (!waiting)
        return {};
    s = Session{s.adapterIndex};
    return AkeInit();
}

void Write(const Answer& a, std::int32_t& length, std::uint8_t* message)
{
    length = a.id ? 1 + a.length : 0;
    if (a.id) {
        message[0] = a.id;
        if (a.length)
            std::memcpy(message + 1, a.payload, static_cast<size_t>(a.length));
    }
}

// A timer request when the answer makes the protocol wait; an answer that
// does not leaves a wait under way pending.
int Timer(Session& s, const Answer& a)
{
    s.timerPending = s.timerPending || a.wait;
    return a.wait ? Tx().timerMs : 0;
}

void JournalAnswer(std::int32_t sessionId, const Answer& a, int timerMs, const char* note)
{
    Journal("HdcpTransmitter", Args(sessionId, static_cast<int>(a.id), a.id ? 1 + a.length : 0, timerMs, note));
}

} // namespace

VYX_EXPORT int Vyx_RemoteDisplay_Hdcp20_Create(int adapterIndex, const void* displayId, VyxHdcpCreateRecord* record)
{
    if (int failure = Enter(__func__, adapterIndex, displayId ? DisplayIndexOf(displayId) : -1, record))
        return failure;
    if (!displayId || !record)
        return VYX_ERR_NULL_POINTER;
    Transmitter& tx = Tx();
    std::lock_guard lock(tx.mutex);
    const std::int32_t id = tx.nextId++;
    Session& s = tx.sessions[id];
    s.adapterIndex = adapterIndex;
    const Answer first = AkeInit();
    record->sessionId = id;
    record->timerMs = Timer(s, first);
    Write(first, record->messageLength, record->message);
    JournalAnswer(id, first, record->timerMs, "created");
    return VYX_OK;
}

VYX_EXPORT int Vyx_RemoteDisplay_Hdcp20_Process(int adapterIndex, const void* displayId, VyxHdcpProcessRecord* record)
{
    if (int failure = Enter(__func__, adapterIndex, displayId ? DisplayIndexOf(displayId) : -1,
                            record ? record->sessionId : -1, record ? record->message[0] : -1,
                            record ? record->messageLength : -1))
        return failure;
    if (!displayId || !record)
        return VYX_ERR_NULL_POINTER;
    Transmitter& tx = Tx();
    std::lock_guard lock(tx.mutex);
    const auto found = tx.sessions.find(record->sessionId);
    if (found == tx.sessions.end() || record->messageLength < 1 || record->messageLength > VYX_HDCP_MAX_MESSAGE_IN)
        return VYX_ERR_INVALID_PARAM;
    Session& s = found->second;
    const int id = record->message[0];
    Answer answer;
    if (id == kNull && record->messageLength == 1) {
        answer = Expired(s);
    } else if (const char* refusal = Refusal(s, id, record->message + 1, record->messageLength - 1)) {
        JournalAnswer(record->sessionId, {}, 0, refusal);
        return VYX_ERR;
    } else {
        answer = Step(s, id, record->message + 1);
    }
    record->timerMs = Timer(s, answer);
    record->notifyValue = tx.nextNotifyValue++;
    s.lastNotifyValue = record->notifyValue;
    Write(answer, record->answerLength, record->answer);
    JournalAnswer(record->sessionId, answer, record->timerMs,
                  s.stage == Stage::Authenticated ? "authenticated" : (s.repeater ? "repeater" : "receiver"));
    return VYX_OK;
}

VYX_EXPORT int Vyx_RemoteDisplay_Hdcp20_Notify(int adapterIndex, const void* displayId, VyxHdcpNotifyRecord* record)
{
    if (int failure = Enter(__func__, adapterIndex, displayId ? DisplayIndexOf(displayId) : -1,
                            record ? record->sessionId : -1, record ? record->notifyValue : -1))
        return failure;
    if (!displayId || !record)
        return VYX_ERR_NULL_POINTER;
    Transmitter& tx = Tx();
    std::lock_guard lock(tx.mutex);
    const auto found = tx.sessions.find(record->sessionId);
    // Only the value of the last answer is told back.
    return found != tx.sessions.end() && found->second.lastNotifyValue == record->notifyValue ? VYX_OK
                                                                                             : VYX_ERR_INVALID_PARAM;
}

VYX_EXPORT int Vyx_RemoteDisplay_Hdcp20_Destroy(int adapterIndex, const void* displayId, VyxHdcpDestroyRecord* record)
{
    if (int failure = Enter(__func__, adapterIndex, displayId ? DisplayIndexOf(displayId) : -1,
                            record ? record->sessionId : -1))
        return failure;
    if (!displayId || !record)
        return VYX_ERR_NULL_POINTER;
    Transmitter& tx = Tx();
    std::lock_guard lock(tx.mutex);
    return tx.sessions.erase(record->sessionId) ? VYX_OK : VYX_ERR_INVALID_PARAM;
}

VYX_EXPORT void VyxControl_HdcpTimerMs(int milliseconds)
{
    Transmitter& tx = Tx();
    std::lock_guard lock(tx.mutex);
    tx.timerMs = milliseconds > 0 ? milliseconds : kDefaultTimerMs;
}

VYX_EXPORT int VyxControl_HdcpSessions()
{
    Transmitter& tx = Tx();
    std::lock_guard lock(tx.mutex);
    return static_cast<int>(tx.sessions.size());
}
