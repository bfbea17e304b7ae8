#pragma once
// The command line of a machine tool: "TOOL COMMAND ARGS...", one function
// per command, which gets the whole argument list. Exit code 0 on success,
// 1 on failure, 2 on bad usage (with the usage text).
#include <functional>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

namespace KxTool {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kBadUsage = 2;

// Thrown by a command for a bad command line.
struct UsageError {
    std::string text;
};

struct Command {
    const char* name;
    std::function<int(const std::vector<std::string>&)> run;
};

// "TOOL: TEXT" on standard error; kFailed.
inline int Fail(const char* tool, const std::string& text)
{
    std::cerr << tool << ": " << text << "\n";
    return kFailed;
}

// Runs the command that the first argument names; "-h", "--help" and "help"
// print the usage.
inline int Run(const char* tool, const char* usage, int argc, char** argv, std::initializer_list<Command> commands)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help" || args[0] == "help")) {
        std::cout << usage;
        return kOk;
    }
    try {
        if (args.empty())
            throw UsageError{"no command given"};
        for (const Command& command : commands)
            if (args[0] == command.name)
                return command.run(args);
        throw UsageError{"unknown command '" + args[0] + "'"};
    } catch (const UsageError& e) {
        std::cerr << tool << ": " << e.text << "\n" << usage;
        return kBadUsage;
    } catch (const std::exception& e) {
        return Fail(tool, e.what());
    }
}

} // namespace KxTool
