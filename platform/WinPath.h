#pragma once
// Windows path texts on the simulated machine. Drive C: is the machine root
// ("C:\wd" is "<root>/wd"); another drive letter is the folder of that
// letter below the root ("D:\x" is "<root>/D/x"). A text without a drive is
// a path of this machine with backslashes for slashes, so a folder of the
// real machine can be written the Windows way ("\tmp\cfg\").
#include <filesystem>
#include <string>
#include <string_view>

namespace Platform {

// The file system path a Windows path text stands for.
std::filesystem::path HostPath(std::string_view windowsPath);

// A path of this machine written the Windows way (slashes become
// backslashes); a folder keeps its trailing separator.
std::string WindowsPath(const std::filesystem::path& hostPath);

// ExpandEnvironmentStrings: every "%NAME%" whose variable is set is replaced
// by its value; an unset name and a lone "%" stay as they are.
std::string ExpandEnvironmentStrings(std::string_view text);

} // namespace Platform
