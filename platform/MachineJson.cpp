#include "platform/MachineJson.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Journal.h"
#include "platform/MachineRoot.h"
#include "platform/WindowsPath.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace fs = std::filesystem;

namespace {

fs::path LockPath(const fs::path& path)
{
    return path.string() + ".lock";
}

FileState StateOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// What the lock file holds between item removals: the file as the last
// removal left it, where that removal ended (an offset inside the array, and
// whether an item or the array's end comes next), and the blanks a removal
// is writing (from, to; empty when none). One record of fixed length written
// at the start of the lock file: a single write within one page, which a kill
// cannot cut.
struct RemovalRecord {
    FileState file;
    std::uint64_t arrayStart = 0, resume = 0;
    bool itemNext = true;
    std::uint64_t blankFrom = 0, blankTo = 0;
};

constexpr size_t kRecordLength = 256;

std::optional<RemovalRecord> ReadRecord(int lockFd)
{
    char text[kRecordLength + 1] = {};
    if (::pread(lockFd, text, kRecordLength, 0) != static_cast<ssize_t>(kRecordLength))
        return std::nullopt;
    RemovalRecord r;
    int itemNext = 0;
    const int read = std::sscanf(text,
                                 "items %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %" SCNu64
                                 " %" SCNu64 " %d %" SCNu64 " %" SCNu64,
                                 &r.file.device, &r.file.inode, &r.file.size, &r.file.seconds, &r.file.nanoseconds,
                                 &r.arrayStart, &r.resume, &itemNext, &r.blankFrom, &r.blankTo);
    if (read != 10 || r.blankFrom > r.blankTo || r.blankTo > r.file.size || r.resume > r.file.size)
        return std::nullopt;
    r.itemNext = itemNext != 0;
    return r;
}

bool WriteRecord(int lockFd, const RemovalRecord& r)
{
    char text[kRecordLength];
    std::snprintf(text, sizeof text,
                  "items %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRIu64 " %" PRIu64
                  " %d %" PRIu64 " %" PRIu64,
                  r.file.device, r.file.inode, r.file.size, r.file.seconds, r.file.nanoseconds, r.arrayStart,
                  r.resume, r.itemNext ? 1 : 0, r.blankFrom, r.blankTo);
    std::string record(text);
    record.resize(kRecordLength - 1, ' ');
    record += '\n';
    return ::pwrite(lockFd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size());
}

bool WriteBlanks(int fd, std::uint64_t from, std::uint64_t to)
{
    const std::string blanks(to - from, ' ');
    return ::pwrite(fd, blanks.data(), blanks.size(), static_cast<off_t>(from)) ==
           static_cast<ssize_t>(blanks.size());
}

// Under the file's lock: finishes a removal that was killed while it wrote
// its blanks, when the file is still the one it wrote to. The blanks are
// written from the first byte on (a separator or the item's start, never a
// blank before), so a blank there says they were begun: the rest follow.
// Otherwise none was written and the item stays. Either way the record then
// names no place to resume at.
void CompleteRemoval(int fd, int lockFd)
{
    struct stat st {};
    auto record = ReadRecord(lockFd);
    if (!record || record->blankFrom == record->blankTo || ::fstat(fd, &st) != 0 ||
        !StateOf(st).SameFile(record->file))
        return;
    char first = 0;
    if (::pread(fd, &first, 1, static_cast<off_t>(record->blankFrom)) == 1 && first == ' ' &&
        !WriteBlanks(fd, record->blankFrom, record->blankTo))
        return;
    WriteRecord(lockFd, RemovalRecord{});
}

// Opens the file and its lock file (held) for a change; false when a link is
// on the way to either.
struct LockedFile {
    fs::path path;
    std::optional<FileLock> lock;
    int fd = -1;     // the file; -1 when it does not exist
    int lockFd = -1; // the lock file, for its record

    explicit LockedFile(const fs::path& relative) : path(MachineRoot() / relative) {}
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    ~LockedFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (lockFd >= 0)
            ::close(lockFd);
    }

