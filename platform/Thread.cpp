#include "platform/Thread.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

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

} // namespace Platform
