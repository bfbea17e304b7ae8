#pragma once
// Waiting in tests for something another thread or process does: the
// condition is checked every 2 ms until it holds or the time-out runs out.
#include <chrono>
#include <functional>
#include <thread>

namespace KxTest {

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace KxTest
