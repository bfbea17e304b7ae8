// kxaccess: reads and drives the host's windows through Linux accessibility
// (AT-SPI), by the accessible names and actions their documents give.
//
//   kxaccess tree [--visible]
//   kxaccess press NAME [--window TITLE]
//   kxaccess wait NAME [TEXT] [--window TITLE] --timeout MS
//   kxaccess locate NAME [--window TITLE]
//   kxaccess clipboard
//
// The host is the application "sorvek" on the accessibility bus of the
// session (DBUS_SESSION_BUS_ADDRESS, or AT_SPI_BUS_ADDRESS directly); it
// registers there when started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
// Names match whole and exactly; press and wait see only visible objects.
// Exit code 0 on success, 1 on failure, 2 on bad usage.
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <xcb/xcb.h>

#include "tools/AccessAnswers.h"
#include "tools/ToolCommands.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

using KxAccess::Answer;
using KxAccess::Message;
using KxAccess::Rect;
using KxAccess::Ref;
using KxTool::kOk;
using KxTool::Quote;
using KxTool::UsageError;

const char* const kUsage =
    "usage: kxaccess tree [--visible]\n"
    "       kxaccess press NAME [--window TITLE]\n"
    "       kxaccess wait NAME [TEXT] [--window TITLE] --timeout MS\n"
    "       kxaccess locate NAME [--window TITLE]\n"
    "       kxaccess clipboard\n"
    "NAME is an accessible name, matched whole; TITLE a window's title.\n";

constexpr const char* kHostApplication = "sorvek";
// One call to the host or the bus: the host answers from its UI thread,
// which may be busy for a while, but never this long.
constexpr int kCallTimeoutMs = 10'000;
// Enough for any page; a deeper or larger tree is a loop or a runaway.
constexpr int kMaxDepth = 100;
constexpr int kMaxObjects = 50'000;

struct Failure {
    std::string text;
};

// --- The accessibility bus -------------------------------------------------

struct DBusConnectionCloser {
    void operator()(DBusConnection* connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using DBusConnectionPtr = std::unique_ptr<DBusConnection, DBusConnectionCloser>;

std::string ErrorText(const DBusError& error)
{
    return error.message ? error.message : (error.name ? error.name : "unknown error");
}

// Opens a private connection to the bus at address and says hello; what
// names the bus in the failure.
DBusConnectionPtr OpenBus(const std::string& address, const std::string& what)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection && !dbus_bus_register(connection, &error)) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        connection = nullptr;
    }
    if (!connection) {
        const std::string text = ErrorText(error);
        dbus_error_free(&error);
        throw Failure{"cannot connect to " + what + " " + Quote(address) + ": " + text};
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return DBusConnectionPtr(connection);
}

// The session bus, without ever starting one: libdbus would otherwise
// launch a bus of its own where the session has none.
DBusConnectionPtr SessionBus()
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
    return OpenBus(address, "the session bus");
}

// The accessibility bus's address, as the session's bus launcher hands it
// out (starting it when it does not run yet).
std::string AccessibilityBusAddress()
{
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env)
        return env;
    DBusConnectionPtr session = SessionBus();
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    if (!call)
        throw Failure{"out of memory"};
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(session.get(), call, kCallTimeoutMs, &error);
    dbus_message_unref(call);
    const char* address = nullptr;
    if (reply && !dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID))
        address = nullptr;
    std::string result = address ? address : "";
    if (reply)
        dbus_message_unref(reply);
    if (result.empty()) {
        const std::string text = ErrorText(error);
        dbus_error_free(&error);
        throw Failure{"no accessibility bus on the session bus (package at-spi2-core): " + text};
    }
    return result;
}

// --- Calls on the accessibility bus ----------------------------------------
// The calls of a look at the host are sent together, a level of its tree at
// a time, and their answers read after: a look costs a few round trips to
// the host instead of one per property of each object.

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kValue = "org.a11y.atspi.Value";
// Calls sent before their answers are read: enough to keep the host busy,
// few enough for the bus's limit on the calls one connection has pending.
constexpr std::size_t kCallsInFlight = 256;

using Arg = std::variant<std::string, std::int32_t, std::uint32_t>;

struct Call {
    Ref target;
    const char* interface;
    const char* method;
    std::vector<Arg> args;
};

