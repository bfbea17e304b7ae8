// The clean-up configuration that the engine reads from the temporary
// folder, where any process of the user can write.
#include "standins/cleanup/CleanupConfig.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    std::vector<std::string> warnings;
    CleanupEngine::ParseConfig(std::string_view(reinterpret_cast<const char*>(data), size), &error, &warnings);
    return 0;
}
