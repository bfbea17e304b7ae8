#include "platform/RegistryInternal.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/System.h"
#include "platform/TextUtil.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

// The key tree on disk: a key is a folder named after the key name folded
// to ASCII lower case, bytes outside [a-z0-9 _.-{}()+,;=@&!~#$'[]] escaped
// as %XX ("." and ".." entirely, and the leading dot of a name that would
// start with ".key"). The folder may hold the key's value file ".key"
// (RegistryKeyFile.cpp); without it the key has no values and is named
// after its folder.
//
// Below the machine root the registry uses real folders and regular files
// only: a symbolic link is never followed (it could lead out of the root) and
// a FIFO or device is never opened (it could block).

namespace Platform::RegistryImpl {

namespace fs = std::filesystem;

namespace {

// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr std::int64_t kFileTimeEpochDelta = 11'644'473'600;
constexpr std::int64_t kTicksPerSecond = 10'000'000; // 100-ns ticks

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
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

// A key's value file, a regular file only; what is wrong with it is the
// registry's to report (ReportBadValueFile).
std::optional<std::string> ReadValueFileQuietly(const fs::path& file)
{
    FileRead read = ReadRegularFile(file, kMaxMachineFileBytes, FollowLink::No);
    if (!read.Ok())
        return std::nullopt;
    return std::move(read.bytes);
}

} // namespace

// Windows orders sub keys by the upper-case form of their names.
bool LessNoCase(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(AsciiUpper(x)) < static_cast<unsigned char>(AsciiUpper(y));
    });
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

namespace {

std::string JoinParts(const std::vector<std::string>& parts, size_t from)
{
    std::string out;
    for (size_t i = from; i < parts.size(); ++i)
        out += (out.empty() ? "" : "\\") + parts[i];
    return out;
}

} // namespace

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

namespace {

fs::path HiveFolder(std::string_view store)
{
    return RegistryFolder() / store;
}

fs::path LockFilePath(std::string_view store)
{
    return RegistryFolder() / (std::string(store) + ".lock");
}

} // namespace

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

namespace {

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

} // namespace

bool IsRealFolder(const fs::path& dir)
{
    return CheckFolder(dir) == FolderState::Real;
}

namespace {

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

} // namespace

std::uint64_t FileTimeFromNanoseconds(std::int64_t ns)
{
    return NanosecondsToFileTime(ns);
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

// ------------------------------------------------------------ key folders

KeyLocation Locate(const StoredKey& key)
{
    KeyLocation loc{HiveFolder(key.store), {}};
    for (const auto& part : SplitSubKey(key.subKey)) {
        loc.dir /= FoldName(part);
        loc.folderName = part;
    }
    return loc;
}

std::optional<KeyData> ReadKey(const KeyLocation& loc)
{
    fs::path file = loc.dir / kValueFileName;
    // The common case in one lookup; any failure is sorted out entry by entry.
    auto content = ReadFileBelow(MachineRoot(), file);
    if (!content) {
        if (!IsRealFolder(loc.dir))
            return std::nullopt;
        content = ReadValueFileQuietly(file);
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

bool WriteKey(const KeyLocation& loc, const KeyData& data)
{
    fs::path file = loc.dir / kValueFileName;
    if (data.malformedLines > 0)
        ReportProblem("dropping " + std::to_string(data.malformedLines) + " malformed line(s) of " + file.string() +
                      " on rewrite");
    // Writers that were killed left their temporary copies of the file;
    // the hive lock keeps live writers of this key out meanwhile.
    RemoveStaleTemporaries(file);
    // Whole keys survive a killed writer; like Windows, which writes its hives
    // back lazily, the key is not flushed to disk on every write.
    // A failure is reported by the write.
    return WriteFileAtomic(file, SerializeKey(data), Durability::ProcessCrash);
}

HiveWriteLock::HiveWriteLock(std::string_view store) : lock_(LockFilePath(store))
{
    if (!lock_.Locked()) // reported by the lock
        return;
    static std::mutex mutex;
    static std::set<std::string> swept;
    std::lock_guard lock(mutex);
    if (swept.insert(RegistryFolder().string() + "/" + std::string(store)).second)
        RemoveDeletedLeftovers(store);
}

namespace {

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
    // The step that failed and its error; a failed write of the key's file
    // is reported by the write itself.
    const char* failedStep = nullptr;
    int error = 0;
    if (::mkdir(staged.c_str(), 0755) != 0)
        failedStep = "cannot stage it", error = errno;
    else if (!WriteKey({staged, key.folderName}, KeyData{key.folderName, {}, 0}))
        failedStep = "";
    else if (::rename(staged.c_str(), key.dir.c_str()) != 0)
        failedStep = "cannot put it in place", error = errno;
    if (failedStep)
        fs::remove_all(staged, ec);
    if (!failedStep || KindOf(key.dir) == EntryKind::Folder)
        return true;
    if (*failedStep)
        ReportProblem("cannot make the key " + key.dir.string() + ": " + failedStep + ": " + std::strerror(error));
    return false;
}

} // namespace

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
    auto content = ReadValueFileQuietly(dir / kValueFileName);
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

} // namespace Platform::RegistryImpl
