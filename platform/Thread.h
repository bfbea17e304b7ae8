#pragma once
// Process and thread identities.
#include <cstdint>
#include <string>

namespace Platform {

int CurrentProcessId();
// The kernel thread id of the calling thread (never 0), cached per thread.
std::uint32_t CurrentThreadId();
// True when a process with this id is alive (a zombie is not).
bool ProcessAlive(int pid);
// The parent's process id, from a look at the system's processes; 0 when no
// process has this id.
int ParentProcessId(int pid);

// What tells one run of a process from a later process that gets the same
// id: the id of the boot and the start time in clock ticks since boot, as
// "<boot id>/<ticks>". Empty when no process has this id, when it has ended
// and is not yet reaped (a zombie), or when /proc cannot tell.
std::string ProcessStartStamp(int pid);
// True when a process with this id is alive and is the run that startStamp
// (from ProcessStartStamp) describes. An empty stamp describes no run.
bool ProcessAlive(int pid, const std::string& startStamp);

} // namespace Platform
