/*
 * Converts GUIDs between text and bytes by walking one shared template, so parsing and formatting
 * agree on where braces, dashes and digits stand.
 */
#include "platform/Guid.h"

#include "platform/TextUtil.h"

namespace Platform {

namespace {

// Exactly 32 x's, two per byte of Guid: both loops index bytes by nibble / 2 unchecked.
constexpr std::string_view kShape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";

} // namespace

std::optional<Guid> ParseGuid(std::string_view text)
{
    // Equal lengths keep kShape[i] in range below.
    if (text.size() != kShape.size())
        return std::nullopt;
    Guid guid;
    size_t nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kShape[i] != 'x') {
            if (text[i] != kShape[i])
                return std::nullopt;
            continue;
        }
        const int value = HexDigitValue(text[i]);
        if (value < 0)
            return std::nullopt;
        auto& byte = guid.bytes[nibble / 2];
        // High digit first: '3' stores 0x30, then 'F' makes it 0x3F.
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return guid;
}

std::string FormatGuid(const Guid& guid)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    size_t nibble = 0;
    for (char shape : kShape) {
        if (shape != 'x') {
            out += shape;
            continue;
        }
        const std::uint8_t byte = guid.bytes[nibble / 2];
        // Same order as parsing: 0x3F gives '3', then 'F'.
        out += kHex[nibble % 2 == 0 ? byte >> 4 : byte & 0xF];
        ++nibble;
    }
    return out;
}

} // namespace Platform
