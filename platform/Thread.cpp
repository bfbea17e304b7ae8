#include "platform/Thread.h"

#include "platform/FileUtil.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <optional>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

// The id of this boot: a process of an earlier boot (the machine root kept
// across a restart) may have had the same id and start time.
// Never destroyed: a thread may still publish a window while the process
// leaves through exit().
const std::string& BootId()
{
    static const std::string* id = [] {
        std::string text = ReadFile("/proc/sys/kernel/random/boot_id").value_or("");
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return new std::string(std::move(text));
    }();
    return *id;
}

// Field 22 of /proc/<pid>/stat, the start time in clock ticks since boot;
// none for a process that has ended and waits to be reaped.
// The command name (field 2) is in parentheses and may itself hold spaces
// and parentheses, so the fields are counted from the last ')'.
std::optional<std::uint64_t> StartTicks(int pid)
{
    auto stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return std::nullopt;
    auto close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string field;
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field))
            return std::nullopt;
        // Field 3, the state: a zombie (or a dead task) runs no more.
        if (number == 3 && (field == "Z" || field == "X" || field == "x"))
            return std::nullopt;
    }
    std::uint64_t ticks = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return ticks;
}

} // namespace

int CurrentProcessId()
{
    return static_cast<int>(::getpid());
}

std::uint32_t CurrentThreadId()
{
    thread_local std::uint32_t id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return id;
}

bool ProcessAlive(int pid)
{
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) == 0)
        return true;
    return errno == EPERM;
}

std::string ProcessStartStamp(int pid)
{
    if (pid <= 0)
        return {};
    auto ticks = StartTicks(pid);
    if (!ticks)
        return {};
    return BootId() + "/" + std::to_string(*ticks);
}

bool ProcessAlive(int pid, const std::string& startStamp)
{
    // The stamp is read from the process's own /proc entry: found means alive.
    return !startStamp.empty() && ProcessStartStamp(pid) == startStamp;
}

} // namespace Platform
