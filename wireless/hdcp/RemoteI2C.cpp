/*
 * Turns I2C reads and writes into request packets, sends them over a byte stream and checks the
 * bytes that come back. Read and Write each send one request and take its reply before they
 * return. A reply carries nothing that names its request, so the caller must keep calls on one
 * stream from overlapping. ReadEdid and Test are sequences of such calls. Failures come back as 0,
 * false or an empty vector.
 */
#include "wireless/hdcp/RemoteI2C.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kWritePacket = 0x01;
constexpr std::uint8_t kReadPacket = 0x00;
// A reply repeats the type byte of its request, with the top bit set on failure: a read (0x00) is
// answered by 0x00 or 0x80, a write (0x01) by 0x01 or 0x81.
constexpr std::uint8_t kReplyReadAck = 0x00;
constexpr std::uint8_t kReplyReadFailed = 0x80;
constexpr std::uint8_t kReplyWriteAck = 0x01;
constexpr std::uint8_t kReplyWriteNack = 0x81;
// Counts travel in a single byte, so 256 would go out as 0. The size is therefore checked before
// each narrowing cast.
constexpr size_t kMaxCount = 255;
// Byte 126 of block 0: the number of extension blocks.
constexpr size_t kExtensionCountAt = 126;
// What block 0 begins with, and no extension block does.
constexpr std::uint8_t kEdidHeader[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The block must have at least eight readable bytes, the length of the header compared.
bool IsBlockZero(const std::uint8_t* block)
{
    return std::equal(std::begin(kEdidHeader), std::end(kEdidHeader), block);
}

} // namespace

