#include "platform/Registry.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/RegistryInternal.h"
#include "platform/System.h"
#include "platform/TextUtil.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// On-disk form of a key: a folder named after the key name folded to ASCII
// lower case, bytes outside [a-z0-9 _.-{}()+,;=@&!~#$'[]] escaped as %XX
// ("." and ".." entirely, and the leading dot of a name that would start with
// ".key"). The folder may hold a text file ".key"; without it the key has no
// values and is named after its folder:
//
//   key<TAB><original key name>
//   value<TAB><name><TAB><REG_TYPE>[<TAB><data>...]
//
// one value line per value in the order the values were first set. Fields
// escape backslash, TAB, LF, CR and NUL as \\ \t \n \r \0. Every line ends
// with LF, so a file cut short is recognised by its unterminated last line.
//
// Below the machine root the registry uses real folders and regular files
// only: a symbolic link is never followed (it could lead out of the root) and
// a FIFO or device is never opened (it could block).

namespace Platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kValueFileName = ".key";
// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr std::int64_t kFileTimeEpochDelta = 11'644'473'600;
constexpr std::int64_t kTicksPerSecond = 10'000'000; // 100-ns ticks

// ---------------------------------------------------------------- names

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Windows orders sub keys by the upper-case form of their names.
bool LessNoCase(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(AsciiUpper(x)) < static_cast<unsigned char>(AsciiUpper(y));
    });
}

bool IsSafeFolderByte(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view(" _.-{}()+,;=@&!~#$'[]").find(c) != std::string_view::npos;
}

void AppendPercent(std::string& out, char c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
}

// The folder name of a key name: ASCII lower case, unsafe bytes as %XX.
// "." and ".." are escaped fully; a leading dot is escaped too when the name
// would otherwise clash with the value file (".key") or its temporary files.
std::string FoldName(std::string_view name)
{
    std::string out;
    if (name == "." || name == "..") {
        for (char c : name)
            AppendPercent(out, c);
        return out;
    }
    for (char c : name) {
        char lower = AsciiLower(c);
        if (IsSafeFolderByte(lower))
            out += lower;
        else
            AppendPercent(out, lower);
    }
    if (out.starts_with(kValueFileName))
        out.replace(0, 1, "%2E");
    return out;
}

// The key name a folder name stands for (lower case: the folder does not
// keep the case); nullopt when the folder name is not one FoldName makes.
std::optional<std::string> UnfoldName(std::string_view folder)
{
    std::string out;
    for (size_t i = 0; i < folder.size(); ++i) {
        if (folder[i] != '%') {
            out += folder[i];
            continue;
        }
        if (i + 2 >= folder.size())
            return std::nullopt;
        int hi = HexDigitValue(folder[i + 1]);
        int lo = HexDigitValue(folder[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (out.empty() || FoldName(out) != folder)
        return std::nullopt;
    return out;
}

std::vector<std::string> SplitSubKey(const std::string& subKey)
{
    return SplitNonEmpty(subKey, "\\");
}

// Where a key is stored: the folder of the hive that holds it and its sub
// key there. HKEY_USERS\<the current user's SID> is the current user's hive;
// other users' hives live in a folder of their own. "CurrentControlSet" in
// the machine hive is "ControlSet001".
struct StoredKey {
    std::string store; // "HKCU", "HKLM", "HKU" or "HKCR"
    std::string subKey;
};

std::string JoinParts(const std::vector<std::string>& parts, size_t from)
{
    std::string out;
    for (size_t i = from; i < parts.size(); ++i)
        out += (out.empty() ? "" : "\\") + parts[i];
    return out;
}

StoredKey Store(Hive hive, const std::string& subKey)
{
    switch (hive) {
    case Hive::CurrentUser:
        return {"HKCU", subKey};
    case Hive::ClassesRoot:
        return {"HKCR", subKey};
    case Hive::Users: {
        auto parts = SplitSubKey(subKey);
        if (!parts.empty() && EqualsNoCase(parts[0], CurrentUserSid()))
            return {"HKCU", JoinParts(parts, 1)};
        return {"HKU", subKey};
    }
    case Hive::LocalMachine:
        break;
    }
    auto parts = SplitSubKey(subKey);
    if (parts.size() > 1 && EqualsNoCase(parts[0], "SYSTEM") && EqualsNoCase(parts[1], "CurrentControlSet")) {
        parts[1] = "ControlSet001";
        return {"HKLM", JoinParts(parts, 0)};
    }
    return {"HKLM", subKey};
}

fs::path RegistryFolder()
{
    return MachineRoot() / "registry";
}

fs::path HiveFolder(std::string_view store)
{
    return RegistryFolder() / store;
}

fs::path LockFilePath(std::string_view store)
{
    return RegistryFolder() / (std::string(store) + ".lock");
}

// --------------------------------------------------------- file helpers

// Reports a problem of the stored registry once per process, however often
// it is read; id tells the problems apart.
void ReportOnce(std::string id, const std::string& text)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(std::move(id)).second)
            return;
    }
    ReportProblem(text);
}