Call Method(const Ref& target, const char* interface, const char* method, std::vector<Arg> args = {})
{
    return {target, interface, method, std::move(args)};
}

Call Property(const Ref& target, const char* interface, const char* name)
{
    return {target, "org.freedesktop.DBus.Properties", "Get", {std::string(interface), std::string(name)}};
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

class AccessibilityBus {
public:
    AccessibilityBus() : connection_(OpenBus(AccessibilityBusAddress(), "the accessibility bus")) {}

    // How long a call may wait for its answer.
    void SetTimeout(int timeoutMs) { timeoutMs_ = timeoutMs; }

    // Sends the calls, then reads their answers, each in its call's place.
    std::vector<Answer> CallAll(const std::vector<Call>& calls)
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

    Answer CallOne(Call call)
    {
        std::vector<Call> calls;
        calls.push_back(std::move(call));
        return std::move(CallAll(calls).front());
    }

private:
    DBusConnectionPtr connection_;
    int timeoutMs_ = kCallTimeoutMs;
};

// --- Accessible objects ----------------------------------------------------

// The names of the states ("enabled", "visible", "checked", ...), in the
// order of their numbers.
std::vector<std::string> StateNames(std::uint64_t states)
{
    std::vector<std::string> out;
    auto* enumClass = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    for (int state = 0; state < 64; ++state) {
        if (!(states & std::uint64_t{1} << state))
            continue;
        const GEnumValue* value = g_enum_get_value(enumClass, state);
        out.push_back(value ? value->value_nick : std::to_string(state));
    }
    g_type_class_unref(enumClass);
    return out;
}

// A role's name ("push button"); none for a role the application names itself.
std::optional<std::string> RoleName(std::uint32_t role)
{
    if (role >= ATSPI_ROLE_COUNT || role == ATSPI_ROLE_EXTENDED)
        return std::nullopt;
    gchar* name = atspi_role_get_name(static_cast<AtspiRole>(role));
    std::optional<std::string> out;
    if (name)
        out = name;
    g_free(name);
    return out;
}

// What one line of the tree shows of an object.
struct Described {
    std::string role;
    std::string name;
    std::optional<std::string> text;
    std::optional<std::string> value;
    std::vector<std::string> states;

    std::string Line() const
    {
        std::string line = role + " " + Quote(name);
        if (text)
            line += " text=" + Quote(*text);
        if (value)
            line += " value=" + *value;
        std::string joined;
        for (const auto& state : states)
            joined += (joined.empty() ? "" : ",") + state;
        line += " [" + joined + "]";
        return line;
    }

    bool Contains(const std::string& wanted) const
    {
        return name.find(wanted) != std::string::npos || (text && text->find(wanted) != std::string::npos) ||
               (value && value->find(wanted) != std::string::npos);
    }
};

// An object of a window's tree as read.
struct Node {
    Ref ref;
    int depth = 0;
    std::size_t window = 0;     // the index of the window it is in
    std::uint64_t states = 0;   // none when they could not be read
    bool kept = false;          // read further and shown
    std::string name;
    std::vector<std::string> interfaces;
    Described described;
    std::vector<std::size_t> children;

    static Node At(Ref ref, int depth, std::size_t window)
    {
        Node node;
        node.ref = std::move(ref);
        node.depth = depth;
        node.window = window;
        return node;
    }
};

// Whether an object with these interfaces offers that one.
bool Offers(const std::vector<std::string>& interfaces, const char* interface)
{
    return std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end();
}

bool IsVisible(std::uint64_t states)
{
    return states & std::uint64_t{1} << ATSPI_STATE_VISIBLE;
}

// Reads what a line of the tree shows of the nodes, whose states and names
// are read already: their roles and interfaces, then text and value where
// they have them.
void Describe(AccessibilityBus& bus, std::vector<Node>& nodes, const std::vector<std::size_t>& which)
{
    std::vector<Call> calls;
    for (std::size_t i : which) {
        calls.push_back(Method(nodes[i].ref, kAccessible, "GetRole"));
        calls.push_back(Method(nodes[i].ref, kAccessible, "GetInterfaces"));
    }
    std::vector<Answer> answers = bus.CallAll(calls);
    std::vector<std::optional<std::string>> roles;
    calls.clear();
    // The second calls of each node: its role's name, its text, its value.
    std::vector<std::array<std::optional<std::size_t>, 3>> second;
    for (std::size_t k = 0; k < which.size(); ++k) {
        Node& node = nodes[which[k]];
        const std::optional<std::uint32_t> role = Uint32Of(answers[2 * k]);
        roles.push_back(role ? RoleName(*role) : std::nullopt);
        node.interfaces = StringsOf(answers[2 * k + 1]);
        auto& at = second.emplace_back();
        const auto add = [&](std::size_t slot, Call call) {
            at[slot] = calls.size();
            calls.push_back(std::move(call));
        };
        if (role && !roles.back())
            add(0, Method(node.ref, kAccessible, "GetRoleName"));
        if (Offers(node.interfaces, kText))
            add(1, Method(node.ref, kText, "GetText", {std::int32_t{0}, std::int32_t{-1}}));
        if (Offers(node.interfaces, kValue))
            add(2, Property(node.ref, kValue, "CurrentValue"));
    }
    answers = bus.CallAll(calls);
    const auto answered = [&](const std::optional<std::size_t>& at) -> const Answer& {
        static const Answer none;
        return at ? answers[*at] : none;
    };
    for (std::size_t k = 0; k < which.size(); ++k) {
        Node& node = nodes[which[k]];
        std::string role = roles[k] ? *roles[k] : StringOf(answered(second[k][0])).value_or("");
        std::optional<std::string> value;
        if (const auto current = DoubleOf(answered(second[k][2]))) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.15g", std::isfinite(*current) ? *current : 0.0);
            value = buf;
        }
        node.described = {role.empty() ? "unknown" : role, node.name, StringOf(answered(second[k][1])), value,
                          StateNames(node.states)};
    }
}

