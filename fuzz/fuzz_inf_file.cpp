// An INF file of the driver store, written by a driver's installer: decoded,
// its class read, and tested as one of the maker's packages.
#include "cleanup/DriverPackages.h"
#include "platform/DriverStore.h"
#include "platform/Guid.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto lines = Platform::ParseInfLines(std::string_view(reinterpret_cast<const char*>(data), size));
    if (lines) {
        Sweepora::IsMakerDriverInf(*lines);
        for (const auto& line : *lines)
            Platform::ParseGuid(line);
    }
    return 0;
}
