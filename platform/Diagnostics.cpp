#include "platform/Diagnostics.h"

#include "platform/MachineRoot.h"

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace Platform {

namespace {
std::mutex g_hookMutex;
DebugOutputHook g_hook;
} // namespace

void OutputDebugString(const std::string& text)
{
    // One write with O_APPEND keeps lines of concurrent writers whole.
    auto path = MachineRoot() / "debug" / "output.log";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, text.data(), text.size());
        (void)ignored;
        ::close(fd);
    }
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
