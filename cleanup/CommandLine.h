#pragma once
// What the clean-up utility reads from its command line (the text after the
// program's name, its arguments joined by blanks):
// - "silent" anywhere in it (case-sensitive) selects a silent run;
// - only in a silent run there is a component text: what follows the first
//   blank, or the whole text when it holds no blank;
// - the driver passes run when the component text is empty or holds
//   "DisplayDriver" (so "silent" alone skips them: the run after a restart
//   finishes what the interactive run began, whose driver passes already ran);
// - a component text with ";" is cut at every ";" into component keys, in
//   order, an empty stretch being an (empty) key; a non-empty stretch after the
//   last ";" is a key too. Without ";" there are no keys.
#include <string>
#include <vector>

namespace Sweepora {

struct CommandLine {
    bool silent = false;
    bool driverPasses = true;
    std::vector<std::string> components;
};

CommandLine ParseCommandLine(const std::string& text);

// The arguments joined by single blanks.
std::string JoinArguments(int argc, char** argv);

// Whether an argument asks for help ("--help", "-h" or "/?"): the program
// then prints its usage and changes nothing.
bool AsksForHelp(int argc, char** argv);

// The usage of the utility and of its wrapper.
extern const char* const kUtilityUsage;
extern const char* const kWrapperUsage;

// Prints the usage on the standard output: 0, or 1 when it could not be
// written (the program's watch of its output says why, at exit).
int PrintUsage(const char* usage);

} // namespace Sweepora
