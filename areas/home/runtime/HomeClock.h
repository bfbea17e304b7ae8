#pragma once
// The time source of the home runtimes (notifications, news feed, driver
// update): each reads the current time through one, so that tests can set it.
#include <QDateTime>

#include <functional>

namespace Runtime {

using HomeClock = std::function<QDateTime()>;

} // namespace Runtime
