// kxboot: plays the next logon of the simulated machine as far as the
// RunOnce key goes. Each value of the machine's RunOnce key
// (HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce) is deleted,
// then its command is run and waited for,
// as Windows does; "<root>/shell/boot.log" records "<command>\t<exit code>"
// for each. A command is its program (in double quotes when it holds blanks)
// and arguments separated by blanks. A value that cannot be deleted is not
// run (it would run again at every logon). Exit code 0, or 1 when the key
// cannot be read, a value cannot be deleted, its program cannot be started
// (missing, not executable) or the record cannot be written.
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/ProgramStart.h"
#include "platform/Registry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace {

constexpr const char* kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* kUsage = "usage: kxboot\n"
                               "Runs the commands of the machine's RunOnce key as the next logon does.\n";
constexpr const char* kNotStarted = "not started";

// The program and the arguments of a command; an empty program when the
// command names none.
std::pair<std::string, std::vector<std::string>> Split(const std::string& command)
{
    std::string program;
    std::string rest;
    const size_t start = command.find_first_not_of(' ');
    if (start == std::string::npos)
        return {};
    if (command[start] == '"') {
        const size_t close = command.find('"', start + 1);
        program = command.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
        rest = close == std::string::npos ? "" : command.substr(close + 1);
    } else {
        const size_t blank = command.find(' ', start);
        program = command.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        rest = blank == std::string::npos ? "" : command.substr(blank);
    }
    std::vector<std::string> arguments;
    std::istringstream in(rest);
    for (std::string argument; in >> argument;)
        arguments.push_back(argument);
    return {program, arguments};
}

std::string Run(const std::string& command)
{
    const auto [program, arguments] = Split(command);
    const auto pid = program.empty() ? std::nullopt : Platform::StartProcess(program, arguments, false);
    if (!pid)
        return kNotStarted;
    const auto exitCode = Platform::WaitProcess(*pid);
    return exitCode ? std::to_string(*exitCode) : "not ended";
}

// Why the key's folder cannot be read, folder by folder from the machine
// root down; empty when it is simply not there.
std::string WhyUnreadable(const std::filesystem::path& folder)
{
    const std::filesystem::path root = Platform::MachineRoot();
    std::filesystem::path path = root;
    for (const auto& name : folder.lexically_relative(root)) {
        path /= name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? std::string() : path.string() + ": " + std::strerror(errno);
        ::close(fd);
    }
    return std::string();
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(argc, argv, kUsage))
        return *help;
    if (argc != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const auto values = Platform::Registry::EnumValues(Platform::Hive::LocalMachine, kRunOnceKey);
    if (!values) {
        const std::string why =
            WhyUnreadable(Platform::Registry::KeyFolder(Platform::Hive::LocalMachine, kRunOnceKey));
        if (why.empty())
            std::fprintf(stderr, "kxboot: no RunOnce key: nothing to run\n");
        else
            std::fprintf(stderr, "kxboot: the RunOnce key cannot be read: %s\n", why.c_str());
        return 1;
    }
    const auto record = Platform::MachineRoot() / "shell" / "boot.log";
    bool failed = !Platform::CreateFolders(record.parent_path()); // reported
    for (const auto& [name, value] : *values) {
        if (!Platform::Registry::DeleteValue(Platform::Hive::LocalMachine, kRunOnceKey, name)) {
            std::fprintf(stderr, "kxboot: %s: %s not run: the value cannot be deleted\n", name.c_str(),
                         value.text.c_str());
            failed = true;
            continue;
        }
        const std::string result = Run(value.text);
        std::printf("%s: %s -> %s\n", name.c_str(), value.text.c_str(), result.c_str());
        if (result == kNotStarted) {
            std::fprintf(stderr, "kxboot: %s: %s could not be started: its program is missing or cannot be run\n",
                         name.c_str(), value.text.c_str());
            failed = true;
        }
        if (!Platform::AppendLine(record, value.text + "\t" + result)) {
            std::fprintf(stderr, "kxboot: %s is not recorded in %s\n", name.c_str(), record.c_str());
            failed = true;
        }
    }
    return failed ? 1 : 0;
}
