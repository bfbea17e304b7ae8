#include "platform/ProgramStart.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Platform {

namespace {

std::atomic<bool> g_watching{false};
int g_failureCode = 1;
bool g_outputClosed = false; // standard output was closed at the start

// Holds a closed standard descriptor with /dev/null opened for reading: a
// read finds the end at once, a write fails. Returns whether it was closed.
bool HoldIfClosed(int fd)
{
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return false;
    const int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
        ::dup2(held, fd);
        ::close(held);
    }
    return true;
}

// Why writes to the descriptor fail, where an earlier flush of the program's
// own met the error and its number is gone: a device or a file system
// without space; else only that one failed.
std::string WhyWritesFail(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 7)) // /dev/full
            return std::strerror(ENOSPC);
        struct statvfs disk {};
        if (S_ISREG(st.st_mode) && ::fstatvfs(fd, &disk) == 0 && disk.f_bavail == 0)
            return std::strerror(ENOSPC);
    }
    return "a write failed";
}

// Runs after the exit handlers and static objects that came after the
// watch began (what the program's code registers as it goes); the C
// library's own flush of its streams, after it, finds nothing left of
// standard output.
void CheckOutputAtExit(int status, void*)
{
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    const int flushError = errno;
    if (!flushFailed && !std::ferror(stdout))
        return;
    const std::string why = g_outputClosed            ? "it is closed"
                            : flushFailed && flushError ? std::strerror(flushError)
                                                        : WhyWritesFail(STDOUT_FILENO);
    std::fprintf(stderr, "%s: the output could not be written: %s\n", program_invocation_short_name, why.c_str());
    std::fflush(stderr);
    if (status == 0)
        ::_exit(g_failureCode);
}

} // namespace

void WatchStandardOutput(int failureCode)
{
    if (g_watching.exchange(true))
        return;
    g_failureCode = failureCode;
    HoldIfClosed(STDIN_FILENO);
    // Held by a parent of its own, as it is here: closed to writes too.
    g_outputClosed = HoldIfClosed(STDOUT_FILENO) || (::fcntl(STDOUT_FILENO, F_GETFL) & O_ACCMODE) == O_RDONLY;
    HoldIfClosed(STDERR_FILENO);
    ::on_exit(CheckOutputAtExit, nullptr);
}

bool AsksForHelp(int argc, char** argv)
{
    if (argc != 2 || !argv[1])
        return false;
    return std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
}

std::optional<int> StartProgram(int argc, char** argv, const std::string& usage)
{
    WatchStandardOutput();
    if (!AsksForHelp(argc, argv))
        return std::nullopt;
    std::fputs(usage.c_str(), stdout);
    if (!usage.empty() && usage.back() != '\n')
        std::fputc('\n', stdout);
    return 0;
}

} // namespace Platform