// What is at a path; a link there is not followed.
enum class EntryKind { Missing, Folder, File, Link, Special };

EntryKind KindOf(const fs::path& p)
{
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0)
        return EntryKind::Missing;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    return S_ISLNK(st.st_mode) ? EntryKind::Link : EntryKind::Special;
}

const char* KindName(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Missing: return "missing";
    case EntryKind::Folder: return "a folder";
    case EntryKind::File: return "a regular file";
    case EntryKind::Link: return "a symbolic link";
    case EntryKind::Special: return "a FIFO, socket or device";
    }
    return "unknown";
}

// A key folder that is something else makes the key missing.
void ReportBadKeyFolder(const fs::path& dir)
{
    const std::string text = "registry key folder " + dir.string() + " is " + KindName(KindOf(dir)) +
                             ", not a folder: the key is treated as missing";
    ReportOnce(text, text);
}

// A value file that is not a readable regular file leaves the key without values.
void ReportBadValueFile(const fs::path& file)
{
    EntryKind kind = KindOf(file);
    const std::string what = kind == EntryKind::File ? " cannot be read"
                                                     : std::string(" is ") + KindName(kind) + ", not a regular file";
    const std::string text = "registry value file " + file.string() + what + ": the key's values are ignored";
    ReportOnce(text, text);
}

enum class FolderState { Missing, Real, Bad };

// The same answer as CheckFolder in one lookup that refuses links on the
// way; nullopt when that cannot tell: something other than a folder is in
// the way, or the kernel has no such lookup.
std::optional<FolderState> QuickCheckFolder(const fs::path& root, const fs::path& dir)
{
    const int fd = OpenBelow(root, dir, O_PATH | O_DIRECTORY);
    if (fd >= 0) {
        ::close(fd);
        return FolderState::Real;
    }
    // Lookups go from the top: a missing entry means real folders above it.
    if (errno == ENOENT)
        return FolderState::Missing;
    return std::nullopt;
}

// Whether a key's folder is there as the registry makes it: the folder and
// every folder above it up to the machine root real folders, none a link.
FolderState CheckFolder(const fs::path& dir)
{
    const fs::path root = MachineRoot();
    if (auto state = QuickCheckFolder(root, dir))
        return *state;
    // The slow walk, one entry at a time, names what is in the way.
    fs::path path = root;
    for (const auto& name : dir.lexically_relative(root)) {
        path /= name;
        switch (KindOf(path)) {
        case EntryKind::Folder:
            continue;
        case EntryKind::Missing:
            return FolderState::Missing;
        default:
            ReportBadKeyFolder(path);
            return FolderState::Bad;
        }
    }
    return FolderState::Real;
}

bool IsRealFolder(const fs::path& dir)
{
    return CheckFolder(dir) == FolderState::Real;
}