// The objects of the windows and all they hold, read a level at a time:
// each object's states, then the name and children of those kept (the
// visible ones with visibleOnly, else all), described with describe.
// Roots are the windows, at depth 1; a deeper or larger tree is cut.
std::vector<Node> ReadTree(AccessibilityBus& bus, const std::vector<Ref>& windows, bool visibleOnly, bool describe)
{
    std::vector<Node> nodes;
    std::vector<std::size_t> level;
    for (std::size_t i = 0; i < windows.size() && i < static_cast<std::size_t>(kMaxObjects); ++i) {
        level.push_back(nodes.size());
        nodes.push_back(Node::At(windows[i], 1, i));
    }
    while (!level.empty()) {
        std::vector<Call> calls;
        for (std::size_t i : level)
            calls.push_back(Method(nodes[i].ref, kAccessible, "GetState"));
        std::vector<Answer> answers = bus.CallAll(calls);
        std::vector<std::size_t> kept;
        for (std::size_t k = 0; k < level.size(); ++k) {
            Node& node = nodes[level[k]];
            node.states = StatesOf(answers[k]).value_or(0);
            node.kept = !visibleOnly || IsVisible(node.states);
            if (node.kept)
                kept.push_back(level[k]);
        }
        calls.clear();
        for (std::size_t i : kept) {
            calls.push_back(Property(nodes[i].ref, kAccessible, "Name"));
            calls.push_back(Method(nodes[i].ref, kAccessible, "GetChildren"));
        }
        answers = bus.CallAll(calls);
        level.clear();
        for (std::size_t k = 0; k < kept.size(); ++k) {
            nodes[kept[k]].name = StringOf(answers[2 * k]).value_or("");
            if (nodes[kept[k]].depth >= kMaxDepth)
                continue;
            for (Ref& child : RefsOf(answers[2 * k + 1])) {
                if (nodes.size() >= static_cast<std::size_t>(kMaxObjects))
                    break;
                nodes[kept[k]].children.push_back(nodes.size());
                level.push_back(nodes.size());
                nodes.push_back(Node::At(std::move(child), nodes[kept[k]].depth + 1, nodes[kept[k]].window));
            }
        }
        if (describe)
            Describe(bus, nodes, kept);
    }
    return nodes;
}

