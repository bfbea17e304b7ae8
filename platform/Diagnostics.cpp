#include "platform/Diagnostics.h"

#include "platform/MachineRoot.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {
std::mutex g_hookMutex;
DebugOutputHook g_hook;

constexpr const char* kOutputName = "output.log";

// The machine's debug-output folder, opened without following a link; made
// when missing. -1 when it cannot be opened.
int OpenOutputFolder()
{
    const auto folder = MachineRoot() / "debug";
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(folder.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(MachineRoot(), ec);
        ::mkdir(folder.c_str(), 0755);
        fd = ::open(folder.c_str(), flags);
    }
    return fd;
}

// The current output file of the folder, for appending: a regular file only
// (no link, FIFO or device).
int OpenOutputFile(int folder)
{
    const int fd = ::openat(folder, kOutputName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                            0644);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string OlderName(int number)
{
    return "output." + std::to_string(number) + ".log";
}

// output.log becomes output.1.log, output.1.log output.2.log and so on; the
// oldest goes.
void Rotate(int folder)
{
    ::unlinkat(folder, OlderName(DebugOutputKeptFiles - 1).c_str(), 0);
    for (int number = DebugOutputKeptFiles - 2; number >= 1; --number)
        ::renameat(folder, OlderName(number).c_str(), folder, OlderName(number + 1).c_str());
    ::renameat(folder, kOutputName, folder, OlderName(1).c_str());
}

bool SameFile(int fd, int folder)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::fstatat(folder, kOutputName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Appends under an exclusive lock of the file, so that writers of several
// processes keep their lines whole and rotate it once.
void AppendOutput(const std::string& text)
{
    const int folder = OpenOutputFolder();
    if (folder < 0)
        return;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = OpenOutputFile(folder);
        if (fd < 0)
            break;
        ::flock(fd, LOCK_EX);
        // Another writer rotated it meanwhile: open the new one.
        if (!SameFile(fd, folder)) {
            ::close(fd);
            continue;
        }
        struct stat st {};
        const auto size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        if (size > 0 && size + text.size() > DebugOutputMaxSize) {
            Rotate(folder);
            ::close(fd);
            continue;
        }
        ssize_t ignored = ::write(fd, text.data(), std::min<std::size_t>(text.size(), DebugOutputMaxSize));
        (void)ignored;
        ::close(fd);
        break;
    }
    ::close(folder);
}

} // namespace

void OutputDebugString(const std::string& text)
{
    AppendOutput(text);
    DebugOutputHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(text);
}

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook)
{
    std::lock_guard lock(g_hookMutex);
    std::swap(g_hook, hook);
    return hook;
}

void ReportProblem(const std::string& text)
{
    std::string line = "kxplatform: " + text + "\n";
    std::fputs(line.c_str(), stderr);
    OutputDebugString(line);
}

} // namespace Platform
