// The text of a registry key's value file, which any process of the user
// can write.
#include "platform/RegistryInternal.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    Platform::RegistryImpl::ParseKeyFile("fuzz/.key", content, "Fuzz");
    return 0;
}
