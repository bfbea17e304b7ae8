/*
 * Compares, copies and converts text held in bounded views. One template does all three
 * comparisons: the public functions differ only in how they reduce a character to a number and in
 * what they take as the end of a text. The conversions go through whole code points, so surrogate
 * pairs and multi-byte sequences are handled as units, and malformed input becomes U+FFFD instead
 * of failing.
 */
#include "wireless/common/WDText.h"

namespace WDText {

namespace {

// The bounds test comes first, so text[i] is never read past the view.
template <typename Char>
bool EndsAt(std::basic_string_view<Char> text, size_t i)
{
    return i >= text.size() || text[i] == 0;
}

// With "ab" and "abc", count 0 gives 0, count 2 gives 0 after two equal characters, and count -1
// gives -1 because the first text ends earlier. A difference found before either end counts even
// with count 0.
template <typename Char, typename Fold, typename Ends>
int CompareWith(std::basic_string_view<Char> a, std::basic_string_view<Char> b, int count, Fold fold, Ends ends)
{
    // With a count of 0 or less only the end of a text stops the loop, so ends must answer true at
    // the end of the view.
    for (size_t i = 0; count <= 0 || i < static_cast<size_t>(count); ++i) {
        const bool aEnds = ends(a, i);
        const bool bEnds = ends(b, i);
        if (aEnds || bEnds) {
            if (count == 0 || (aEnds && bEnds))
                return 0;
            return aEnds ? -1 : 1;
        }
        const unsigned x = fold(a[i]);
        const unsigned y = fold(b[i]);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

// U+0161 has the low byte 0x61, 'a', and folds to 0x41, so it equals 'A'. Letters above 0x7F keep
// their case.
unsigned FoldCase(char16_t c)
{
    const unsigned low = c & 0xFF;
    return low >= 'a' && low <= 'z' ? low - 'a' + 'A' : low;
}

bool EndsAtLineEnd(std::u16string_view text, size_t i)
{
    return EndsAt(text, i) || text[i] == u'\r' || text[i] == u'\n';
}

} // namespace

int Compare8(std::string_view a, std::string_view b, int count)
{
    return CompareWith(a, b, count, [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)); },
                       EndsAt<char>);
}

int CompareW(std::u16string_view a, std::u16string_view b, int count)
{
    return CompareWith(a, b, count, [](char16_t c) { return static_cast<unsigned>(c); }, EndsAt<char16_t>);
}

int CompareWNoCase(std::u16string_view a, std::u16string_view b, int count)
{
    return CompareWith(a, b, count, FoldCase, EndsAtLineEnd);
}

// A destination of 4 given "abcdef" receives "abc" and returns 3. An empty destination gets no
// terminator, having no room for one.
size_t CopyW(std::span<char16_t> destination, std::u16string_view source)
{
    if (destination.empty())
        return 0;
    size_t n = 0;
    while (n + 1 < destination.size() && n < source.size() && source[n] != 0) {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = 0;
    return n;
}

std::u16string Widen(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the number of bytes that follow; a stray continuation
        // byte or 0xF8 and above gives -1.
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        char32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        bool valid = extra >= 0 && i + extra < utf8.size();
        // Each step adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(u'\uFFFD'); // a malformed byte stands for itself as a replacement
            // Skips one byte only, so a good character right after a broken lead byte survives.
            ++i;
            continue;
        }
        i += extra + 1;
        // U+1F600 leaves 0xF600, which splits into D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

std::string Narrow(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = utf16[i];
        // A high surrogate followed by a low one is joined, and ++i consumes the second; a lone
        // surrogate becomes U+FFFD.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        else if (code >= 0xD800 && code < 0xE000)
            code = 0xFFFD;
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

// The view points into the field, which must outlive it. Without a NUL, the whole array is the
// text.
std::u16string_view TextOf(std::span<const char16_t> field)
{
    size_t n = 0;
    while (n < field.size() && field[n] != 0)
        ++n;
    return {field.data(), n};
}

} // namespace WDText
