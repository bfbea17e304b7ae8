#pragma once
// The clean-up utility's run, from its command line to its exit code.
#include <string>

namespace Sweepora {

// Exit codes: success or nothing to do, done with warnings, failed, and a
// command line this program does not take.
constexpr int kExitSuccess = 0;
constexpr int kExitWarnings = 1;
constexpr int kExitFailed = 2;
constexpr int kExitUsage = 3;

// Runs the utility with its command-line text (the arguments after the
// program's name, joined by blanks).
int RunUtility(const std::string& commandLine);

} // namespace Sweepora
