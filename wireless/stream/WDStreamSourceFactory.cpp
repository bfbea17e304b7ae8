/*
 * Maps a source type to a new stream source bound to the given core; an unknown type gives null,
 * which callers must check.
 */
#include "wireless/stream/CWDStreamSourceBase.h"
#include "wireless/stream/CWDStreamSourceFile.h"
#include "wireless/stream/CWDStreamSourceKodo.h"

std::unique_ptr<CWDStreamSourceBase> CreateStreamSource(std::int32_t type, IWDStreamOwner& core)
{
    switch (type) {
    case WDSourceType::kFile:
        return std::make_unique<CWDStreamSourceFile>(core);
    case WDSourceType::kEncoder:
        return std::make_unique<CWDStreamSourceKodo>(core);
    default:
        return nullptr;
    }
}
