#pragma once
// The media stream's transport: an MPEG-2 transport stream sent to the sink
// as RTP over UDP (RFC 3550, payload type 33), at most seven 188-byte
// transport-stream packets per RTP packet, on a socket in the audio-video
// quality-of-service flow.
#include "wireless/common/CWDSocket.h"

#include <cstddef>
#include <cstdint>
#include <string>

class ITransport {
public:
    virtual ~ITransport() = default;
    virtual bool Open() = 0;
    virtual bool Send(const std::uint8_t* data, size_t length) = 0;
};

class RTPTransport : public ITransport {
public:
    static constexpr size_t kHeaderSize = 12;
    static constexpr size_t kMaxPayload = 7 * 188;
    static constexpr std::uint8_t kPayloadType = 33;

    // The first sequence number and the source identifier come from the
    // system's random source.
    RTPTransport(const char* address, std::uint16_t port);
    ~RTPTransport() override;

    // Creates the UDP socket, connects it to the sink and adds it to the
    // quality-of-service flow; false as soon as one step fails.
    bool Open() override;
    // One unit of the stream: payloads of 1316 bytes, the last one (the rest)
    // with the marker bit. False when a packet could not be sent.
    bool Send(const std::uint8_t* data, size_t length) override;

    std::uint16_t NextSequenceNumber() const { return sequence_; }
    // The local port packets leave from (0 before Open).
    std::uint16_t LocalPort() const { return socket_.LocalPort(); }
    std::uint32_t SourceIdentifier() const;

private:
    void PatchHeader(bool marker);

    CWDSocket socket_;
    std::uint8_t header_[kHeaderSize] = {};
    std::string address_;
    std::uint16_t port_ = 0;
    std::uint16_t sequence_ = 0;
};