// The kept nodes in the order of the tree: each one before what it holds.
template <typename Visit>
void InTreeOrder(const std::vector<Node>& nodes, std::size_t windows, Visit visit)
{
    std::vector<std::size_t> stack;
    for (std::size_t i = std::min(windows, nodes.size()); i-- > 0;)
        stack.push_back(i);
    while (!stack.empty()) {
        const Node& node = nodes[stack.back()];
        stack.pop_back();
        if (!node.kept)
            continue;
        visit(node);
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
            stack.push_back(*child);
    }
}

struct Applications {
    std::vector<Ref> hosts;  // normally one
    int unanswered = 0;      // applications that gave no name
};

// The host's applications on the bus.
Applications HostApplications(AccessibilityBus& bus)
{
    const Answer desktop = bus.CallOne(
        Method({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"}, kAccessible, "GetChildren"));
    if (!desktop.reply)
        throw Failure{"the accessibility registry does not answer"};
    const std::vector<Ref> applications = RefsOf(desktop);
    std::vector<Call> calls;
    for (const Ref& application : applications)
        calls.push_back(Property(application, kAccessible, "Name"));
    const std::vector<Answer> names = bus.CallAll(calls);
    Applications out;
    for (std::size_t i = 0; i < applications.size(); ++i) {
        const std::string name = StringOf(names[i]).value_or("");
        if (name.empty())
            ++out.unanswered;
        else if (name == kHostApplication)
            out.hosts.push_back(applications[i]);
    }
    return out;
}

std::vector<Ref> HostApplicationsOrFail(AccessibilityBus& bus)
{
    Applications applications = HostApplications(bus);
    if (applications.hosts.empty()) {
        std::string text = std::string("no host is running with accessibility: no application \"") +
                           kHostApplication + "\" on the accessibility bus";
        if (applications.unanswered > 0)
            text += " (" + std::to_string(applications.unanswered) +
                    (applications.unanswered == 1 ? " application" : " applications") +
                    " gave no name: stopped or busy?)";
        throw Failure{text};
    }
    return applications.hosts;
}

// An application's windows.
std::vector<Ref> WindowsOf(AccessibilityBus& bus, const Ref& application)
{
    return RefsOf(bus.CallOne(Method(application, kAccessible, "GetChildren")));
}

// --- Commands --------------------------------------------------------------

// With --visible only what shows: an invisible object and all it holds are
// left out (and not read, which on a large tree saves most of the time).
int Tree(const std::vector<std::string>& args)
{
    if (args.size() > 2 || (args.size() == 2 && args[1] != "--visible"))
        throw UsageError{"tree takes no arguments but --visible"};
    const bool visibleOnly = args.size() == 2;
    AccessibilityBus bus;
    for (const Ref& application : HostApplicationsOrFail(bus)) {
        const Answer pid = bus.CallOne(Method({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                                              "GetConnectionUnixProcessID", {application.bus}));
        std::cout << "application " << Quote(kHostApplication) << " pid " << Uint32Of(pid).value_or(0) << "\n";
        const std::vector<Ref> windows = WindowsOf(bus, application);
        const std::vector<Node> nodes = ReadTree(bus, windows, visibleOnly, true);
        InTreeOrder(nodes, windows.size(), [](const Node& node) {
            std::cout << std::string(static_cast<size_t>(node.depth) * 2, ' ') << node.described.Line() << "\n";
        });
    }
    return kOk;
}

struct Found {
    Ref object;
    Described described;
    std::vector<std::string> interfaces;
    std::string window;
};

// The visible objects named name in the host's windows, in the window
// titled window when given; a missing window is a failure.
std::vector<Found> FindNamed(AccessibilityBus& bus, const std::string& name, const std::optional<std::string>& window)
{
    std::vector<Found> found;
    bool windowSeen = false;
    for (const Ref& application : HostApplicationsOrFail(bus)) {
        std::vector<Ref> windows = WindowsOf(bus, application);
        std::vector<Call> calls;
        for (const Ref& top : windows)
            calls.push_back(Property(top, kAccessible, "Name"));
        const std::vector<Answer> answers = bus.CallAll(calls);
        std::vector<Ref> searched;
        std::vector<std::string> titles;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            std::string title = StringOf(answers[i]).value_or("");
            if (window && title != *window)
                continue;
            windowSeen = true;
            searched.push_back(std::move(windows[i]));
            titles.push_back(std::move(title));
        }
        std::vector<Node> nodes = ReadTree(bus, searched, true, false);
        std::vector<std::size_t> named;
        InTreeOrder(nodes, searched.size(), [&](const Node& node) {
            if (node.name == name)
                named.push_back(static_cast<std::size_t>(&node - nodes.data()));
        });
        Describe(bus, nodes, named);
        for (std::size_t i : named)
            found.push_back({nodes[i].ref, nodes[i].described, nodes[i].interfaces, titles[nodes[i].window]});
    }
    if (window && !windowSeen)
        throw Failure{"no window titled " + Quote(*window)};
    return found;
}

std::string Where(const std::optional<std::string>& window)
{
    return window ? " in the window " + Quote(*window) : "";
}

struct Target {
    std::string name;
    std::optional<std::string> text;
    std::optional<std::string> window;
    std::optional<int> timeoutMs;
};

// NAME [TEXT] [--window TITLE] [--timeout MS], options anywhere after the
// command.
Target ParseTarget(const std::vector<std::string>& args, bool withText, bool withTimeout)
{
    Target target;
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--window" || arg == "--timeout") {
            if (i + 1 >= args.size())
                throw UsageError{arg + " needs a value"};
            const std::string& value = args[++i];
            if (arg == "--window") {
                target.window = value;
            } else {
                if (!withTimeout)
                    throw UsageError{"unknown option '" + arg + "'"};
                target.timeoutMs = static_cast<int>(KxTool::ParseUnsigned(value, "timeout", 24 * 3600 * 1000));
            }
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            throw UsageError{"unknown option '" + arg + "'"};
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty() || positional[0].empty())
        throw UsageError{args[0] + " needs NAME"};
    if (positional.size() > (withText ? 2u : 1u))
        throw UsageError{"too many arguments"};
    target.name = positional[0];
    if (positional.size() == 2)
        target.text = positional[1];
    if (withTimeout && !target.timeoutMs)
        throw UsageError{args[0] + " needs --timeout MS"};
    return target;
}

// The action a press means: press, click, activate or toggle where the
// object has one, else its first.
std::optional<int> DefaultAction(const std::vector<std::string>& names, std::string& actionName)
{
    for (const char* preferred : {"press", "click", "activate", "toggle"})
        for (size_t i = 0; i < names.size(); ++i)
            if (g_ascii_strcasecmp(names[i].c_str(), preferred) == 0) {
                actionName = names[i];
                return static_cast<int>(i);
            }
    if (names.empty())
        return std::nullopt;
    actionName = names[0];
    return 0;
}

// The one visible object the target names; none or several is a failure.
Found FindOne(AccessibilityBus& bus, const Target& target)
{
    auto found = FindNamed(bus, target.name, target.window);
    if (found.empty())
        throw Failure{"no visible object named " + Quote(target.name) + Where(target.window)};
    if (found.size() > 1) {
        std::string text = std::to_string(found.size()) + " visible objects are named " + Quote(target.name) +
                           Where(target.window) + ":";
        for (const auto& f : found)
            text += "\n  " + f.described.role + " in the window " + Quote(f.window);
        if (!target.window)
            text += "\nname the window with --window TITLE";
        throw Failure{text};
    }
    return std::move(found.front());
}

int Press(const std::vector<std::string>& args)
{
    const Target target = ParseTarget(args, false, false);
    AccessibilityBus bus;
    const Found object = FindOne(bus, target);
    const std::string noAction = Quote(target.name) + " (" + object.described.role + ") has no action";
    if (!Offers(object.interfaces, kAction))
        return KxTool::Fail("kxaccess", noAction);
    std::string actionName;
    const auto index = DefaultAction(ActionNamesOf(bus.CallOne(Method(object.object, kAction, "GetActions"))),
                                     actionName);
    if (!index)
        return KxTool::Fail("kxaccess", noAction);
    const Answer done = bus.CallOne(Method(object.object, kAction, "DoAction", {std::int32_t{*index}}));
    if (!BoolOf(done).value_or(false)) {
        const std::string why = done.error.empty() ? "" : ": " + done.error;
        return KxTool::Fail("kxaccess", "the action " + Quote(actionName) + " of " + Quote(target.name) +
                                            " failed" + why);
    }
    return kOk;
}

int Wait(const std::vector<std::string>& args)
{
    const Target target = ParseTarget(args, true, true);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(*target.timeoutMs);
    AccessibilityBus bus;
    // Each look reads the windows' visible objects: the pause after a look
    // is at least as long as the look took and grows from 50 to 400 ms, so
    // that a long wait leaves the host most of its time for what is awaited.
    Clock::duration pause = std::chrono::milliseconds(50);
    for (;;) {
        const Clock::time_point lookStart = Clock::now();
        // A host that does not answer holds a call no longer than the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - Clock::now()).count();
        bus.SetTimeout(static_cast<int>(std::clamp<long long>(left, 200, kCallTimeoutMs)));
        std::optional<std::string> missing;
        std::vector<Found> found;
        try {
            found = FindNamed(bus, target.name, target.window);
        } catch (const Failure& failure) {
            // No host or no such window yet: it may come.
            missing = failure.text;
        }
        for (const auto& f : found)
            if (!target.text || f.described.Contains(*target.text)) {
                std::cout << f.described.Line() << "\n";
                return kOk;
            }
        if (Clock::now() >= deadline) {
            std::string text = "timed out after " + std::to_string(*target.timeoutMs) + " ms waiting for " +
                               Quote(target.name);
            if (target.text)
                text += " with " + Quote(*target.text);
            text += Where(target.window);
            if (missing)
                text += ": " + *missing;
            else if (!found.empty())
                text += ": it shows " + found.front().described.Line();
            return KxTool::Fail("kxaccess", text);
        }
        const Clock::time_point now = Clock::now();
        std::this_thread::sleep_until(std::min(deadline, now + std::max(pause, now - lookStart)));
        pause = std::min<Clock::duration>(pause * 2, std::chrono::milliseconds(400));
    }
}

// Prints where the object is on the screen: "X Y WIDTH HEIGHT" in screen
// pixels, so that a pointer can be sent to it.
int Locate(const std::vector<std::string>& args)
{
    const Target target = ParseTarget(args, false, false);
    AccessibilityBus bus;
    const Found object = FindOne(bus, target);
    if (!Offers(object.interfaces, kComponent))
        return KxTool::Fail("kxaccess", Quote(target.name) + " (" + object.described.role + ") has no place on the screen");
    const Answer extents = bus.CallOne(Method(object.object, kComponent, "GetExtents",
                                              {std::uint32_t{ATSPI_COORD_TYPE_SCREEN}}));
    const std::optional<Rect> rect = RectOf(extents);
    if (!rect) {
        const std::string why = extents.error.empty() ? "" : ": " + extents.error;
        return KxTool::Fail("kxaccess", "the place of " + Quote(target.name) + " is unknown" + why);
    }
    std::cout << rect->x << " " << rect->y << " " << rect->width << " " << rect->height << "\n";
    return kOk;
}

int Clipboard(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"clipboard takes no arguments"};
    // Qt aborts without a display: say so instead.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        throw Failure{"no X display: DISPLAY is not set"};
    xcb_connection_t* probe = xcb_connect(display, nullptr);
    const bool reachable = probe && !xcb_connection_has_error(probe);
    if (probe)
        xcb_disconnect(probe);
    if (!reachable)
        throw Failure{std::string("cannot open the X display ") + Quote(display)};
    // This process reads the selection of the X display and nothing else:
    // it does not join the accessibility bus itself.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    int argc = 1;
    char name[] = "kxaccess";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        throw Failure{"the clipboard holds no text"};
    const QByteArray text = data->text().toUtf8();
    std::cout.write(text.constData(), text.size());
    std::cout.flush();
    return kOk;
}

// A command whose failures are thrown as Failure.
std::function<int(const std::vector<std::string>&)> Failing(int (*command)(const std::vector<std::string>&))
{
    return [command](const std::vector<std::string>& args) {
        try {
            return command(args);
        } catch (const Failure& failure) {
            return KxTool::Fail("kxaccess", failure.text);
        }
    };
}

} // namespace

int main(int argc, char** argv)
{
    return KxTool::Run("kxaccess", kUsage, argc, argv, {
        {"tree", Failing(Tree)},
        {"press", Failing(Press)},
        {"wait", Failing(Wait)},
        {"locate", Failing(Locate)},
        {"clipboard", Failing(Clipboard)}
    });
}
