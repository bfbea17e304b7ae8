#include "platform/Process.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Journal.h"
#include "platform/MachineRoot.h"
#include "platform/Thread.h"
#include "platform/WindowsPath.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Platform {

namespace fs = std::filesystem;

fs::path ProgramPath()
{
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

fs::path ProgramDir()
{
    return ProgramPath().parent_path();
}

namespace {

// The exit status that says "the whole code is in the exit-code file".
constexpr int kWideExitStatus = 255;

fs::path ExitCodePath(int pid)
{
    return MachineRoot() / "exitcodes" / std::to_string(pid);
}

// The code a program that ended with status 255 left for its waiter.
int WideExitCode(int pid)
{
    const fs::path path = ExitCodePath(pid);
    auto content = ReadFile(path, FollowLink::No);
    std::error_code ec;
    fs::remove(path, ec);
    if (!content)
        return kWideExitStatus;
    try {
        return static_cast<int>(std::stoul(*content));
    } catch (const std::exception&) {
        return kWideExitStatus;
    }
}

bool IsExecutableFile(const fs::path& p)
{
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The argument vector of a spawned program: its path, then its arguments,
// ending in a null pointer; the pointers point into the strings it holds.
class SpawnArgv {
public:
    SpawnArgv(const fs::path& program, const std::vector<std::string>& args) : strings_{program.string()}
    {
        strings_.insert(strings_.end(), args.begin(), args.end());
        for (std::string& a : strings_)
            pointers_.push_back(a.data());
        pointers_.push_back(nullptr);
    }
    SpawnArgv(const SpawnArgv&) = delete;
    SpawnArgv& operator=(const SpawnArgv&) = delete;
    char* const* Get() const { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// How a program starts: with SIGPIPE at its default, which this process
// may ignore (its X connection does), so that a program writing to a reader
// that went away ends as it would have been started anywhere else.
class SpawnAttributes {
public:
    explicit SpawnAttributes(bool newSession)
    {
        posix_spawnattr_init(&attr_);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        const int flags = POSIX_SPAWN_SETSIGDEF | (newSession ? POSIX_SPAWN_SETSID : 0);
        posix_spawnattr_setflags(&attr_, static_cast<short>(flags));
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* Get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

std::optional<int> Spawn(const fs::path& program, const std::vector<std::string>& args, bool newSession)
{
    const SpawnArgv argv(program, args);
    const SpawnAttributes attributes(newSession);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, attributes.Get(), argv.Get(), environ);
    if (rc != 0)
        return std::nullopt;
    return static_cast<int>(pid);
}

// Starts the program with its output on a new pipe and its input and errors
// on /dev/null. The pipe's reading end, or -1 when it could not start.
int SpawnWithOutputPipe(const fs::path& program, const std::vector<std::string>& args, pid_t* pid)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const SpawnArgv argv(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const SpawnAttributes attributes(false);
    const int rc = posix_spawn(pid, program.c_str(), &actions, attributes.Get(), argv.Get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    return fds[0];
}

// What one captured run waits on.
struct CaptureWaits {
    pid_t pid;
    int output;
    int pidFd;
    int cancelFd;
    std::size_t keepBytes;
    bool outputOpen = true;
};

// Whether the program has ended, once its output is closed; records how.
bool Reaped(const CaptureWaits& w, CapturedRun& run)
{
    int status = 0;
    const pid_t done = ::waitpid(w.pid, &status, WNOHANG);
    if (done != w.pid && !(done < 0 && errno == ECHILD))
        return false;
    // Ended within the time (an ECHILD: reaped elsewhere).
    run.finished = true;
    if (done == w.pid && WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    return true;
}

enum class Wake { Nothing, Output, Stop };

// Waits at most leftMs for output (while it is open), else for the program's
// end (readable process descriptor; without one, a short step), and for a
// cancel. Stop: cancelled, or waiting failed.
Wake WaitCaptured(const CaptureWaits& w, long long leftMs)
{
    pollfd waits[2];
    nfds_t count = 0;
    int waitMs = static_cast<int>(std::min<long long>(leftMs, 1 << 30));
    if (w.outputOpen)
        waits[count++] = pollfd{w.output, POLLIN, 0};
    else if (w.pidFd >= 0)
        waits[count++] = pollfd{w.pidFd, POLLIN, 0};
    else
        waitMs = std::min(waitMs, 2);
    const nfds_t cancelIndex = count;
    if (w.cancelFd >= 0)
        waits[count++] = pollfd{w.cancelFd, POLLIN, 0};
    const int ready = ::poll(waits, count, waitMs);
    if (ready < 0 && errno != EINTR)
        return Wake::Stop;
    if (ready <= 0)
        return Wake::Nothing;
    if (w.cancelFd >= 0 && (waits[cancelIndex].revents & (POLLIN | POLLHUP | POLLERR)))
        return Wake::Stop;
    if (w.outputOpen && (waits[0].revents & (POLLIN | POLLHUP | POLLERR)))
        return Wake::Output;
    return Wake::Nothing;
}

// Reads one piece of output, keeping at most keepBytes; notes its end.
void ReadOutput(CaptureWaits& w, CapturedRun& run)
{
    char buffer[4096];
    const ssize_t n = ::read(w.output, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        w.outputOpen = false;
        return;
    }
    if (run.output.size() < w.keepBytes)
        run.output.append(buffer, std::min(static_cast<std::size_t>(n), w.keepBytes - run.output.size()));
}

} // namespace

CapturedRun RunCaptured(const fs::path& program, const std::vector<std::string>& args, std::size_t keepBytes,
                        int timeoutMs, int cancelFd)
{
    CapturedRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    pid_t pid = 0;
    const int output = SpawnWithOutputPipe(program, args, &pid);
    if (output < 0)
        return run;
    run.started = true;

    // One loop and one deadline: the output is read until the program closes
    // it, then its end is awaited. The output stays open until the program
    // has ended or been killed, so that a writer never ends because the
    // reader went away and counts as finished after all.
    CaptureWaits w{pid, output, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)), cancelFd, keepBytes};
    for (;;) {
        const long long left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        if (!w.outputOpen && Reaped(w, run))
            break;
        const Wake wake = WaitCaptured(w, left);
        if (wake == Wake::Stop)
            break;
        if (wake == Wake::Output)
            ReadOutput(w, run);
    }
    if (!run.finished) {
        // Out of time or cancelled: stopped, whatever it would have done.
        int status = 0;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (w.pidFd >= 0)
        ::close(w.pidFd);
    ::close(output);
    return run;
}

namespace {

// Empty standard input, and output and errors appended to the console. The
// console is opened here, as every file the programs write: a FIFO, link or
// folder in its place is refused (reported), and the program's output then
// goes nowhere. The console's descriptor, or -1.
int RedirectToConsole(posix_spawn_file_actions_t& actions, const fs::path& console, const fs::path& program)
{
    const RegularFile opened = OpenRegularFileForWriting(console, O_WRONLY | O_APPEND | O_CREAT);
    if (opened.fd < 0)
        ReportProblem("cannot open the console " + console.string() + ": " + opened.why + "; the output of " +
                      program.filename().string() + " is dropped");
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (opened.fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, opened.fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    return opened.fd;
}

// The grandchild's id, as the intermediate child sends it through the pipe
// (closed here), once that child has been reaped.
std::optional<int> AwaitGrandchild(int readFd, pid_t child)
{
    int answer = -1;
    ssize_t n;
    do {
        n = ::read(readFd, &answer, sizeof answer);
    } while (n < 0 && errno == EINTR);
    ::close(readFd);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (n != sizeof answer || answer <= 0)
        return std::nullopt;
    return answer;
}

// A detached program is started by a short-lived intermediate child, so
// that it is re-parented and never becomes a zombie of the caller. The
// grandchild's id travels back through a pipe. With a console path, its
// standard input is empty and its output and errors are appended there.
std::optional<int> StartDetached(const fs::path& program, const std::vector<std::string>& args,
                                 const fs::path* console, const fs::path& workingDirectory = {})
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const SpawnArgv argv(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    int consoleFd = console ? RedirectToConsole(actions, *console, program) : -1;
    const auto closeConsole = [&consoleFd] {
        if (consoleFd >= 0)
            ::close(consoleFd);
        consoleFd = -1;
    };

    pid_t child = ::fork();
    if (child < 0) {
        closeConsole();
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::setsid();
        pid_t grandchild = 0;
        int rc = posix_spawn(&grandchild, argv.Get()[0], &actions, nullptr, argv.Get(), environ);
        int answer = rc == 0 ? static_cast<int>(grandchild) : -1;
        ssize_t ignored = ::write(fds[1], &answer, sizeof answer);
        (void)ignored;
        ::_exit(0);
    }
    closeConsole();
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    return AwaitGrandchild(fds[0], child);
}

} // namespace

std::optional<int> StartProcess(const fs::path& program, const std::vector<std::string>& args, bool detached)
{
    if (!IsExecutableFile(program))
        return std::nullopt;
    if (!detached)
        return Spawn(program, args, false);
    return StartDetached(program, args, nullptr);
}

std::optional<int> StartProcessWithoutConsole(const fs::path& program, const std::vector<std::string>& args)
{
    if (!IsExecutableFile(program))
        return std::nullopt;
    const fs::path console = MachineRoot() / "debug" / "console.log";
    CreateFolders(console.parent_path());
    return StartDetached(program, args, &console);
}

std::optional<int> WaitProcess(int pid, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd pfd{pidfd, POLLIN, 0};
        int rc;
        do {
            rc = ::poll(&pfd, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        ::close(pidfd);
        if (rc == 0)
            return std::nullopt;
    }
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, timeoutMs < 0 || pidfd >= 0 ? 0 : WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return std::nullopt;
        if (r == 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == kWideExitStatus ? WideExitCode(pid) : WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

namespace {

std::string LowerName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.size() > 4 && name.ends_with(".exe"))
        name.resize(name.size() - 4);
    return name;
}

// Whether the process runs on this machine root.
bool OnThisMachine(const fs::path& procDir, const std::string& rootSetting)
{
    // Other users' processes cannot be read: quietly none of this machine's.
    auto read = ReadRegularFile(procDir / "environ", kMaxMachineFileBytes);
    if (!read.Ok())
        return false;
    const std::string* settings = &read.bytes;
    size_t start = 0;
    while (start < settings->size()) {
        size_t end = settings->find('\0', start);
        if (end == std::string::npos)
            end = settings->size();
        if (settings->compare(start, end - start, rootSetting) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

int StopMachineProcesses(const std::string& imageName)
{
    const std::string wanted = LowerName(imageName);
    const std::string rootSetting = "KX_MACHINE_ROOT=" + MachineRoot().string();
    const int self = CurrentProcessId();
    int stopped = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == self)
            continue;
        std::error_code linkEc;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", linkEc);
        if (linkEc || LowerName(exe.filename().string()) != wanted || !OnThisMachine(entry.path(), rootSetting))
            continue;
        if (::kill(std::stoi(name), SIGKILL) == 0) {
            JournalRemoval("process", imageName);
            ++stopped;
        }
    }
    return stopped;
}

std::map<std::string, std::string> ParseEnvironmentBlock(std::string_view block)
{
    std::map<std::string, std::string> variables;
    while (!block.empty()) {
        const size_t end = std::min(block.find('\0'), block.size());
        const std::string_view entry = block.substr(0, end);
        block.remove_prefix(std::min(end + 1, block.size()));
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        variables.emplace(std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1)));
    }
    return variables;
}

std::optional<std::map<std::string, std::string>> ProcessEnvironment(int pid)
{
    constexpr size_t kMaxEnvironmentBytes = 4u << 20;
    if (pid <= 0)
        return std::nullopt;
    const std::string path = "/proc/" + std::to_string(pid) + "/environ";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string block;
    char buffer[16 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || block.size() + static_cast<size_t>(n) > kMaxEnvironmentBytes) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        block.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return ParseEnvironmentBlock(block);
}

void ExitWithCode(std::uint32_t code)
{
    if (code < kWideExitStatus)
        std::exit(static_cast<int>(code));
    WriteFileAtomic(ExitCodePath(CurrentProcessId()), std::to_string(code), Durability::ProcessCrash);
    std::exit(kWideExitStatus);
}

namespace {

fs::path ShellFolder()
{
    return MachineRoot() / "shell";
}

std::vector<std::string> SplitBlanks(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string word;
    while (in >> word)
        out.push_back(word);
    return out;
}

// Appends one request to a record of the shell folder: the fields joined by
// tabs, tabs and line breaks inside a field turned into blanks.
void RecordShellRequest(const std::string& fileName, const std::vector<std::string>& fields)
{
    std::string line;
    for (const std::string& field : fields) {
        if (!line.empty())
            line += '\t';
        for (char c : field)
            line += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    }
    CreateFolders(ShellFolder());
    if (!AppendLine(ShellFolder() / fileName, line))
        ReportProblem("cannot record the shell request for " + fields.front());
}

// The answer to an elevation prompt: granted unless the next scripted answer says "no".
bool ElevationGranted()
{
    const auto answer = TakeFirstLine(ShellFolder() / "elevation.answers", ShellFolder() / "elevation.lock");
    if (!answer || *answer == "yes")
        return true;
    if (*answer == "no")
        return false;
    ReportProblem("ignoring malformed elevation answer \"" + *answer + "\"");
    return true;
}

} // namespace

bool ShellOpen(const std::string& target, const std::string& parameters, const std::string& directory)
{
    if (target.empty())
        return false;
    std::vector<std::string> fields{target, parameters};
    if (!directory.empty())
        fields.push_back(directory);
    RecordShellRequest("open.log", fields);
    const bool windowsPath = target.size() > 2 && std::isalpha(static_cast<unsigned char>(target[0])) &&
                             target[1] == ':' && (target[2] == '\\' || target[2] == '/');
    const fs::path program =
        windowsPath ? ResolveWindowsPath(target, Drives::Any).value_or(fs::path()) : fs::path(target);
    if (program.empty() || !IsExecutableFile(program))
        return true;
    // The working folder, a Windows path or one of this machine; a folder
    // that does not exist leaves the program in the caller's.
    fs::path folder;
    if (!directory.empty()) {
        folder = directory.size() > 1 && directory[1] == ':'
                     ? ResolveWindowsPath(directory, Drives::Any).value_or(fs::path())
                     : fs::path(directory);
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            folder.clear();
    }
    return StartDetached(program, SplitBlanks(parameters), nullptr, folder).has_value();
}

std::vector<std::string> ShellOpenRecord()
{
    return ReadLines(ShellFolder() / "open.log");
}

RunAsOutcome ShellRunAs(const std::string& target, const std::string& parameters)
{
    RunAsOutcome outcome = RunAsOutcome::Failed;
    if (!target.empty() && IsExecutableFile(target)) {
        if (!ElevationGranted())
            outcome = RunAsOutcome::Refused;
        else if (StartProcess(target, SplitBlanks(parameters), true))
            outcome = RunAsOutcome::Started;
    }
    static const char* const names[] = {"started", "refused", "failed"};
    RecordShellRequest("runas.log", {target, parameters, names[static_cast<int>(outcome)]});
    return outcome;
}

std::vector<std::string> ShellRunAsRecord()
{
    return ReadLines(ShellFolder() / "runas.log");
}

bool RaiseProcessPriority()
{
    // Linux keeps a nice value per thread: every thread that runs now gets
    // it, and those started later inherit it.
    constexpr int kHighPriorityNice = -10;
    std::error_code ec;
    bool raised = true;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        const int tid = std::atoi(task.path().filename().c_str());
        raised = tid > 0 && ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kHighPriorityNice) == 0 && raised;
    }
    return raised && !ec;
}

void TrimWorkingSet()
{
    // Freed heap pages go back to the kernel; shared pages stay as they are.
    ::malloc_trim(0);
}

} // namespace Platform
