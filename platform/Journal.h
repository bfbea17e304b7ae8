#pragma once
// The machine's journal of removals: every driver package, device, product,
// registry key, file, service or process that a stand-in of the machine
// removes is appended as one line "<kind>\t<what>" to "<root>/journal.log",
// so tests can compare what a run removed. Lines of several processes
// interleave whole.
#include <string>
#include <vector>

namespace Platform {

void JournalRemoval(const std::string& kind, const std::string& what);

// Every line of the journal, oldest first, as "<kind>\t<what>".
std::vector<std::string> JournalEntries();

// How a test ends a run abruptly at a chosen step, as a kill -9 would: with
// KX_KILL_AT_STEP=<n> in the environment, the process that takes the n-th
// step on the machine (a journalled removal, a rewritten machine file, or a
// step a program marks, such as a file it unpacked; counted over all
// processes of the machine root in "<root>/debug/steps")
// kills itself with SIGKILL. Without the variable a step costs nothing.
void StepTaken();

} // namespace Platform
