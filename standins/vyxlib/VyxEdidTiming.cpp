#include "standins/vyxlib/VyxEdidTiming.h"

#include <algorithm>

namespace VyxSim {

namespace {

constexpr size_t kBaseBlock = 128;
constexpr size_t kFirstDescriptor = 54;
constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// A 12-bit field: eight low bits, and four high bits in the top or bottom nibble.
int TwelveBits(std::uint8_t low, std::uint8_t highNibbles, bool top)
{
    return low | (top ? highNibbles >> 4 : highNibbles & 0x0F) << 8;
}

} // namespace

std::optional<Timing> FirstDetailedTiming(const std::uint8_t* edid, size_t size)
{
    if (!edid || size < kBaseBlock || !std::equal(std::begin(kHeader), std::end(kHeader), edid))
        return std::nullopt;
    const std::uint8_t* d = edid + kFirstDescriptor;
    Timing t;
    t.pixelClock = d[0] | d[1] << 8;
    if (t.pixelClock == 0)
        return std::nullopt;
    t.hActive = TwelveBits(d[2], d[4], true);
    t.hTotal = t.hActive + TwelveBits(d[3], d[4], false);
    t.vActive = TwelveBits(d[5], d[7], true);
    t.vTotal = t.vActive + TwelveBits(d[6], d[7], false);
    t.hView = t.hActive;
    t.vView = t.vActive;
    return t;
}

} // namespace VyxSim
