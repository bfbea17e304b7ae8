#pragma once
// The command line of a machine tool: "TOOL COMMAND ARGS...", one function
// per command, which gets the whole argument list. Exit code 0 on success,
// 1 on failure, 2 on bad usage (with the usage text); 1 too when the output
// could not be written.
#include "platform/ProgramStart.h"

#include <charconv>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <limits>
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

// An unsigned number, decimal or 0x-hexadecimal, up to max; what names it
// in the usage error otherwise.
inline std::uint64_t ParseUnsigned(const std::string& text, const char* what,
                                   std::uint64_t max = std::numeric_limits<std::uint64_t>::max())
{
    int base = 10;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    std::uint64_t value = 0;
    auto [p, ec] = std::from_chars(begin, end, value, base);
    if (begin == end || ec != std::errc() || p != end || value > max)
        throw UsageError{std::string("bad ") + what + ": '" + text + "'"};
    return value;
}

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
    if (const auto help = Platform::StartProgram(argc, argv, usage))
        return *help;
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

// Quotes text for one line of output: quotes, backslashes and control
// characters are escaped.
inline std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace KxTool
