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
        std::string text = ReadRegularFile("/proc/sys/kernel/random/boot_id", 64).bytes;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return new std::string(std::move(text));
    }();
    return *id;
}

// From /proc/<pid>/stat: field 3, the state, field 4, the parent's process
// id, and field 22, the start time
// in clock ticks since boot. The command name (field 2) is in parentheses and
// may itself hold spaces and parentheses, so the fields are counted from the
// last ')'.
struct ProcessStat {
    char state = 0;
    int parentPid = 0;
    std::uint64_t startTicks = 0;
};

std::optional<ProcessStat> ReadProcessStat(int pid)
{
    // A process that is gone, or not ours to read, is no error to report.
    auto read = ReadRegularFile("/proc/" + std::to_string(pid) + "/stat", kMaxMachineFileBytes);
    if (!read.Ok())
        return std::nullopt;
    const std::string* stat = &read.bytes;
    auto close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string field;
    ProcessStat result;
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field))
            return std::nullopt;
        if (number == 3)
            result.state = field.size() == 1 ? field[0] : 0;
        if (number == 4)
            std::from_chars(field.data(), field.data() + field.size(), result.parentPid);
    }
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), result.startTicks);
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return result;
}

// A zombie (ended, not yet reaped by its parent) or a process being torn
// down still has its entry but runs no more.
bool HasEnded(const ProcessStat& stat)
{
    return stat.state == 'Z' || stat.state == 'X' || stat.state == 'x';
}

std::string StampOf(const ProcessStat& stat)
{
    return BootId() + "/" + std::to_string(stat.startTicks);
}

} // namespace

int CurrentProcessId()
{
    return static_cast<int>(::getpid());
}

int ParentProcessId(int pid)
{
    if (pid <= 0)
        return 0;
    const auto stat = ReadProcessStat(pid);
    return stat ? stat->parentPid : 0;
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
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    const auto stat = ReadProcessStat(pid);
    return !stat || !HasEnded(*stat);
}

std::string ProcessStartStamp(int pid)
{
    if (pid <= 0)
        return {};
    auto stat = ReadProcessStat(pid);
    if (!stat || HasEnded(*stat))
        return {};
    return StampOf(*stat);
}

bool ProcessAlive(int pid, const std::string& startStamp)
{
    // The stamp is read from the process's own /proc entry: found, and not
    // ended, means alive.
    if (startStamp.empty() || pid <= 0)
        return false;
    const auto stat = ReadProcessStat(pid);
    return stat && !HasEnded(*stat) && StampOf(*stat) == startStamp;
}

} // namespace Platform
