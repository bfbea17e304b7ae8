// The stand-in encode library's control file, which kxvexo and users write
// and the library reads, and its frame journal, which the tests read: what
// is read is written back the same.
#include "standins/vexo/VexoControl.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto control = VexoSim::ParseControl(text, nullptr)) {
        const auto again = VexoSim::ParseControl(VexoSim::FormatControl(*control), nullptr);
        if (!again || !(*again == *control))
            __builtin_trap();
    }
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (const auto frame = VexoSim::ParseJournalLine(text.substr(at, end - at))) {
            const auto again = VexoSim::ParseJournalLine(VexoSim::FormatJournalLine(*frame));
            if (!again || !(*again == *frame))
                __builtin_trap();
        }
        at = end + 1;
    }
    return 0;
}
