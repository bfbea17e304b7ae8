// The environment block of another process ("/proc/<pid>/environ"), which
// that process made: every variable read has a name without '=' or a zero
// byte, a value without a zero byte, and comes back from a block written
// anew from what was read.
#include "platform/Process.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto variables = Platform::ParseEnvironmentBlock(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string block;
    for (const auto& [name, value] : variables) {
        if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
            value.find('\0') != std::string::npos)
            std::abort();
        block += name + "=" + value + '\0';
    }
    if (Platform::ParseEnvironmentBlock(block) != variables)
        std::abort();
    return 0;
}
