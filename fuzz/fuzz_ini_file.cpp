// An INI file (an Internet shortcut on a desktop or in a start menu), which
// any program may have written. The first line of the input names the
// section and the key (tab between them); the value must come back as
// well-formed UTF-8 of at most the buffer's characters.
#include "platform/IniFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The UTF-16 length of well-formed UTF-8; -1 for anything else.
long Utf16Length(std::string_view text)
{
    long units = 0;
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || at + length > text.size())
            return -1;
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return -1;
        units += length == 4 ? 2 : 1;
        at += length;
    }
    return units;
}

void Check(std::string_view content, std::string_view section, std::string_view key)
{
    const long units = Utf16Length(Platform::ParseIniString(content, section, key));
    if (units < 0 || units > static_cast<long>(Platform::kMaxIniValueLength))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = std::min(input.find('\n'), input.size());
    const std::string_view names = input.substr(0, lineEnd);
    const size_t tab = std::min(names.find('\t'), names.size());
    Check(input, names.substr(0, tab), names.substr(std::min(tab + 1, names.size())));
    Check(input, "InternetShortcut", "URL");
    Check(input, "InternetShortcut", "IconFile");
    return 0;
}
