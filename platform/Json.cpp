/*
 * Turns JSON text into a tree of JsonValue and back, and gives typed access to that tree. Parsing
 * is a recursive descent with one cursor over the text; a step that meets a problem records it and
 * returns false, which unwinds the descent up to Document. Formatting walks the tree recursively
 * and appends to one string, indented or compact by the sign of the indent. The reading accessors
 * answer a value of another type with a fallback or a shared empty constant, so lookups can be
 * chained without checks.
 */
#include "platform/Json.h"

#include "platform/TextUtil.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Platform {

namespace {

// These are handed out by reference when a lookup finds nothing, so they need static storage: a
// temporary would leave the caller with a dangling reference.
const JsonValue kNull;
const JsonValue::Array kNoItems;
const JsonValue::Object kNoMembers;

// Bounds the recursion of Value, and so the stack it uses. The root has depth 0: a number inside
// 256 arrays is at depth 256 and still parses, one array more is refused.
constexpr int kMaxDepth = 256;

// Good for one parse, as neither the cursor nor the recorded problem is reset. It holds a view, so
// the text must outlive it.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> Document(std::string* error)
    {
        JsonValue value;
        if (Value(value, 0)) {
            SkipBlanks();
            if (at_ == text_.size())
                return value;
            Fail("text after the document");
        }
        // The offset is where the cursor stopped, after any skipped blanks: "[1 2]" gives "a ']'
        // is missing at byte 3".
        if (error)
            *error = problem_ + " at byte " + std::to_string(at_);
        return std::nullopt;
    }

private:
    bool Fail(const char* problem)
    {
        // The first problem wins, as it is the innermost: when String fails on a member name,
        // ObjectValue calls Fail again with a vaguer message.
        if (problem_.empty())
            problem_ = problem;
        return false;
    }

    void SkipBlanks()
    {
        while (at_ < text_.size() && std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos)
            ++at_;
    }

    // On a mismatch the blanks stay skipped but the character is left for the next step.
    bool Take(char c)
    {
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // Doesn't look at what follows the word: in "nullx" the "x" is left over and the caller's next
    // step refuses it.
    bool Word(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word)
            return Fail("an unknown word");
        at_ += word.size();
        return true;
    }

    bool Value(JsonValue& out, int depth)
    {
        if (depth > kMaxDepth)
            return Fail("nesting too deep");
        SkipBlanks();
        if (at_ == text_.size())
            return Fail("the text ends early");
        switch (text_[at_]) {
        case '{':
            return ObjectValue(out, depth);
        case '[':
            return ArrayValue(out, depth);
        case '"': {
            std::string text;
            if (!String(text))
                return false;
            out = JsonValue(std::move(text));
            return true;
        }
        case 't':
            // Set before the word is checked; on failure Document drops the whole tree, so the
            // early value is not seen.
            out = JsonValue(true);
            return Word("true");
        case 'f':
            out = JsonValue(false);
            return Word("false");
        case 'n':
            out = JsonValue();
            return Word("null");
        default:
            return Number(out);
        }
    }

    bool ObjectValue(JsonValue& out, int depth)
    {
        ++at_;
        JsonValue::Object members;
        // The empty object is handled apart, so that the loop can demand a name after each comma:
        // {"a":1,} is refused.
        if (!Take('}')) {
            do {
                SkipBlanks();
                std::string name;
                // The quote is tested here because String steps over its first byte unchecked.
                if (at_ >= text_.size() || text_[at_] != '"' || !String(name))
                    return Fail("a member name is missing");
                if (!Take(':'))
                    return Fail("a ':' is missing");
                // A repeated name yields the entry already there, and Value assigns over it:
                // {"a":1,"a":2} keeps 2.
                if (!Value(members[name], depth + 1))
                    return false;
            } while (Take(','));
            if (!Take('}'))
                return Fail("a '}' is missing");
        }
        out = JsonValue(std::move(members));
        return true;
    }

