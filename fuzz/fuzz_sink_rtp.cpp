// RTP datagrams as the sink receives them from a source: the input is a run
// of datagrams, each after its length (two bytes, big-endian), taken in
// order by one check. Its figures hold together whatever came.
#include "tools/wdsink/WDSinkRtp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WDRtpCheck check;
    std::uint64_t datagrams = 0, bytes = 0;
    while (size >= 2) {
        const size_t length = std::min<size_t>(static_cast<size_t>(data[0] << 8 | data[1]), size - 2);
        check.Take(data + 2, length);
        ++datagrams;
        bytes += length;
        data += 2 + length;
        size -= 2 + length;
    }
    const WDRtpFigures& f = check.Figures();
    if (f.packets != datagrams || f.payloadBytes > bytes || f.markers > f.packets || f.notRtp > f.packets ||
        f.fullPayloads > f.packets || f.otherPayloadType > f.packets || f.videoFrames * 188 > f.payloadBytes ||
        f.continuityErrors * 188 > f.payloadBytes)
        std::abort();
    return 0;
}
