// The JSON reader of the machine's files (system.json, the device tree, the
// installed products), which tests, tools and users edit: whatever it reads
// is written back as text that reads as the same document.
#include "platform/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto doc = Platform::ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!doc)
        return 0;
    const std::string text = Platform::FormatJson(*doc);
    const auto again = Platform::ParseJson(text);
    if (!again || Platform::FormatJson(*again) != text)
        std::abort();
    return 0;
}
