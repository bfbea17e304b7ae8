// A shell link of the Start menu, which any program (an installer) may have
// written.
#include "platform/ShellLink.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Platform::ParseShellLink(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
