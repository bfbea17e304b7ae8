#pragma once
// Diagnostics of the simulated machine: the debug-output sink (what a debugger
// would show) and the platform layer's own problem reports.
#include <functional>
#include <string>

namespace Platform {

// Appends text to the machine's debug-output file "<root>/debug/output.log"
// and passes it to the installed hook, if any. Thread-safe.
void OutputDebugString(const std::string& text);

// Installs (or, with an empty function, removes) an in-process observer of
// the debug output; used by tests. Returns the previous hook.
using DebugOutputHook = std::function<void(const std::string&)>;
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);

// Reports a problem found by the platform layer itself (a malformed stored
// file, a refused message). Goes to stderr and the debug output, prefixed
// with "kxplatform: ".
void ReportProblem(const std::string& text);

} // namespace Platform