std::optional<std::int64_t> ModifiedNanoseconds(const fs::path& p)
{
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::uint64_t NanosecondsToFileTime(std::int64_t ns)
{
    return static_cast<std::uint64_t>((ns / 1'000'000'000 + kFileTimeEpochDelta) * kTicksPerSecond +
                                      (ns % 1'000'000'000) / 100);
}

std::int64_t FileTimeToNanoseconds(std::uint64_t ticks)
{
    auto t = static_cast<std::int64_t>(ticks);
    return (t / kTicksPerSecond - kFileTimeEpochDelta) * 1'000'000'000 + (t % kTicksPerSecond) * 100;
}

std::optional<std::uint64_t> FolderWriteTime(const fs::path& dir)
{
    auto folder = ModifiedNanoseconds(dir);
    if (!folder)
        return std::nullopt;
    auto file = ModifiedNanoseconds(dir / kValueFileName);
    return NanosecondsToFileTime(std::max(*folder, file.value_or(*folder)));
}

// File times are only as fine as the kernel's clock tick, so two writes in a
// row may get the same time. Callers compare last write times to notice
// changes: after a write, make the key's time later than it was before. A
// coarse file system rounds a time it stores down to its own step (a second
// for some, two for FAT), so larger steps are tried until the time moves.
void AdvanceWriteTime(const fs::path& dir, std::optional<std::uint64_t> before)
{
    if (!before)
        return;
    const std::uint64_t steps[] = {1, kTicksPerSecond / 1000, kTicksPerSecond, 2 * kTicksPerSecond};
    for (const std::uint64_t step : steps) {
        auto now = FolderWriteTime(dir);
        if (!now || *now > *before)
            return;
        std::int64_t ns = FileTimeToNanoseconds(*before + step);
        timespec times[2]{};
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
        if (::utimensat(AT_FDCWD, dir.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return;
    }
}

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

// ------------------------------------------------------------ key files

void ReportMalformed(const fs::path& file, size_t lineNumber, std::string_view line, std::string_view why)
{
    ReportOnce(file.string() + '\n' + std::to_string(lineNumber) + '\n' + std::string(line),
               "malformed registry line ignored: " + file.string() + ":" + std::to_string(lineNumber) + ": " +
                   std::string(why));
}

// The value a "value" line's type and data fields describe, or why not.
std::optional<RegValue> ParseValueData(RegType type, std::span<const std::string_view> data, std::string& why)
{
    auto single = [&]() -> std::optional<std::string_view> {
        if (data.size() != 1) {
            why = "wrong number of fields";
            return std::nullopt;
        }
        return data[0];
    };
    RegValue value;
    value.type = type;
    switch (type) {
    case RegType::String:
    case RegType::ExpandString: {
        auto field = single();
        if (!field)
            return std::nullopt;
        auto text = Unescape(*field);
        if (!text) {
            why = "bad escape sequence";
            return std::nullopt;
        }
        value.text = std::move(*text);
        return value;
    }
    case RegType::MultiString:
        for (auto field : data) {
            auto text = Unescape(field);
            if (!text) {
                why = "bad escape sequence";
                return std::nullopt;
            }
            value.strings.push_back(std::move(*text));
        }
        return value;
    case RegType::Dword:
    case RegType::Qword: {
        auto field = single();
        if (!field)
            return std::nullopt;
        auto number = ParseFixedHex(*field, type == RegType::Dword ? 8 : 16);
        if (!number) {
            why = "bad number";
            return std::nullopt;
        }
        value.number = *number;
        return value;
    }
    case RegType::Binary:
    case RegType::None: {
        auto field = single();
        if (!field)
            return std::nullopt;
        auto bytes = ParseHexBytes(*field);
        if (!bytes) {
            why = "bad hex data";
            return std::nullopt;
        }
        value.bytes = std::move(*bytes);
        return value;
    }
    }
    why = "unknown type";
    return std::nullopt;
}

// The values of a key by name, compared case-blind: a flat table of their
// positions, so that a key of many values is indexed without an allocation
// per name. Holds at most `capacity` names.
class NameIndex {
public:
    NameIndex(const RegistryImpl::KeyData::Values& values, std::size_t capacity)
        : values_(values), mask_(std::bit_ceil(capacity * 2 + 2) - 1), slots_(mask_ + 1, kFree)
    {
    }

    // The position of the value of that name; nullopt when there is none.
    std::optional<std::size_t> Find(std::string_view name) const
    {
        const std::uint32_t position = slots_[SlotOf(name)];
        return position == kFree ? std::nullopt : std::optional<std::size_t>(position);
    }
    // Records the value at position under its name, which must be new.
    void Add(std::size_t position) { slots_[SlotOf(values_[position].first)] = static_cast<std::uint32_t>(position); }

private:
    static constexpr std::uint32_t kFree = UINT32_MAX;

    // The slot of the name, or the free slot where it would go.
    std::size_t SlotOf(std::string_view name) const
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (char c : name)
            hash = (hash ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ull;
        for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_)
            if (slots_[slot] == kFree || EqualsNoCase(values_[slots_[slot]].first, name))
                return slot;
    }

    const RegistryImpl::KeyData::Values& values_;
    std::size_t mask_;
    std::vector<std::uint32_t> slots_;
};

} // namespace

namespace RegistryImpl {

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

        auto bad = [&](std::string_view why) {
            ++data.malformedLines;
            ReportMalformed(file, lineNumber, line, why);
        };
        if (!terminated) {
            bad("line cut short (no end of line)");
            break;
        }
        auto fields = SplitTabs(line);
        if (fields[0] == "key") {
            std::optional<std::string> name;
            if (lineNumber != 1 || fields.size() != 2 || !(name = Unescape(fields[1]))) {
                bad("bad key line");
            } else if (!folderName.empty() && FoldName(*name) != FoldName(folderName)) {
                bad("key name does not match its folder");
            } else if (!folderName.empty()) {
                data.name = std::move(*name);
            }
            continue;
        }
        if (fields[0] != "value" || fields.size() < 3) {
            bad("not a key or value line");
            continue;
        }
        auto name = Unescape(fields[1]);
        if (!name) {
            bad("bad escape sequence in the value name");
            continue;
        }
        auto type = RegTypeFromName(std::string(fields[2]));
        if (!type || std::string_view(RegTypeName(*type)) != fields[2]) {
            bad("unknown type");
            continue;
        }
        std::string why;
        auto value = ParseValueData(*type, std::span(fields).subspan(3), why);
        if (!value) {
            bad(why);
            continue;
        }
        if (seen.Find(*name)) {
            bad("value set twice");
            continue;
        }
        data.values.emplace_back(std::move(*name), std::move(*value));
        seen.Add(data.values.size() - 1);
    }
    return data;
}

} // namespace RegistryImpl

namespace {

using RegistryImpl::KeyData;
using RegistryImpl::ParseKeyFile;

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

std::string SerializeKey(const KeyData& data)
{
    std::string out = "key\t" + Escape(data.name) + '\n';
    for (const auto& [name, value] : data.values)
        out += "value\t" + Escape(name) + '\t' + RegTypeName(value.type) + FormatValueData(value) + '\n';
    return out;
}

bool IsKnownType(RegType type)
{
    switch (type) {
    case RegType::None:
    case RegType::String:
    case RegType::ExpandString:
    case RegType::Binary:
    case RegType::Dword:
    case RegType::MultiString:
    case RegType::Qword:
        return true;
    }
    return false;
}

// The value as it is stored: only the fields of its type, a DWORD cut to 32 bits.
RegValue Normalized(const RegValue& value)
{
    RegValue out;
    out.type = value.type;
    switch (value.type) {
    case RegType::String:
    case RegType::ExpandString: out.text = value.text; break;
    case RegType::MultiString: out.strings = value.strings; break;
    case RegType::Dword: out.number = value.number & 0xFFFF'FFFFu; break;
    case RegType::Qword: out.number = value.number; break;
    case RegType::Binary:
    case RegType::None: out.bytes = value.bytes; break;
    }
    return out;
}

// A resolved key: its folder and the name the folder stands for.
struct KeyLocation {
    fs::path dir;
    std::string folderName; // empty for the hive root
};

KeyLocation Locate(const StoredKey& key)
{
    KeyLocation loc{HiveFolder(key.store), {}};
    for (const auto& part : SplitSubKey(key.subKey)) {
        loc.dir /= FoldName(part);
        loc.folderName = part;
    }
    return loc;
}

// Reads the key's values; nullopt when the key's folder is missing or not a
// real folder. A value file that is not a readable regular file counts as
// none: the key has no values.
std::optional<KeyData> ReadKey(const KeyLocation& loc)
{
    fs::path file = loc.dir / kValueFileName;
    // The common case in one lookup; any failure is sorted out entry by entry.
    auto content = ReadFileBelow(MachineRoot(), file);
    if (!content) {
        if (!IsRealFolder(loc.dir))
            return std::nullopt;
        content = ReadFile(file, FollowLink::No);
    }
    // Without a readable first line, a key is named after its folder.
    std::string folderName;
    if (!loc.folderName.empty())
        folderName = UnfoldName(loc.dir.filename().string()).value_or(loc.folderName);
    if (!content) {
        if (KindOf(file) != EntryKind::Missing)
            ReportBadValueFile(file);
        return KeyData{folderName, {}, 0};
    }
    return ParseKeyFile(file, *content, folderName);
}

// Replaces the key's value file (whatever is in its place, except a folder);
// call with the hive locked.
bool WriteKey(const KeyLocation& loc, const KeyData& data)
{
    fs::path file = loc.dir / kValueFileName;
    if (data.malformedLines > 0)
        ReportProblem("dropping " + std::to_string(data.malformedLines) + " malformed line(s) of " + file.string() +
                      " on rewrite");
    // Writers that were killed left their temporary copies of the file;
    // the hive lock keeps live writers of this key out meanwhile.
    RemoveStaleTemporaries(file);
    if (WriteFileAtomic(file, SerializeKey(data)))
        return true;
    ReportProblem("cannot write " + file.string());
    return false;
}

void RemoveDeletedLeftovers(std::string_view store);

// Serialises the writers of one hive, across threads and processes. The
// first writer of a process also removes what deletions that were killed
// left of the hive.
class HiveWriteLock {
public:
    explicit HiveWriteLock(std::string_view store) : lock_(LockFilePath(store))
    {
        if (!lock_.Locked()) {
            ReportProblem("cannot lock " + LockFilePath(store).string());
            return;
        }
        static std::mutex mutex;
        static std::set<std::string> swept;
        std::lock_guard lock(mutex);
        if (swept.insert(RegistryFolder().string() + "/" + std::string(store)).second)
            RemoveDeletedLeftovers(store);
    }
    bool Locked() const { return lock_.Locked(); }

private:
    FileLock lock_;
};

// Makes the folder of a new key with its value file in one step: made
// beside the hive and moved into place, so a writer killed half-way never
// leaves a key without its name (its case); what it leaves beside the hive is
// removed as a deletion's leftovers are. Call with the hive locked.
bool MakeKeyFolder(const std::string& store, const KeyLocation& key)
{
    static std::atomic<unsigned> counter{0};
    const fs::path staged = RegistryFolder() / (store + ".new." + std::to_string(CurrentProcessId()) + "." +
                                                std::to_string(counter++));
    std::error_code ec;
    fs::remove_all(staged, ec);
    const bool made = ::mkdir(staged.c_str(), 0755) == 0 && WriteKey({staged, key.folderName}, KeyData{key.folderName, {}, 0}) &&
                      ::rename(staged.c_str(), key.dir.c_str()) == 0;
    if (!made)
        fs::remove_all(staged, ec);
    return made || KindOf(key.dir) == EntryKind::Folder;
}

// Creates the key and its missing parents; call with the hive locked. Fails
// where something other than a real folder is in the way.
std::optional<KeyLocation> CreateKeyLocked(const StoredKey& key)
{
    KeyLocation loc{HiveFolder(key.store), {}};
    auto state = CheckFolder(loc.dir);
    if (state == FolderState::Missing) {
        std::error_code ec;
        fs::create_directories(loc.dir, ec);
        state = CheckFolder(loc.dir);
    }
    if (state != FolderState::Real)
        return std::nullopt;
    for (const auto& part : SplitSubKey(key.subKey)) {
        KeyLocation child{loc.dir / FoldName(part), part};
        EntryKind kind = KindOf(child.dir);
        if (kind != EntryKind::Folder && kind != EntryKind::Missing) {
            ReportBadKeyFolder(child.dir);
            return std::nullopt;
        }
        if (kind == EntryKind::Missing) {
            auto before = FolderWriteTime(loc.dir);
            if (!MakeKeyFolder(key.store, child))
                return std::nullopt;
            AdvanceWriteTime(loc.dir, before);
        }
        loc = std::move(child);
    }
    return loc;
}

// Leftovers of deletions and key creations interrupted by a crash; call
// with the hive locked.
void RemoveDeletedLeftovers(std::string_view store)
{
    const std::string deleted = std::string(store) + ".deleted.";
    const std::string created = std::string(store) + ".new.";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(RegistryFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(deleted) || name.starts_with(created)) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

// The original name of a sub key, from the first line of its value file.
std::string SubKeyName(const fs::path& dir, const std::string& unfolded)
{
    auto content = ReadFile(dir / kValueFileName, FollowLink::No);
    if (!content)
        return unfolded;
    std::string_view text = *content;
    size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return unfolded;
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    auto fields = SplitTabs(line);
    if (fields.size() != 2 || fields[0] != "key")
        return unfolded;
    auto name = Unescape(fields[1]);
    if (!name || FoldName(*name) != FoldName(unfolded))
        return unfolded;
    return *name;
}

} // namespace

// ------------------------------------------------------------------ API

RegValue RegValue::Dword(std::uint32_t v)
{
    RegValue r;
    r.type = RegType::Dword;
    r.number = v;
    return r;
}

RegValue RegValue::Qword(std::uint64_t v)
{
    RegValue r;
    r.type = RegType::Qword;
    r.number = v;
    return r;
}

RegValue RegValue::String(std::string s)
{
    RegValue r;
    r.type = RegType::String;
    r.text = std::move(s);
    return r;
}

RegValue RegValue::ExpandString(std::string s)
{
    RegValue r;
    r.type = RegType::ExpandString;
    r.text = std::move(s);
    return r;
}

RegValue RegValue::MultiString(std::vector<std::string> s)
{
    RegValue r;
    r.type = RegType::MultiString;
    r.strings = std::move(s);
    return r;
}

RegValue RegValue::Binary(std::vector<std::uint8_t> b)
{
    RegValue r;
    r.type = RegType::Binary;
    r.bytes = std::move(b);
    return r;
}

const char* RegTypeName(RegType type)
{
    switch (type) {
    case RegType::None: return "REG_NONE";
    case RegType::String: return "REG_SZ";
    case RegType::ExpandString: return "REG_EXPAND_SZ";
    case RegType::Binary: return "REG_BINARY";
    case RegType::Dword: return "REG_DWORD";
    case RegType::MultiString: return "REG_MULTI_SZ";
    case RegType::Qword: return "REG_QWORD";
    }
    return "REG_UNKNOWN";
}

std::optional<RegType> RegTypeFromName(const std::string& name)
{
    for (RegType type : {RegType::None, RegType::String, RegType::ExpandString, RegType::Binary, RegType::Dword,
                         RegType::MultiString, RegType::Qword}) {
        if (EqualsNoCase(name, RegTypeName(type)))
            return type;
    }
    return std::nullopt;
}

std::string Wow64Key(const std::string& subKey)
{
    auto parts = SplitSubKey(subKey);
    if (parts.empty() || !EqualsNoCase(parts[0], "SOFTWARE") || (parts.size() > 1 && EqualsNoCase(parts[1], "Wow6432Node")))
        return subKey;
    std::string out = parts[0] + "\\Wow6432Node";
    for (size_t i = 1; i < parts.size(); ++i)
        out += '\\' + parts[i];
    return out;
}

namespace {

std::optional<std::pair<Hive, std::string>> ParseRootedKeyOf(const std::string& key,
                                                             std::span<const std::pair<std::string_view, Hive>> roots)
{
    size_t sep = key.find('\\');
    std::string_view root = std::string_view(key).substr(0, sep);
    for (const auto& [name, hive] : roots) {
        if (EqualsNoCase(root, name))
            return std::pair{hive, sep == std::string::npos ? std::string() : key.substr(sep + 1)};
    }
    return std::nullopt;
}

constexpr std::pair<std::string_view, Hive> kUserAndMachineRoots[] = {
    {"HKCU", Hive::CurrentUser},
    {"HKEY_CURRENT_USER", Hive::CurrentUser},
    {"HKLM", Hive::LocalMachine},
    {"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
};

constexpr std::pair<std::string_view, Hive> kEveryRoot[] = {
    {"HKCU", Hive::CurrentUser},   {"HKEY_CURRENT_USER", Hive::CurrentUser},
    {"HKLM", Hive::LocalMachine},  {"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
    {"HKU", Hive::Users},          {"HKEY_USERS", Hive::Users},
    {"HKCR", Hive::ClassesRoot},   {"HKEY_CLASSES_ROOT", Hive::ClassesRoot},
};

} // namespace

std::optional<std::pair<Hive, std::string>> ParseRootedKey(const std::string& key)
{
    return ParseRootedKeyOf(key, kUserAndMachineRoots);
}

std::optional<std::pair<Hive, std::string>> ParseAnyRootedKey(const std::string& key)
{
    return ParseRootedKeyOf(key, kEveryRoot);
}

const char* HiveName(Hive hive)
{
    switch (hive) {
    case Hive::CurrentUser:
        return "HKEY_CURRENT_USER";
    case Hive::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case Hive::Users:
        return "HKEY_USERS";
    case Hive::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    }
    return "";
}

namespace Registry {

fs::path KeyFolder(Hive hive, const std::string& subKey)
{
    return Locate(Store(hive, subKey)).dir;
}

bool KeyExists(Hive hive, const std::string& subKey)
{
    auto loc = Locate(Store(hive, subKey));
    return loc.folderName.empty() || IsRealFolder(loc.dir);
}

bool CreateKey(Hive hive, const std::string& subKey)
{
    auto key = Store(hive, subKey);
    HiveWriteLock lock(key.store);
    return lock.Locked() && CreateKeyLocked(key).has_value();
}

bool DeleteKey(Hive hive, const std::string& subKey)
{
    auto key = Store(hive, subKey);
    auto loc = Locate(key);
    if (loc.folderName.empty())
        return false; // a hive's root key cannot be deleted
    HiveWriteLock lock(key.store);
    if (!lock.Locked() || !IsRealFolder(loc.dir))
        return false;
    // Move the subtree out of the hive in one step, so readers and watchers
    // see the whole key vanish at once, then remove it at leisure.
    static std::atomic<unsigned> counter{0};
    fs::path parent = loc.dir.parent_path();
    auto before = FolderWriteTime(parent);
    fs::path doomed = RegistryFolder() / (key.store + ".deleted." +
                                          std::to_string(CurrentProcessId()) + "." + std::to_string(counter++));
    if (::rename(loc.dir.c_str(), doomed.c_str()) != 0) {
        ReportProblem("cannot delete the registry key folder " + loc.dir.string());
        return false;
    }
    RemoveDeletedLeftovers(key.store);
    AdvanceWriteTime(parent, before);
    return true;
}

std::optional<RegValue> GetValue(Hive hive, const std::string& subKey, const std::string& name)
{
    auto data = ReadKey(Locate(Store(hive, subKey)));
    if (!data)
        return std::nullopt;
    auto it = data->Find(name);
    if (it == data->values.end())
        return std::nullopt;
    return std::move(it->second);
}

bool SetValue(Hive hive, const std::string& subKey, const std::string& name, const RegValue& value)
{
    return SetValues(hive, subKey, {{name, value}});
}

bool SetValues(Hive hive, const std::string& subKey, const std::vector<std::pair<std::string, RegValue>>& values)
{
    if (!std::all_of(values.begin(), values.end(), [](const auto& v) { return IsKnownType(v.second.type); }))
        return false;
    auto key = Store(hive, subKey);
    HiveWriteLock lock(key.store);
    if (!lock.Locked())
        return false;
    auto loc = CreateKeyLocked(key);
    if (!loc)
        return false;
    auto before = FolderWriteTime(loc->dir);
    auto data = ReadKey(*loc);
    if (!data)
        return false;
    // The values by name, so that the key is read and written once.
    NameIndex index(data->values, data->values.size() + values.size());
    for (std::size_t i = 0; i < data->values.size(); ++i)
        index.Add(i);
    data->values.reserve(data->values.size() + values.size());
    for (const auto& [name, value] : values) {
        if (const auto position = index.Find(name)) {
            data->values[*position].second = Normalized(value); // the name keeps the case it was created with
        } else {
            data->values.emplace_back(name, Normalized(value));
            index.Add(data->values.size() - 1);
        }
    }
    if (!WriteKey(*loc, *data))
        return false;
    AdvanceWriteTime(loc->dir, before);
    return true;
}

bool DeleteValue(Hive hive, const std::string& subKey, const std::string& name)
{
    return DeleteValues(hive, subKey, {name}) == 1;
}

std::size_t DeleteValues(Hive hive, const std::string& subKey, const std::vector<std::string>& names)
{
    auto key = Store(hive, subKey);
    auto loc = Locate(key);
    HiveWriteLock lock(key.store);
    if (!lock.Locked())
        return 0;
    auto before = FolderWriteTime(loc.dir);
    auto data = ReadKey(loc);
    if (!data)
        return 0;
    NameIndex index(data->values, data->values.size());
    for (std::size_t i = 0; i < data->values.size(); ++i)
        index.Add(i);
    std::vector<bool> doomed(data->values.size(), false);
    for (const auto& name : names)
        if (const auto position = index.Find(name))
            doomed[*position] = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < data->values.size(); ++i)
        if (!doomed[i] && kept++ != i)
            data->values[kept - 1] = std::move(data->values[i]);
    const std::size_t removed = data->values.size() - kept;
    data->values.resize(kept);
    if (removed == 0 || !WriteKey(loc, *data))
        return 0;
    AdvanceWriteTime(loc.dir, before);
    return removed;
}

std::optional<std::vector<std::string>> EnumSubKeys(Hive hive, const std::string& subKey)
{
    auto loc = Locate(Store(hive, subKey));
    std::vector<std::string> names;
    if (hive == Hive::Users && loc.folderName.empty())
        names.push_back(CurrentUserSid()); // the current user's hive is stored apart
    if (!IsRealFolder(loc.dir))
        return loc.folderName.empty() ? std::optional(names) : std::nullopt;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(loc.dir, ec)) {
        std::error_code typeEc;
        if (entry.symlink_status(typeEc).type() != fs::file_type::directory)
            continue; // links to folders are no keys
        auto unfolded = UnfoldName(entry.path().filename().string());
        if (!unfolded)
            continue; // not a key folder
        names.push_back(SubKeyName(entry.path(), *unfolded));
    }
    if (ec)
        return std::nullopt;
    std::sort(names.begin(), names.end(), LessNoCase);
    return names;
}

std::optional<std::vector<std::pair<std::string, RegValue>>> EnumValues(Hive hive, const std::string& subKey)
{
    auto loc = Locate(Store(hive, subKey));
    auto data = ReadKey(loc);
    if (!data)
        return loc.folderName.empty() ? std::optional(std::vector<std::pair<std::string, RegValue>>{}) : std::nullopt;
    return std::move(data->values);
}

std::optional<std::uint64_t> LastWriteTime(Hive hive, const std::string& subKey)
{
    auto loc = Locate(Store(hive, subKey));
    if (!IsRealFolder(loc.dir))
        return std::nullopt;
    return FolderWriteTime(loc.dir);
}

} // namespace Registry

} // namespace Platform
