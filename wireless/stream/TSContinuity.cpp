#include "wireless/stream/TSContinuity.h"

void TSContinuity::Continue(std::uint8_t* bytes, size_t size)
{
    for (size_t at = 0; at + kPacketSize <= size; at += kPacketSize) {
        std::uint8_t* packet = bytes + at;
        if (packet[0] != 0x47)
            continue;
        const std::uint16_t pid = static_cast<std::uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
        if (pid == kNullPid)
            continue;
        const bool payload = (packet[3] & 0x10) != 0;
        std::int8_t& next = next_[pid];
        if (next == kUnseen) {
            // A packet without payload repeats the counter of the last one
            // with payload: either way the next payload takes the one after.
            next = static_cast<std::int8_t>(((packet[3] & 0x0F) + 1) & 0x0F);
            continue;
        }
        const int counter = payload ? next : (next + 15) & 0x0F;
        packet[3] = static_cast<std::uint8_t>((packet[3] & 0xF0) | counter);
        if (payload)
            next = static_cast<std::int8_t>((next + 1) & 0x0F);
    }
}
