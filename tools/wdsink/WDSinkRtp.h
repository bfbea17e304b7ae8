#pragma once
// The media side of the sink: what it finds in the RTP the source sends
// (MPEG-2 transport stream, payload type 33) and a receiver that checks
// each datagram and passes it on to a decoder's port.
#include "wireless/common/CWDSocket.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct WDRtpFigures {
    std::uint64_t packets = 0;
    std::uint64_t payloadBytes = 0;
    // Datagrams from another sender than the source once it is known: set
    // aside, neither checked nor sent on.
    std::uint64_t foreign = 0;
    // Shorter than an RTP header, or not RTP version 2.
    std::uint64_t notRtp = 0;
    // A payload type other than 33.
    std::uint64_t otherPayloadType = 0;
    // Payloads of exactly 7 transport-stream packets.
    std::uint64_t fullPayloads = 0;
    // Payloads that are not whole transport-stream packets, or more than 7 of them.
    std::uint64_t tornPayloads = 0;
    std::uint64_t markers = 0;
    // Packets missing by sequence number (one for each out of order).
    std::uint64_t sequenceGaps = 0;
    // Transport-stream packets whose continuity counter skips.
    std::uint64_t continuityErrors = 0;
    // Video PES packets begun (stream ids 0xE0-0xEF): the frames received.
    std::uint64_t videoFrames = 0;

    // One line: "rtp packets N bytes N ... frames N".
    std::string Describe() const;
    // Every packet RTP of type 33, whole, in sequence and continuous.
    bool Clean() const;
};

// Takes the datagrams of one RTP stream in the order received.
class WDRtpCheck {
public:
    static constexpr std::uint8_t kPayloadType = 33;
    static constexpr size_t kHeaderSize = 12;
    static constexpr size_t kTsPacket = 188;
    static constexpr size_t kTsPerPayload = 7;

    WDRtpCheck() { continuity_.fill(kUnseen); }
    void Take(const std::uint8_t* datagram, size_t size);
    void TakeForeign() { ++figures_.foreign; }
    const WDRtpFigures& Figures() const { return figures_; }

private:
    static constexpr std::int8_t kUnseen = -1;
    void TakeTsPacket(const std::uint8_t* packet);

    WDRtpFigures figures_;
    std::optional<std::uint16_t> lastSequence_;
    // The last continuity counter of each PID.
    std::array<std::int8_t, 8192> continuity_;
};

// Receives RTP on a loopback UDP port of its own on a thread of its own,
// checks it and, given a target port, sends each datagram on, as it came,
// to 127.0.0.1:target. Once the source is known (AcceptFrom), the stream is
// what comes from its port alone: the port was another's before it was
// ours, and a sender that still streams to it is not the source.
class WDRtpForwarder {
public:
    explicit WDRtpForwarder(std::uint16_t target = 0);
    ~WDRtpForwarder();
    WDRtpForwarder(const WDRtpForwarder&) = delete;
    WDRtpForwarder& operator=(const WDRtpForwarder&) = delete;

    // The port is bound (and the target's socket made).
    bool Started() const { return port_ != 0; }
    std::uint16_t Port() const { return port_; }
    // The stream's datagrams are those from 127.0.0.1:port from now on (until
    // then, any sender's).
    void AcceptFrom(std::uint16_t port) { source_ = port; }
    WDRtpFigures Figures();

private:
    void Receive();

    CWDSocket socket_;
    CWDSocket target_;
    bool forwarding_ = false;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint16_t> source_{0};
    std::mutex lock_;
    WDRtpCheck check_;
    std::thread thread_;
};
