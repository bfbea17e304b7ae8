#pragma once
// How a thread of this process sleeps, as Linux shows it in /proc: how often
// it has gone to sleep, and whether it waits now in poll() (where an event
// loop waits) and for how long at most. Free of the test framework, so that
// the benchmarks use it too.
#include <sys/types.h>

#include <optional>

namespace KxTest {

// The thread's voluntary context switches: one more each time it goes to
// sleep; -1 for a thread that is gone.
long VoluntarySwitches(pid_t thread);

// The time-out in milliseconds of the poll() or ppoll() in which the thread
// is blocked (-1: none, it waits until woken); nothing while it runs or
// waits in another call.
std::optional<long> PollTimeoutMs(pid_t thread);

} // namespace KxTest
