// The graphics driver's notification message: a data block another process
// sends with WM_COPYDATA (an id, then ';'-separated arguments).
#include "areas/home/runtime/NotificationMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the block's size, so that any read past it is seen.
    auto* block = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    for (std::size_t i = 0; i < size; ++i)
        block[i] = data[i];
    if (auto message = Runtime::ParseDriverNotification(block, size)) {
        if (message->text.size() > Runtime::kMaxArgumentText)
            std::abort();
        for (const auto& argument : Runtime::SplitArguments(message->text))
            if (argument.empty() || argument.find(';') != std::string::npos)
                std::abort();
    }
    std::free(block);
    return 0;
}
