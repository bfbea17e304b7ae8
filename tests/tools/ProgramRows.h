#pragma once
// Rows of program runs for the exit-code tests: the program, its arguments,
// the whole exit code and how its message begins (standard error, else
// standard output). Each row runs on a machine of its own, its standard
// output in a file, on /dev/full or closed.
#include "platform/FileUtil.h"
#include "platform/Process.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace KxTest {

// A tool that has not ended by then is hung: the row fails.
constexpr int kRowTimeoutMs = 90'000;

// The code of a run whose machine root could not be made read-only here
// (no mount namespace): the row is passed over.
constexpr int kNoReadOnlyRoot = 77;

// Where the program's standard output goes.
enum class Output {
    File,   // a file, read back
    Full,   // /dev/full: every write fails for want of space
    Closed, // no descriptor at all
};

struct Row {
    const char* program;           // of build/bin, or a path
    std::vector<std::string> args; // "{root}" stands for the machine root
    int code;                      // the whole exit code (a Windows code above 254 too)
    const char* message;           // how standard error begins, else standard output
    std::function<void(const std::filesystem::path& root)> setup = {};
    std::vector<std::string> env = {}; // NAME=VALUE for this run, "{root}" as above
    bool readOnlyRoot = false;         // the machine root read-only for the program
    Output output = Output::File;
    std::string errorsHold = {}; // words standard error holds too ("{root}" as above)
    // Checks of the machine after the run.
    std::function<void(const std::filesystem::path& root)> after = {};
};

inline std::string Expanded(std::string text, const std::filesystem::path& root)
{
    for (size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}"))
        text.replace(at, 6, root.string());
    return text;
}

inline std::filesystem::path ProgramPath(const char* program)
{
    const std::filesystem::path path(program);
    return path.has_parent_path() ? path : BinDir() / path;
}

struct Ran {
    std::optional<int> code; // none when it did not end in time
    std::string out;
    std::string err;
};

// Runs the program with its output and errors in files of the machine, and
// waits for its whole code as its callers do (Platform::WaitProcess). A
// read-only root is a bind mount of its own in the child's own mount
// namespace, made after the output files are open.
inline Ran RunRow(const Row& row, const std::filesystem::path& root)
{
    const std::filesystem::path out = root / "row.out";
    const std::filesystem::path err = root / "row.err";
    std::vector<std::string> store{ProgramPath(row.program).string()};
    for (const std::string& arg : row.args)
        store.push_back(Expanded(arg, root));
    std::vector<char*> argv;
    for (std::string& arg : store)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    for (const std::string& setting : row.env) {
        const std::string name = setting.substr(0, setting.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environment.push_back(Expanded(setting, root));
    }
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string rootText = root.string();
    Ran ran;
    const pid_t pid = ::fork();
    if (pid < 0)
        return ran;
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int full = row.output == Output::Full ? ::open("/dev/full", O_WRONLY) : -1;
        if (in < 0 || o < 0 || e < 0 || (row.output == Output::Full && full < 0))
            ::_exit(127);
        if (row.readOnlyRoot &&
            (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount(rootText.c_str(), rootText.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
             ::mount(nullptr, rootText.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0))
            ::_exit(kNoReadOnlyRoot);
        ::dup2(in, STDIN_FILENO);
        ::dup2(row.output == Output::Full ? full : o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        for (const int fd : {in, o, e, full})
            if (fd > STDERR_FILENO)
                ::close(fd);
        if (row.output == Output::Closed)
            ::close(STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ran.code = Platform::WaitProcess(pid, kRowTimeoutMs);
    if (!ran.code) {
        ::kill(pid, SIGKILL);
        Platform::WaitProcess(pid);
    }
    ran.out = Platform::ReadFile(out).value_or("");
    ran.err = Platform::ReadFile(err).value_or("");
    return ran;
}

inline std::string Describe(const Row& row)
{
    std::string text = row.program;
    for (const std::string& arg : row.args)
        text += " '" + arg + "'";
    if (row.readOnlyRoot)
        text += " (read-only machine root)";
    if (row.output == Output::Full)
        text += " >/dev/full";
    if (row.output == Output::Closed)
        text += " >&-";
    for (const std::string& setting : row.env)
        text = setting + " " + text;
    return text;
}

// Each row on a machine of its own.
inline void Check(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(Describe(row));
        TempMachine machine;
        if (row.setup)
            row.setup(machine.Root());
        const Ran ran = RunRow(row, machine.Root());
        ASSERT_TRUE(ran.code.has_value()) << "did not end within " << kRowTimeoutMs / 1000 << " s";
        if (row.readOnlyRoot && *ran.code == kNoReadOnlyRoot && row.code != kNoReadOnlyRoot) {
            std::cout << "passed over (no mount namespace here): " << Describe(row) << "\n";
            continue;
        }
        const std::string& message = ran.err.empty() ? ran.out : ran.err;
        EXPECT_EQ(*ran.code, row.code) << "stdout: " << ran.out << "\nstderr: " << ran.err;
        EXPECT_EQ(message.rfind(Expanded(row.message, machine.Root()), 0), 0u)
            << "stdout: " << ran.out << "\nstderr: " << ran.err;
        // A failure says something; a bad command line shows the usage (the
        // clean-up utility's 2 on a read-only machine is its failure).
        if (row.code != 0) {
            EXPECT_FALSE(ran.err.empty());
        }
        if (row.code == 2 && !row.readOnlyRoot) {
            EXPECT_NE(ran.err.find("usage"), std::string::npos) << ran.err;
        }
        if (!row.errorsHold.empty()) {
            EXPECT_NE(ran.err.find(Expanded(row.errorsHold, machine.Root())), std::string::npos) << ran.err;
        }
        if (row.after)
            row.after(machine.Root());
    }
}

} // namespace KxTest
