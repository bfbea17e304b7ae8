// kxboot: plays the next logon of the simulated machine as far as the
// RunOnce key goes. Each value of the machine's RunOnce key
// (HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce) is deleted,
// then its command is run and waited for,
// as Windows does; "<root>/shell/boot.log" records "<command>\t<exit code>"
// for each. A command is its program (in double quotes when it holds blanks)
// and arguments separated by blanks. Exit code 0, or 1 when the key cannot
// be read or a value cannot be deleted (that command is not run).
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/Registry.h"

#include <cstdio>
#include <sstream>

namespace {

constexpr const char* kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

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
        return "not started";
    const auto exitCode = Platform::WaitProcess(*pid);
    return exitCode ? std::to_string(*exitCode) : "not ended";
}

} // namespace

int main(int argc, char**)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: kxboot\n");
        return 2;
    }
    const auto values = Platform::Registry::EnumValues(Platform::Hive::LocalMachine, kRunOnceKey);
    if (!values) {
        std::fprintf(stderr, "kxboot: no RunOnce key (HKLM\\%s): nothing to run\n", kRunOnceKey);
        return 1;
    }
    const auto record = Platform::MachineRoot() / "shell" / "boot.log";
    std::error_code ec;
    std::filesystem::create_directories(record.parent_path(), ec);
    int exitCode = 0;
    for (const auto& [name, value] : *values) {
        // A value that stays would run again at every logon: it runs only
        // once it is gone.
        if (!Platform::Registry::DeleteValue(Platform::Hive::LocalMachine, kRunOnceKey, name)) {
            std::fprintf(stderr, "kxboot: the RunOnce value %s cannot be deleted: %s not run\n", name.c_str(),
                         value.text.c_str());
            exitCode = 1;
            continue;
        }
        const std::string result = Run(value.text);
        std::printf("%s: %s -> %s\n", name.c_str(), value.text.c_str(), result.c_str());
        Platform::AppendLine(record, value.text + "\t" + result);
    }
    return exitCode;
}
