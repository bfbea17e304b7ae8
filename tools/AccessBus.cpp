#include "tools/AccessBus.h"

#include "tools/ToolCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>

namespace KxAccess {

namespace {

using KxTool::Quote;

// Calls sent before their answers are read: enough to keep the host busy,
// few enough for the bus's limit on the calls one connection has pending.
constexpr std::size_t kCallsInFlight = 256;

std::string ErrorText(const DBusError& error)
{
    return error.message ? error.message : (error.name ? error.name : "unknown error");
}

using Clock = std::chrono::steady_clock;

// What is left of the time up to deadline, in milliseconds (0 when it has passed).
int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

std::string Seconds(int ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", ms / 1000.0);
    return text;
}

// Opens a private connection to the bus at address and says hello, both by
// the deadline, which lies timeoutMs after the connection's start; what names
// the bus in the failure. libdbus's own
// registration would wait without end for a bus that accepts the connection
// but never answers (a stopped one): its time-out counts only once the
// connection is authenticated.
DBusConnectionPtr OpenBus(const std::string& address, const std::string& what, Clock::time_point deadline,
                          int timeoutMs)
{
    const auto fail = [&](const std::string& text) -> Failure {
        return Failure{"cannot connect to " + what + " " + Quote(address) + ": " + text};
    };
    const auto silent = [&] {
        return fail("no answer within " + Seconds(timeoutMs) + " (is the bus stopped?)");
    };
    DBusError error;
    dbus_error_init(&error);
    DBusConnectionPtr connection(dbus_connection_open_private(address.c_str(), &error));
    if (!connection) {
        const std::string text = ErrorText(error);
        dbus_error_free(&error);
        throw fail(text);
    }
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    while (!dbus_connection_get_is_authenticated(connection.get())) {
        if (!dbus_connection_get_is_connected(connection.get()))
            throw fail("the bus closed the connection");
        const int left = MsLeft(deadline);
        if (left == 0)
            throw silent();
        dbus_connection_read_write(connection.get(), left);
    }
    Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
    DBusPendingCall* waiting = nullptr;
    if (!hello || !dbus_connection_send_with_reply(connection.get(), hello.get(), &waiting,
                                                   std::max(MsLeft(deadline), 1)) || !waiting)
        throw fail("out of memory or disconnected");
    dbus_pending_call_block(waiting);
    Message reply(dbus_pending_call_steal_reply(waiting));
    dbus_pending_call_unref(waiting);
    const char* name = nullptr;
    if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        dbus_message_get_args(reply.get(), &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
        dbus_bus_set_unique_name(connection.get(), name))
        return connection;
    if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR)
        dbus_set_error_from_message(&error, reply.get());
    if (!dbus_error_is_set(&error) || dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY))
        throw silent();
    const std::string text = ErrorText(error);
    dbus_error_free(&error);
    throw fail(text);
}

// The session bus, without ever starting one: libdbus would otherwise
// launch a bus of its own where the session has none.
DBusConnectionPtr SessionBus(Clock::time_point deadline, int timeoutMs)
{
    std::string address;
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
        address = env;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st {};
        const std::string socket = std::string(runtime) + "/bus";
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            address = "unix:path=" + socket;
    }
    if (address.empty())
        throw Failure{"no session bus: DBUS_SESSION_BUS_ADDRESS is not set (start the host with "
                      "tests/support/run-with-xvfb --accessibility, or make run)"};
    return OpenBus(address, "the session bus", deadline, timeoutMs);
}

