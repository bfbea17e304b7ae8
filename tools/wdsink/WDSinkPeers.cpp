/*
 * Plays the devices beside the sink, an HDCP receiver and an I2C port with an EDID, each as a TCP
 * server on the loopback address. A peer takes one connection on its own thread and hands it to
 * the Serve of its kind, which reads requests and answers them as script_ says, misbehaviour
 * included. What arrives is recorded under mutex_, so a caller can look at it while the thread
 * still runs. Setting stop_ wakes the waits for a connection or for bytes, and the thread is then
 * joined.
 */
#include "tools/wdsink/WDSinkPeers.h"

#include "interfaces/VyxLibHdcp.h"

#include <algorithm>

using namespace VyxHdcp;

// --- peer ---------------------------------------------------------------------

WDSinkPeer::~WDSinkPeer()
{
    Stop();
}

bool WDSinkPeer::Start(bool refuse)
{
    // Port 0 makes the system pick a free port, which LocalPort can tell only after the bind.
    if (!listener_.Create(CWDSocket::kTcp) || !listener_.Bind("127.0.0.1", 0))
        return false;
    port_ = listener_.LocalPort();
    // A port that is bound but not listening turns connections away, and while it stays bound no
    // other program is likely to take it.
    if (refuse)
        return true;
    if (!listener_.Listen())
        return false;
    thread_ = std::thread([this] { Thread(); });
    return true;
}

// The event is set before the join, or a thread waiting for a connection or for bytes would not
// come back. The joinable test covers a refusing peer, which has no thread, and a second call.
void WDSinkPeer::Stop()
{
    stop_.Set();
    if (thread_.joinable())
        thread_.join();
}

void WDSinkPeer::Thread()
{
    // Index 0 means the listener is ready; another result means a stop. The listener is closed
    // after the first connection, so no second one is served, and done_ is set on each way out.
    if (Platform::WaitForAny({listener_.Handle(), stop_.Fd()}) == 0) {
        CWDSocket connection;
        if (listener_.Accept(connection)) {
            listener_.Close();
            connection.SetNoDelay();
            Serve(connection);
        }
    }
    done_.Set();
}

// A receive may bring fewer bytes than asked for, so this goes on until count is reached. It waits
// on stop_ as well, which lets Stop end a Serve that is idle between messages. A count of 0
// succeeds without waiting.
bool WDSinkPeer::ReadExact(CWDSocket& connection, std::uint8_t* bytes, size_t count)
{
    for (size_t at = 0; at < count;) {
        if (Platform::WaitForAny({connection.Handle(), stop_.Fd()}) != 0)
            return false;
        const int received = connection.ReceiveSome(bytes + at, static_cast<int>(count - at));
        if (received <= 0)
            return false;
        at += static_cast<size_t>(received);
    }
    return true;
}

// --- HDCP receiver ------------------------------------------------------------

namespace {

// The payload length of a message as the transmitter sends it (the stream
// manage message: the part before its stream count); -1 for one a receiver
// does not get.
int TransmitterPayload(int id)
{
    switch (id) {
    case kAkeInit:
    case kLcInit:
        return 8;
    case kAkeNoStoredKm:
        return 128;
    case kAkeStoredKm:
        return 32;
    case kSkeSendEks:
        return 24;
    case kRttChallenge:
    case kRepeaterAuthSendAck:
        return 16;
    case kRepeaterAuthStreamManage:
        return 5;
    case kAkeTransmitterInfo:
        return 5;
    default:
        return -1;
    }
}

constexpr int kStreamBytes = 7;

} // namespace

std::vector<int> WDHdcpReceiver::Received()
{
    std::lock_guard lock(mutex_);
    return received_;
}

bool WDHdcpReceiver::Authenticated()
{
    std::lock_guard lock(mutex_);
    return authenticated_;
}

bool WDHdcpReceiver::Confused()
{
    std::lock_guard lock(mutex_);
    return confused_;
}

void WDHdcpReceiver::Serve(CWDSocket& connection)
{
    for (;;) {
        std::uint8_t id = 0;
        if (!ReadExact(connection, &id, 1))
            return;
        const int length = TransmitterPayload(id);
        // The -1 of an unknown id is raised to 0, as it would otherwise turn into an enormous
        // size.
        std::vector<std::uint8_t> payload(static_cast<size_t>(std::max(length, 0)));
        if (length < 0 || !ReadExact(connection, payload.data(), payload.size())) {
            std::lock_guard lock(mutex_);
            // An unknown id counts as confusion; a connection that ends inside a payload does not.
            confused_ = length < 0;
            return;
        }
        if (id == kRepeaterAuthStreamManage) {
            // The last two payload bytes are the stream count, high byte first: 00 02 means 2 * 7
            // = 14 more bytes. They must be read off, or the next id would be taken from among
            // them.
            std::vector<std::uint8_t> streams(static_cast<size_t>(payload[3] << 8 | payload[4]) * kStreamBytes);
            if (!ReadExact(connection, streams.data(), streams.size()))
                return;
        }
        {
            // Recorded before the answer goes out, so a transmitter that has its answer finds the
            // message in Received(). The lock ends with this block because Answer takes mutex_
            // itself.
            std::lock_guard lock(mutex_);
            received_.push_back(id);
        }
        if (!Answer(connection, id))
            return;
    }
}

