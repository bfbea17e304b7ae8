#pragma once
// The host's accessible objects as kxaccess reads them from the
// accessibility bus: its applications and windows, and the tree of each
// window read a level at a time, each object with its name, states, role,
// text and value.
#include "tools/AccessBus.h"
#include "tools/ToolCommands.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KxAccess {

constexpr const char* kHostApplication = "sorvek";

// What one line of the tree shows of an object.
struct Described {
    std::string role;
    std::string name;
    std::optional<std::string> text;
    std::optional<std::string> value;
    std::vector<std::string> states;

    std::string Line() const
    {
        std::string line = role + " " + KxTool::Quote(name);
        if (text)
            line += " text=" + KxTool::Quote(*text);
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
bool Offers(const std::vector<std::string>& interfaces, const char* interface);

bool IsVisible(std::uint64_t states);

// Reads what a line of the tree shows of the nodes, whose states and names
// are read already: their roles and interfaces, then text and value where
// they have them.
void Describe(AccessibilityBus& bus, std::vector<Node>& nodes, const std::vector<std::size_t>& which);

// The objects of the windows and all they hold, read a level at a time:
// each object's states, then the name and children of those kept (the
// visible ones with visibleOnly, else all), described with describe.
// Roots are the windows, at depth 1; a deeper or larger tree is cut.
std::vector<Node> ReadTree(AccessibilityBus& bus, const std::vector<Ref>& windows, bool visibleOnly, bool describe);

// The visible object that has the keyboard and those above it, read a
// level at a time like ReadTree but only where the keyboard lies: the
// object and the scopes that hold it are marked focused, so once objects of
// a level are, the rest of that level is read no further. chain is set to
// the innermost focused object, then each object above it up to its window
// (empty when none has the keyboard), each named and described.
std::vector<Node> ReadFocusChain(AccessibilityBus& bus, const std::vector<Ref>& windows,
                                 std::vector<std::size_t>& chain);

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
Applications HostApplications(AccessibilityBus& bus);

// The host's applications; none is a Failure that says what the bus holds.
std::vector<Ref> HostApplicationsOrFail(AccessibilityBus& bus);

// An application's windows.
std::vector<Ref> WindowsOf(AccessibilityBus& bus, const Ref& application);

} // namespace KxAccess
