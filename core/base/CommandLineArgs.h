#pragma once
// The process's command line as the argc/argv pair the Qt application object
// needs. A singleton of the service locator.
#include <string>
#include <vector>

class CommandLineArgs {
public:
    // The command line of this process.
    CommandLineArgs();
    // A given command line (the program first).
    explicit CommandLineArgs(std::vector<std::string> arguments);
    CommandLineArgs(const CommandLineArgs&) = delete;
    CommandLineArgs& operator=(const CommandLineArgs&) = delete;

    // For QApplication(int& argc, char** argv): the application object may
    // take out the arguments it consumes, so both stay owned here and
    // writable; argv ends with a null pointer.
    int& Argc() { return argc_; }
    char** Argv() { return argv_.data(); }

    // The arguments as given, unaffected by what the application object takes out.
    const std::vector<std::string>& Arguments() const { return arguments_; }

private:
    std::vector<std::string> arguments_;
    std::vector<std::vector<char>> storage_;
    std::vector<char*> argv_;
    int argc_ = 0;
};

namespace ServiceLocator {
CommandLineArgs* GetCommandLineArgs();
}