// Sends the id and then a payload of 0x5A bytes with first at its front; no cryptographic value is
// worked out. With a length of 0 the id goes alone.
bool WDHdcpReceiver::SendMessage(CWDSocket& connection, std::uint8_t id, size_t payloadLength, std::uint8_t first)
{
    std::vector<std::uint8_t> message(1 + payloadLength, 0x5A);
    message[0] = id;
    if (payloadLength > 0)
        message[1] = first;
    return connection.SendAll(message.data(), message.size(), 5000);
}

bool WDHdcpReceiver::SendReceiverIdList(CWDSocket& connection)
{
    const int devices = script_.misbehaviour == Misbehaviour::HugeList ? 255 : script_.devices;
    std::vector<std::uint8_t> message(1 + kListFlags + (script_.hdcp21 ? kListRest21 : kListRest20) +
                                          static_cast<size_t>(devices) * kListDeviceBytes,
                                      0x33);
    message[0] = kReceiverIdList;
    message[1] = 0;
    message[2] = 0;
    // The list offsets count from the start of the payload, hence the 1 for the id. The count is a
    // single byte, so devices must lie within 0 to 255 to match the entries sent; HugeList uses
    // the top of that range.
    message[1 + kListDeviceCountAt] = static_cast<std::uint8_t>(devices);
    message[1 + kListDepthAt] = 1;
    return connection.SendAll(message.data(), message.size(), 5000);
}

// False makes Serve return, which ends the connection. Cases that break out of the switch complete
// the authentication; those that return leave it as it was. A silent receiver still reads and
// records but sends nothing.
bool WDHdcpReceiver::Answer(CWDSocket& connection, int id)
{
    if (script_.misbehaviour == Misbehaviour::Silent)
        return true;
    switch (id) {
    case kAkeInit:
        if (script_.misbehaviour == Misbehaviour::UnknownId)
            return SendMessage(connection, 99, 0);
        if (script_.misbehaviour == Misbehaviour::HalfMessage) {
            std::vector<std::uint8_t> half(1 + PayloadLength(kAkeSendCert) / 2, 0);
            half[0] = kAkeSendCert;
            // Sends the id and half the payload, then gives up the connection, so the transmitter
            // is left with a message that stays incomplete.
            connection.SendAll(half.data(), half.size(), 5000);
            return false;
        }
        return SendMessage(connection, kAkeSendCert, PayloadLength(kAkeSendCert), script_.repeater ? 1 : 0) &&
               (!script_.hdcp21 || SendMessage(connection, kAkeReceiverInfo, PayloadLength(kAkeReceiverInfo)));
    case kAkeNoStoredKm:
        return SendMessage(connection, kAkeSendHPrime, PayloadLength(kAkeSendHPrime)) &&
               SendMessage(connection, kAkeSendPairingInfo, PayloadLength(kAkeSendPairingInfo));
    case kLcInit:
        // With the round-trip test the L' is held back until kRttChallenge arrives, and then has
        // the length that PayloadLength gives for that variant.
        if (script_.rtt)
            return SendMessage(connection, kRttReady, 0);
        return SendMessage(connection, kLcSendLPrime, PayloadLength(kLcSendLPrime));
    case kRttChallenge:
        return SendMessage(connection, kLcSendLPrime, PayloadLength(kLcSendLPrime, true));
    case kSkeSendEks:
        // A repeater is not finished here: it sends its list and becomes authenticated once the
        // stream manage message has been answered.
        if (script_.repeater)
            return SendReceiverIdList(connection);
        break;
    case kRepeaterAuthStreamManage:
        if (!SendMessage(connection, kRepeaterAuthStreamReady, PayloadLength(kRepeaterAuthStreamReady)))
            return false;
        break;
    default:
        return true;
    }
    std::lock_guard lock(mutex_);
    authenticated_ = true;
    return true;
}

// --- I2C port -----------------------------------------------------------------

