#pragma once
// Waiting in tests for something another thread or process does: the
// condition is checked until it holds or the time-out runs out. The pause
// between two checks starts at 2 ms and doubles up to 64 ms, so a state
// that comes soon is seen soon and a long wait costs little; it is never
// shorter than the last check took, so a condition that asks another
// program (kxaccess, kxdriver) leaves the machine half its time at least,
// for the program that is waited for.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace KxTest {

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kLongestPause = std::chrono::milliseconds(64);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Clock::duration pause = std::chrono::milliseconds(2);
    for (;;) {
        const auto checked = Clock::now();
        if (done())
            return true;
        const auto now = Clock::now();
        if (now > deadline)
            return false;
        std::this_thread::sleep_for(std::min(std::max(pause, now - checked), deadline - now + Clock::duration(1)));
        pause = std::min<Clock::duration>(pause * 2, kLongestPause);
    }
}

} // namespace KxTest