    bool Open()
    {
        // Its folder, the file and its lock are never reached through a link.
        if (HasLinkBelowRoot(path) || HasLinkBelowRoot(LockPath(path))) {
            ReportProblem(path.string() + " is not written: a symbolic link on the way");
            return false;
        }
        CreateFolders(path.parent_path());
        lock.emplace(LockPath(path));
        if (!lock->Locked())
            return false;
        lockFd = OpenRegularFileForWriting(LockPath(path), O_RDWR).fd;
        const RegularFile file = OpenRegularFileForWriting(path, O_RDWR);
        if (file.fd < 0 && file.problem != ReadProblem::Missing)
            ReportProblem(path.string() + " cannot be read: " + file.why);
        fd = file.fd;
        if (fd >= 0 && lockFd >= 0)
            CompleteRemoval(fd, lockFd);
        return lockFd >= 0;
    }
};

// The file's object: an empty one when the file is missing; nullopt with
// what is wrong in *error when it is malformed, or, with *refused set, when
// it is something else than a regular file (a link, a FIFO, a device) or
// too large to be the machine's state.
std::optional<JsonValue> ParseObjectFile(const fs::path& path, std::string* error, bool* refused)
{
    FileRead read = ReadRegularFile(path, kMaxMachineFileBytes, FollowLink::No);
    *refused = !read.Ok() && read.problem != ReadProblem::Missing;
    if (read.problem == ReadProblem::Missing)
        return JsonValue(JsonValue::Object{});
    if (*refused) {
        *error = read.why;
        return std::nullopt;
    }
    *error = "not an object";
    auto document = ParseJson(read.bytes, error);
    if (!document || !document->IsObject())
        return std::nullopt;
    return document;
}

void ReportUnread(const fs::path& path, const std::string& error, bool refused)
{
    ReportProblem(refused ? path.string() + " cannot be read: " + error : "malformed " + path.string() + ": " + error);
}

// Completes a removal killed halfway, for a reader that found the file
// malformed.
void CompleteRemovalOf(const fs::path& relative)
{
    const fs::path path = MachineRoot() / relative;
    std::error_code ec;
    if (!fs::exists(LockPath(path), ec))
        return;
    LockedFile file(relative);
    file.Open();
}

