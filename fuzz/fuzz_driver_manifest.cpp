// The manifest inside the driver server's package, which the network
// delivers.
#include "areas/home/runtime/DriverUpdateXml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString error;
    Runtime::ReadManifest(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), &error);
    return 0;
}
