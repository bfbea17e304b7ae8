/*
 * Cuts each unit of the stream into RTP packets and sends them over one connected UDP socket. The
 * constructor fills the header fields that stay fixed, Open must succeed before Send, and Send has
 * PatchHeader rewrite the changing fields in the shared header_ for each packet.
 */
#include "wireless/stream/RTPTransport.h"

#include <chrono>
#include <sys/random.h>

namespace {

constexpr size_t kAddressLimit = 31;

template <typename T>
T RandomValue()
{
    T value{};
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
        value = static_cast<T>(std::chrono::steady_clock::now().time_since_epoch().count());
    return value;
}

// The monotonic clock in 90 kHz ticks, cut to 32 bits.
std::uint32_t TimeStamp90k()
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // One second is 10^9 ns, so 10000 * 9 = 90000 ticks. Dividing first makes the clock advance in
    // steps of 9 ticks.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ns) / 100000 * 9);
}

void PutBigEndian(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        at[i] = static_cast<std::uint8_t>(value);
}

} // namespace

RTPTransport::RTPTransport(const char* address, std::uint16_t port)
    : address_(std::string(address ? address : "").substr(0, kAddressLimit)), port_(port),
      sequence_(RandomValue<std::uint16_t>())
{
    // RTP version 2, with no padding, extension or contributing sources.
    header_[0] = 0x80;
    header_[1] = kPayloadType;
    PutBigEndian(header_ + 8, RandomValue<std::uint32_t>(), 4);
}

RTPTransport::~RTPTransport()
{
    socket_.Close();
}

bool RTPTransport::Open()
{
    return socket_.Create(CWDSocket::kUdp) && socket_.Connect(address_.c_str(), port_) && socket_.AddToQoSFlow();
}

std::uint32_t RTPTransport::SourceIdentifier() const
{
    return static_cast<std::uint32_t>(header_[8]) << 24 | header_[9] << 16 | header_[10] << 8 | header_[11];
}

void RTPTransport::PatchHeader(bool marker)
{
    header_[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | kPayloadType);
    PutBigEndian(header_ + 2, sequence_, 2);
    PutBigEndian(header_ + 4, TimeStamp90k(), 4);
}

bool RTPTransport::Send(const std::uint8_t* data, size_t length)
{
    // 3000 bytes go out as 1316, 1316 and 368, the last marked; a length of 0 sends nothing and
    // succeeds.
    while (length > 0) {
        const bool last = length <= kMaxPayload;
        const size_t chunk = last ? length : kMaxPayload;
        PatchHeader(last);
        if (socket_.SendMsg(header_, kHeaderSize, data, chunk) <= 0)
            return false;
        // Advances only after a successful send, and wraps from 65535 to 0.
        ++sequence_;
        data += chunk;
        length -= chunk;
    }
    return true;
}
