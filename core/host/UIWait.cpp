/*
 * Keeps the main thread waiting on the descriptors its caller names, one after another, until none
 * is left. The first phase has no time limit and also watches for a posted exit. Once that
 * arrives, a deadline is fixed and the remaining waits run against it; when it passes, the
 * registered end is called.
 */
#include "core/host/UIWait.h"

#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/Log.h"
#include "platform/Event.h"
#include "platform/Window.h"

#include <atomic>
#include <chrono>

namespace Core::UIWait {

namespace {

std::atomic<SilentEnd> g_silentEnd{nullptr};

} // namespace

void SetSilentEnd(SilentEnd end)
{
    g_silentEnd = end;
}

bool Await(const std::function<int()>& pendingFd, const char* request)
{
    using Clock = std::chrono::steady_clock;
    bool exitAsked = false;
    Clock::time_point until;
    // Asked again after each wake, so the descriptor may change between passes; a negative one
    // ends the wait.
    for (int fd = pendingFd(); fd >= 0; fd = pendingFd()) {
        if (!exitAsked) {
            switch (Platform::WaitReadableOrPosted(fd, WMKX_EXIT, -1)) {
            case Platform::ReadyOrPosted::Readable:
            case Platform::ReadyOrPosted::Timeout:
                continue;
            case Platform::ReadyOrPosted::Posted:
                // An exit during a wait is usual; only a UI thread that then
                // gives no answer is an error.
                Log::DebugF(ComponentId::Lifecycle,
                            "The exit was asked while the main thread waited for the UI thread %s; "
                            "waiting at most %d s more",
                            request, ExitAnswerMs / 1000);
                exitAsked = true;
                // Set once and shared by everything still pending: if one descriptor takes 4 s to
                // turn readable, the next ones have 6 s together.
                until = Clock::now() + std::chrono::milliseconds(ExitAnswerMs);
                continue;
            case Platform::ReadyOrPosted::Failed:
                // The queue cannot be watched: the wait goes on without it.
                Log::ErrorF(ComponentId::Lifecycle, "The main thread cannot watch for an exit while it waits for the UI thread %s",
                            request);
                if (Platform::WaitForAny({fd}, -1) == Platform::kWaitFailed)
                    return true;
                continue;
            }
        }
        // Rounded up, so 0.4 ms left still waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left > 0 && Platform::WaitForAny({fd}, static_cast<int>(left)) >= 0)
            continue;
        if (SilentEnd end = g_silentEnd.load()) {
            end(request);
            return false;
        }
        Log::ErrorF(ComponentId::Lifecycle, "The UI thread gave no answer %s within %d s of the exit", request,
                    ExitAnswerMs / 1000);
        return false;
    }
    return true;
}

} // namespace Core::UIWait