// The accessibility bus's address, as the session's bus launcher hands it
// out (starting it when it does not run yet), asked by the deadline.
std::string AccessibilityBusAddress(Clock::time_point deadline, int timeoutMs)
{
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env)
        return env;
    DBusConnectionPtr session = SessionBus(deadline, timeoutMs);
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    if (!call)
        throw Failure{"out of memory"};
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(session.get(), call, std::max(MsLeft(deadline), 1),
                                                                    &error);
    dbus_message_unref(call);
    const char* address = nullptr;
    if (reply && !dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID))
        address = nullptr;
    std::string result = address ? address : "";
    if (reply)
        dbus_message_unref(reply);
    if (result.empty()) {
        const std::string text = dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY)
                                     ? "its launcher (org.a11y.Bus) gave no answer in time"
                                     : ErrorText(error);
        dbus_error_free(&error);
        throw Failure{"no accessibility bus on the session bus (package at-spi2-core): " + text};
    }
    return result;
}

// The call as a message; none when the peer named an object that no
// message can address.
Message Build(const Call& call)
{
    if (!dbus_validate_bus_name(call.target.bus.c_str(), nullptr) ||
        !dbus_validate_path(call.target.path.c_str(), nullptr))
        return {};
    Message message(dbus_message_new_method_call(call.target.bus.c_str(), call.target.path.c_str(), call.interface,
                                                 call.method));
    if (!message)
        return {};
    DBusMessageIter it;
    dbus_message_iter_init_append(message.get(), &it);
    for (const Arg& arg : call.args) {
        bool appended = false;
        if (const auto* text = std::get_if<std::string>(&arg)) {
            const char* value = text->c_str();
            appended = dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &value);
        } else if (const auto* number = std::get_if<std::int32_t>(&arg)) {
            const dbus_int32_t value = *number;
            appended = dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &value);
        } else {
            const dbus_uint32_t value = std::get<std::uint32_t>(arg);
            appended = dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &value);
        }
        if (!appended)
            return {};
    }
    return message;
}

} // namespace

Call Method(const Ref& target, const char* interface, const char* method, std::vector<Arg> args)
{
    return {target, interface, method, std::move(args)};
}

Call Property(const Ref& target, const char* interface, const char* name)
{
    return {target, "org.freedesktop.DBus.Properties", "Get", {std::string(interface), std::string(name)}};
}

AccessibilityBus::AccessibilityBus(int timeoutMs) : timeoutMs_(timeoutMs)
{
    // The session bus, the address's launcher and the accessibility bus
    // answer within the one time-out together.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string address = AccessibilityBusAddress(deadline, timeoutMs);
    connection_ = OpenBus(address, "the accessibility bus", deadline, timeoutMs);
}

std::vector<Answer> AccessibilityBus::CallAll(const std::vector<Call>& calls)
{
    std::vector<Answer> answers(calls.size());
    std::deque<std::pair<std::size_t, DBusPendingCall*>> pending;
    std::size_t next = 0;
    while (next < calls.size() || !pending.empty()) {
        for (; next < calls.size() && pending.size() < kCallsInFlight; ++next) {
            const Message call = Build(calls[next]);
            DBusPendingCall* waiting = nullptr;
            if (!call)
                answers[next].error = "no such object";
            else if (!dbus_connection_send_with_reply(connection_.get(), call.get(), &waiting, timeoutMs_) ||
                     !waiting)
                answers[next].error = "the accessibility bus is gone";
            else
                pending.emplace_back(next, waiting);
        }
        if (pending.empty())
            continue;
        const auto [index, waiting] = pending.front();
        pending.pop_front();
        dbus_pending_call_block(waiting);
        Message reply(dbus_pending_call_steal_reply(waiting));
        dbus_pending_call_unref(waiting);
        Answer& answer = answers[index];
        if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            answer.reply = std::move(reply);
            continue;
        }
        DBusError error;
        dbus_error_init(&error);
        answer.error = reply && dbus_set_error_from_message(&error, reply.get()) ? ErrorText(error)
                                                                                  : "no answer";
        dbus_error_free(&error);
    }
    return answers;
}

Answer AccessibilityBus::CallOne(Call call)
{
    std::vector<Call> calls;
    calls.push_back(std::move(call));
    return std::move(CallAll(calls).front());
}

} // namespace KxAccess
