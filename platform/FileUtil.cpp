#include "platform/FileUtil.h"

#include "platform/Diagnostics.h"
#include "platform/MachineRoot.h"
#include "platform/Thread.h"
#include "platform/WindowsPath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string_view>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempMark = ".tmp.";
// Names taken by leftovers of earlier processes that had our process id are
// skipped; a few of them at most can share our id.
constexpr int kTempNameAttempts = 16;

bool WriteAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Creates a new temporary file beside path ("<path>.tmp.<pid>.<n>"), never
// opening one that exists (nor following a link of that name).
int CreateTemporary(const fs::path& path, fs::path& tmp)
{
    static std::atomic<unsigned> counter{0};
    const std::string prefix = path.string() + std::string(kTempMark) + std::to_string(CurrentProcessId()) + ".";
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        tmp = prefix + std::to_string(counter++);
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The process id in a temporary file name "<prefix><pid>.<n>"; nullopt for
// any other name.
std::optional<int> TemporaryWriter(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix))
        return std::nullopt;
    name.remove_prefix(prefix.size());
    int pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    std::string_view rest(end, static_cast<size_t>(name.data() + name.size() - end));
    if (ec != std::errc() || pid <= 0 || rest.size() < 2 || rest[0] != '.' ||
        rest.find_first_not_of("0123456789", 1) != std::string_view::npos)
        return std::nullopt;
    return pid;
}

// Why an open of path failed with error.
ReadOutcome OpenFailure(int error, const fs::path& path, FollowLink follow)
{
    const auto kind = [&] {
        struct stat st {};
        const int found = follow == FollowLink::No ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
        return found == 0 ? FileTypeName(st.st_mode) : std::string("no regular file");
    };
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return {ReadProblem::Missing, "no such file"};
    case ELOOP:
        if (follow == FollowLink::No)
            return {ReadProblem::Link, "a symbolic link"};
        break;
    case EISDIR: // a writer's open of a folder
    case ENXIO:
    case ENODEV:
        // A socket or a device without its driver cannot be opened at all.
        return {ReadProblem::NotRegular, kind()};
    default:
        break;
    }
    return {ReadProblem::Unreadable, std::strerror(error)};
}

// The file a descriptor just opened stands for (open's errno when it is -1):
// kept when it is a regular file, else closed and refused.
RegularFile CheckOpened(int fd, int error, const fs::path& path, FollowLink follow)
{
    RegularFile file;
    if (fd < 0) {
        static_cast<ReadOutcome&>(file) = OpenFailure(error, path, follow);
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        static_cast<ReadOutcome&>(file) = {ReadProblem::Unreadable, std::strerror(errno)};
        ::close(fd);
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        static_cast<ReadOutcome&>(file) = {ReadProblem::NotRegular, FileTypeName(st.st_mode)};
        ::close(fd);
        return file;
    }
    file.fd = fd;
    return file;
}

// Opens path without waiting (a FIFO has no writer to wait for) and checks
// what was opened.
RegularFile OpenChecked(const fs::path& path, FollowLink follow)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow == FollowLink::No ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    return CheckOpened(fd, errno, path, follow);
}

FileRead LargerThan(size_t maxBytes)
{
    FileRead read;
    read.problem = ReadProblem::TooLarge;
    read.why = "larger than " + std::to_string(maxBytes) + " bytes";
    return read;
}

// The whole content of a regular file, closing it. Files of /proc report
// size 0, so the size is only a hint: reads go to the end.
FileRead ReadOpened(RegularFile file, size_t maxBytes)
{
    FileRead read;
    static_cast<ReadOutcome&>(read) = file;
    if (file.fd < 0)
        return read;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{file.fd};
    constexpr size_t kMinBuffer = 4096;
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return LargerThan(maxBytes);
    // One byte more than allowed tells a file that grew past the limit.
    const size_t cap = maxBytes < SIZE_MAX ? maxBytes + 1 : SIZE_MAX;
    std::string& content = read.bytes;
    content.assign(std::min(std::max(static_cast<size_t>(st.st_size) + 1, kMinBuffer), cap), '\0');
    size_t used = 0;
    for (;;) {
        if (used > maxBytes)
            return LargerThan(maxBytes);
        if (used == content.size())
            content.resize(std::min(content.size() * 2, cap));
        ssize_t n = ::read(file.fd, content.data() + used, content.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            FileRead failed;
            failed.problem = ReadProblem::Unreadable;
            failed.why = std::strerror(errno);
            return failed;
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    content.resize(used);
    return read;
}

// The bytes read, or nullopt after reporting why (a missing file quietly).
std::optional<std::string> Reported(FileRead read, const fs::path& path)
{
    if (read.Ok())
        return std::move(read.bytes);
    if (read.problem != ReadProblem::Missing)
        ReportProblem(path.string() + " is not read: " + read.why);
    return std::nullopt;
}

// A wait in words: "20 s", "250 ms".
std::string WaitText(std::chrono::milliseconds wait)
{
    return wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s" : std::to_string(wait.count()) + " ms";
}

// Opens relative below folder in one lookup that follows no link after the
// folder (openat2); a file it makes gets mode. -1 with errno set.
int OpenBelowAs(const fs::path& folder, const fs::path& relative, int flags, unsigned int mode)
{
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return -1;
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 takes a mode only where a file may be made.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how);
    const int error = errno;
    ::close(folderFd);
    errno = error;
    return static_cast<int>(fd);
}

} // namespace

