// The driver server's manifest package, which the network delivers: the
// check of its layout and the extraction of the manifest.
#include "areas/home/runtime/ManifestPackage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view package(reinterpret_cast<const char*>(data), size);
    std::string error;
    Runtime::ManifestPackage::Extract(package, Runtime::ManifestPackage::ManifestName, &error);
    return 0;
}
