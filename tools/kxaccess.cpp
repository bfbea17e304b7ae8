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

#include "tools/ToolCommands.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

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
        throw Failure{"cannot connect to the session bus " + Quote(address) + ": " + text};
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return DBusConnectionPtr(connection);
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

// Connects libatspi to the accessibility bus, after checking that the bus
// answers: libatspi itself aborts when it cannot connect.
void ConnectAccessibility()
{
    const std::string address = AccessibilityBusAddress();
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* probe = dbus_connection_open_private(address.c_str(), &error);
    if (!probe) {
        const std::string text = ErrorText(error);
        dbus_error_free(&error);
        throw Failure{"cannot connect to the accessibility bus " + Quote(address) + ": " + text};
    }
    dbus_connection_close(probe);
    dbus_connection_unref(probe);
    ::setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    atspi_set_timeout(kCallTimeoutMs, -1);
    if (atspi_init() < 0)
        throw Failure{"cannot initialize the accessibility library"};
}

// --- Accessible objects ----------------------------------------------------

template <typename T>
struct GObjectPtr {
    T* p = nullptr;
    GObjectPtr() = default;
    explicit GObjectPtr(T* object) : p(object) {}
    GObjectPtr(const GObjectPtr& other) : p(other.p) { if (p) g_object_ref(p); }
    GObjectPtr& operator=(GObjectPtr other) { std::swap(p, other.p); return *this; }
    ~GObjectPtr() { if (p) g_object_unref(p); }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};
using Accessible = GObjectPtr<AtspiAccessible>;

// A string that libatspi hands over, or empty on error.
std::string Take(gchar* text, GError* error)
{
    if (error)
        g_error_free(error);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string NameOf(AtspiAccessible* object)
{
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(object, &error);
    return Take(name, error);
}

std::string RoleOf(AtspiAccessible* object)
{
    GError* error = nullptr;
    gchar* role = atspi_accessible_get_role_name(object, &error);
    std::string out = Take(role, error);
    return out.empty() ? "unknown" : out;
}

// The names of the object's states ("enabled", "visible", "checked", ...).
std::vector<std::string> StatesOf(AtspiAccessible* object)
{
    std::vector<std::string> out;
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set)
        return out;
    GArray* states = atspi_state_set_get_states(set);
    auto* enumClass = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    for (guint i = 0; states && i < states->len; ++i) {
        const int state = g_array_index(states, AtspiStateType, i);
        const GEnumValue* value = g_enum_get_value(enumClass, state);
        out.push_back(value ? value->value_nick : std::to_string(state));
    }
    g_type_class_unref(enumClass);
    if (states)
        g_array_free(states, TRUE);
    g_object_unref(set);
    return out;
}

std::optional<std::string> TextOf(AtspiAccessible* object)
{
    AtspiText* text = atspi_accessible_get_text_iface(object);
    if (!text)
        return std::nullopt;
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text, &error);
    std::optional<std::string> out;
    if (!error && count >= 0) {
        gchar* content = atspi_text_get_text(text, 0, count, &error);
        if (!error)
            out = Take(content, nullptr);
        else
            g_free(content);
    }
    if (error)
        g_error_free(error);
    g_object_unref(text);
    return out;
}

std::optional<std::string> ValueOf(AtspiAccessible* object)
{
    AtspiValue* value = atspi_accessible_get_value_iface(object);
    if (!value)
        return std::nullopt;
    GError* error = nullptr;
    const double current = atspi_value_get_current_value(value, &error);
    g_object_unref(value);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", std::isfinite(current) ? current : 0.0);
    return std::string(buf);
}

std::vector<Accessible> ChildrenOf(AtspiAccessible* object)
{
    std::vector<Accessible> out;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(object, &error);
    if (error) {
        g_error_free(error);
        return out;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
        if (error) {
            g_error_free(error);
            error = nullptr;
            continue;
        }
        if (child)
            out.emplace_back(child);
    }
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

Described Describe(AtspiAccessible* object)
{
    return {RoleOf(object), NameOf(object), TextOf(object), ValueOf(object), StatesOf(object)};
}

struct Applications {
    std::vector<Accessible> hosts; // normally one
    int unanswered = 0;            // applications that gave no name
};

// The host's applications on the bus.
Applications HostApplications()
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        throw Failure{"the accessibility registry does not answer"};
    Accessible desktopRef(desktop);
    // Every read goes to the application: nothing is taken from libatspi's
    // cache, which only events would keep current.
    atspi_accessible_set_cache_mask(desktop, ATSPI_CACHE_NONE);
    atspi_accessible_clear_cache(desktop);
    Applications out;
    for (auto& application : ChildrenOf(desktop)) {
        // libatspi gives an application that does not answer in time an
        // empty name, without an error.
        const std::string name = NameOf(application.get());
        if (name.empty())
            ++out.unanswered;
        else if (name == kHostApplication)
            out.hosts.push_back(application);
    }
    return out;
}

