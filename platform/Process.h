#pragma once
// Processes: the program's own location, starting programs, and the shell's
// "open" verb.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// The running program's file and folder.
std::filesystem::path ProgramPath();
std::filesystem::path ProgramDir();

// Starts a program with arguments. Detached: it outlives the caller and is
// never waited for. Returns its process id, nullopt when it could not start
// (missing or not executable).
std::optional<int> StartProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                bool detached = true);
// Starts a program detached and without a console, as COM and the service
// control manager start their servers: its standard input is empty, its
// output and errors are appended to "<root>/debug/console.log".
std::optional<int> StartProcessWithoutConsole(const std::filesystem::path& program,
                                              const std::vector<std::string>& args);
// Runs a program to its end with its standard input empty and its errors
// dropped, and keeps the first keepBytes of its output (the rest is read and
// dropped, so a writer without end is not held up). The whole run, start
// included, has timeoutMs: a program still running then is killed. No message
// loop or thread is needed. A program counts as finished only when it ended
// by itself within the time. cancelFd, when not -1, is a descriptor that
// becomes readable (a Platform::Event's Fd) to stop the run early: the
// program is killed and the run is not finished.
struct CapturedRun {
    bool started = false;
    bool finished = false; // ended by itself within the time
    int exitStatus = -1;   // when finished and it exited
    std::string output;
};
CapturedRun RunCaptured(const std::filesystem::path& program, const std::vector<std::string>& args,
                        std::size_t keepBytes, int timeoutMs, int cancelFd = -1);

// Waits for a process started with detached = false; its exit code, or
// nullopt on time-out (timeoutMs >= 0) or failure. A program that ended with
// ExitWithCode gives its whole code.
std::optional<int> WaitProcess(int pid, int timeoutMs = -1);

// The variables of an environment block as "/proc/<pid>/environ" holds it:
// NAME=VALUE entries, each ended by a zero byte (the last one may lack it).
// An entry without '=' or with an empty name is skipped; of a name given
// twice the first counts, as getenv finds it.
std::map<std::string, std::string> ParseEnvironmentBlock(std::string_view block);
// The environment of a running process of this user, as it was started;
// nothing when it cannot be read (gone, another user's, over 4 MiB).
std::optional<std::map<std::string, std::string>> ProcessEnvironment(int pid);

// Ends the process with a Windows exit code, which has 32 bits where a Linux
// exit status has 8: a code above 254 is left in "<root>/exitcodes/<pid>"
// for WaitProcess, and the status is 255.
[[noreturn]] void ExitWithCode(std::uint32_t code);

// TerminateProcess of every process of this machine (its KX_MACHINE_ROOT
// names this root) whose program's file name is imageName, compared
// case-blind, with or without ".exe"; never the caller. Each stop is
// journalled. Returns how many were stopped.
int StopMachineProcesses(const std::string& imageName);

// The shell's "open" verb (ShellExecute): every request is recorded in
// "<root>/shell/open.log" as one line "<target>\t<parameters>", with
// "\t<directory>" when a working folder is given. A target that is an
// executable file (a path of this machine, or a Windows path "D:\x.exe") is
// then started detached in that folder with the parameters split at blanks;
// anything else (a document, an address) is only recorded.
// Returns false when the target is empty or an executable failed to start.
bool ShellOpen(const std::string& target, const std::string& parameters = {}, const std::string& directory = {});
// The recorded requests, oldest first, as written.
std::vector<std::string> ShellOpenRecord();

// The shell's "runas" verb (ShellExecuteEx asking for elevation). The user's
// answer to the elevation prompt comes from the first line of
// "<root>/shell/elevation.answers" (consumed): "no" refuses, "yes" or no line
// grants. A granted executable target is started detached, elevated, with the
// parameters split at blanks. Every request is recorded in
// "<root>/shell/runas.log" as "<target>\t<parameters>\t<outcome>", the outcome
// being "started", "refused" or "failed".
enum class RunAsOutcome { Started, Refused, Failed };
RunAsOutcome ShellRunAs(const std::string& target, const std::string& parameters);
// The recorded requests, oldest first.
std::vector<std::string> ShellRunAsRecord();

// SetPriorityClass(process, HIGH_PRIORITY_CLASS): the process's nice value
// becomes -10; false (nothing changed) when the system does not allow it.
bool RaiseProcessPriority();

// Gives the memory the process no longer uses back to the system, as
// SetProcessWorkingSetSize(process, -1, -1) trims a working set.
void TrimWorkingSet();

} // namespace Platform
