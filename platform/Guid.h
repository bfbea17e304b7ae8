#pragma once
// GUIDs in their text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", as
// CLSIDFromString reads and StringFromCLSID writes them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

struct Guid {
    std::array<std::uint8_t, 16> bytes{}; // in the order the text shows them
    bool operator==(const Guid&) const = default;
};

// nullopt unless the text is exactly a GUID in braces (either case of hex digits).
std::optional<Guid> ParseGuid(std::string_view text);
// Upper-case hexadecimal in braces.
std::string FormatGuid(const Guid& guid);

} // namespace Platform