    bool ArrayValue(JsonValue& out, int depth)
    {
        ++at_;
        JsonValue::Array items;
        if (!Take(']')) {
            do {
                // The reference into items stays valid, since a nested array grows its own local
                // vector and not this one.
                if (!Value(items.emplace_back(), depth + 1))
                    return false;
            } while (Take(','));
            if (!Take(']'))
                return Fail("a ']' is missing");
        }
        out = JsonValue(std::move(items));
        return true;
    }

    // The grammar is scanned by hand first because from_chars alone would also take forms such as
    // "inf" or "1.". For "01" the scan stops after the zero, and the caller refuses the leftover
    // "1".
    bool Number(JsonValue& out)
    {
        // The JSON grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const size_t start = at_;
        auto digits = [&] {
            const size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
                ++at_;
            return at_ > from;
        };
        auto take = [&](std::string_view set) {
            if (at_ < text_.size() && set.find(text_[at_]) != std::string_view::npos) {
                ++at_;
                return true;
            }
            return false;
        };
        take("-");
        if (at_ < text_.size() && text_[at_] == '0')
            ++at_;
        else if (!digits())
            return Fail("not a value");
        if (take(".") && !digits())
            return Fail("a malformed number");
        if (take("eE")) {
            take("+-");
            if (!digits())
                return Fail("a malformed number");
        }
        double value = 0;
        const auto result = std::from_chars(text_.data() + start, text_.data() + at_, value);
        // Well-formed text can still exceed a double, as 1e999 does.
        if (result.ec != std::errc() || !std::isfinite(value))
            return Fail("a number out of range");
        out = JsonValue(value);
        return true;
    }

    bool Hex4(std::uint32_t& code)
    {
        if (at_ + 4 > text_.size())
            return Fail("a malformed \\u escape");
        const auto result = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        // Conversion stops at the first non-hex character, so "12G4" ends after two digits and is
        // refused.
        if (result.ptr != text_.data() + at_ + 4)
            return Fail("a malformed \\u escape");
        at_ += 4;
        return true;
    }

    // A \u escape, a surrogate pair taken whole; a lone surrogate becomes U+FFFD.
    bool Unicode(std::string& out)
    {
        std::uint32_t code = 0;
        if (!Hex4(code))
            return false;
        if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
            const size_t back = at_;
            at_ += 2;
            std::uint32_t low = 0;
            if (!Hex4(low))
                return false;
            if (low >= 0xDC00 && low < 0xE000)
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            else
                at_ = back;
        }
        AppendUtf8(out, code >= 0xD800 && code < 0xE000 ? 0xFFFD : code);
        return true;
    }

    bool String(std::string& out)
    {
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // and taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ == text_.size())
                break;
            const char escaped = text_[at_++];
            // The two strings run in parallel, so an escape's position in kFrom must match its
            // meaning in kTo: "n" is at 5 in both.
            static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
            if (escaped == 'u') {
                if (!Unicode(out))
                    return false;
            } else if (const size_t i = kFrom.find(escaped); i != std::string_view::npos) {
                out += kTo[i];
            } else {
                return Fail("an unknown escape");
            }
        }
        return Fail("a string without its end");
    }

    std::string_view text_;
    size_t at_ = 0;
    std::string problem_;
};

