#pragma once
// What the clean-up utility reads from its command line (the text after the
// program's name, its arguments joined by blanks):
// - "silent" anywhere in it (case-sensitive) selects a silent run;
// - only in a silent run, the component text is what follows the first
//   blank (none when there is no blank: "silent" alone selects everything);
// - the driver passes run when the component text is empty or holds
//   "DisplayDriver";
// - a component text with ";" is cut at every ";" into component keys, in
//   order, an empty stretch being an (empty) key; a non-empty stretch after the
//   last ";" is a key too.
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

} // namespace Sweepora
