#pragma once
// Process and thread identities.
#include <cstdint>

namespace Platform {

int CurrentProcessId();
// The kernel thread id of the calling thread (never 0), cached per thread.
std::uint32_t CurrentThreadId();
// True when a process with this id is alive.
bool ProcessAlive(int pid);

} // namespace Platform
