/*
 * Builds the stream source object for a source type and hands ownership to the caller; a type
 * other than file or encoder gives null.
 */
#include "wireless/CWDStreamSourceBase.h"
#include "wireless/CWDStreamSourceFile.h"
#include "wireless/CWDStreamSourceKodo.h"

std::unique_ptr<CWDStreamSourceBase> CreateStreamSource(std::int32_t type, CMirova& core)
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
