#pragma once
// Diagnostics of the simulated machine: the debug-output sink (what a debugger
// would show) and the platform layer's own problem reports.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace Platform {

// Appends text to the machine's debug-output file "<root>/debug/output.log"
// and passes it to the installed hook, if any. Thread-safe. Repeats are
// folded as the log folds them: a text equal to this process's text before
// it is only counted; the count goes out as the line "Last message repeated
// N more times" before the next different text, when the hook is replaced
// and when the process exits. The file is kept
// under DebugOutputMaxSize: a text that would take it past that size first
// moves it to output.1.log (the older ones to output.2.log and on, the
// oldest of DebugOutputKeptFiles removed). Neither the folder nor the file is
// reached through a symbolic link. A lock on the file that another process
// keeps (one stopped half-way through a write) is waited for at most
// DebugOutputLockWait, once a process: then the text is lost, said on
// standard error as the process exits, and later texts are written only
// when the file is free at once.
inline constexpr std::uint64_t DebugOutputMaxSize = 4u << 20;
inline constexpr int DebugOutputKeptFiles = 5;
inline constexpr std::chrono::milliseconds DebugOutputLockWait{5000};
void OutputDebugString(const std::string& text);
// The same, with the runs folded by foldKey instead of the text: texts whose
// keys are equal count as repeats (the log's lines, alike but for the time).
void OutputDebugString(const std::string& text, const std::string& foldKey);

// Writes the count of the pending repeats now, as it is written at exit (for
// a reader that wants every count, such as a test).
void FlushDebugOutput();

// Installs (or, with an empty function, removes) an in-process observer of
// the debug output; used by tests. The pending count of repeats goes out
// first, so the new observer sees the next text whatever came before. The
// hook is called under the debug output's lock: it must not write debug
// output itself.
// Returns the previous hook.
using DebugOutputHook = std::function<void(const std::string&)>;
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);

// Reports a problem found by the platform layer itself (a malformed stored
// file, a refused message). Goes to stderr and the debug output, prefixed
// with "kxplatform: ", its repeats folded on both.
void ReportProblem(const std::string& text);

} // namespace Platform
