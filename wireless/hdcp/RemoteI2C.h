#pragma once
// The sink display's I2C bus reached over a TCP connection to the sink's
// I2C port: write and read requests, the sink's replies, and the reads of
// the display's EDID (block 0 and up to three extension blocks; blocks 2 and
// 3 through the E-DDC segment pointer) and the diagnostic read/write test.
// Every wait for a reply is bounded; bad replies fail the read, logged.
#include "wireless/common/CWDSocket.h"
#include "wireless/common/CWDUtility.h"
#include "wireless/common/RTSPStream.h"

#include <cstdint>
#include <string>
#include <vector>

// One write: as a packet of its own (0x01, address, n, data) or as a step
// of a read request (address, n, data, the 0/1 byte, the further byte).
struct Remote_I2C_WriteRequest {
    std::uint8_t address = 0;
    std::vector<std::uint8_t> data; // at most 255 bytes
    std::uint8_t flag = 1;
    std::uint8_t extra = 0;

    // Empty when the data do not fit a count byte.
    std::vector<std::uint8_t> Packet() const;
    bool AppendStep(std::vector<std::uint8_t>& packet) const;
};

// The writes, then the read: 0x00, step count, the steps, read address and
// read length.
struct Remote_I2C_ReadRequest {
    std::vector<Remote_I2C_WriteRequest> steps; // at most 255
    std::uint8_t readAddress = 0;
    std::uint8_t readLength = 0;

    // Empty when a step does not fit.
    std::vector<std::uint8_t> Packet() const;
};

// A reply of the sink.
struct Remote_I2C_Reply {
    enum Type {
        Remote_I2C_Reply_Invalid = 0,
        Remote_I2C_Reply_Read_ACK = 1,
        Remote_I2C_Reply_Read_Failed = 2,
        Remote_I2C_Reply_Write_ACK = 3,
        Remote_I2C_Reply_Write_NACK = 4,
    };

    Type type = Remote_I2C_Reply_Invalid;
    std::vector<std::uint8_t> data; // read acknowledged only
    // Why the input was invalid.
    const char* error = nullptr;

    static Remote_I2C_Reply Parse(const std::uint8_t* bytes, size_t size);
};

// A stream over a socket whose receives wait at most a given time.
class WDTimedSocketStream : public IRTSPStream {
public:
    WDTimedSocketStream(CWDSocket& socket, int receiveWaitMs) : socket_(socket), waitMs_(receiveWaitMs) {}
    int ReceiveSome(char* buffer, int count) override;
    bool Send(const char* bytes, size_t count, int timeoutMs) override;

private:
    CWDSocket& socket_;
    int waitMs_;
};

class RemoteI2C {
public:
    static constexpr std::uint8_t kEdidAddress = 0x50;
    static constexpr std::uint8_t kSegmentAddress = 0x30;
    static constexpr int kBlockSize = 128;
    static constexpr int kMaxExtensions = 3;
    static constexpr int kMaxEdid = kBlockSize * (1 + kMaxExtensions);
    static constexpr int kSendTimeoutMs = 3000;

    RemoteI2C(IRTSPStream& stream, CWDUtility& log) : stream_(stream), log_(log) {}

    // One EDID block of 128 bytes at the segment and offset into buffer;
    // the count read, 0 on failure.
    int Read(std::uint8_t segment, std::uint8_t offset, std::uint8_t* buffer);
    // Writes the bytes at the address; true when acknowledged.
    bool Write(std::uint8_t address, const std::uint8_t* data, size_t count);
    // Block 0, then as many extension blocks as it announces, at most three;
    // empty when block 0 cannot be read. A block that fails, or block 0
    // answered again for a block past the first segment (a sink without the
    // segment pointer), ends the read with the blocks before it.
    std::vector<std::uint8_t> ReadEdid();
    // Block 0 read, then 0x00 written to the EDID's address.
    bool Test();

private:
    bool ReceiveExact(std::uint8_t* buffer, size_t count);
    bool Send(const std::vector<std::uint8_t>& packet);

    IRTSPStream& stream_;
    CWDUtility& log_;
};
