// The log-enable record another process sends with WM_COPYDATA.
#include "core/base/EventIds.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (auto record = ParseLogEnableRecord(data, size))
        record->ComponentIdList();
    return 0;
}
