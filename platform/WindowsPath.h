#pragma once
// Windows paths on the simulated machine. Drive C: is the machine root
// ("C:\Windows" is "<root>/Windows"); another drive letter is the folder of
// that letter below the root ("D:\x" is "<root>/D/x").
//
// Two readings serve two kinds of callers:
// - HostPath maps any text, as programs hand paths to the file system: any
//   drive, a text without a drive being a path of this machine with
//   backslashes for slashes ("\tmp\cfg\"), nothing refused.
// - ResolveWindowsPath reads only absolute paths (on drive C: unless the
//   caller admits every drive) and matches each element case-blind against
//   what exists on disk, as Windows' file system does; it refuses what a
//   removal must never be pointed at (".." elements, wildcards, characters
//   Windows refuses in names).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// GetWindowsDirectory: "C:\Windows".
std::string WindowsDirectory();

// The file system path a Windows path text stands for, element by element
// as written.
std::filesystem::path HostPath(std::string_view windowsPath);

// A path of this machine written the Windows way (slashes become
// backslashes); a folder keeps its trailing separator.
std::string WindowsPath(const std::filesystem::path& hostPath);

// Which drives ResolveWindowsPath reads: the system drive C: alone (what a
// removal or a log folder may point at) or every letter.
enum class Drives { SystemOnly, Any };

// The on-disk path of an absolute Windows path ("C:\..." or "C:/...";
// repeated separators count once). Each element, and the folder of a drive
// other than C:, is matched case-blind against the folder's entries; an
// element with no match keeps its spelling (a path still to be made).
// nullopt for a drive not admitted, a relative path, a "." or ".." element,
// or an element with a wildcard ('*', '?') or a character Windows refuses in
// names.
std::optional<std::filesystem::path> ResolveWindowsPath(std::string_view windowsPath,
                                                        Drives drives = Drives::SystemOnly);

// The Windows path of an on-disk path below the machine root: "D:\x" below
// a drive's letter folder ("<root>/D/x", the letter in either case, any
// letter but C), else "C:\..."; nullopt outside the root.
std::optional<std::string> ToWindowsPath(const std::filesystem::path& path);

// Whether the path, or a folder between the machine root and it, is a
// symbolic link (none of them is followed to find out).
bool HasLinkBelowRoot(const std::filesystem::path& path);

// ExpandEnvironmentStrings: every "%NAME%" whose variable is set in the
// simulated machine's environment (MachineEnvironment, names compared
// case-blind) is replaced by its value; an unset name and a lone "%" stay as
// they are.
std::string ExpandEnvironmentStrings(std::string_view text);
// The same with the variables that lookup knows first (names compared as
// the caller wishes), the machine's environment after them.
std::string ExpandEnvironmentStrings(std::string_view text,
                                     const std::function<std::optional<std::string>(std::string_view)>& lookup);

} // namespace Platform
