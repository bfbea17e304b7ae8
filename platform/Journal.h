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

} // namespace Platform
