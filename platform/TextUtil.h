#pragma once
// Small text helpers of the platform layer. Case-blind means ASCII letters
// only, as the registry and the file system of the simulated machine compare.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

char AsciiLower(char c);
std::string AsciiLower(std::string text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// The value of a hexadecimal digit of either case; -1 for another character.
int HexDigitValue(char c);

// Pairs of hexadecimal digits as bytes; nullopt for an odd count or another
// character.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text);

// The code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// UTF-16 bytes as code points: surrogate pairs joined, an unpaired
// surrogate as U+FFFD, an odd last byte dropped.
std::u32string DecodeUtf16(std::string_view bytes, bool bigEndian);

// The non-empty stretches of text between any of the separators
// ("\\" for a registry key, "\\/" for a Windows path).
std::vector<std::string> SplitNonEmpty(std::string_view text, std::string_view separators);

// The fields of a line between tabs, empty ones included: "a\t\tb" gives
// "a", "", "b"; an empty line gives one empty field. The views point into line.
std::vector<std::string_view> SplitTabs(std::string_view line);

} // namespace Platform
