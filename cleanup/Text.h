#pragma once
// Text helpers of the clean-up utility.
#include <string>
#include <string_view>
#include <vector>

namespace Sweepora {

std::string Trimmed(std::string_view text); // blanks and tabs on both sides
std::string Upper(std::string text);
std::string Lower(std::string text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool ContainsNoCase(std::string_view text, std::string_view part);

// Whether word occurs in text as a whole word (no letter or digit right
// before or after it), compared case-blind: "Brenn Technologies" holds
// "BRENN", "MOVRINE" does not hold "OVRIN".
bool ContainsWord(std::string_view text, std::string_view word);

// Whether text names the maker: one of its words ("OVRIN", "BRENN") as a whole word.
bool NamesMaker(std::string_view text);

// A file or service name: not empty, no separator, no "." or "..", no wildcard.
bool IsPlainName(std::string_view name);

// The list without repeats, in the order of first appearance.
std::vector<std::string> WithoutDuplicates(const std::vector<std::string>& items);

} // namespace Sweepora
