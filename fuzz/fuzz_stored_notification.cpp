// A stored notification as an earlier run (or anyone with access to the
// user's registry) left it: the value's name, a line end, then its data.
#include "areas/home/runtime/NotificationMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string name = input.substr(0, newline);
    const std::string value = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    if (auto stored = Runtime::ParseStoredNotification(name, value))
        Runtime::FormatStoredNotification(stored->time, stored->read);
    return 0;
}
