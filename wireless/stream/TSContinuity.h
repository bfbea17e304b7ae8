#pragma once
// Keeps the continuity counters of an MPEG-2 transport stream running across
// restarts of the stream's maker: an encoder session made anew after standby
// begins its counters at 0 again, and frames the source drops leave gaps,
// while for the sink it is one stream. Each PID's first packet keeps its
// counter; every later packet that carries payload gets the next one, a
// packet without payload repeats the last.
#include <array>
#include <cstddef>
#include <cstdint>

class TSContinuity {
public:
    static constexpr size_t kPacketSize = 188;

    TSContinuity() { next_.fill(kUnseen); }
    // Rewrites the counters of the whole packets in bytes, in place.
    void Continue(std::uint8_t* bytes, size_t size);

private:
    static constexpr std::int8_t kUnseen = -1;
    static constexpr std::uint16_t kNullPid = 0x1FFF;
    // The counter the next payload packet of each PID gets.
    std::array<std::int8_t, 8192> next_;
};
