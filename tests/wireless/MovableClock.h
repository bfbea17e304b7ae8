#pragma once
// A clock that stands still until the test moves it; each move wakes the
// threads that sleep until a time on it.
#include "wireless/common/RTSPStream.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

namespace WDTest {

class MovableClock : public IRTSPClock {
public:
    explicit MovableClock(std::int64_t startMs = 0) : now_(startMs) {}

    std::int64_t NowMs() override { return now_.load(); }
    void Watch(Platform::Event& wake) override
    {
        std::lock_guard lock(lock_);
        watchers_.insert(&wake);
    }
    void Unwatch(Platform::Event& wake) override
    {
        std::lock_guard lock(lock_);
        watchers_.erase(&wake);
    }
    void Advance(std::int64_t ms)
    {
        now_ += ms;
        std::lock_guard lock(lock_);
        for (Platform::Event* wake : watchers_)
            wake->Set();
    }

private:
    std::atomic<std::int64_t> now_;
    std::mutex lock_;
    std::set<Platform::Event*> watchers_;
};

} // namespace WDTest
