// Transport-stream bytes as a stream source reads them from a file another
// program wrote: the analysis of the payload starts of every whole packet.
// A picture is reported in a whole packet, and only bytes that begin with a
// sync byte are taken for a transport stream.
#include "wireless/stream/CWDStreamSourceBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr size_t kNone = SIZE_MAX;
    size_t picture = kNone;
    const std::uint32_t flags = CWDStreamSourceBase::AnalyseTransportStream(0, data, size, &picture);
    const bool stream = size > 0 && data[0] == 0x47;
    if (stream != ((flags & WDAnalysisFlags::kTransportStream) != 0))
        std::abort();
    const bool found = (flags & WDAnalysisFlags::kPicture) != 0;
    if (found != (picture != kNone))
        std::abort();
    if (found && (picture % CWDStreamSourceBase::kPacketSize != 0 || picture + CWDStreamSourceBase::kPacketSize > size))
        std::abort();
    return 0;
}
