#include "tools/AccessCommands.h"

#include "tools/AccessTree.h"
#include "tools/ToolCommands.h"

#include <atspi/atspi.h>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KxAccess {

namespace {

using KxTool::kOk;
using KxTool::Quote;
using KxTool::UsageError;

struct Found {
    Ref object;
    Described described;
    std::vector<std::string> interfaces;
    std::string window;
    std::optional<Rect> place; // read for an object out of sight only
};

// The visible objects named name in the host's windows, in the window
// titled window when given; a missing window is a failure. With
// visibleOnly false, the objects of that name that are not visible.
std::vector<Found> FindNamed(AccessibilityBus& bus, const std::string& name, const std::optional<std::string>& window,
                             bool visibleOnly = true)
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
        std::vector<Node> nodes = ReadTree(bus, searched, visibleOnly, false);
        std::vector<std::size_t> named;
        InTreeOrder(nodes, searched.size(), [&](const Node& node) {
            if (node.name == name && (visibleOnly || !IsVisible(node.states)))
                named.push_back(static_cast<std::size_t>(&node - nodes.data()));
        });
        Describe(bus, nodes, named);
        for (std::size_t i : named)
            found.push_back(
                {nodes[i].ref, nodes[i].described, nodes[i].interfaces, titles[nodes[i].window], std::nullopt});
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

bool Has(const Found& found, const std::string& state)
{
    return std::find(found.described.states.begin(), found.described.states.end(), state) !=
           found.described.states.end();
}

// The objects of the target's name that the host has placed on the screen
// but does not show: out of their view or under another control (a hidden
// object has no place).
std::vector<Found> OutOfSight(AccessibilityBus& bus, const Target& target)
{
    std::vector<Found> named = FindNamed(bus, target.name, target.window, false);
    std::vector<Call> calls;
    for (const Found& f : named)
        calls.push_back(Method(f.object, kComponent, "GetExtents", {std::uint32_t{ATSPI_COORD_TYPE_SCREEN}}));
    const std::vector<Answer> extents = bus.CallAll(calls);
    std::vector<Found> placed;
    for (std::size_t i = 0; i < named.size(); ++i) {
        const std::optional<Rect> rect = Offers(named[i].interfaces, kComponent) ? RectOf(extents[i]) : std::nullopt;
        if (rect && rect->width > 0 && rect->height > 0) {
            named[i].place = rect;
            placed.push_back(std::move(named[i]));
        }
    }
    return placed;
}

// The one visible object the target names; none or several is a failure.
// With outOfSight, also the one object of that name that is out of its
// view or under another control, but never one that does not respond (a
// dialog covers it).
Found FindOne(AccessibilityBus& bus, const Target& target, bool outOfSight = false)
{
    auto found = FindNamed(bus, target.name, target.window);
    if (found.empty()) {
        std::string text = "no visible object named " + Quote(target.name) + Where(target.window);
        std::vector<Found> placed = OutOfSight(bus, target);
        const bool responds = std::all_of(placed.begin(), placed.end(),
                                          [](const Found& f) { return Has(f, "sensitive"); });
        if (!responds)
            text += ": a dialog covers it";
        else if (outOfSight && placed.size() == 1)
            return std::move(placed.front());
        else if (!placed.empty())
            text += ": it is not on the screen (out of its view or under another control)";
        if (placed.size() == 1)
            text += ", at " + std::to_string(placed[0].place->x) + " " + std::to_string(placed[0].place->y) + " " +
                    std::to_string(placed[0].place->width) + " " + std::to_string(placed[0].place->height);
        throw Failure{text};
    }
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

// Ends the process with exit code 1 and a failure when what it guards has
// not ended within its time: for waits that no time-out of their own ends.
class Watchdog {
public:
    Watchdog(int timeoutMs, std::function<std::string()> why)
        : why_(std::move(why)), thread_([this, timeoutMs] { Watch(timeoutMs); })
    {
    }
    ~Watchdog()
    {
        Disarm();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The guarded work is done; false when the time ran out first (the
    // process is ending then).
    bool Disarm()
    {
        std::lock_guard lock(mutex_);
        if (!fired_)
            disarmed_ = true;
        done_.notify_all();
        return !fired_;
    }

    [[noreturn]] static void WaitForTheEnd()
    {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }

private:
    void Watch(int timeoutMs)
    {
        std::unique_lock lock(mutex_);
        if (done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return disarmed_; }))
            return;
        fired_ = true;
        std::cerr << "kxaccess: " << why_() << std::endl;
        // The guarded thread still waits: nothing of the process can be torn down.
        std::_Exit(KxTool::kFailed);
    }

    std::function<std::string()> why_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool disarmed_ = false;
    bool fired_ = false;
    std::thread thread_;
};

} // namespace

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

int Press(const std::vector<std::string>& args)
{
    const Target target = ParseTarget(args, false, false);
    AccessibilityBus bus;
    const Found object = FindOne(bus, target, true);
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
    // A bus that does not answer holds the wait no longer than its timeout.
    AccessibilityBus bus(static_cast<int>(std::clamp<long long>(*target.timeoutMs, 200, kCallTimeoutMs)));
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

// The object that has the keyboard: the innermost of the visible objects
// marked focused (the scopes that hold it are marked too). Printed as a
// line of the tree, then "place X Y W H" (screen pixels; "place unknown"
// when it has none), then the view that holds it, the innermost named
// scroll bar above it, as "view NAME X Y W H". Only the objects on the way
// to it are read, and only it and those above it described: far cheaper
// than a tree and a locate.
int Focused(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"focused takes no arguments"};
    AccessibilityBus bus;
    for (const Ref& application : HostApplicationsOrFail(bus)) {
        std::vector<std::size_t> chain;
        const std::vector<Node> nodes = ReadFocusChain(bus, WindowsOf(bus, application), chain);
        if (chain.empty())
            continue;
        constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        const std::size_t focused = chain.front();
        std::size_t view = kNone;
        for (std::size_t k = 1; k < chain.size() && view == kNone; ++k)
            if (nodes[chain[k]].described.role == "scroll bar" && !nodes[chain[k]].name.empty())
                view = chain[k];
        // Where it and its view are, in one exchange.
        std::vector<Call> calls;
        std::vector<std::size_t> placed;
        for (std::size_t at : {focused, view})
            if (at != kNone && Offers(nodes[at].interfaces, kComponent)) {
                calls.push_back(Method(nodes[at].ref, kComponent, "GetExtents",
                                       {std::uint32_t{ATSPI_COORD_TYPE_SCREEN}}));
                placed.push_back(at);
            }
        const std::vector<Answer> extents = bus.CallAll(calls);
        const auto place = [&](std::size_t at) -> std::optional<Rect> {
            for (std::size_t k = 0; k < placed.size(); ++k)
                if (placed[k] == at)
                    return RectOf(extents[k]);
            return std::nullopt;
        };
        const auto text = [](const Rect& rect) {
            return std::to_string(rect.x) + " " + std::to_string(rect.y) + " " + std::to_string(rect.width) + " " +
                   std::to_string(rect.height);
        };
        std::cout << nodes[focused].described.Line() << "\n";
        const std::optional<Rect> where = place(focused);
        std::cout << "place " << (where ? text(*where) : "unknown") << "\n";
        if (view != kNone)
            if (const std::optional<Rect> shown = place(view))
                std::cout << "view " << Quote(nodes[view].name) << " " << text(*shown) << "\n";
        return kOk;
    }
    return KxTool::Fail("kxaccess", "no visible object has the keyboard");
}

int Clipboard(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"clipboard takes no arguments"};
    // Qt aborts without a display: say so instead.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        throw Failure{"no X display: DISPLAY is not set"};
    // A stopped X server takes the connection and never answers: libxcb's
    // and Qt's waits for it have no end of their own.
    std::atomic<bool> connected{false};
    const std::string name = Quote(display);
    Watchdog watchdog(kCallTimeoutMs, [&] {
        const std::string within = " within " + std::to_string(kCallTimeoutMs / 1000) + " s";
        return connected ? "no answer from the X display " + name + " or the clipboard's owner" + within
                         : "the X display " + name + " gave no answer" + within + " (is the X server stopped?)";
    });
    xcb_connection_t* probe = xcb_connect(display, nullptr);
    const bool reachable = probe && !xcb_connection_has_error(probe);
    if (probe)
        xcb_disconnect(probe);
    if (!reachable)
        throw Failure{"cannot open the X display " + name};
    connected = true;
    // This process reads the selection of the X display and nothing else:
    // it does not join the accessibility bus itself.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    int argc = 1;
    char program[] = "kxaccess";
    char* argv[] = {program, nullptr};
    QGuiApplication application(argc, argv);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const bool hasText = data && data->hasText();
    const QByteArray text = hasText ? data->text().toUtf8() : QByteArray();
    // Done in time: what follows is said whole, or not at all.
    if (!watchdog.Disarm())
        Watchdog::WaitForTheEnd();
    if (!hasText)
        throw Failure{"the clipboard holds no text"};
    std::cout.write(text.constData(), text.size());
    std::cout.flush();
    return kOk;
}

} // namespace KxAccess
