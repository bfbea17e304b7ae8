/*
 * Checks a stream of RTP datagrams carrying MPEG-2 transport stream and can relay it to a local
 * port. The forwarder's constructor opens the sockets and starts a thread, which receives each
 * datagram, sorts out foreign senders, hands the rest to the checker and then sends them on
 * unchanged. The checker works from the RTP header down to the single transport-stream packets and
 * adds what it finds to one set of figures. The thread and callers asking for the figures share
 * the checker under a lock.
 */
#include "tools/wdsink/WDSinkRtp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
constexpr std::uint16_t kNullPid = 0x1FFF;

} // namespace

std::string WDRtpFigures::Describe() const
{
    return "rtp packets " + std::to_string(packets) + " bytes " + std::to_string(payloadBytes) + " foreign " +
           std::to_string(foreign) + " not-rtp " + std::to_string(notRtp) + " other-type " +
           std::to_string(otherPayloadType) + " full " + std::to_string(fullPayloads) + " torn " +
           std::to_string(tornPayloads) + " markers " + std::to_string(markers) + " gaps " +
           std::to_string(sequenceGaps) + " continuity-errors " + std::to_string(continuityErrors) + " frames " +
           std::to_string(videoFrames);
}

// Foreign datagrams and payloads of fewer than seven packets do not count against the stream.
bool WDRtpFigures::Clean() const
{
    return notRtp == 0 && otherPayloadType == 0 && tornPayloads == 0 && sequenceGaps == 0 && continuityErrors == 0;
}

void WDRtpCheck::Take(const std::uint8_t* datagram, size_t size)
{
    ++figures_.packets;
    if (size < kHeaderSize || datagram[0] >> 6 != 2) {
        ++figures_.notRtp;
        return;
    }
    // The fixed header, the contributing sources, an extension; padding at the end.
    size_t header = kHeaderSize + 4 * (datagram[0] & 0x0F);
    // The extension's length field counts 32-bit words after its own 4 bytes: with two
    // contributing sources and a length of 1, header goes from 20 to 28. A cut-off extension still
    // adds 4, which puts header past the end, so the datagram is rejected below.
    if (datagram[0] & 0x10)
        header += header + 4 <= size ? 4 + 4 * (static_cast<size_t>(datagram[header + 2]) << 8 | datagram[header + 3])
                                     : 4;
    size_t end = size;
    // The last byte gives the padding length; the limit keeps end from falling below header, so
    // the payload size cannot wrap around.
    if ((datagram[0] & 0x20) && end > header)
        end -= std::min<size_t>(datagram[end - 1], end - header);
    if (header > end) {
        ++figures_.notRtp;
        return;
    }
    if ((datagram[1] & 0x7F) != kPayloadType)
        ++figures_.otherPayloadType;
    if (datagram[1] & 0x80)
        ++figures_.markers;
    const std::uint16_t sequence = static_cast<std::uint16_t>(datagram[2] << 8 | datagram[3]);
    if (lastSequence_) {
        // Modulo 65536: 10 then 13 gives 2 missing, 65535 then 0 gives none. A repeated or late
        // packet wraps to 0x8000 or more and counts as one.
        const std::uint16_t ahead = static_cast<std::uint16_t>(sequence - *lastSequence_ - 1);
        figures_.sequenceGaps += ahead < 0x8000 ? ahead : 1;
    }
    lastSequence_ = sequence;

    const size_t payload = end - header;
    figures_.payloadBytes += payload;
    // 1316 bytes are a full payload, 376 (two packets) pass without being full, 200 are torn.
    if (payload == 0 || payload % kTsPacket != 0 || payload > kTsPacket * kTsPerPayload) {
        ++figures_.tornPayloads;
        return;
    }
    if (payload == kTsPacket * kTsPerPayload)
        ++figures_.fullPayloads;
    for (size_t at = header; at < end; at += kTsPacket)
        TakeTsPacket(datagram + at);
}

void WDRtpCheck::TakeTsPacket(const std::uint8_t* packet)
{
    // Counted per packet, so one datagram can add several here.
    if (packet[0] != 0x47) {
        ++figures_.tornPayloads;
        return;
    }
    const std::uint16_t pid = static_cast<std::uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
    const bool adaptation = (packet[3] & 0x20) != 0;
    const bool hasPayload = (packet[3] & 0x10) != 0;
    const std::int8_t counter = static_cast<std::int8_t>(packet[3] & 0x0F);
    // The continuity counter advances only on packets with a payload, and null packets have no
    // meaningful one.
    if (pid == kNullPid || !hasPayload)
        return;
    // The flags byte exists only when the adaptation field's length is above zero.
    const bool discontinuity = adaptation && packet[4] > 0 && (packet[5] & 0x80);
    const std::int8_t last = continuity_[pid];
    // One repeat of a packet is allowed; a discontinuity starts the count anew.
    if (last != kUnseen && !discontinuity && counter != last && counter != ((last + 1) & 0x0F))
        ++figures_.continuityErrors;
    continuity_[pid] = counter;

    // An adaptation length of 7 puts the payload at 12; a length too large for the packet fails
    // the bound below before anything is read.
    const size_t start = 4 + (adaptation ? 1 + static_cast<size_t>(packet[4]) : 0);
    if ((packet[1] & 0x40) && start + 4 <= kTsPacket && packet[start] == 0 && packet[start + 1] == 0 &&
        packet[start + 2] == 1 && (packet[start + 3] & 0xF0) == 0xE0)
        ++figures_.videoFrames;
}

WDRtpForwarder::WDRtpForwarder(std::uint16_t target)
{
    if (!socket_.Create(CWDSocket::kUdp))
        return;
    ::setsockopt(socket_.Handle(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    if (!socket_.Bind("127.0.0.1", 0))
        return;
    if (target != 0) {
        if (!target_.Create(CWDSocket::kUdp) || !target_.Connect("127.0.0.1", target))
            return;
        forwarding_ = true;
    }
    // Set only once all sockets are ready, so after any earlier return Started() is false and no
    // thread runs.
    port_ = socket_.LocalPort();
    thread_ = std::thread([this] { Receive(); });
}

WDRtpForwarder::~WDRtpForwarder()
{
    // The thread sees this within about 50 ms, its longest wait, and must be joined before the
    // members it uses go away.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

WDRtpFigures WDRtpForwarder::Figures()
{
    std::lock_guard lock(lock_);
    return check_.Figures();
}

void WDRtpForwarder::Receive()
{
    std::uint8_t bytes[65536];
    while (!stop_) {
        if (socket_.WaitReadable(50) != 1)
            continue;
        sockaddr_in sender{};
        socklen_t senderSize = sizeof sender;
        const long n = ::recvfrom(socket_.Handle(), bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&sender),
                                  &senderSize);
        if (n < 0)
            continue;
        const std::uint16_t source = source_;
        const bool fromSource = source == 0 || (senderSize >= sizeof sender && sender.sin_family == AF_INET &&
                                                sender.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
                                                ntohs(sender.sin_port) == source);
        // Checked and passed on under the lock: what the figures count has
        // been sent on, and what the target has, the figures count.
        std::lock_guard lock(lock_);
        if (!fromSource) {
            check_.TakeForeign();
            continue;
        }
        check_.Take(bytes, static_cast<size_t>(n));
        if (forwarding_)
            target_.Send(bytes, n);
    }
}