namespace {

// The E-DDC addresses: a write to the first selects a 256-byte segment, one to the second the
// offset within it.
constexpr std::uint8_t kSegmentAddress = 0x30;
constexpr std::uint8_t kEdidAddress = 0x50;
constexpr size_t kSegmentBytes = 256;

} // namespace

std::vector<std::uint8_t> WDI2CPort::MakeEdid(int extensions)
{
    std::vector<std::uint8_t> edid(static_cast<size_t>(1 + extensions) * 128);
    // Each byte holds the number of its 128-byte block, so data read back shows where it came
    // from. With one extension the second half is all 01. The header and the extension count then
    // overwrite their places in block 0.
    for (size_t i = 0; i < edid.size(); ++i)
        edid[i] = static_cast<std::uint8_t>(i / 128);
    constexpr std::uint8_t kHeader[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(kHeader), std::end(kHeader), edid.begin());
    edid[126] = static_cast<std::uint8_t>(extensions);
    return edid;
}

std::vector<WDI2CPort::Request> WDI2CPort::Requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void WDI2CPort::Serve(CWDSocket& connection)
{
    for (std::uint8_t kind = 0; ReadExact(connection, &kind, 1);) {
        // Kind 0x00 is a read and 0x01 a write; another value ends the connection, since the
        // length of what follows is unknown.
        const bool served = kind == 0x00 ? ServeRead(connection) : kind == 0x01 && ServeWrite(connection);
        if (!served)
            return;
    }
}

bool WDI2CPort::ServeWrite(CWDSocket& connection)
{
    std::uint8_t head[2];
    if (!ReadExact(connection, head, 2))
        return false;
    std::vector<std::uint8_t> data(head[1]);
    if (!ReadExact(connection, data.data(), data.size()))
        return false;
    {
        std::lock_guard lock(mutex_);
        // The first data byte is noted as the offset, or 0 if there is none. The data goes no
        // further: a write leaves the EDID as it is.
        requests_.push_back({false, 0, data.empty() ? 0 : data[0], static_cast<int>(data.size())});
    }
    const std::uint8_t reply = script_.misbehaviour == Misbehaviour::WriteNack ? 0x81 : 0x01;
    return connection.SendAll(&reply, 1, 5000);
}

bool WDI2CPort::ServeRead(CWDSocket& connection)
{
    std::uint8_t steps = 0;
    if (!ReadExact(connection, &steps, 1))
        return false;
    Request request{true};
    for (int step = 0; step < steps; ++step) {
        std::uint8_t head[2];
        if (!ReadExact(connection, head, 2))
            return false;
        // Two bytes follow the data of each step. They are read with it and ignored, so that the
        // next step starts in the right place.
        std::vector<std::uint8_t> data(head[1] + 2u);
        if (!ReadExact(connection, data.data(), data.size()))
            return false;
        // Without data, data[0] would be one of the two trailing bytes and not a segment or
        // offset.
        if (head[1] == 0)
            continue;
        if (head[0] == kSegmentAddress && script_.misbehaviour != Misbehaviour::NoSegments)
            request.segment = data[0];
        else if (head[0] == kEdidAddress)
            request.offset = data[0];
    }
    std::uint8_t target[2];
    if (!ReadExact(connection, target, 2))
        return false;
    request.length = target[1];
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    // The count is compared before it goes up, so misbehaveAt 0 means the first read. Writes do
    // not count.
    const bool misbehave = reads_++ == script_.misbehaveAt;
    // Segment 1, offset 128 gives 1 * 256 + 128 = 384; reading 128 bytes there needs an EDID of at
    // least 512. A range past the end is answered with the single byte 0x80, so the copy below
    // stays inside the EDID.
    const size_t at = static_cast<size_t>(request.segment) * kSegmentBytes + static_cast<size_t>(request.offset);
    std::vector<std::uint8_t> reply{0x00, target[1]};
    if (at + target[1] > script_.edid.size() || (misbehave && script_.misbehaviour == Misbehaviour::ReadFails))
        reply = {0x80};
    else
        reply.insert(reply.end(), script_.edid.begin() + static_cast<long>(at),
                     script_.edid.begin() + static_cast<long>(at + target[1]));
    if (misbehave) {
        switch (script_.misbehaviour) {
        case Misbehaviour::ShortReply:
            // A full reply to a 128-byte read has 130 bytes, so 65 go out before the connection
            // ends.
            connection.SendAll(reply.data(), reply.size() / 2, 5000);
            return false;
        case Misbehaviour::WrongFirstByte:
            reply[0] = 0x05;
            break;
        case Misbehaviour::WrongLength:
            reply[1] = 64;
            break;
        default:
            break;
        }
    }
    return connection.SendAll(reply.data(), reply.size(), 5000);
}