// Address 0x50 with the data byte 0x00 gives 01 50 01 00. Without data the packet still has three
// bytes, so an empty result can only mean failure. The flag and extra bytes belong to steps and
// are not sent here.
std::vector<std::uint8_t> Remote_I2C_WriteRequest::Packet() const
{
    std::vector<std::uint8_t> packet{kWritePacket, address};
    if (data.size() > kMaxCount)
        return {};
    packet.push_back(static_cast<std::uint8_t>(data.size()));
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

// The size is checked before the first byte is appended, so a refused step leaves the packet as it
// was.
bool Remote_I2C_WriteRequest::AppendStep(std::vector<std::uint8_t>& packet) const
{
    if (data.size() > kMaxCount)
        return false;
    packet.push_back(address);
    packet.push_back(static_cast<std::uint8_t>(data.size()));
    packet.insert(packet.end(), data.begin(), data.end());
    packet.push_back(flag);
    packet.push_back(extra);
    return true;
}

// For segment 1, offset 0, Read gets 00 02, then the steps 30 01 01 01 00 and 50 01 00 01 00, then
// 50 80: read 128 bytes at 0x50. One step that does not fit discards the whole packet.
std::vector<std::uint8_t> Remote_I2C_ReadRequest::Packet() const
{
    if (steps.size() > kMaxCount)
        return {};
    std::vector<std::uint8_t> packet{kReadPacket, static_cast<std::uint8_t>(steps.size())};
    for (const Remote_I2C_WriteRequest& step : steps)
        if (!step.AppendStep(packet))
            return {};
    packet.push_back(readAddress);
    packet.push_back(readLength);
    return packet;
}

// Expects one complete reply and lets its size decide: a single byte is a bare status, anything
// longer must be an acknowledged read. A lone 0x00 is invalid because the length byte is missing.
// The type stays Invalid wherever error is set.
Remote_I2C_Reply Remote_I2C_Reply::Parse(const std::uint8_t* bytes, size_t size)
{
    Remote_I2C_Reply reply;
    if (!bytes || size == 0) {
        reply.error = "Invalid Remote_I2C_Reply input\n";
        return reply;
    }
    if (size == 1) {
        switch (bytes[0]) {
        case kReplyWriteAck:
            reply.type = Remote_I2C_Reply_Write_ACK;
            break;
        case kReplyWriteNack:
            reply.type = Remote_I2C_Reply_Write_NACK;
            break;
        case kReplyReadFailed:
            reply.type = Remote_I2C_Reply_Read_Failed;
            break;
        default:
            reply.error = "Invalid single-byte reply\n";
        }
        return reply;
    }
    if (bytes[0] != kReplyReadAck) {
        reply.error = "Invalid multi-byte packet\n";
        return reply;
    }
    // At least two bytes are present here, so the length byte can be read. 128 data bytes need a
    // size of exactly 130.
    if (static_cast<size_t>(bytes[1]) + 2 != size) {
        reply.error = "Invalid packet size for read packet\n";
        return reply;
    }
    reply.type = Remote_I2C_Reply_Read_ACK;
    reply.data.assign(bytes + 2, bytes + size);
    return reply;
}

int WDTimedSocketStream::ReceiveSome(char* buffer, int count)
{
    // Any result but 1 becomes -1, which ReceiveExact takes as failure. The wait applies to each
    // receive, not to a whole reply.
    if (socket_.WaitReadable(waitMs_) != 1)
        return -1;
    return socket_.ReceiveSome(buffer, count);
}

bool WDTimedSocketStream::Send(const char* bytes, size_t count, int timeoutMs)
{
    return socket_.SendAll(bytes, count, timeoutMs);
}

// A stream may deliver a reply in pieces: of 128 bytes, 100 may come first and 28 on the next
// turn. On failure the bytes already received stay in the buffer.
bool RemoteI2C::ReceiveExact(std::uint8_t* buffer, size_t count)
{
    for (size_t at = 0; at < count;) {
        const int received = stream_.ReceiveSome(reinterpret_cast<char*>(buffer + at), static_cast<int>(count - at));
        if (received <= 0)
            return false;
        at += static_cast<size_t>(received);
    }
    return true;
}

bool RemoteI2C::Send(const std::vector<std::uint8_t>& packet)
{
    return stream_.Send(reinterpret_cast<const char*>(packet.data()), packet.size(), kSendTimeoutMs);
}

// The caller's buffer must hold 128 bytes. It is written only after the whole reply has passed its
// checks, so a failed read leaves it unchanged.
int RemoteI2C::Read(std::uint8_t segment, std::uint8_t offset, std::uint8_t* buffer)
{
    Remote_I2C_ReadRequest request;
    // Blocks past the first two are reached through the segment pointer.
    if (segment != 0)
        request.steps.push_back({kSegmentAddress, {segment}});
    // The offset comes after any segment step and directly before the read, because it sets where
    // in the segment the read begins.
    request.steps.push_back({kEdidAddress, {offset}});
    request.readAddress = kEdidAddress;
    request.readLength = kBlockSize;
    const std::vector<std::uint8_t> packet = request.Packet();
    if (packet.empty()) {
        log_.Log("I2C readRequest->PrepareBuffer returned false\n");
        return 0;
    }
    if (!Send(packet)) {
        log_.Log("I2C send bufferSize != i2cSocket->Send size\n");
        return 0;
    }
    std::uint8_t reply[2 + kBlockSize] = {};
    // The first byte is fetched alone because a failure reply has no more; asking for the full 130
    // bytes would wait for data that does not come.
    if (!ReceiveExact(reply, 1)) {
        log_.Log("I2C Read failed. iRecvByte != 1\n");
        return 0;
    }
    if (reply[0] != kReplyReadAck) {
        log_.Log("I2C Read failed. replyData[0] != Remote_I2C_Reply::Remote_I2C_Reply_Read_ACK\n");
        return 0;
    }
    // The length is checked before the body is fetched, since the arrays are sized for one block.
    // If the length byte never came, the log shows 0 from the zeroed array.
    if (!ReceiveExact(reply + 1, 1) || reply[1] != kBlockSize) {
        log_.Log("I2C Read failed. reply length %d != EDID_BLOCK_SIZE\n", reply[1]);
        return 0;
    }
    if (!ReceiveExact(reply + 2, kBlockSize)) {
        log_.Log("I2C Read failed. iRecvByte != EDID_BLOCK_SIZE\n");
        return 0;
    }
    const Remote_I2C_Reply parsed = Remote_I2C_Reply::Parse(reply, sizeof reply);
    if (parsed.type != Remote_I2C_Reply::Remote_I2C_Reply_Read_ACK) {
        log_.Log("%s", parsed.error ? parsed.error : "Unknown reply type\n");
        return 0;
    }
    log_.Log("I2C Received Read ACK with %zu bytes of data\n", parsed.data.size());
    std::memcpy(buffer, parsed.data.data(), parsed.data.size());
    return static_cast<int>(parsed.data.size());
}

bool RemoteI2C::Write(std::uint8_t address, const std::uint8_t* data, size_t count)
{
    const Remote_I2C_WriteRequest request{address, std::vector<std::uint8_t>(data, data + count)};
    const std::vector<std::uint8_t> packet = request.Packet();
    if (packet.empty()) {
        log_.Log("I2C writeRequest->PrepareBuffer returned false\n");
        return false;
    }
    if (!Send(packet)) {
        log_.Log("I2C send bufferSize != pClientSocket->Send size\n");
        return false;
    }
    std::uint8_t byte = 0;
    const bool received = ReceiveExact(&byte, 1);
    log_.Log("I2C Received %d bytes\n", received ? 1 : 0);
    // When nothing arrived the size passed is 0, so Parse returns Invalid and the default case
    // reports the failure.
    const Remote_I2C_Reply reply = Remote_I2C_Reply::Parse(&byte, received ? 1 : 0);
    switch (reply.type) {
    case Remote_I2C_Reply::Remote_I2C_Reply_Write_ACK:
        log_.Log("I2C Received Write ACK\n");
        return true;
    case Remote_I2C_Reply::Remote_I2C_Reply_Write_NACK:
        log_.Log("I2C Received Write NACK\n");
        return false;
    case Remote_I2C_Reply::Remote_I2C_Reply_Read_ACK:
    case Remote_I2C_Reply::Remote_I2C_Reply_Read_Failed:
        log_.Log("!!! I2C Received read reply for write request!!!\n");
        return false;
    default:
        log_.Log("Unknown reply type\n\n");
        return false;
    }
}

std::vector<std::uint8_t> RemoteI2C::ReadEdid()
{
    // Sized for the largest result so that each Read can write its block in place; the unused end
    // is cut off before returning.
    std::vector<std::uint8_t> edid(kMaxEdid);
    if (Read(0, 0, edid.data()) != kBlockSize)
        return {};
    const int announced = edid[kExtensionCountAt];
    const int extensions = std::min(announced, kMaxExtensions);
    if (announced > kMaxExtensions)
        log_.Log("I2C EDID announces %d extension blocks; reading %d\n", announced, kMaxExtensions);
    int blocks = 1;
    for (; blocks <= extensions; ++blocks) {
        // Each segment holds two blocks: block k is at segment k / 2, offset (k % 2) * 128.
        const auto segment = static_cast<std::uint8_t>(blocks / 2);
        // Block 2 gives segment 1, offset 0; block 3 gives segment 1, offset 128.
        const auto offset = static_cast<std::uint8_t>(blocks % 2 * kBlockSize);
        log_.Log("I2C EDID block %d: segment %d offset 0x%02X\n", blocks, segment, offset);
        std::uint8_t* block = edid.data() + blocks * kBlockSize;
        if (Read(segment, offset, block) != kBlockSize) {
            log_.Log("I2C EDID block %d unreadable: keeping %d blocks\n", blocks, blocks);
            break;
        }
        // A sink without the segment pointer answers block 0 again.
        if (segment != 0 && IsBlockZero(block)) {
            log_.Log("I2C EDID segment pointer ignored by the sink: keeping %d blocks\n", blocks);
            break;
        }
    }
    // Here blocks equals the number of good blocks however the loop ended: a break at block 2
    // keeps blocks 0 and 1, 256 bytes, while a full run over three extensions ends at 4, 512
    // bytes.
    edid.resize(static_cast<size_t>(blocks) * kBlockSize);
    return edid;
}

bool RemoteI2C::Test()
{
    std::uint8_t block[kBlockSize];
    if (Read(0, 0, block) == 0) {
        log_.Log("TestI2C failed to read EDID.\n");
        return false;
    }
    // This is the same single byte Read sends as offset 0. The 0xA0 in the log below is address
    // 0x50 shifted left by one, with the write bit 0.
    const std::uint8_t zero = 0;
    if (!Write(kEdidAddress, &zero, 1)) {
        log_.Log("TestI2C failed to write 0x0 to 0xA0.\n");
        return false;
    }
    return true;
}
