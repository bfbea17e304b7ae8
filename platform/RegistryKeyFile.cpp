#include "platform/RegistryInternal.h"

#include "platform/Diagnostics.h"
#include "platform/TextUtil.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <span>

// A key's value file ".key", in the key's folder (RegistryKeyTree.cpp):
//
//   key<TAB><original key name>
//   value<TAB><name><TAB><REG_TYPE>[<TAB><data>...]
//
// one value line per value in the order the values were first set. Fields
// escape backslash, TAB, LF, CR and NUL as \\ \t \n \r \0. Every line ends
// with LF, so a file cut short is recognised by its unterminated last line.

namespace Platform::RegistryImpl {

namespace fs = std::filesystem;

// ------------------------------------------------------------- escaping

std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\0': out += "\\0"; break;
        default: out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\0')
            return std::nullopt; // raw NUL: not something we write
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

namespace {

std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

// "0x" followed by exactly `digits` hex digits, as the writer formats them.
std::optional<std::uint64_t> ParseFixedHex(std::string_view text, size_t digits)
{
    if (text.size() != digits + 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text.substr(2)) {
        int d = HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(d);
    }
    return value;
}

// ------------------------------------------------------------ reading

void ReportMalformed(const fs::path& file, size_t lineNumber, std::string_view line, std::string_view why)
{
    ReportOnce(file.string() + '\n' + std::to_string(lineNumber) + '\n' + std::string(line),
               "malformed registry line ignored: " + file.string() + ":" + std::to_string(lineNumber) + ": " +
                   std::string(why));
}

// Every field of a REG_MULTI_SZ value unescaped; nullopt at a bad escape sequence.
std::optional<std::vector<std::string>> UnescapeAll(std::span<const std::string_view> data)
{
    std::vector<std::string> strings;
    for (auto field : data) {
        auto text = Unescape(field);
        if (!text)
            return std::nullopt;
        strings.push_back(std::move(*text));
    }
    return strings;
}

// The value with the field of its type set to what was read of its data;
// nullopt, and why, when nothing was.
template <class T>
std::optional<RegValue> Filled(RegValue value, T RegValue::*field, std::optional<T> read, const char* failure,
                               std::string& why)
{
    if (!read) {
        why = failure;
        return std::nullopt;
    }
    value.*field = std::move(*read);
    return value;
}

// The value a "value" line's type and data fields describe, or why not.
std::optional<RegValue> ParseValueData(RegType type, std::span<const std::string_view> data, std::string& why)
{
    RegValue value;
    value.type = type;
    if (type == RegType::MultiString)
        return Filled(std::move(value), &RegValue::strings, UnescapeAll(data), "bad escape sequence", why);
    if (!IsKnownType(type)) {
        why = "unknown type";
        return std::nullopt;
    }
    // Every other type takes one field.
    if (data.size() != 1) {
        why = "wrong number of fields";
        return std::nullopt;
    }
    switch (type) {
    case RegType::String:
    case RegType::ExpandString:
        return Filled(std::move(value), &RegValue::text, Unescape(data[0]), "bad escape sequence", why);
    case RegType::Dword:
    case RegType::Qword:
        return Filled(std::move(value), &RegValue::number, ParseFixedHex(data[0], type == RegType::Dword ? 8 : 16),
                      "bad number", why);
    default:
        return Filled(std::move(value), &RegValue::bytes, ParseHexBytes(data[0]), "bad hex data", why);
    }
}

// A "key" line: the key's name, in the case it was created with, when it
// matches its folder; empty when the line is sound, else why not.
std::string ReadKeyLine(std::span<const std::string_view> fields, size_t lineNumber, const std::string& folderName,
                        std::string& keyName)
{
    std::optional<std::string> name;
    if (lineNumber != 1 || fields.size() != 2 || !(name = Unescape(fields[1])))
        return "bad key line";
    if (!folderName.empty() && FoldName(*name) != FoldName(folderName))
        return "key name does not match its folder";
    if (!folderName.empty())
        keyName = std::move(*name);
    return {};
}

// A "value" line added to the key's values unless a value of its name came
// before; empty when the line is sound, else why not.
std::string ReadValueLine(std::span<const std::string_view> fields, KeyData& data, NameIndex& seen)
{
    if (fields[0] != "value" || fields.size() < 3)
        return "not a key or value line";
    auto name = Unescape(fields[1]);
    if (!name)
        return "bad escape sequence in the value name";
    auto type = RegTypeFromName(std::string(fields[2]));
    if (!type || std::string_view(RegTypeName(*type)) != fields[2])
        return "unknown type";
    std::string why;
    auto value = ParseValueData(*type, fields.subspan(3), why);
    if (!value)
        return why;
    if (seen.Find(*name))
        return "value set twice";
    data.values.emplace_back(std::move(*name), std::move(*value));
    seen.Add(data.values.size() - 1);
    return {};
}

} // namespace

KeyData::Values::iterator KeyData::Find(std::string_view valueName)
{
    return std::find_if(values.begin(), values.end(),
                        [&](const auto& v) { return EqualsNoCase(v.first, valueName); });
}

KeyData ParseKeyFile(const fs::path& file, std::string_view content, const std::string& folderName)
{
    KeyData data;
    data.name = folderName;
    // One value per line at most.
    const auto lines = static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
    data.values.reserve(lines);
    NameIndex seen(data.values, lines);
    size_t lineNumber = 0;
    size_t pos = 0;
    while (pos < content.size()) {
        ++lineNumber;
        size_t end = content.find('\n', pos);
        bool terminated = end != std::string_view::npos;
        std::string_view line = content.substr(pos, terminated ? end - pos : std::string_view::npos);
        pos = terminated ? end + 1 : content.size();
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        const auto bad = [&](std::string_view why) {
            ++data.malformedLines;
            ReportMalformed(file, lineNumber, line, why);
        };
        if (!terminated) {
            bad("line cut short (no end of line)");
            break;
        }
        const auto fields = SplitTabs(line);
        const std::string why = fields[0] == "key" ? ReadKeyLine(fields, lineNumber, folderName, data.name)
                                                   : ReadValueLine(fields, data, seen);
        if (!why.empty())
            bad(why);
    }
    return data;
}

// ------------------------------------------------------------ writing

namespace {

std::string FormatValueData(const RegValue& value)
{
    char buf[24];
    switch (value.type) {
    case RegType::String:
    case RegType::ExpandString:
        return '\t' + Escape(value.text);
    case RegType::MultiString: {
        std::string out;
        for (const auto& s : value.strings)
            out += '\t' + Escape(s);
        return out;
    }
    case RegType::Dword:
        std::snprintf(buf, sizeof buf, "\t0x%08" PRIx32, static_cast<std::uint32_t>(value.number));
        return buf;
    case RegType::Qword:
        std::snprintf(buf, sizeof buf, "\t0x%016" PRIx64, value.number);
        return buf;
    case RegType::Binary:
    case RegType::None:
        return '\t' + ToHex(value.bytes);
    }
    return {};
}

} // namespace

std::string SerializeKey(const KeyData& data)
{
    std::string out = "key\t" + Escape(data.name) + '\n';
    for (const auto& [name, value] : data.values)
        out += "value\t" + Escape(name) + '\t' + RegTypeName(value.type) + FormatValueData(value) + '\n';
    return out;
}

} // namespace Platform::RegistryImpl
