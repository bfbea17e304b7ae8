#pragma once
// Shell links (".lnk" files) of the simulated machine: small JSON files with
// the link's target, its arguments, the application identity
// (AppUserModelID) the shell gives the program started through it, and the
// icon shown for it (a file and the index of the icon in it).
#include <filesystem>
#include <optional>
#include <string>

namespace Platform {

struct ShellLink {
    std::string target;
    std::string arguments;
    std::string appUserModelId;
    std::string iconLocation{}; // empty: the target's own icon
    int iconIndex = 0;
};

// Writes the link, replacing any file there; false when it cannot be written.
bool SaveShellLink(const std::filesystem::path& path, const ShellLink& link);
// Reads a link (one written without an icon has none); nullopt for a path that is no readable regular file, a file
// larger than a link can be, or one that is not a link.
std::optional<ShellLink> LoadShellLink(const std::filesystem::path& path);
// Parses a link's content (the reader behind LoadShellLink).
std::optional<ShellLink> ParseShellLink(const std::string& content);

} // namespace Platform
