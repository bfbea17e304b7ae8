/*
 * Reads the host's accessible objects over the bus, a level of the tree at a time, into one flat
 * vector of nodes linked by index. The applications of the host are picked out of the registry's
 * children by name, and their windows are the roots of a read. A read takes either the whole tree
 * or just the way down to the keyboard focus. Roles, text and values are filled in last, from the
 * states and names already stored in the nodes. Calls go out in batches and answers are matched by
 * position, so the order in which calls are pushed must agree with the index arithmetic that reads
 * them.
 */
#include "tools/AccessTree.h"

#include <atspi/atspi.h>

#include <array>
#include <cmath>
#include <cstdio>

namespace KxAccess {

namespace {

// Enough for any page; a deeper or larger tree is a loop or a runaway.
constexpr int kMaxDepth = 100;
// Counts every node added in one read, over all windows together, including those later left out
// as invisible.
constexpr int kMaxObjects = 50'000;

// The names of the states ("enabled", "visible", "checked", ...), in the
// order of their numbers.
std::vector<std::string> StateNames(std::uint64_t states)
{
    std::vector<std::string> out;
    // The reference keeps the enum class alive while its values are looked up; each nick is copied
    // into a string before the class is released.
    auto* enumClass = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    for (int state = 0; state < 64; ++state) {
        // The shift binds tighter than the &, so state 3 tests the value 8. The 64-bit 1 is needed
        // because shifting a plain int by 32 or more is undefined.
        if (!(states & std::uint64_t{1} << state))
            continue;
        const GEnumValue* value = g_enum_get_value(enumClass, state);
        // A state number the library has no name for is shown as the number itself.
        out.push_back(value ? value->value_nick : std::to_string(state));
    }
    g_type_class_unref(enumClass);
    return out;
}

// A role's name ("push button"); none for a role the application names itself.
std::optional<std::string> RoleName(std::uint32_t role)
{
    // The range is checked before the cast to the enum. An empty result makes Describe ask the
    // object for its own role name.
    if (role >= ATSPI_ROLE_COUNT || role == ATSPI_ROLE_EXTENDED)
        return std::nullopt;
    gchar* name = atspi_role_get_name(static_cast<AtspiRole>(role));
    std::optional<std::string> out;
    if (name)
        out = name;
    g_free(name);
    return out;
}

} // namespace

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
    // Two rounds are needed: which calls the second one holds depends on the roles and interfaces
    // the first one brings.
    std::vector<Call> calls;
    for (std::size_t i : which) {
        // Two calls for each node, so the answers of the k-th lie at 2k and 2k + 1: for k = 3, the
        // role at 6 and the interfaces at 7.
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
        // Added even for a node that needs no second call, so that second[k] stays in step with
        // which[k].
        auto& at = second.emplace_back();
        const auto add = [&](std::size_t slot, Call call) {
            // The size before the push is the index the call, and later its answer, will have.
            at[slot] = calls.size();
            calls.push_back(std::move(call));
        };
        // Asked only when a role came back without a standard name; a role that was not answered
        // at all ends as "unknown".
        if (role && !roles.back())
            add(0, Method(node.ref, kAccessible, "GetRoleName"));
        // An end offset of -1 asks for the text up to its end.
        if (Offers(node.interfaces, kText))
            add(1, Method(node.ref, kText, "GetText", {std::int32_t{0}, std::int32_t{-1}}));
        if (Offers(node.interfaces, kValue))
            add(2, Property(node.ref, kValue, "CurrentValue"));
    }
    answers = bus.CallAll(calls);
    const auto answered = [&](const std::optional<std::size_t>& at) -> const Answer& {
        // Static because a reference to it is returned; it stands in for a call that was not made.
        static const Answer none;
        return at ? answers[*at] : none;
    };
    for (std::size_t k = 0; k < which.size(); ++k) {
        Node& node = nodes[which[k]];
        std::string role = roles[k] ? *roles[k] : StringOf(answered(second[k][0])).value_or("");
        std::optional<std::string> value;
        if (const auto current = DoubleOf(answered(second[k][2]))) {
            char buf[32];
            // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3. An
            // infinite or NaN value prints as 0.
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
        // The window's index is passed on to every node below it, so a caller can tell which entry
        // of windows an object came from.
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
            // An object whose states can't be read counts as having none, so with visibleOnly it
            // is dropped with all it holds.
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
            // An object at the depth limit keeps its name, but its children are discarded.
            if (nodes[kept[k]].depth >= kMaxDepth)
                continue;
            for (Ref& child : RefsOf(answers[2 * k + 1])) {
                // Ends only this object's children; the rest of the level still get their names.
                // Objects met twice are not recognised, so a loop of references ends only at these
                // limits.
                if (nodes.size() >= static_cast<std::size_t>(kMaxObjects))
                    break;
                // The child's index is taken before it is pushed. The parent is looked up by index
                // each time because the push may move the vector's storage.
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

// Walks down from the windows through visible objects, narrowing to the focused ones once a level
// has any. The chain runs from the innermost focused object up to its window and is empty when
// nothing is focused; only its nodes get a name and description.
std::vector<Node> ReadFocusChain(AccessibilityBus& bus, const std::vector<Ref>& windows,
                                 std::vector<std::size_t>& chain)
{
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<Node> nodes;
    // Runs parallel to nodes: each push to one needs a push to the other.
    std::vector<std::size_t> parent;
    std::vector<std::size_t> level;
    for (std::size_t i = 0; i < windows.size() && i < static_cast<std::size_t>(kMaxObjects); ++i) {
        level.push_back(nodes.size());
        nodes.push_back(Node::At(windows[i], 1, i));
        parent.push_back(kNone);
    }
    std::size_t focused = kNone;
    while (!level.empty()) {
        // States and children in one exchange a level: the children of
        // the objects left out are not read further.
        std::vector<Call> calls;
        for (std::size_t i : level) {
            calls.push_back(Method(nodes[i].ref, kAccessible, "GetState"));
            calls.push_back(Method(nodes[i].ref, kAccessible, "GetChildren"));
        }
        std::vector<Answer> answers = bus.CallAll(calls);
        std::vector<std::size_t> kept;
        std::vector<std::size_t> marked;
        for (std::size_t k = 0; k < level.size(); ++k) {
            Node& node = nodes[level[k]];
            node.states = StatesOf(answers[2 * k]).value_or(0);
            node.kept = IsVisible(node.states);
            if (!node.kept)
                continue;
            // Holds positions in the level, not node indices as in ReadTree, because the
            // children's answers are looked up by position later.
            kept.push_back(k);
            if (node.states & std::uint64_t{1} << ATSPI_STATE_FOCUSED)
                marked.push_back(k);
        }
        // The keyboard lies in what a focused object holds (or is that
        // object): the rest of the level need not be read further.
        if (!marked.empty()) {
            // A deeper level with a focused object overwrites this: with a focused scope holding a
            // focused button, the button wins. If nothing below is marked, the scope stays. Among
            // several on one level the last is taken, though all of them are searched further.
            focused = level[marked.back()];
            kept = std::move(marked);
        }
        // The positions in kept refer to this level, so it is set aside before level is refilled
        // with the children.
        const std::vector<std::size_t> read = std::move(level);
        level.clear();
        for (std::size_t k : kept) {
            const std::size_t at = read[k];
            if (nodes[at].depth >= kMaxDepth)
                continue;
            for (Ref& child : RefsOf(answers[2 * k + 1])) {
                if (nodes.size() >= static_cast<std::size_t>(kMaxObjects))
                    break;
                nodes[at].children.push_back(nodes.size());
                level.push_back(nodes.size());
                parent.push_back(at);
                nodes.push_back(Node::At(std::move(child), nodes[at].depth + 1, nodes[at].window));
            }
        }
    }
    chain.clear();
    // With a button at 5 in a pane at 2 in the window at 0, the chain is 5, 2, 0. Without a
    // focused object the loop does not run.
    for (std::size_t at = focused; at != kNone; at = parent[at])
        chain.push_back(at);
    std::vector<Call> calls;
    for (std::size_t i : chain)
        calls.push_back(Property(nodes[i].ref, kAccessible, "Name"));
    const std::vector<Answer> names = bus.CallAll(calls);
    for (std::size_t k = 0; k < chain.size(); ++k)
        nodes[chain[k]].name = StringOf(names[k]).value_or("");
    // Must follow the names, which Describe copies into the description.
    Describe(bus, nodes, chain);
    return nodes;
}

Applications HostApplications(AccessibilityBus& bus)
{
    const Answer desktop = bus.CallOne(
        Method({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"}, kAccessible, "GetChildren"));
    // Keeps a silent registry apart from one that answers but lists no host.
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
        // Counted rather than skipped, so that a failure to find the host can mention that one of
        // these may be it.
        if (name.empty())
            ++out.unanswered;
        else if (name == kHostApplication)
            out.hosts.push_back(applications[i]);
    }
    return out;
}

// Returns at least one application or throws, so a caller's loop over the result runs at least
// once.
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

} // namespace KxAccess