void FormatString(std::string& out, const std::string& text)
{
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Whole numbers below 1e15 are written without fraction or exponent, 5 as "5". Others get 17
// significant digits, enough to read the same double back, so 0.1 becomes 0.10000000000000001.
void FormatNumber(std::string& out, double value)
{
    char text[32];
    if (std::trunc(value) == value && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.17g", value);
    out += text;
}

// Indented by four blanks a level; on one line without blanks when indent is
// negative.
void Format(std::string& out, const JsonValue& value, int indent)
{
    const bool compact = indent < 0;
    // A line end and the indentation of the members, and of the closing one.
    std::string inner;
    std::string outer;
    if (!compact) {
        // At indent 1 the closing bracket gets a line end and 4 blanks, the members 8; when
        // compact both strings stay empty.
        outer.assign(1, '\n').append(static_cast<size_t>(indent) * 4, ' ');
        inner.assign(outer).append(4, ' ');
    }
    const int next = compact ? indent : indent + 1;
    if (value.IsObject()) {
        if (value.Members().empty()) {
            out += "{}";
            return;
        }
        out += "{";
        // Empty before the first member and a comma from then on, so none trails.
        const char* separator = "";
        for (const auto& [name, member] : value.Members()) {
            out += separator + inner;
            FormatString(out, name);
            out += compact ? ":" : ": ";
            Format(out, member, next);
            separator = ",";
        }
        out += outer + "}";
    } else if (value.IsArray()) {
        if (value.Items().empty()) {
            out += "[]";
            return;
        }
        out += "[";
        const char* separator = "";
        for (const auto& item : value.Items()) {
            out += separator + inner;
            Format(out, item, next);
            separator = ",";
        }
        out += outer + "]";
    } else if (value.IsString()) {
        FormatString(out, value.ToString());
    } else if (value.IsNumber()) {
        FormatNumber(out, value.ToNumber());
    } else if (value.IsBool()) {
        out += value.ToBool() ? "true" : "false";
    } else {
        out += "null";
    }
}

} // namespace

bool JsonValue::ToBool(bool fallback) const
{
    return IsBool() ? std::get<bool>(data_) : fallback;
}

double JsonValue::ToNumber(double fallback) const
{
    return IsNumber() ? std::get<double>(data_) : fallback;
}

int JsonValue::ToInt(int fallback) const
{
    if (!IsNumber())
        return fallback;
    const double value = std::get<double>(data_);
    // The range is tested before the cast, since converting a double that int cannot hold is
    // undefined. 3.0 gives 3, while 3.5 and 3e10 give the fallback.
    const bool whole = std::trunc(value) == value && value >= std::numeric_limits<int>::min() &&
                       value <= std::numeric_limits<int>::max();
    return whole ? static_cast<int>(value) : fallback;
}

std::string JsonValue::ToString() const
{
    return IsString() ? std::get<std::string>(data_) : std::string();
}

const JsonValue::Array& JsonValue::Items() const
{
    return IsArray() ? std::get<Array>(data_) : kNoItems;
}

const JsonValue::Object& JsonValue::Members() const
{
    return IsObject() ? std::get<Object>(data_) : kNoMembers;
}

// An absent member and one that holds null look the same here; Has tells them apart. The reference
// points into this value and ends with the member.
const JsonValue& JsonValue::operator[](std::string_view name) const
{
    const auto& members = Members();
    const auto it = members.find(name);
    return it == members.end() ? kNull : it->second;
}

bool JsonValue::Has(std::string_view name) const
{
    return Members().contains(name);
}

JsonValue::Array& JsonValue::MutableItems()
{
    // Contents of another type are discarded here, so calling this on an object loses its members.
    if (!IsArray())
        data_ = Array{};
    return std::get<Array>(data_);
}

JsonValue::Object& JsonValue::MutableMembers()
{
    if (!IsObject())
        data_ = Object{};
    return std::get<Object>(data_);
}

// The result owns its strings, so the text is needed only during the call.
std::optional<JsonValue> ParseJson(std::string_view text, std::string* error)
{
    return Parser(text).Document(error);
}

std::string FormatJson(const JsonValue& value)
{
    std::string out;
    Format(out, value, 0);
    return out + "\n";
}

// Line ends inside strings are written as escapes, so a record cannot spill onto a second line.
std::string FormatJsonLine(const JsonValue& value)
{
    std::string out;
    Format(out, value, -1);
    return out + "\n";
}

} // namespace Platform
