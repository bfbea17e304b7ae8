/*
 * Reads the preferred timing out of an EDID and weighs it against the modes of three capability
 * masks. DrivenTiming ties the steps together: it decodes the descriptor with FirstDetailedTiming,
 * compares it with the offered modes through ModeOf and, when another mode wins, has ModeTiming
 * build a timing for that one. Clocks are in units of 10 kHz, and no state is kept between calls.
 */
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
    // With low 0x80 and highNibbles 0x71 the top nibble gives 0x780 = 1920, the bottom one 0x180 =
    // 384.
    return low | (top ? highNibbles >> 4 : highNibbles & 0x0F) << 8;
}

// Totals in whole hundreds, so that a whole rate needs a whole 10 kHz clock.
constexpr int kTotalStep = 100;

// The mode a timing shows, its rate rounded to whole hertz.
WFDMode ModeOf(const Timing& t)
{
    const long long frame = static_cast<long long>(t.hTotal) * t.vTotal;
    // Half a frame is added before the division, so a clock of 14835 over 2200 x 1125 gives 60,
    // not 59; an empty frame gives rate 0.
    const auto rate = frame ? static_cast<std::uint32_t>((t.pixelClock * 10000LL + frame / 2) / frame) : 0u;
    return {static_cast<std::uint32_t>(t.hActive), static_cast<std::uint32_t>(t.vActive), rate, true};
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
    // The descriptor holds the blanking, not the total, so the active part is added.
    t.hTotal = t.hActive + TwelveBits(d[3], d[4], false);
    t.vActive = TwelveBits(d[5], d[7], true);
    t.vTotal = t.vActive + TwelveBits(d[6], d[7], false);
    t.hView = t.hActive;
    t.vView = t.vActive;
    return t;
}

Timing ModeTiming(const WFDMode& mode)
{
    Timing t;
    t.hActive = t.hView = static_cast<int>(mode.width);
    t.vActive = t.vView = static_cast<int>(mode.height);
    // 1920 x 1080 at 60 gives totals of 2100 x 1100 and a clock of 60 * 21 * 11 = 13860, which
    // divides back to exactly 60.
    t.hTotal = (t.hActive / kTotalStep + 2) * kTotalStep;
    t.vTotal = (t.vActive / kTotalStep + 1) * kTotalStep;
    t.pixelClock = static_cast<int>(mode.frameRate * t.hTotal / kTotalStep * t.vTotal / kTotalStep);
    return t;
}

std::optional<Timing> DrivenTiming(const std::uint8_t* edid, size_t size, const ModeMasks& masks)
{
    const std::optional<Timing> first = FirstDetailedTiming(edid, size);
    if (masks.cea == 0 && masks.vesa == 0 && masks.hh == 0)
        return first;
    const std::pair<const std::vector<WFDMode>*, std::uint32_t> offered[] = {
        {&WfdModes::Cea(), masks.cea}, {&WfdModes::Vesa(), masks.vesa}, {&WfdModes::Hh(), masks.hh}};
    std::optional<WFDMode> best;
    for (const auto& [table, mask] : offered)
        for (size_t bit = 0; bit < table->size(); ++bit) {
            const WFDMode& mode = (*table)[bit];
            if (!(mask & 1u << bit) || !mode.progressive)
                continue;
            // The EDID's own timing is returned, with its own blanking, even when a larger mode is
            // offered too.
            if (first && ModeOf(*first) == mode)
                return first;
            const auto area = [](const WFDMode& m) { return static_cast<std::uint64_t>(m.width) * m.height; };
            // The comparisons are strict, so a full tie stays with the earlier entry and the order
            // of the tables above counts.
            if (!best || area(mode) > area(*best) || (area(mode) == area(*best) && mode.frameRate > best->frameRate))
                best = mode;
        }
    if (!best)
        return first;
    return ModeTiming(*best);
}

} // namespace VyxSim