// The file's bytes, read on demand from where a removal starts, in pieces.
class FileWindow {
public:
    FileWindow(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    std::uint64_t Size() const { return size_; }
    bool Failed() const { return failed_; }

    // The byte at pos; '\0' past the end.
    char At(std::uint64_t pos)
    {
        if (pos >= size_)
            return '\0';
        if (pos < base_ || pos > base_ + bytes_.size())
            Restart(pos);
        while (pos >= base_ + bytes_.size())
            if (!ReadMore())
                return '\0';
        return bytes_[pos - base_];
    }

    std::string_view Slice(std::uint64_t from, std::uint64_t to)
    {
        if (from < base_ || from > base_ + bytes_.size())
            Restart(from);
        while (base_ + bytes_.size() < to && ReadMore()) {
        }
        if (to < from || to > base_ + bytes_.size())
            return {};
        return std::string_view(bytes_).substr(from - base_, to - from);
    }

    // Bytes before pos are no longer needed.
    void Release(std::uint64_t pos)
    {
        if (pos > base_ && pos - base_ >= kPiece * 4 && pos <= base_ + bytes_.size()) {
            bytes_.erase(0, pos - base_);
            base_ = pos;
        }
    }

private:
    static constexpr size_t kPiece = 64 * 1024;

    void Restart(std::uint64_t pos)
    {
        bytes_.clear();
        base_ = pos;
    }
    // Reads a piece as long as what it holds (4 KiB to 64 KiB): a removal
    // near the last one reads little, a long way is read in few calls.
    bool ReadMore()
    {
        const size_t old = bytes_.size();
        const size_t piece = std::clamp<size_t>(old, 4096, kPiece);
        bytes_.resize(old + piece);
        const ssize_t n = ::pread(fd_, bytes_.data() + old, piece, static_cast<off_t>(base_ + old));
        bytes_.resize(old + static_cast<size_t>(n > 0 ? n : 0));
        failed_ = failed_ || n <= 0;
        return n > 0;
    }

    int fd_;
    std::uint64_t size_;
    std::uint64_t base_ = 0;
    std::string bytes_;
    bool failed_ = false;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::uint64_t SkipBlanks(FileWindow& w, std::uint64_t pos)
{
    while (IsBlank(w.At(pos)))
        ++pos;
    return pos;
}

// The end of the string that starts at pos; nullopt when it does not end.
std::optional<std::uint64_t> SkipString(FileWindow& w, std::uint64_t pos)
{
    for (++pos; pos < w.Size(); ++pos) {
        const char c = w.At(pos);
        if (c == '\\')
            ++pos;
        else if (c == '"')
            return pos + 1;
    }
    return std::nullopt;
}

// The end of the value that starts at pos, by its brackets and strings (the
// value's own parse checks the rest); nullopt when it does not end.
std::optional<std::uint64_t> SkipValue(FileWindow& w, std::uint64_t pos)
{
    int depth = 0;
    for (;; ++pos) {
        const char c = w.At(pos);
        if (c == '"') {
            const auto end = SkipString(w, pos);
            if (!end || depth == 0)
                return end;
            pos = *end - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return pos; // the end of a number or a word
            if (--depth == 0)
                return pos + 1;
        } else if (c == '\0') {
            return std::nullopt;
        } else if (depth == 0 && (c == ',' || c == ':' || IsBlank(c))) {
            return pos;
        }
    }
}

// Where the array member's items begin (just after its "["), walking the
// root object whose text has been checked: the last member of that name.
std::optional<std::uint64_t> ArrayStart(FileWindow& w, std::string_view name)
{
    std::optional<std::uint64_t> start;
    std::uint64_t pos = SkipBlanks(w, 0);
    if (w.At(pos) != '{')
        return std::nullopt;
    pos = SkipBlanks(w, pos + 1);
    while (w.At(pos) == '"') {
        const auto keyEnd = SkipString(w, pos);
        if (!keyEnd)
            return std::nullopt;
        const bool named = w.Slice(pos + 1, *keyEnd - 1) == name;
        pos = SkipBlanks(w, *keyEnd);
        if (w.At(pos) != ':')
            return std::nullopt;
        pos = SkipBlanks(w, pos + 1);
        if (named)
            start = w.At(pos) == '[' ? std::optional(pos + 1) : std::nullopt;
        const auto valueEnd = SkipValue(w, pos);
        if (!valueEnd)
            return std::nullopt;
        pos = SkipBlanks(w, *valueEnd);
        if (w.At(pos) == ',')
            pos = SkipBlanks(w, pos + 1);
    }
    return start;
}

struct Found {
    std::uint64_t blankFrom, blankTo; // the item and its separator
    std::uint64_t resume;             // where the next removal starts
    bool itemNext;
};

enum class Scan { Found, Kept, NotFound, Malformed };

// Walks the array's items from a place inside it (where an item, or a
// separator, comes next) to its end, or to `stop`.
Scan ScanItems(FileWindow& w, std::uint64_t pos, bool itemNext, std::uint64_t stop,
               const std::function<ItemAction(const JsonValue&)>& visit, Found* found)
{
    for (;;) {
        pos = SkipBlanks(w, pos);
        if (pos >= stop || w.At(pos) == ']')
            return pos >= w.Size() ? Scan::Malformed : Scan::NotFound;
        std::optional<std::uint64_t> comma;
        if (!itemNext) {
            if (w.At(pos) != ',')
                return Scan::Malformed;
            comma = pos;
            pos = SkipBlanks(w, pos + 1);
        }
        const auto end = SkipValue(w, pos);
        if (!end)
            return Scan::Malformed;
        const auto item = ParseJson(w.Slice(pos, *end));
        if (!item || w.Failed())
            return Scan::Malformed;
        switch (visit(*item)) {
        case ItemAction::Next:
            break;
        case ItemAction::Keep:
            return Scan::Kept;
        case ItemAction::Remove:
            if (comma) {
                *found = {*comma, *end, *end, false};
            } else {
                // The first item goes with the separator after it.
                const std::uint64_t after = SkipBlanks(w, *end);
                const std::uint64_t to = w.At(after) == ',' ? after + 1 : *end;
                *found = {pos, to, to, true};
            }
            return Scan::Found;
        }
        w.Release(*end);
        pos = *end;
        itemNext = false;
    }
}

enum class InPlace { Removed, NotRemoved, Refused, CannotFollow };

InPlace RemoveInPlace(LockedFile& file, std::string_view array,
                      const std::function<ItemAction(const JsonValue&)>& visit)
{
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0)
        return InPlace::NotRemoved; // no file: no items
    const FileState identity = StateOf(st);
    FileWindow w(file.fd, identity.size);
    auto record = ReadRecord(file.lockFd);
    const bool resumable = record && record->file == identity && record->blankFrom == record->blankTo;
    std::uint64_t arrayStart = 0;
    if (resumable) {
        arrayStart = record->arrayStart;
    } else {
        // A file this path has not followed yet is checked whole, once.
        const auto text = w.Slice(0, identity.size);
        const auto root = ParseJson(text);
        if (text.size() != identity.size || !root || !root->IsObject()) {
            ReportProblem("malformed " + file.path.string() + ": an item of it is not removed");
            return InPlace::Refused;
        }
        if (!(*root)[array].IsArray())
            return InPlace::NotRemoved;
        const auto start = ArrayStart(w, array);
        if (!start)
            return InPlace::CannotFollow;
        arrayStart = *start;
        record = RemovalRecord{identity, arrayStart, arrayStart, true, 0, 0};
    }
    // From where the last removal ended to the array's end, then from its
    // start up to there.
    Found found{};
    Scan scan = ScanItems(w, record->resume, record->itemNext, identity.size, visit, &found);
    if (scan == Scan::NotFound && record->resume != arrayStart)
        scan = ScanItems(w, arrayStart, true, record->resume, visit, &found);
    if (scan == Scan::Malformed)
        return resumable ? InPlace::CannotFollow : InPlace::Refused;
    if (scan != Scan::Found)
        return InPlace::NotRemoved;

    RemovalRecord announced = *record;
    announced.file = identity;
    announced.blankFrom = found.blankFrom;
    announced.blankTo = found.blankTo;
    if (!WriteRecord(file.lockFd, announced))
        return InPlace::NotRemoved;
    StepTaken();
    if (!WriteBlanks(file.fd, found.blankFrom, found.blankTo))
        return InPlace::NotRemoved;
    struct stat after {};
    if (::fstat(file.fd, &after) == 0)
        WriteRecord(file.lockFd, {StateOf(after), arrayStart, found.resume, found.itemNext, 0, 0});
    StepTaken();
    return InPlace::Removed;
}

} // namespace

