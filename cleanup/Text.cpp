/*
 * Compares, trims and filters text for the other parts of the utility, keeping no state between
 * calls. Case is folded byte by byte through the C library, so in its default locale only ASCII
 * letters are folded. The case-blind searches lower both sides first, and the whole-word test
 * builds on the same folding.
 */
#include "cleanup/Text.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace Sweepora {

namespace {

char LowerChar(char c)
{
    // tolower takes only unsigned char values and EOF; a negative char passed without the cast
    // would be undefined behaviour.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // For " ab" followed by a tab, first is 1 and last is 2, so 2 characters are kept.
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), LowerChar);
    return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // The sizes must be compared first, as std::equal would read past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerChar(x) == LowerChar(y); });
}

bool ContainsNoCase(std::string_view text, std::string_view part)
{
    return Lower(std::string(text)).find(Lower(std::string(part))) != std::string::npos;
}

bool ContainsWord(std::string_view text, std::string_view word)
{
    const std::string lowerText = Lower(std::string(text));
    const std::string lowerWord = Lower(std::string(word));
    // A hit inside a longer word only moves the search on by one: in "OVRINX OVRIN" the hit at 0
    // fails on the "X", the one at 7 ends the text and counts.
    for (size_t at = lowerText.find(lowerWord); at != std::string::npos; at = lowerText.find(lowerWord, at + 1)) {
        const size_t end = at + lowerWord.size();
        if ((at == 0 || !IsWordChar(lowerText[at - 1])) && (end == lowerText.size() || !IsWordChar(lowerText[end])))
            return true;
    }
    return false;
}

bool NamesMaker(std::string_view text)
{
    return ContainsWord(text, "OVRIN") || ContainsWord(text, "BRENN");
}

bool IsPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/*?:\"<>|") == std::string_view::npos &&
           std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::vector<std::string> WithoutDuplicates(const std::vector<std::string>& items)
{
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    // insert reports true only for the first copy. Items are compared exactly, so two spellings
    // that differ in case both stay.
    for (const auto& item : items)
        if (seen.insert(item).second)
            out.push_back(item);
    return out;
}

} // namespace Sweepora
