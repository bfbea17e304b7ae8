#pragma once
// kxaccess's commands, each given its command line (the command's name
// first): they print what they found and return the exit code; a usage
// error is thrown as KxTool::UsageError, any other failure as Failure.
#include <string>
#include <vector>

namespace KxAccess {

// The host's windows and all they hold (with --visible only what shows).
int Tree(const std::vector<std::string>& args);
// NAME [--window TITLE]: the object's default action.
int Press(const std::vector<std::string>& args);
// NAME [TEXT] [--window TITLE] --timeout MS: until the object shows (with TEXT).
int Wait(const std::vector<std::string>& args);
// NAME [--window TITLE]: where the object is on the screen.
int Locate(const std::vector<std::string>& args);

// The object that has the keyboard and where it is, and the view that holds it.
int Focused(const std::vector<std::string>& args);
// The X clipboard's text.
int Clipboard(const std::vector<std::string>& args);

} // namespace KxAccess