bool WriteFileAtomic(const fs::path& path, std::string_view content, Durability durability)
{
    // A folder of the machine linked elsewhere would take the file (and the
    // folders made for it) out of the machine.
    // errno tells the caller why, after the report.
    if (HasLinkBelowRoot(path.parent_path())) {
        ReportProblem("not written: " + path.string() + " is reached through a symbolic link");
        errno = ELOOP;
        return false;
    }
    CreateFolders(path.parent_path());
    const auto failed = [&path](const char* step) {
        const int error = errno;
        ReportProblem("not written: " + path.string() + ": " + step + ": " + std::strerror(error));
        errno = error;
        return false;
    };
    fs::path tmp;
    int fd = CreateTemporary(path, tmp);
    if (fd < 0)
        return failed("cannot make its temporary file");
    bool ok = WriteAll(fd, content) && (durability == Durability::ProcessCrash || ::fdatasync(fd) == 0);
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        const int error = errno;
        ::unlink(tmp.c_str());
        errno = error;
        return failed("cannot write its temporary file");
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tmp.c_str());
        errno = error;
        return failed("cannot put it in place");
    }
    return true;
}

size_t RemoveStaleTemporaries(const fs::path& path)
{
    const std::string prefix = path.filename().string() + std::string(kTempMark);
    size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        auto writer = TemporaryWriter(it->path().filename().native(), prefix);
        if (writer && !ProcessAlive(*writer) && ::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

std::string FileTypeName(unsigned int mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISREG(mode))
        return "a regular file";
    return "no regular file";
}

FileRead ReadRegularFile(const fs::path& path, size_t maxBytes, FollowLink follow)
{
    return ReadOpened(OpenChecked(path, follow), maxBytes);
}

RegularFile OpenRegularFile(const fs::path& path, FollowLink follow)
{
    RegularFile file = OpenChecked(path, follow);
    // A regular file never waits; its reader may take it as any other.
    if (file.fd >= 0)
        ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

std::optional<std::string> ReadFile(const fs::path& path, FollowLink follow)
{
    return ReadFileAtMost(path, kMaxMachineFileBytes, follow);
}

std::optional<std::string> ReadFileAtMost(const fs::path& path, size_t maxBytes, FollowLink follow)
{
    return Reported(ReadRegularFile(path, maxBytes, follow), path);
}

RegularFile OpenRegularFileForWriting(const fs::path& path, int flags, unsigned int mode)
{
    flags |= O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    // A file of the machine is opened in one lookup below its root that
    // follows no link: a folder on the way linked elsewhere would take the
    // write, and the file it makes, out of the machine.
    const fs::path root = MachineRoot().lexically_normal();
    const fs::path relative = path.lexically_normal().lexically_relative(root);
    const bool inMachine = !relative.empty() && relative != "." && *relative.begin() != "..";
    int fd = inMachine ? OpenBelowAs(root, relative, flags, mode) : ::open(path.c_str(), flags, mode);
    if (fd < 0 && errno == ENOSYS) // no openat2: the folders are looked at first
        fd = inMachine && HasLinkBelowRoot(path.parent_path()) ? (errno = ELOOP, -1) : ::open(path.c_str(), flags, mode);
    const int error = errno;
    if (fd < 0 && error == ELOOP && inMachine && HasLinkBelowRoot(path.parent_path())) {
        RegularFile file;
        static_cast<ReadOutcome&>(file) = {ReadProblem::Link, "reached through a symbolic link"};
        return file;
    }
    RegularFile file = CheckOpened(fd, error, path, FollowLink::No);
    // A file with a second name may be one outside the machine, linked in:
    // written, it would change that file too.
    struct stat st {};
    if (file.fd >= 0 && ::fstat(file.fd, &st) == 0 && st.st_nlink > 1) {
        ::close(file.fd);
        file.fd = -1;
        static_cast<ReadOutcome&>(file) = {ReadProblem::NotRegular,
                                           "a file with " + std::to_string(st.st_nlink) + " hard links"};
        return file;
    }
    if (file.fd >= 0)
        ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

bool AppendLine(const fs::path& path, const std::string& line)
{
    RegularFile file = OpenRegularFileForWriting(path, O_WRONLY | O_CREAT | O_APPEND);
    if (file.fd < 0) {
        ReportProblem("cannot append to " + path.string() + ": " + file.why);
        return false;
    }
    const std::string text = line + "\n";
    struct stat st {};
    bool written = false;
    if (::fstat(file.fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) + text.size() > kMaxMachineFileBytes)
        ReportProblem("cannot append to " + path.string() + ": it would grow past " +
                      std::to_string(kMaxMachineFileBytes) + " bytes");
    else if (!(written = WriteAll(file.fd, text)))
        ReportProblem("cannot append to " + path.string() + ": " + std::strerror(errno));
    ::close(file.fd);
    return written;
}

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::vector<std::string> lines;
    const auto content = ReadFile(path, FollowLink::No);
    size_t start = 0;
    while (content && start < content->size()) {
        size_t end = content->find('\n', start);
        if (end == std::string::npos)
            end = content->size();
        if (end > start)
            lines.push_back(content->substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::optional<std::string> TakeFirstLine(const fs::path& path, const fs::path& lockFile)
{
    FileLock lock(lockFile);
    auto content = ReadFile(path);
    if (!content || content->empty())
        return std::nullopt;
    const size_t end = content->find('\n');
    std::string first = content->substr(0, end);
    WriteFileAtomic(path, end == std::string::npos ? std::string() : content->substr(end + 1));
    return first;
}

int OpenBelow(const fs::path& folder, const fs::path& path, int flags)
{
    return OpenBelowAs(folder, path.lexically_relative(folder), flags, 0);
}

std::optional<std::string> ReadFileBelow(const fs::path& folder, const fs::path& path)
{
    const int fd = OpenBelow(folder, path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    FileRead read = ReadOpened(CheckOpened(fd, errno, path, FollowLink::No), kMaxMachineFileBytes);
    if (!read.Ok())
        return std::nullopt;
    return std::move(read.bytes);
}

bool CreateFolders(const fs::path& folder)
{
    std::error_code ec;
    const fs::path root = MachineRoot().lexically_normal();
    const fs::path relative = folder.lexically_normal().lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") {
        // Outside the machine: none of its folders is on the way.
        fs::create_directories(folder, ec);
        std::error_code typeEc;
        if (fs::is_directory(folder, typeEc))
            return true;
        ReportProblem("cannot make " + folder.string() + (ec ? ": " + ec.message() : std::string()));
        return false;
    }
    // The common case, a folder that is there, in one lookup.
    if (const int there = OpenBelow(root, folder.lexically_normal(), O_PATH | O_DIRECTORY); there >= 0) {
        ::close(there);
        return true;
    }
    fs::create_directories(root, ec);
    int at = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (auto element = relative.begin(); at >= 0 && element != relative.end(); ++element) {
        if (element->empty() || *element == ".")
            continue;
        // mkdirat makes nothing at a link's name, and the open that follows
        // goes through no link.
        const int madeError = ::mkdirat(at, element->c_str(), 0777) == 0 ? 0 : errno;
        const int next = ::openat(at, element->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        struct stat st {};
        if (next < 0 && ::fstatat(at, element->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            ReportProblem("not made: " + folder.string() + " is reached through a symbolic link");
        else if (next < 0)
            ReportProblem("cannot make " + folder.string() + ": " +
                          std::strerror(madeError != 0 && madeError != EEXIST ? madeError : openError));
        ::close(at);
        at = next;
    }
    if (at < 0)
        return false;
    ::close(at);
    return true;
}

int LockWithin(int fd, std::chrono::milliseconds wait)
{
    // Taken without blocking, tried again until the wait has passed: a holder
    // that was stopped, or never lets go, holds no writer for ever.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::microseconds(100);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    return 0;
}

std::string LockRefusal(int error, std::chrono::milliseconds wait)
{
    return error == EWOULDBLOCK ? "another process held it for " + WaitText(wait) : std::string(std::strerror(error));
}

FileLock::FileLock(const fs::path& lockFile, std::chrono::milliseconds wait)
{
    if (!CreateFolders(lockFile.parent_path())) // reported
        return;
    const RegularFile file = OpenRegularFileForWriting(lockFile, O_RDWR | O_CREAT);
    if (file.fd < 0) {
        ReportProblem("cannot lock " + lockFile.string() + ": " + file.why);
        return;
    }
    fd_ = file.fd;
    if (const int error = LockWithin(fd_, wait); error != 0) {
        ReportProblem("cannot lock " + lockFile.string() + ": " + LockRefusal(error, wait));
        ::close(fd_);
        fd_ = -1;
    }
}

FileLock::~FileLock()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

} // namespace Platform
