#pragma once
// The applications whose starts and ends the simulated driver reports, and
// whether it reports them (for which host process): kept in
// "<root>/driver/interception.json", rewritten in one step under its lock.
// The library's interception calls and kxdriver share this.
#include <optional>
#include <string>
#include <vector>

namespace VyxSim {

// An entry's kind of name, as the library's records give it.
enum class InterceptedName { Executable = 1, StoreKey = 2 };

struct InterceptionEntry {
    std::string name; // UTF-8
    InterceptedName type = InterceptedName::Executable;
    bool operator==(const InterceptionEntry&) const = default;
};

struct InterceptionState {
    bool enabled = false;
    int pid = 0;
    std::vector<InterceptionEntry> entries;
    bool operator==(const InterceptionState&) const = default;
};

// The most entries a list may hold.
inline constexpr int kMaxInterceptionEntries = 16384;

// The state now: off, pid 0 and no entries until the host sets them;
// nullopt with the reason for a file that is not such a state.
std::optional<InterceptionState> ReadInterception(std::string* error);
// Switches the reports on or off for the process, keeping the list; false
// when the file is malformed or cannot be written.
bool SetInterception(bool enabled, int pid);
// Replaces the list, keeping the switch; false as for SetInterception.
bool SetInterceptionList(const std::vector<InterceptionEntry>& entries);

} // namespace VyxSim
