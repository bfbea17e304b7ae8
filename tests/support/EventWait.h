#pragma once
// Waiting on a thread that runs Qt's events (a test's or a benchmark's main
// thread driving its own windows): the events keep flowing while the
// condition is checked.
#include <functional>

namespace KxTest {

// Runs the calling thread's events (up to 5 ms at a time, 1 ms apart) until
// done() holds or timeoutMs has passed; whether it holds.
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace KxTest
