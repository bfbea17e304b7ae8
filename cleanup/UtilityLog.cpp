#include "cleanup/UtilityLog.h"

#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/WindowsPath.h"

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace Sweepora {

namespace {

std::atomic<bool> g_silent{false};
std::atomic<bool> g_boxShown{false};

void Warn(const char* text)
{
    if (g_silent || g_boxShown.exchange(true))
        return;
    Platform::ShowMessageBox("Warning", text, Platform::MB_OK);
}

// Appends text to the log in one write; a failure is told once per run.
void Append(const std::string& text)
{
    const auto path = LogPath();
    std::error_code ec;
    if (Platform::HasLinkBelowRoot(path.parent_path())) {
        Warn("Unable to create folder");
        return;
    }
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        Warn("Unable to create folder");
        return;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        Warn("Unable to open log file for writing");
        return;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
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
