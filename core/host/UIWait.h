#pragma once
// The main thread's waits for the UI thread. They have no limit while the
// host runs (a build or a first paint takes what it takes), but an exit asked
// meanwhile (WMKX_EXIT posted to the waiting thread) must not wait behind a UI
// thread that may never answer (its X display stopped): from then on the wait
// lasts at most ExitAnswerMs, after which the host ends without the UI thread.
#include <functional>

namespace Core::UIWait {

// How long a wait still lasts once the exit has been asked.
constexpr int ExitAnswerMs = 10000;

// Ends the host when the UI thread gave no answer within ExitAnswerMs of
// the exit; given what the main thread waited for ("to show a window").
using SilentEnd = void (*)(const char* request);
// Set by the owner of the UI thread. Without one, Await returns instead.
void SetSilentEnd(SilentEnd end);

// Main thread: waits while pendingFd() names a descriptor (-1: nothing left
// to wait for), each until it turns readable. True when nothing is left;
// false only when the end was called and returned.
bool Await(const std::function<int()>& pendingFd, const char* request);

} // namespace Core::UIWait
