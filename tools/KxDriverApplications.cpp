// kxdriver's application commands: the profile store ("profiles"), the
// intercepted applications ("interception") and the starts and ends the
// driver reports for them ("app-start", "app-stop").
#include "tools/KxDriver.h"

#include "interfaces/VyxDriverNames.h"
#include "standins/vyxlib/VyxInterception.h"
#include "standins/vyxlib/VyxMachine.h"
#include "standins/vyxlib/VyxProfileStore.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace KxDriver {

namespace {

// Each command checks its argument count before it touches the driver's state; args[0] is the
// command itself, so the counts are one above what the user typed. A bad request throws
// UsageError, while a failed read or write returns through Fail. The two listing commands read a
// whole snapshot and print it, and the start and stop commands hand a report to the library.
// Reported turns that report's outcome into an exit code and, if a record was queued, a driver
// event.
constexpr int kMaxPid = 0x7FFFFFFF;

// A missing text prints as bare null, so it stays distinct from an empty one, printed as "", and
// from the word "null", which gets quotes.
std::string Shown(const std::optional<std::string>& text)
{
    return text ? "\"" + *text + "\"" : std::string("null");
}

} // namespace

int Profiles(const std::vector<std::string>& args)
{
    if (args.size() > 2 || (args.size() == 2 && args[1].empty()))
        throw UsageError{"profiles takes at most an AREA"};
    // Read here, not through the library's cache, so a malformed file is named.
    std::string error;
    const auto read = VyxSim::ReadProfileStore(&error);
    if (!read)
        return Fail(error);
    const VyxSim::ProfileStore& store = *read;
    // Looked up before anything is printed, so an unknown area gives the failure line alone,
    // without the release line.
    if (args.size() == 2 && !store.FindArea(args[1]))
        return Fail("no area " + args[1]);
    std::cout << "release " << Shown(store.release) << "\n";
    for (const VyxSim::StoreArea& area : store.areas) {
        if (args.size() == 2 && area.name != args[1])
            continue;
        std::cout << "area " << area.name << ": " << area.assignments.size()
                  << (area.assignments.size() == 1 ? " application, " : " applications, ") << area.profiles.size()
                  << (area.profiles.size() == 1 ? " profile\n" : " profiles\n");
        for (const VyxSim::StoreAssignment& a : area.assignments) {
            std::cout << "  " << Shown(a.fileName) << "  path " << Shown(a.path) << "  version " << Shown(a.version)
                      << "  title " << Shown(a.title) << "  file version " << Shown(a.fileVersion) << "\n";
            // Null in two cases: the assignment names no profile, or it names one the area lacks.
            // Only the second gets the "(not in the area)" note; both skip the properties.
            const VyxSim::StoreProfile* profile = a.profile ? area.FindProfile(*a.profile) : nullptr;
            std::cout << "    profile " << Shown(a.profile) << (profile || !a.profile ? "" : " (not in the area)")
                      << "\n";
            if (!profile)
                continue;
            for (const VyxSim::StoreProperty& p : profile->properties) {
                // Binary data prints without quotes, with "(no data)" for none; values of other
                // types are quoted, so an empty one shows as "".
                std::cout << "      " << p.name << " = "
                          << (p.type == VyxSim::kPropertyBinary ? (p.value.empty() ? "(no data)" : p.value)
                                                                : "\"" + p.value + "\"");
                // A negative size means that none is declared; 0 is a real claim and prints
                // "(claims 0 bytes)".
                if (p.declaredSize >= 0)
                    std::cout << "  (claims " << p.declaredSize << " bytes)";
                std::cout << "\n";
            }
        }
    }
    return kOk;
}

// "interception: on|off", "pid: N", "entries: N", then one line per entry:
// its name and "exe" or "store key".
int Interception(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"interception takes no arguments"};
    std::string error;
    const auto state = VyxSim::ReadInterception(&error);
    if (!state)
        return Fail(error);
    std::cout << "interception: " << (state->enabled ? "on" : "off") << "\npid: " << state->pid
              << "\nentries: " << state->entries.size() << "\n";
    for (const VyxSim::InterceptionEntry& entry : state->entries)
        std::cout << "  " << entry.name << "  "
                  << (entry.type == VyxSim::InterceptedName::StoreKey ? "store key" : "exe") << "\n";
    return kOk;
}

namespace {

// A reported start or end: its record queued, then the driver's event.
int Reported(VyxSim::Report report, int eventNumber)
{
    // An ignored report counts as success but writes no event. Only Queued gets past the switch,
    // so by the time the event is written its record is already there.
    switch (report) {
    case VyxSim::Report::Ignored:
        std::cout << "not reported\n";
        return kOk;
    case VyxSim::Report::Failed:
        return Fail("cannot read or write the driver's interception state");
    case VyxSim::Report::Queued:
        break;
    }
    if (!VyxSim::AppendDriverEvent(eventNumber))
        return Fail("cannot write " + VyxSim::EventFile().string());
    return kOk;
}

} // namespace

int AppStart(const std::vector<std::string>& args)
{
    // A fourth argument other than --store leaves this false, and the count check below then
    // refuses the command.
    const bool store = args.size() == 4 && args[3] == "--store";
    if (args.size() != 3 && !store)
        throw UsageError{"app-start needs NAME and PID, and optionally --store"};
    // Parsed before the report is made, so a bad process id throws with nothing queued.
    const int pid = ParseNumber(args[2], "process id", kMaxPid);
    const auto type = store ? VyxSim::InterceptedName::StoreKey : VyxSim::InterceptedName::Executable;
    return Reported(VyxSim::ReportAppStart(args[1], pid, type), VYX_EVENT_QORRSTART);
}

int AppStop(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw UsageError{"app-stop needs PID"};
    return Reported(VyxSim::ReportAppStop(ParseNumber(args[1], "process id", kMaxPid)), VYX_EVENT_QORRSTOP);
}

} // namespace KxDriver
