#pragma once
// The clean-up utility's run, from its command line to its exit code: a
// silent run removes without asking; an interactive one asks first, shows
// its progress in the tray and ends with the finish dialog.
#include <string>

namespace Sweepora {

// Exit codes: success, nothing to do or cancelled; done with warnings;
// failed.
constexpr int kExitSuccess = 0;
constexpr int kExitWarnings = 1;
constexpr int kExitFailed = 2;

// Runs the utility with its command-line text (the arguments after the
// program's name, joined by blanks). build names the processor the program
// was built for, logged at the start.
int RunUtility(const std::string& commandLine, const std::string& build);

} // namespace Sweepora
