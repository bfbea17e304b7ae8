// The reader of the server's configuration file: start tags, end tags,
// attributes in double quotes and element text. Comments, processing
// instructions and <!...> declarations are skipped, and an empty-element tag
// opens no level, so none of them hides the elements around it.
#include "wireless/common/CWDUtility.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/WindowsPath.h"
#include "wireless/common/WDText.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <cstring>

namespace {

// Checked against the format text before expansion; the expanded path has its own limit below.
constexpr size_t kFormatLimit = 260;
constexpr size_t kPathLimit = 259;
constexpr size_t kAttributeNumberCapacity = 256;
constexpr size_t kSettingBoolCapacity = 256;

using Text = std::u16string_view;
constexpr size_t npos = Text::npos;

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Digits, hyphens, dots and colons are not name characters, so a name stops in front of them:
// "item2" is read as "item".
bool IsNameChar(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'%';
}

// Returns the text's size when nothing but space is left, so callers test the result against the
// size before they index with it.
size_t SkipSpace(Text text, size_t at)
{
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    return at;
}

// A name after white space: where it begins and ends. Over-long names are
// refused: they come back as too long and match nothing.
struct Name {
    size_t begin = 0;
    size_t end = 0;
    bool tooLong = false;
    // An over-long name gives an empty view, and NameMatches refuses empty views.
    Text Of(Text text) const { return tooLong ? Text{} : text.substr(begin, end - begin); }
};

// begin equals end when no name character follows the space; LocateRoot and GetXmlAttribute test
// for that.
Name ReadName(Text text, size_t at)
{
    Name name;
    name.begin = SkipSpace(text, at);
    name.end = name.begin;
    while (name.end < text.size() && IsNameChar(text[name.end]))
        ++name.end;
    name.tooLong = name.end - name.begin > CWDUtility::kXmlNameCapacity;
    return name;
}

// Case does not count. An empty name on either side is no match, which keeps over-long and absent
// names from matching an empty search name.
bool NameMatches(Text found, Text wanted)
{
    return !found.empty() && !wanted.empty() && WDText::CompareWNoCase(found, wanted, 0) == 0;
}

// With the token missing the result is the text's end, so an unfinished comment or instruction
// takes up the rest of the text.
size_t After(Text text, Text token, size_t at)
{
    const size_t found = text.find(token, at);
    return found == npos ? text.size() : found + token.size();
}

// What stands at a "<".
enum class Markup { EndTag, Skipped, StartTag };

struct Tag {
    Markup kind = Markup::StartTag;
    size_t end = 0;        // after the tag (or the skipped construct)
    bool empty = false;    // a start tag closed by "/>"
};

// lt must be the index of a "<". The end returned lies beyond lt in every branch, and the scanning
// loops rely on that to advance.
Tag ReadTag(Text text, size_t lt)
{
    Tag tag;
    const Text rest = text.substr(lt);
    if (rest.starts_with(u"<!--")) {
        tag.kind = Markup::Skipped;
        // The search starts behind the four opening characters, so the dashes of "<!--" cannot
        // serve as part of the closing "-->".
        tag.end = After(text, u"-->", lt + 4);
    } else if (rest.starts_with(u"<?")) {
        tag.kind = Markup::Skipped;
        tag.end = After(text, u"?>", lt + 2);
    } else {
        // The longer openings were tested above, because a comment also starts with "<!" and would
        // otherwise end at its first ">".
        tag.kind = rest.starts_with(u"</") ? Markup::EndTag : rest.starts_with(u"<!") ? Markup::Skipped : Markup::StartTag;
        const size_t gt = text.find(u'>', lt + 1);
        tag.end = gt == npos ? text.size() : gt + 1;
        tag.empty = tag.kind == Markup::StartTag && gt != npos && text[gt - 1] == u'/';
    }
    return tag;
}

// The end of the element whose start tag ends at contentBegin (level 1
// inside it): where the "</" closing it begins, or npos.
size_t FindClosingTag(Text text, size_t contentBegin)
{
    int level = 1;
    for (size_t at = text.find(u'<', contentBegin); at != npos; at = text.find(u'<', at)) {
        const Tag tag = ReadTag(text, at);
        // Depth alone decides and names are not compared. In "<a><b/><c></c></a>" with
        // contentBegin 3, b leaves the level at 1, c raises it to 2, "</c>" brings it back to 1
        // and "</a>" to 0, so the result is 14.
        if (tag.kind == Markup::EndTag && --level == 0)
            return at;
        if (tag.kind == Markup::StartTag && !tag.empty)
            ++level;
        at = tag.end;
    }
    return npos;
}

// Locates the root element of a fragment; false when the text does not
// begin with a start tag of a name that fits.
bool LocateRoot(WDXmlText& fragment)
{
    const Text text = fragment.text;
    const size_t lt = SkipSpace(text, 0);
    if (lt >= text.size() || text[lt] != u'<')
        return false;
    // This also turns away a text that begins with "</", "<?" or "<!": the character after "<" is
    // then no name character, so the name comes back empty.
    const Name root = ReadName(text, lt + 1);
    if (root.tooLong || root.begin == root.end)
        return false;
    const Tag tag = ReadTag(text, lt);
    fragment.rootName = root.Of(text);
    fragment.startTagBegin = lt + 1;
    // For "<a>t</a>" the four positions are 1, 2, 3 and 4. They are offsets into this fragment's
    // own text and hold as long as that text is unchanged.
    fragment.startTagEnd = tag.end - 1;
    fragment.contentBegin = tag.end;
    // An empty-element root has no content, so its end position equals contentBegin and no closing
    // tag is looked for.
    const size_t closing = tag.empty ? tag.end : FindClosingTag(text, tag.end);
    fragment.endTagBegin = closing == npos ? text.size() : closing;
    return true;
}

// Reads a file whole into characters: 8-bit text, or UTF-16 little-endian
// with or without its byte-order mark. Nothing for a file larger than the
// text area, nor for one that is no regular file (why says what it is).
enum class LoadResult { Loaded, Missing, TooLarge, Refused };

LoadResult ReadDocument(const std::string& path, std::u16string& text, std::string* why)
{
    // The text area in UTF-16 with its byte-order mark, and a byte to spare.
    constexpr size_t kMaxBytes = CWDUtility::kXmlTextCapacity * 2 + 3;
    const Platform::FileRead file = Platform::ReadRegularFile(Platform::HostPath(path), kMaxBytes);
    if (file.problem == Platform::ReadProblem::TooLarge)
        return LoadResult::TooLarge;
    if (file.problem == Platform::ReadProblem::Missing)
        return LoadResult::Missing;
    if (!file.Ok()) {
        *why = file.why;
        return LoadResult::Refused;
    }
    const std::string& bytes = file.bytes;
    // An empty file is treated like a missing one, so LoadXmlFile returns nothing and logs nothing
    // for it.
    if (bytes.empty())
        return LoadResult::Missing;
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const bool byteOrderMark = bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE;
    // Without a mark, the first two bytes decide: a zero second byte means UTF-16. 3C 00 gives 60,
    // below 256, so wide; 3C 3F gives 60 + 256 * 63 = 16188, so 8-bit.
    const bool wide = byteOrderMark || (bytes.size() >= 2 && byteAt(0) + 256 * byteAt(1) < 256);
    if (!wide) {
        // The read limit is sized for two bytes a character, so 8-bit text needs this tighter
        // check.
        if (bytes.size() > CWDUtility::kXmlTextCapacity)
            return LoadResult::TooLarge;
        text.assign(bytes.begin(), bytes.end());
        // The bytes are stored again as unsigned values, because where char is signed the assign
        // above turns 0xE9 into 0xFFE9. One byte becomes one character; no multi-byte encoding is
        // decoded.
        for (size_t i = 0; i < bytes.size(); ++i)
            text[i] = byteAt(i);
        return LoadResult::Loaded;
    }
    const size_t first = byteOrderMark ? 2 : 0;
    // An odd last byte is dropped: 7 bytes with a mark give (7 - 2) / 2 = 2 characters.
    const size_t units = (bytes.size() - first) / 2;
    // Reached by a file without a mark: 262146 bytes pass the read limit but make 131073
    // characters, one too many.
    if (units > CWDUtility::kXmlTextCapacity)
        return LoadResult::TooLarge;
    text.resize(units);
    for (size_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(byteAt(first + 2 * i) | byteAt(first + 2 * i + 1) << 8);
    return LoadResult::Loaded;
}

// A text of nothing but white space gives an empty string, since end stops at begin.
std::u16string Trimmed(Text text)
{
    const size_t begin = SkipSpace(text, 0);
    size_t end = text.size();
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    return std::u16string(text.substr(begin, end - begin));
}

// The capacity counts a terminating zero, as for a character buffer: 256 keeps 255 characters. A
// capacity of 0 means no limit.
std::u16string Capped(std::u16string text, size_t capacity)
{
    if (capacity != 0 && text.size() > capacity - 1)
        text.resize(capacity - 1);
    return text;
}

// The key of a setting: the first attribute must be "name"; its quoted text.
std::optional<Text> SettingKey(Text text, size_t afterElementName)
{
    // Only white space may stand between the element name and this attribute. With another
    // attribute first, the element has no key, even if "name" follows later.
    const Name attribute = ReadName(text, afterElementName);
    if (!NameMatches(attribute.Of(text), u"name"))
        return std::nullopt;
    // The equals sign may be absent, but the opening quote may not.
    size_t at = SkipSpace(text, attribute.end);
    if (at < text.size() && text[at] == u'=')
        at = SkipSpace(text, at + 1);
    if (at >= text.size() || text[at] != u'"')
        return std::nullopt;
    const size_t close = text.find(u'"', at + 1);
    if (close == npos || close - at - 1 > CWDUtility::kXmlNameCapacity)
        return std::nullopt;
    // The key is a view into the caller's text and must be copied to outlive it. It may be empty,
    // and it is not trimmed.
    return text.substr(at + 1, close - at - 1);
}

} // namespace

WDXmlRecord CWDUtility::LoadXmlFile(const char* format, ...)
{
    // The null test has to come first, as strlen needs a real string.
    if (!format || std::strlen(format) > kFormatLimit)
        return nullptr;
    char path[kPathLimit + 1];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the whole path would have had, so a path that was cut shows up
    // as over 259 and is refused instead of opening a file under a shortened name.
    const int n = std::vsnprintf(path, sizeof path, format, arguments);
    va_end(arguments);
    if (n < 0 || static_cast<size_t>(n) > kPathLimit)
        return nullptr;
    auto record = std::make_unique<WDXmlText>();
    std::string why;
    switch (ReadDocument(path, record->text, &why)) {
    case LoadResult::Loaded:
        // The record is the whole document with its fragment flag unset, so GetXmlAttribute
        // refuses it; an element has to be cut out with FindXmlElementByIndex first.
        return record;
    case LoadResult::TooLarge:
        Log("CWDUtility::LoadXmlFile() %s is larger than %zu characters: not read\n", path, kXmlTextCapacity);
        return nullptr;
    case LoadResult::Refused:
        // Also where no log is open: a configuration in place that is not
        // read is never passed over in silence.
        Log("CWDUtility::LoadXmlFile() %s is refused: %s\n", path, why.c_str());
        Platform::ReportProblem(std::string(path) + " is refused: " + why);
        return nullptr;
    // A missing file is an ordinary case and gives no log line, unlike the two above.
    case LoadResult::Missing:
        break;
    }
    return nullptr;
}

// Counts matches from 0 in document order at every depth. In "<r><a/><b><a>x</a></b></r>" index 1
// of "a" is the inner one: foundLevel is 2, its start tag raises the level to 3, and "</a>" brings
// it back to 2, which cuts out "<a>x</a>".
WDXmlRecord CWDUtility::FindXmlElementByIndex(const WDXmlText* record, std::u16string_view name, int index)
{
    if (!record)
        return nullptr;
    const Text text = record->text;
    int level = 0;
    int matches = 0;
    bool found = false;
    size_t foundBegin = 0;
    int foundLevel = 0;
    for (size_t at = text.find(u'<'); at != npos; at = text.find(u'<', at)) {
        const Tag tag = ReadTag(text, at);
        if (tag.kind == Markup::EndTag) {
            --level;
            // foundLevel was taken before the start tag raised the level, so the level must be
            // lowered before this comparison.
            if (found && level == foundLevel) {
                auto fragment = std::make_unique<WDXmlText>();
                // The fragment gets its own copy of the characters and can outlive the record it
                // came from.
                fragment->text = text.substr(foundBegin, tag.end - foundBegin);
                fragment->fragment = true;
                return LocateRoot(*fragment) ? std::move(fragment) : nullptr;
            }
        } else if (tag.kind == Markup::StartTag) {
            // Once the element is found, the remaining start tags matter only for their depth.
            if (!found) {
                const Name element = ReadName(text, at + 1);
                if (element.tooLong)
                    Log("CWDUtility::FindXmlElementByIndex() an element name over %zu characters is ignored\n",
                        kXmlNameCapacity);
                // The count goes up only on a matching name, because && skips the right side
                // otherwise.
                if (NameMatches(element.Of(text), name) && matches++ == index) {
                    found = true;
                    foundBegin = at;
                    foundLevel = level;
                    // An empty-element tag has no end tag to wait for, so the fragment is the tag
                    // itself.
                    if (tag.empty) {
                        auto fragment = std::make_unique<WDXmlText>();
                        fragment->text = text.substr(at, tag.end - at);
                        fragment->fragment = true;
                        return LocateRoot(*fragment) ? std::move(fragment) : nullptr;
                    }
                }
            }
            if (!tag.empty)
                ++level;
        }
        at = tag.end;
    }
    // Also reached when the element was found but the text ends before its end tag.
    return nullptr;
}

bool CWDUtility::GetXmlAttribute(const WDXmlText* fragment, std::u16string_view name, std::u16string& value,
                                 size_t capacity)
{
    if (!fragment || !fragment->fragment)
        return false;
    const Text text = fragment->text;
    const size_t tagEnd = fragment->startTagEnd;
    // The scan starts at the element's own name, which is passed over like any name with no "="
    // behind it.
    for (size_t at = fragment->startTagBegin; at < tagEnd;) {
        // The view is cut at the tag's end, so a name cannot run on into the content; offsets stay
        // those of the full text.
        const Name found = ReadName(text.substr(0, tagEnd), at);
        // No name starts here, as at a quote or a digit; stepping one character on keeps the loop
        // moving.
        if (found.begin == found.end) {
            at = found.begin + 1;
            continue;
        }
        size_t next = SkipSpace(text, found.end);
        if (next >= tagEnd || text[next] != u'=') {
            at = next;
            continue;
        }
        if (!NameMatches(found.Of(text), name)) {
            at = next + 1;
            continue;
        }
        next = SkipSpace(text, next + 1);
        std::u16string read;
        // A value that does not open with a double quote is read as empty, and the attribute still
        // counts as found.
        if (next < tagEnd && text[next] == u'"') {
            for (size_t i = next + 1; i < tagEnd && text[i] != u'"' && text[i] != 0; ++i) {
                read.push_back(text[i]);
                // A backslash takes the next character along, so an escaped quote does not end the
                // value. Both characters are kept: a\"b stays four characters long.
                if (text[i] == u'\\' && i + 1 < tagEnd)
                    read.push_back(text[++i]);
            }
        }
        value = Capped(std::move(read), capacity);
        return true;
    }
    return false;
}

bool CWDUtility::GetXmlAttributeNumber(const WDXmlText* fragment, std::u16string_view name, std::int32_t& value)
{
    std::u16string text;
    if (!GetXmlAttribute(fragment, name, text, kAttributeNumberCapacity))
        return false;
    // True means the attribute exists, not that it holds a number: "abc" gives 0. Without the
    // attribute the caller's value is left alone.
    value = XmlNumber(text);
    return true;
}

namespace {

// Calls visit(key, text begin, text end) for each child of the root (level 2)
// named element whose first attribute is "name", in document order, until it
// returns true.
template <typename Visit>
void ForEachKeyedChild(Text text, Text element, Visit visit)
{
    int level = 0;
    for (size_t at = text.find(u'<'); at != npos; at = text.find(u'<', at)) {
        const Tag tag = ReadTag(text, at);
        if (tag.kind == Markup::EndTag) {
            --level;
        } else if (tag.kind == Markup::StartTag) {
            // The level is raised before the test, so the root stands at 1 and its children at 2;
            // an empty-element tag takes its step back below.
            ++level;
            const Name name = level == 2 ? ReadName(text, at + 1) : Name{};
            if (level == 2 && NameMatches(name.Of(text), element)) {
                // Cutting the text at the tag's end keeps the search for the key's quotes inside
                // this tag.
                if (const auto key = SettingKey(text.substr(0, tag.end), name.end)) {
                    // The text runs to the next "<" of whatever kind, so "ab<!--c-->d" yields
                    // "ab". An empty-element tag gets an empty range.
                    const size_t textEnd = tag.empty ? tag.end : std::min(text.find(u'<', tag.end), text.size());
                    if (visit(*key, tag.end, textEnd))
                        return;
                }
            }
            if (tag.empty)
                --level;
        }
        at = tag.end;
    }
}

} // namespace

bool CWDUtility::FindXmlElement(const WDXmlText* fragment, std::u16string_view element, std::u16string_view key,
                                std::u16string& result, size_t capacity)
{
    if (!fragment)
        return false;
    const Text text = fragment->text;
    std::optional<std::pair<size_t, size_t>> found;
    // This comparison is exact. Another spelling such as "Setting" takes the uncached walk below,
    // which finds the same elements.
    if (element == u"setting") {
        // The settings of a fragment are indexed once: a file is read key by key.
        if (!fragment->settings) {
            // The index is mutable, so a lookup changes even a const fragment. It holds offsets,
            // so the text must not change once it is built.
            fragment->settings.emplace();
            ForEachKeyedChild(text, element, [&](Text k, size_t begin, size_t end) {
                // emplace keeps the entry already there, so the first of several equal keys wins.
                // Returning false lets the walk go on to the remaining children.
                fragment->settings->emplace(std::u16string(k), std::make_pair(begin, end));
                return false;
            });
        }
        const auto entry = fragment->settings->find(std::u16string(key));
        if (entry != fragment->settings->end())
            found = entry->second;
    } else {
        ForEachKeyedChild(text, element, [&](Text k, size_t begin, size_t end) {
            // Unlike element names, keys are compared with case.
            if (k == key)
                found = std::make_pair(begin, end);
            return found.has_value();
        });
    }
    if (!found)
        return false;
    // The result is overwritten even when it is empty and false is returned. If the first element
    // of a key is empty, a later one with text is not tried.
    result = Capped(Trimmed(text.substr(found->first, found->second - found->first)), capacity);
    return !result.empty();
}

bool CWDUtility::GetXmlSettingString(const WDXmlText* fragment, std::u16string_view key, std::u16string& text,
                                     size_t capacity)
{
    return FindXmlElement(fragment, u"setting", key, text, capacity);
}

bool CWDUtility::GetXmlSettingBool(const WDXmlText* fragment, std::u16string_view key, std::uint32_t& value)
{
    std::u16string text;
    if (!FindXmlElement(fragment, u"setting", key, text, kSettingBoolCapacity))
        return false;
    const auto agrees = [&](Text word) { return WDText::CompareWNoCase(text, word, 0) == 0; };
    // The words match in any case. Other text goes through XmlNumber and is not reduced to 0 or 1:
    // "2" gives 2, "-1" gives 4294967295 and "maybe" gives 0.
    if (agrees(u"yes") || agrees(u"true"))
        value = 1;
    else if (agrees(u"no") || agrees(u"false"))
        value = 0;
    else
        value = static_cast<std::uint32_t>(XmlNumber(text));
    return true;
}

std::int32_t CWDUtility::XmlNumber(std::u16string_view text)
{
    size_t at = SkipSpace(text, 0);
    bool negative = false;
    // One sign is taken, and the digits must follow it directly: "- 5" gives 0.
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    std::int64_t magnitude = 0;
    // Capping at 2147483648 after each digit keeps the product far from overflow however long the
    // text is. The cap is one above INT32_MAX so that -2147483648 can still be reached. Reading
    // stops at the first other character: "12abc" gives 12.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        magnitude = std::min<std::int64_t>(magnitude * 10 + (text[at] - u'0'), std::int64_t{INT32_MAX} + 1);
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    // Brings a positive 2147483648 down to 2147483647; the negative side already fits.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(signedValue, INT32_MIN, INT32_MAX));
}
