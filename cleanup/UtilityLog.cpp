#include "cleanup/UtilityLog.h"

#include "platform/FileUtil.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/WindowsPath.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Sweepora {

namespace {

std::atomic<bool> g_silent{false};
std::atomic<bool> g_boxShown{false};

// Appending stops at this size: a log that grew this large is not this
// utility's, and the disk is not filled through it.
constexpr off_t kMaxLogBytes = 64 << 20;

// The first failure to write the log, as the run tells it.
std::mutex g_failureMutex;
std::optional<std::string> g_failure;

// Tells a failure once per run: on the standard error, in an interactive
// run also in a box; the run's result counts it.
void Failed(const char* boxText, const std::filesystem::path& path, const std::string& why)
{
    bool first = false;
    {
        std::lock_guard lock(g_failureMutex);
        if (!g_failure) {
            g_failure = "the log " + path.string() + " could not be written (" + why + ")";
            first = true;
        }
    }
    if (first) {
        std::fprintf(stderr, "sweepora: cannot write the log %s: %s\n", path.c_str(), why.c_str());
        std::fflush(stderr);
    }
    if (g_silent || g_boxShown.exchange(true))
        return;
    Platform::ShowMessageBox("Warning", boxText, Platform::MB_OK);
}

// Opens the log for appending as every writer of the machine opens its file
// (no wait on a FIFO, no link, a regular file only), below its bound. -1 with
// the reason when refused.
int OpenForAppend(const std::filesystem::path& path, std::string& why)
{
    const Platform::RegularFile file = Platform::OpenRegularFileForWriting(path, O_WRONLY | O_CREAT | O_APPEND);
    if (file.fd < 0) {
        why = "it is " + file.why;
        return -1;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && st.st_size < kMaxLogBytes)
        return file.fd;
    why = "it is larger than " + std::to_string(kMaxLogBytes >> 20) + " MiB";
    ::close(file.fd);
    return -1;
}

// Appends text to the log in one write; a failure is told once per run.
void Append(const std::string& text)
{
    const auto path = LogPath();
    std::error_code ec;
    if (Platform::HasLinkBelowRoot(path.parent_path())) {
        Failed("Unable to create folder", path, "a folder on its way is a symbolic link");
        return;
    }
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        Failed("Unable to create folder", path, ec.message());
        return;
    }
    std::string why;
    const int fd = OpenForAppend(path, why);
    if (fd < 0) {
        Failed("Unable to open log file for writing", path, why);
        return;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = n < 0 ? std::strerror(errno) : "nothing was written";
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done < text.size())
        Failed("Unable to open log file for writing", path, why);
}

// A field of a line as one line: control characters written as escapes
// (a device's or a file's name may hold a line feed).
std::string OneLine(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
            out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
        else
            out += c;
    }
    return out;
}

} // namespace

std::filesystem::path LogPath()
{
    return Platform::KnownFolderPath(Platform::KnownFolder::Temp) / "sweepora.log";
}

void SetLogSilent(bool silent)
{
    g_silent = silent;
}

std::optional<std::string> LogFailure()
{
    std::lock_guard lock(g_failureMutex);
    return g_failure;
}

void WriteStartLine()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local);
    Append(std::string("\n--- Start Time:") + text + "\n");
}

void WriteLog(const std::string& level, const std::string& function, const std::string& message)
{
    Append(OneLine(level) + "::" + OneLine(function) + "::" + OneLine(message) + "\n");
}

std::string CodeText(std::uint32_t code)
{
    return std::to_string(static_cast<std::int32_t>(code));
}

} // namespace Sweepora
