#pragma once
// The server's text helpers: the comparisons the configuration and the logs
// use, a bounded UTF-16 copy, and conversions between UTF-8 and UTF-16.
//
// The comparisons return 1 when the first text is greater at the first
// difference, -1 when it is smaller, 0 otherwise. A positive count compares
// at most that many characters; a negative count compares the whole texts;
// a count of 0 ends the comparison as soon as either text ends and then
// answers 0, so a text equals every text it is a prefix of. A text ends at
// the end of its view or at a NUL.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace WDText {

int Compare8(std::string_view a, std::string_view b, int count);
int CompareW(std::u16string_view a, std::u16string_view b, int count);
// Only the low eight bits of each character count, a-z equal A-Z, and a
// carriage return or a line feed ends the text.
int CompareWNoCase(std::u16string_view a, std::u16string_view b, int count);

// Copies at most destination.size() - 1 characters and terminates; the
// number of characters copied.
size_t CopyW(std::span<char16_t> destination, std::u16string_view source);

std::u16string Widen(std::string_view utf8);
std::string Narrow(std::u16string_view utf16);

// The text of a zero-terminated UTF-16 array (a record's text field).
std::u16string_view TextOf(std::span<const char16_t> field);

} // namespace WDText
