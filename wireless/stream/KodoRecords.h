#pragma once
// What the files of the encoder source (CWDStreamSourceKodo) share: the
// encode library's records, which carry their own size, and the frame rate
// of a create request.
#include "wireless/common/CWDUtility.h"
#include "interfaces/VexoDem.h"

#include <cstdint>

namespace KodoRecords {

// A record of the encode library, zeroed, carrying its size.
template <class R>
R Sized()
{
    R record{};
    record.size = sizeof record;
    return record;
}

// Thousandths of a frame per second; 0 without a denominator or when the
// value does not fit.
inline std::uint32_t FrameRateMilli(CWDUtility& log, std::uint32_t numerator, std::uint32_t denominator)
{
    if (denominator == 0)
        return 0;
    const std::int64_t exact = static_cast<std::int64_t>(numerator) * 1000 / denominator;
    const auto rate = static_cast<std::int32_t>(exact);
    if (rate != exact) {
        log.Log("CWDStreamSourceKodo::SourceOpen() unexpected rounding difference: %lld != %d\n",
                static_cast<long long>(exact), rate);
        return 0;
    }
    return static_cast<std::uint32_t>(rate);
}

inline std::uint32_t WholeFrameRate(const DEMCreateIn& request)
{
    return request.frameRateDenominator ? request.frameRateNumerator / request.frameRateDenominator : 0;
}

} // namespace KodoRecords
