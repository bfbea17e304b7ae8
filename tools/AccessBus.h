#pragma once
// kxaccess's way to the accessibility bus (AT-SPI over D-Bus): the bus of
// the session found without ever starting one, and calls on it sent
// together and answered each in its place.
#include "tools/AccessAnswers.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace KxAccess {

// A command's failure, said as it is.
struct Failure {
    std::string text;
};

// One call to the host or the bus: the host answers from its UI thread,
// which may be busy for a while, but never this long.
constexpr int kCallTimeoutMs = 10'000;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kValue = "org.a11y.atspi.Value";

using Arg = std::variant<std::string, std::int32_t, std::uint32_t>;

struct Call {
    Ref target;
    const char* interface;
    const char* method;
    std::vector<Arg> args;
};

// A method of the object, and one of its properties (read through the
// properties interface).
Call Method(const Ref& target, const char* interface, const char* method, std::vector<Arg> args = {});
Call Property(const Ref& target, const char* interface, const char* name);

struct DBusConnectionCloser {
    void operator()(DBusConnection* connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using DBusConnectionPtr = std::unique_ptr<DBusConnection, DBusConnectionCloser>;

// The calls of a look at the host are sent together, a level of its tree at
// a time, and their answers read after: a look costs a few round trips to
// the host instead of one per property of each object.
class AccessibilityBus {
public:
    // Connects to the session's accessibility bus; a Failure says why not,
    // also when a bus on the way gives no answer within timeoutMs (one that
    // is stopped accepts the connection and never speaks).
    explicit AccessibilityBus(int timeoutMs = kCallTimeoutMs);

    // How long a call may wait for its answer.
    void SetTimeout(int timeoutMs) { timeoutMs_ = timeoutMs; }

    // Sends the calls, then reads their answers, each in its call's place.
    std::vector<Answer> CallAll(const std::vector<Call>& calls);
    Answer CallOne(Call call);

private:
    DBusConnectionPtr connection_;
    int timeoutMs_ = kCallTimeoutMs;
};

} // namespace KxAccess
