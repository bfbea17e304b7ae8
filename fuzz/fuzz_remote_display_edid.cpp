// A sink's EDID and capability masks on their way to the remote display:
// the display tracker's acquisition request, the timing the stand-in library
// drives for the request's EDID and masks, and the tracker's reading of a
// timing record. The first 21 bytes are the five masks and a flag byte (bit 0:
// unverified timings), the rest is the EDID.
#include "standins/vyxlib/VyxEdidTiming.h"
#include "wireless/server/CWDDisplayTracker.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::uint32_t Word(const std::uint8_t* data)
{
    std::uint32_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kHead = 21;
    if (size < kHead)
        return 0;
    WDSinkDisplayCaps sink;
    sink.ceaMask = Word(data);
    sink.vesaMask = Word(data + 4);
    sink.hhMask = Word(data + 8);
    sink.stereo3dMask = Word(data + 12);
    sink.audioMask = Word(data + 16);
    const bool unverified = data[20] & 1;
    sink.edid = std::span(data + kHead, std::min<std::size_t>(size - kHead, CWDActiveConnection::kMaxEdid));

    const VyxRemoteDisplayRequest request = CWDDisplayTracker::MakeRequest(sink, unverified);
    const auto count = static_cast<std::size_t>(request.iEdidSize);
    if (request.iSize != 1032 || count > VYX_REMOTE_EDID_AREA || count != std::min<std::size_t>(sink.edid.size(), 512) ||
        !std::equal(request.edid, request.edid + count, sink.edid.begin()) || request.uiAudioModeBitMap != sink.audioMask)
        std::abort();

    VyxTargetTiming raw;
    std::memset(&raw, 0, sizeof raw);
    const VyxSim::ModeMasks masks{request.uiCEAModeBitMap, request.uiVESAModeBitMap, request.uiHHModeBitMap};
    const auto timing = VyxSim::DrivenTiming(request.edid, count, masks);
    // Without a usable EDID timing, offered masks still give a mode of their own.
    if (!timing && ((masks.cea & 0x1BDEB) || (masks.vesa & 0x3FFFFFFF) || (masks.hh & 0xFFF)))
        std::abort();
    if (timing) {
        raw.iHView = timing->hView;
        raw.iVView = timing->vView;
        raw.sHActive = static_cast<std::int16_t>(timing->hActive);
        raw.sVActive = static_cast<std::int16_t>(timing->vActive);
        raw.sHTotal = static_cast<std::int16_t>(timing->hTotal);
        raw.sVTotal = static_cast<std::int16_t>(timing->vTotal);
        raw.usPixelClock = static_cast<std::uint16_t>(timing->pixelClock);
    } else {
        std::memcpy(&raw, sink.edid.data(), std::min(sink.edid.size(), sizeof raw));
    }
    const WDDisplayTiming read = CWDDisplayTracker::ReadTiming(raw);
    if (read.usable && (read.width == 0 || read.height == 0 || read.fpsDenominator == 0))
        std::abort();
    return 0;
}
