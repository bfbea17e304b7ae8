#pragma once
// What every program of the machine does as it starts: it keeps watch over
// its own standard output to its end, and answers a request for help.
#include <optional>
#include <string>

namespace Platform {

// Watches the program's standard output until the process exits. A standard
// stream (input, output, error) that was closed at the start is held by a
// descriptor that refuses writes, so that no file the program opens takes
// its number and writes to it fail. At the exit (a return from main, or
// exit() anywhere), when what the program wrote to standard output could not
// all be written (a full disk, a closed output, a reader gone), it says so
// on standard error ("kxreg: the output could not be written: No space left
// on device"), and an exit code of 0 becomes failureCode; another code
// stays. Called first in main, before any file is opened; a second call
// changes nothing.
void WatchStandardOutput(int failureCode = 1);

// Whether the command line asks for help: "--help" or "-h" is its only
// argument. With more, the words are the program's own (the host starts its
// video loaders with "-h -i").
bool AsksForHelp(int argc, char** argv);

// The start of a program: WatchStandardOutput, then, when the command line
// asks for help, the usage on standard output and 0, the code to end with
// (nothing else is done: the machine is neither needed nor changed);
// nothing when it does not ask.
std::optional<int> StartProgram(int argc, char** argv, const std::string& usage);

} // namespace Platform
