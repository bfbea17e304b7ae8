/*
 * Looks up one value in INI text and returns it as UTF-8. The whole content is first decoded to
 * UTF-32, so names, blanks, quotes and lengths are handled by character, not by byte. One forward
 * pass then follows the section headers, and the first matching key line inside the wanted section
 * ends it. Only that value is unquoted, cut and encoded again. Nothing is kept between calls, so
 * each lookup decodes afresh.
 */
#include "platform/IniFile.h"

#include "platform/FileUtil.h"
#include "platform/TextUtil.h"

#include <algorithm>
#include <optional>

namespace Platform {

namespace {


bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// The code point of a well-formed UTF-8 sequence at bytes[at] and its
// length; nullopt for anything else (overlong forms and surrogates too).
std::optional<std::pair<char32_t, size_t>> Utf8At(std::string_view bytes, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80)
        return std::pair<char32_t, size_t>{lead, 1};
    // 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (at + length > bytes.size())
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. E0 80 80 decodes to
    // 0, below 0x800, and is refused; lead F4 can reach past 0x10FFFF, hence the upper bound.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || IsSurrogate(c))
        return std::nullopt;
    return std::pair<char32_t, size_t>{c, length};
}

std::u32string DecodeUtf8OrLatin1(std::string_view bytes)
{
    std::u32string text;
    for (size_t at = 0; at < bytes.size();) {
        const auto decoded = Utf8At(bytes, at);
        text += decoded ? decoded->first : char32_t(static_cast<unsigned char>(bytes[at]));
        // A byte that fits no sequence advances by one only, so the next byte gets its own try: E9
        // 74 gives U+00E9, then "t".
        at += decoded ? decoded->second : 1;
    }
    return text;
}

std::u32string Decode(std::string_view content)
{
    if (content.size() >= 2 && content.substr(0, 2) == "\xFF\xFE")
        return DecodeUtf16(content.substr(2), false);
    if (content.size() >= 3 && content.substr(0, 3) == "\xEF\xBB\xBF")
        content.remove_prefix(3);
    return DecodeUtf8OrLatin1(content);
}

std::u32string_view Trimmed(std::u32string_view text)
{
    const auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::u32string_view name, std::string_view wanted)
{
    const std::u32string decoded = DecodeUtf8OrLatin1(wanted);
    // Folds A to Z only; accented letters must match exactly.
    const auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; };
    return name.size() == decoded.size() &&
           std::equal(name.begin(), name.end(), decoded.begin(),
                      [&](char32_t a, char32_t b) { return lower(a) == lower(b); });
}

// The value as the caller's buffer receives it: up to a zero character,
// quotes removed, at most kMaxIniValueLength UTF-16 characters.
std::string Delivered(std::u32string_view value)
{
    // The size check keeps a lone quote from counting as its own partner. One pair goes, so ""a""
    // becomes "a" with its inner quotes.
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == U'"' || value.front() == U'\''))
        value = value.substr(1, value.size() - 2);
    value = value.substr(0, value.find(U'\0'));
    std::string out;
    size_t units = 0;
    for (const char32_t c : value) {
        // Counted before appending: after 258 units a character above 0xFFFF would make 260, so it
        // is dropped whole.
        units += c > 0xFFFF ? 2 : 1;
        if (units > kMaxIniValueLength)
            break;
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace

std::string ParseIniString(std::string_view content, std::string_view section, std::string_view key)
{
    const std::u32string text = Decode(content);
    bool inSection = false;
    bool sectionSeen = false;
    size_t start = 0;
    while (start < text.size()) {
        // Either character ends a line, so CR LF yields an extra empty line, which matches no
        // named key.
        size_t end = text.find_first_of(U"\r\n", start);
        if (end == std::u32string::npos)
            end = text.size();
        const std::u32string_view line = Trimmed(std::u32string_view(text).substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.front() == U'[') {
            // The last bracket closes the name: "[a]b]" names "a]b". Without one, the line is
            // treated as a key line.
            const size_t close = line.rfind(U']');
            if (close != std::u32string_view::npos) {
                // Only the first section of the name is read.
                if (sectionSeen)
                    return {};
                inSection = SameName(Trimmed(line.substr(1, close - 1)), section);
                sectionSeen = inSection;
                continue;
            }
        }
        if (!inSection)
            continue;
        const size_t equals = line.find(U'=');
        // Without an equals sign the whole line is the name, and a match ends the search with an
        // empty value.
        if (!SameName(Trimmed(line.substr(0, equals)), key))
            continue;
        return equals == std::u32string_view::npos ? std::string() : Delivered(Trimmed(line.substr(equals + 1)));
    }
    return {};
}

std::string ReadIniString(const std::filesystem::path& path, std::string_view section, std::string_view key)
{
    const auto content = ReadFileAtMost(path, kMaxIniFileSize);
    return content ? ParseIniString(*content, section, key) : std::string();
}

} // namespace Platform