std::optional<FileState> FileStateOf(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return StateOf(st);
}

std::optional<JsonValue> ReadMachineJson(const fs::path& relative)
{
    const fs::path path = MachineRoot() / relative;
    if (HasLinkBelowRoot(path.parent_path())) {
        ReportProblem(path.string() + " is refused: a symbolic link on the way");
        return std::nullopt;
    }
    std::string error;
    bool refused = false;
    if (auto document = ParseObjectFile(path, &error, &refused))
        return document;
    // Half blanked by an item removal that is under way or was killed.
    if (!refused) {
        CompleteRemovalOf(relative);
        if (auto document = ParseObjectFile(path, &error, &refused))
            return document;
    }
    ReportUnread(path, error, refused);
    return std::nullopt;
}

bool UpdateMachineJson(const fs::path& relative, const std::function<bool(JsonValue&)>& update)
{
    LockedFile file(relative);
    if (!file.Open())
        return false;
    std::string error;
    bool refused = false;
    auto object = ParseObjectFile(file.path, &error, &refused);
    if (!object) {
        ReportUnread(file.path, error, refused);
        return false;
    }
    if (!update(*object))
        return false;
    RemoveStaleTemporaries(file.path);
    const bool written = WriteFileAtomic(file.path, FormatJson(*object), Durability::ProcessCrash);
    // The record of the last item removal describes the old bytes: a new
    // file of the same size and time must not be taken for it.
    if (written)
        WriteRecord(file.lockFd, RemovalRecord{});
    StepTaken();
    return written;
}

bool RemoveMachineJsonItem(const fs::path& relative, std::string_view array,
                           const std::function<ItemAction(const JsonValue&)>& visit)
{
    {
        LockedFile file(relative);
        if (!file.Open())
            return false;
        switch (RemoveInPlace(file, array, visit)) {
        case InPlace::Removed:
            return true;
        case InPlace::NotRemoved:
        case InPlace::Refused:
            return false;
        case InPlace::CannotFollow:
            break;
        }
    }
    return UpdateMachineJson(relative, [&](JsonValue& root) {
        auto& items = root.MutableMembers()[std::string(array)].MutableItems();
        for (auto item = items.begin(); item != items.end(); ++item) {
            switch (visit(*item)) {
            case ItemAction::Next:
                continue;
            case ItemAction::Keep:
                return false;
            case ItemAction::Remove:
                items.erase(item);
                return true;
            }
        }
        return false;
    });
}

} // namespace Platform
