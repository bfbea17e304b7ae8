#include "wireless/CWDStreamSourceBase.h"
#include "wireless/CWDStreamSourceFile.h"

std::unique_ptr<CWDStreamSourceBase> CreateStreamSource(std::int32_t type, CMirova& core)
{
    switch (type) {
    case WDSourceType::kFile:
        return std::make_unique<CWDStreamSourceFile>(core);
    case WDSourceType::kEncoder: // The encoder source (CWDStreamSourceKodo) is not in the server yet.
    default:
        return nullptr;
    }
}
