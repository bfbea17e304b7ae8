#pragma once
// The host's event loop on a thread of its own, as the host runs it, for the
// benchmarks of pages shown on this thread: the service locator's event
// manager running, the runtimes started on it, and both ended by Stop (or at
// the end).
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Foundations.h"
#include "tests/support/EventLoopThread.h"

#include <cstdint>
#include <vector>

namespace KxBench {

class BenchEventLoop {
public:
    // timeoutMs: how long this thread waits for the loop to start.
    explicit BenchEventLoop(int timeoutMs) : timeoutMs_(timeoutMs) {}
    ~BenchEventLoop() { Stop(); }
    BenchEventLoop(const BenchEventLoop&) = delete;
    BenchEventLoop& operator=(const BenchEventLoop&) = delete;

    // Runs the loop; true once it takes the probe, an event no one handles.
    bool Start(std::uint32_t probe) { return loop_.Start(probe, timeoutMs_); }
    // Initializes and preloads the runtimes in order; false at the first
    // that does not initialize.
    bool StartRuntimes(const std::vector<Foundations::IRuntimeLifecycleParticipant*>& runtimes)
    {
        for (Foundations::IRuntimeLifecycleParticipant* runtime : runtimes) {
            if (runtime->Initialize() != 0)
                return false;
            runtime->Preload();
            started_.push_back(runtime);
        }
        return true;
    }
    // Ends the loop, then unloads the runtimes started.
    void Stop()
    {
        // The loop may be handing an event to this thread: it runs its
        // events until the loop has ended.
        loop_.Stop();
        for (Foundations::IRuntimeLifecycleParticipant* runtime : started_)
            runtime->Unload();
        started_.clear();
    }

private:
    int timeoutMs_;
    KxTest::EventLoopThread loop_;
    std::vector<Foundations::IRuntimeLifecycleParticipant*> started_;
};

} // namespace KxBench
