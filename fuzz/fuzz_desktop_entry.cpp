// A published window's desktop entry, written by another process.
#include "platform/DesktopEntry.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Platform::DesktopStore::Parse(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
