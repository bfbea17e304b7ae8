#include "platform/FileUtil.h"

#include "platform/Diagnostics.h"
#include "platform/Thread.h"
#include "platform/WindowsPath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string_view>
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

// The whole content of an open file when it is a regular file. Files of
// /proc report size 0, so the size is only a hint: reads go to the end.
std::optional<std::string> ReadRegularFile(int fd, size_t maxBytes = SIZE_MAX)
{
    constexpr size_t kMinBuffer = 4096;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return std::nullopt;
    // One byte more than allowed tells a file that grew past the limit.
    const size_t cap = maxBytes < SIZE_MAX ? maxBytes + 1 : SIZE_MAX;
    std::string content(std::min(std::max(static_cast<size_t>(st.st_size) + 1, kMinBuffer), cap), '\0');
    size_t used = 0;
    for (;;) {
        if (used > maxBytes)
            return std::nullopt;
        if (used == content.size())
            content.resize(std::min(content.size() * 2, cap));
        ssize_t n = ::read(fd, content.data() + used, content.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    content.resize(used);
    return content;
}

// ReadRegularFile on a descriptor just opened (nullopt for -1), closing it.
std::optional<std::string> ReadAndClose(int fd, size_t maxBytes = SIZE_MAX)
{
    if (fd < 0)
        return std::nullopt;
    auto content = ReadRegularFile(fd, maxBytes);
    ::close(fd);
    return content;
}

} // namespace

bool WriteFileAtomic(const fs::path& path, const std::string& content, Durability durability)
{
    // A folder of the machine linked elsewhere would take the file (and the
    // folders made for it) out of the machine.
    if (HasLinkBelowRoot(path.parent_path())) {
        ReportProblem("not written: " + path.string() + " is reached through a symbolic link");
        return false;
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::path tmp;
    int fd = CreateTemporary(path, tmp);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, content) && (durability == Durability::ProcessCrash || ::fdatasync(fd) == 0);
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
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

std::optional<std::string> ReadFile(const fs::path& path, FollowLink follow)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow == FollowLink::No ? O_NOFOLLOW : 0);
    return ReadAndClose(::open(path.c_str(), flags));
}

std::optional<std::string> ReadFileAtMost(const fs::path& path, size_t maxBytes)
{
    return ReadAndClose(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), maxBytes);
}

bool AppendLine(const fs::path& path, const std::string& line)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    const std::string text = line + "\n";
    const bool written = WriteAll(fd, text);
    ::close(fd);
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
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return -1;
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, folderFd, path.lexically_relative(folder).c_str(), &how, sizeof how);
    const int error = errno;
    ::close(folderFd);
    errno = error;
    return static_cast<int>(fd);
}

std::optional<std::string> ReadFileBelow(const fs::path& folder, const fs::path& path)
{
    return ReadAndClose(OpenBelow(folder, path, O_RDONLY | O_NONBLOCK));
}

FileLock::FileLock(const fs::path& lockFile)
{
    std::error_code ec;
    fs::create_directories(lockFile.parent_path(), ec);
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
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
