#pragma once
// The applications whose starts and ends the simulated driver reports, and
// whether it reports them (for which host process): kept in
// "<root>/driver/interception.json", rewritten in one step under its lock.
// The reports themselves wait in a queue, "<root>/driver/appstartstop.queue"
// (a count of records taken, then the 524-byte records), until the library
// hands out the oldest; the processes reported started and not yet ended are
// kept in "<root>/driver/started.json". The library's calls and kxdriver
// share this.
#include "interfaces/VyxLib.h"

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

// Appends one record to the queue as it is; false when it cannot be written.
bool QueueAppStartStop(const VyxAppStartStopInfo& record);
// Takes the oldest record; nullopt when the queue is empty or unreadable.
std::optional<VyxAppStartStopInfo> TakeAppStartStop();
// How many records wait.
int QueuedAppStartStops();

// What the driver does when a process starts or ends: a start is queued only
// while interception is on and the name (of that type; file names compared
// case-blind) is on the list, and the process is then remembered; an end is
// queued only for a remembered process (the first with the pid, which is
// forgotten) while interception is on. Names longer than 255 characters are
// cut. Queued: a record was appended and the caller fires the driver's
// event; Ignored: the driver does not report it.
enum class Report { Queued, Ignored, Failed };
Report ReportAppStart(const std::string& name, int pid, InterceptedName type);
Report ReportAppStop(int pid);

} // namespace VyxSim
