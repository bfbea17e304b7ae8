#pragma once
// Windows paths of the simulated machine: drive C: is the machine root, so
// "C:\Windows" is "<root>/Windows". Elements are matched case-blind against
// what exists on disk, as Windows' file system does.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// GetWindowsDirectory: "C:\Windows".
std::string WindowsDirectory();

// The on-disk path of an absolute Windows path on drive C: ("C:\..." or
// "C:/..."; repeated separators count once). Each element is matched
// case-blind against the folder's entries; an element with no match keeps
// its spelling (a path still to be made). nullopt for another drive, a
// relative path, a "." or ".." element, or an element with a wildcard
// ('*', '?') or a character Windows refuses in names.
std::optional<std::filesystem::path> ResolveWindowsPath(std::string_view windowsPath);

// The Windows path ("C:\...") of an on-disk path below the machine root;
// nullopt outside it.
std::optional<std::string> ToWindowsPath(const std::filesystem::path& path);

// Whether the path, or a folder between the machine root and it, is a
// symbolic link (none of them is followed to find out).
bool HasLinkBelowRoot(const std::filesystem::path& path);

} // namespace Platform
