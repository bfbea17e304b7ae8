#include "tests/support/ThreadSleep.h"

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

namespace KxTest {

namespace {

std::string TaskFile(pid_t thread, const char* name)
{
    return "/proc/self/task/" + std::to_string(thread) + "/" + name;
}

} // namespace

long VoluntarySwitches(pid_t thread)
{
    std::ifstream file(TaskFile(thread, "status"));
    for (std::string line; std::getline(file, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(24));
    return -1;
}

std::optional<long> PollTimeoutMs(pid_t thread)
{
    // A blocked thread's call: its number, then its arguments in
    // hexadecimal; "running" for a thread that runs.
    std::ifstream file(TaskFile(thread, "syscall"));
    long number = -1;
    unsigned long fds = 0, count = 0, timeout = 0;
    if (!(file >> number >> std::hex >> fds >> count >> timeout))
        return std::nullopt;
#ifdef SYS_poll
    if (number == SYS_poll)
        return static_cast<int>(timeout) < 0 ? -1L : static_cast<long>(static_cast<int>(timeout));
#endif
    if (number != SYS_ppoll)
        return std::nullopt;
    if (timeout == 0)
        return -1L;
    // The time-out lies in the blocked thread's frame, which stays put while
    // it waits; read so that a thread that has just returned cannot fault.
    timespec span{};
    const iovec local{&span, sizeof span};
    const iovec remote{reinterpret_cast<void*>(timeout), sizeof span};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof span))
        return std::nullopt;
    return static_cast<long>(span.tv_sec * 1000 + span.tv_nsec / 1000000);
}

} // namespace KxTest
