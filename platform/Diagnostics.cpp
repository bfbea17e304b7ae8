#include "platform/Diagnostics.h"

#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <climits>
#include <type_traits>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {
std::mutex g_hookMutex;
DebugOutputHook g_hook;

constexpr const char* kOutputName = "output.log";

// Set once a wait for the output file's lock ran out: a holder that never
// lets go then costs this process one wait, not one a text.
std::atomic<bool> g_outputLockWaitedOut{false};

// The machine's debug-output folder, opened without following a link; made
// when missing. -1 when it cannot be opened, with errno saying why (the
// making's error where it could not be made).
int OpenOutputFolder(const std::filesystem::path& root)
{
    const auto folder = root / "debug";
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(folder.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        const int made = ::mkdir(folder.c_str(), 0755) == 0 ? 0 : errno;
        fd = ::open(folder.c_str(), flags);
        if (fd < 0 && made != 0 && made != EEXIST)
            errno = made;
    }
    return fd;
}

// The debug output cannot take a word about itself: a process says once, on
// standard error as it exits, that its debug output was lost and why (at the
// exit, so that the first line a program writes there stays its own).
struct LostOutput {
    std::atomic<bool> said{false};
    char text[PATH_MAX + 256] = {};
};
static_assert(std::is_trivially_destructible_v<LostOutput>);

LostOutput& TheLostOutput()
{
    static LostOutput lost;
    return lost;
}

void SayLostOutput()
{
    std::fputs(TheLostOutput().text, stderr);
}

void SayOutputLost(const std::filesystem::path& root, const char* why)
{
    LostOutput& lost = TheLostOutput();
    if (lost.said.exchange(true))
        return;
    std::snprintf(lost.text, sizeof lost.text, "kxplatform: the debug output %s could not be written: %s\n",
                  (root / "debug" / kOutputName).c_str(), why);
    std::atexit(SayLostOutput);
}

// The current output file of the folder, for appending: a regular file only
// (no link, FIFO or device); why says what was found otherwise.
int OpenOutputFile(int folder, const char** why)
{
    const int fd = ::openat(folder, kOutputName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                            0644);
    if (fd < 0) {
        *why = errno == ELOOP ? "a symbolic link" : errno == ENXIO ? "a FIFO" : errno == EISDIR ? "a folder"
                                                                                                : std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        // A second name (a hard link) may be a file outside the machine.
        *why = st.st_nlink > 1 ? "a file with hard links" : "no regular file";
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
void AppendOutput(const std::filesystem::path& root, const std::string& text)
{
    const int folder = OpenOutputFolder(root);
    if (folder < 0) {
        SayOutputLost(root, errno == ELOOP || errno == ENOTDIR ? "its folder is no folder of the machine"
                                                               : std::strerror(errno));
        return;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const char* why = "";
        const int fd = OpenOutputFile(folder, &why);
        if (fd < 0) {
            SayOutputLost(root, why);
            break;
        }
        const bool wait = !g_outputLockWaitedOut.load(std::memory_order_relaxed);
        if (const int error = LockWithin(fd, wait ? DebugOutputLockWait : std::chrono::milliseconds(0)); error != 0) {
            if (error == EWOULDBLOCK)
                g_outputLockWaitedOut.store(true, std::memory_order_relaxed);
            SayOutputLost(root, LockRefusal(error, DebugOutputLockWait).c_str());
            ::close(fd);
            break;
        }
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

// The last text of this process and how often it came again since, for
// the machine it went to. Trivially destructible and free of the heap, so
// that texts written late in the process's exit still find it and a library
// that holds a copy of this code leaves nothing behind when it is unloaded.
struct Repeats {
    std::mutex mutex;
    bool any = false;
    char root[PATH_MAX] = {}; // the machine root the last text went to
    // The last text's fold key, as its hash and size.
    std::uint64_t keyHash = 0;
    std::size_t keySize = 0;
    bool lastEndedLine = true;
    bool lastToStderr = false; // a problem report, also on stderr
    std::uint64_t count = 0;
    bool flushedAtExit = false;
};
static_assert(std::is_trivially_destructible_v<Repeats>);

Repeats& TheRepeats()
{
    static Repeats repeats;
    return repeats;
}

std::uint64_t HashOf(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

// Takes the pending count as its line (to go where the repeated text went)
// and forgets the last text; empty without repeats. Call with the lock held.
std::string TakeRepeatCount(Repeats& repeats)
{
    std::string line;
    if (repeats.count > 0) {
        // On a line of its own, also after a text without a line feed.
        if (!repeats.lastEndedLine)
            line = "\n";
        line += "Last message repeated " + std::to_string(repeats.count) + " more times\n";
    }
    repeats.any = false;
    repeats.count = 0;
    return line;
}

DebugOutputHook CurrentHook()
{
    std::lock_guard lock(g_hookMutex);
    return g_hook;
}

// Writes text to the machine's file and the hook (and stderr); call with the
// lock of the repeats held, so that all see the texts in one order.
void Emit(const std::filesystem::path& root, const std::string& text, bool toStderr)
{
    if (toStderr)
        std::fputs(text.c_str(), stderr);
    AppendOutput(root, text);
    if (const auto hook = CurrentHook())
        hook(text);
}

// Writes the pending count of the last text, so that a process's last run of
// repeats is not lost when it exits.
void WriteRepeatCount()
{
    Repeats& repeats = TheRepeats();
    std::lock_guard lock(repeats.mutex);
    const bool toStderr = repeats.lastToStderr;
    if (const std::string count = TakeRepeatCount(repeats); !count.empty())
        Emit(repeats.root, count, toStderr);
}

void Output(const std::string& text, const std::string& foldKey, bool toStderr)
{
    Repeats& repeats = TheRepeats();
    const std::string root = MachineRoot().string();
    const std::uint64_t keyHash = HashOf(foldKey);
    std::lock_guard lock(repeats.mutex);
    if (repeats.any && repeats.keyHash == keyHash && repeats.keySize == foldKey.size() && root == repeats.root) {
        ++repeats.count;
        if (!repeats.flushedAtExit)
            repeats.flushedAtExit = std::atexit(WriteRepeatCount) == 0;
        return;
    }
    // The count goes where the repeated text went.
    const bool countToStderr = repeats.lastToStderr;
    if (const std::string count = TakeRepeatCount(repeats); !count.empty())
        Emit(repeats.root, count, countToStderr);
    Emit(root, text, toStderr);
    repeats.any = true;
    std::snprintf(repeats.root, sizeof repeats.root, "%s", root.c_str());
    repeats.keyHash = keyHash;
    repeats.keySize = foldKey.size();
    repeats.lastEndedLine = text.ends_with('\n');
    repeats.lastToStderr = toStderr;
}

} // namespace

void OutputDebugString(const std::string& text)
{
    Output(text, text, false);
}

void OutputDebugString(const std::string& text, const std::string& foldKey)
{
    Output(text, foldKey, false);
}

void FlushDebugOutput()
{
    WriteRepeatCount();
}

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook)
{
    // The observer that goes sees the count of its last text; the new one
    // sees every text from the next one on.
    WriteRepeatCount();
    std::lock_guard lock(g_hookMutex);
    std::swap(g_hook, hook);
    return hook;
}

void ReportProblem(const std::string& text)
{
    const std::string line = "kxplatform: " + text + "\n";
    Output(line, line, true);
}

} // namespace Platform
