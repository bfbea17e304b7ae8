/*
 * Splits the process's command line into strings and builds a writable argc/argv pair from them.
 * The default constructor hands the list to the other one, which keeps the strings as given and
 * points argv_ at separate copies.
 */
#include "core/base/CommandLineArgs.h"

#include "core/base/ServiceLocator.h"

#include <fstream>
#include <iterator>
#include <utility>

namespace {

// /proc/self/cmdline holds the arguments, each ended by a NUL.
std::vector<std::string> ReadOwnCommandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string block{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find('\0', start);
        // A last piece without its NUL runs to the end of the block. An empty argument, two NULs
        // in a row, is kept as an empty string.
        if (end == std::string::npos)
            end = block.size();
        arguments.emplace_back(block, start, end - start);
        start = end + 1;
    }
    return arguments;
}

} // namespace

CommandLineArgs::CommandLineArgs() : CommandLineArgs(ReadOwnCommandLine())
{
}

CommandLineArgs::CommandLineArgs(std::vector<std::string> arguments) : arguments_(std::move(arguments))
{
    storage_.reserve(arguments_.size());
    argv_.reserve(arguments_.size() + 1);
    for (const std::string& argument : arguments_) {
        std::vector<char>& copy = storage_.emplace_back(argument.begin(), argument.end());
        copy.push_back('\0');
        // The pointer is taken after the NUL is appended, because push_back may move the buffer.
        argv_.push_back(copy.data());
    }
    argv_.push_back(nullptr);
    argc_ = static_cast<int>(arguments_.size());
}

CommandLineArgs* ServiceLocator::GetCommandLineArgs()
{
    return Get<CommandLineArgs, Place::CommandLineArgs>();
}