std::vector<Accessible> HostApplicationsOrFail()
{
    Applications applications = HostApplications();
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

// Walks an object's descendants depth first; visit returns false to skip
// an object's children.
void Walk(AtspiAccessible* object, int depth, int& budget,
          const std::function<bool(AtspiAccessible*, int)>& visit)
{
    if (depth > kMaxDepth || --budget < 0)
        return;
    if (!visit(object, depth))
        return;
    for (auto& child : ChildrenOf(object))
        Walk(child.get(), depth + 1, budget, visit);
}

// --- Commands --------------------------------------------------------------

bool IsVisible(AtspiAccessible* object);

// With --visible only what shows: an invisible object and all it holds are
// left out (and not read, which on a large tree saves most of the time).
int Tree(const std::vector<std::string>& args)
{
    if (args.size() > 2 || (args.size() == 2 && args[1] != "--visible"))
        throw UsageError{"tree takes no arguments but --visible"};
    const bool visibleOnly = args.size() == 2;
    ConnectAccessibility();
    for (auto& application : HostApplicationsOrFail()) {
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(application.get(), &error);
        if (error)
            g_error_free(error);
        std::cout << "application " << Quote(kHostApplication) << " pid " << pid << "\n";
        int budget = kMaxObjects;
        for (auto& window : ChildrenOf(application.get()))
            Walk(window.get(), 1, budget, [visibleOnly](AtspiAccessible* object, int depth) {
                if (visibleOnly && !IsVisible(object))
                    return false;
                std::cout << std::string(static_cast<size_t>(depth) * 2, ' ') << Describe(object).Line() << "\n";
                return true;
            });
    }
    return kOk;
}

bool IsVisible(AtspiAccessible* object)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    const bool visible = set && atspi_state_set_contains(set, ATSPI_STATE_VISIBLE);
    if (set)
        g_object_unref(set);
    return visible;
}

struct Found {
    Accessible object;
    Described described;
    std::string window;
};

// The visible objects named name in the host's windows, in the window
// titled window when given; a missing window is a failure.
std::vector<Found> FindNamed(const std::string& name, const std::optional<std::string>& window)
{
    std::vector<Found> found;
    bool windowSeen = false;
    for (auto& application : HostApplicationsOrFail()) {
        for (auto& top : ChildrenOf(application.get())) {
            const std::string title = NameOf(top.get());
            if (window && title != *window)
                continue;
            windowSeen = true;
            int budget = kMaxObjects;
            Walk(top.get(), 1, budget, [&](AtspiAccessible* object, int) {
                // An invisible object hides what it holds.
                if (!IsVisible(object))
                    return false;
                if (NameOf(object) == name)
                    found.push_back({Accessible(static_cast<AtspiAccessible*>(g_object_ref(object))),
                                     Describe(object), title});
                return true;
            });
        }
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
std::optional<int> DefaultAction(AtspiAction* action, std::string& actionName)
{
    GError* error = nullptr;
    const gint count = atspi_action_get_n_actions(action, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (gint i = 0; i < count; ++i) {
        gchar* name = atspi_action_get_action_name(action, i, &error);
        names.push_back(Take(name, error));
        error = nullptr;
    }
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
Found FindOne(const Target& target)
{
    auto found = FindNamed(target.name, target.window);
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
    ConnectAccessibility();
    const Found object = FindOne(target);
    AtspiAction* action = atspi_accessible_get_action_iface(object.object.get());
    if (!action)
        return KxTool::Fail("kxaccess", Quote(target.name) + " (" + object.described.role + ") has no action");
    std::string actionName;
    const auto index = DefaultAction(action, actionName);
    if (!index) {
        g_object_unref(action);
        return KxTool::Fail("kxaccess", Quote(target.name) + " (" + object.described.role + ") has no action");
    }
    GError* error = nullptr;
    const gboolean done = atspi_action_do_action(action, *index, &error);
    g_object_unref(action);
    if (error || !done) {
        const std::string why = error ? std::string(": ") + error->message : "";
        if (error)
            g_error_free(error);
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
    ConnectAccessibility();
    // Each look walks the window's tree, a call to the host's UI thread per
    // object: the pause after a look is at least as long as the look took
    // and grows from 50 to 400 ms, so that a long wait leaves the host most
    // of its time for what is awaited.
    Clock::duration pause = std::chrono::milliseconds(50);
    for (;;) {
        const Clock::time_point lookStart = Clock::now();
        // A host that does not answer holds a call no longer than the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - Clock::now()).count();
        atspi_set_timeout(static_cast<int>(std::clamp<long long>(left, 200, kCallTimeoutMs)), -1);
        std::optional<std::string> missing;
        std::vector<Found> found;
        try {
            found = FindNamed(target.name, target.window);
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
        // Lets libatspi take in the events it was sent meanwhile.
        while (g_main_context_iteration(nullptr, FALSE)) {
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
    ConnectAccessibility();
    const Found object = FindOne(target);
    AtspiComponent* component = atspi_accessible_get_component_iface(object.object.get());
    if (!component)
        return KxTool::Fail("kxaccess", Quote(target.name) + " (" + object.described.role + ") has no place on the screen");
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (error || !rect) {
        const std::string why = error ? std::string(": ") + error->message : "";
        if (error)
            g_error_free(error);
        g_free(rect);
        return KxTool::Fail("kxaccess", "the place of " + Quote(target.name) + " is unknown" + why);
    }
    std::cout << rect->x << " " << rect->y << " " << rect->width << " " << rect->height << "\n";
    g_free(rect);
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
