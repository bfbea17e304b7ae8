#pragma once
// The driver store of the simulated machine: the OEM INF files of installed
// driver packages in "<root>/Windows/INF" (oem<N>.inf, each maybe with its
// precompiled "oem<N>.pnf"), real text files in ANSI, UTF-8 or UTF-16.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// DriverPackageUninstall's answers: removed, or not in the store.
constexpr std::uint32_t ERROR_DRIVER_PACKAGE_NOT_IN_STORE = 0xE000020B;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;

// The INF folder on disk.
std::filesystem::path InfFolder();

// The lines of a text INF decoded to UTF-8 (a byte-order mark tells UTF-16
// LE/BE and UTF-8; UTF-16 LE is also recognised without one); line ends
// (CR LF, LF) removed. nullopt for a missing file, one over 4 MiB, or one
// that is not text (NUL bytes in an 8-bit file, UTF-16 of odd length).
std::optional<std::vector<std::string>> ReadInfLines(const std::filesystem::path& inf);

// The same for an INF's bytes.
std::optional<std::vector<std::string>> ParseInfLines(std::string_view bytes);

// SetupDiGetINFClass: the class GUID of the INF's "ClassGUID" line of its
// [Version] section, upper case in braces; nullopt without a valid one.
std::optional<std::string> InfClassGuid(const std::filesystem::path& inf);

// DriverPackageUninstall (force, delete files): removes an OEM INF of the INF
// folder, given by its full path, with its .pnf. 0 when removed,
// ERROR_DRIVER_PACKAGE_NOT_IN_STORE when it is not there (or not a regular
// file, or a folder on the way is a symbolic link: nothing is removed then),
// ERROR_INVALID_PARAMETER for a path that is not an OEM INF of the INF folder.
std::uint32_t UninstallDriverPackage(const std::filesystem::path& inf);

// SetupUninstallOEMInf (force): the same for an INF given by its file name
// alone ("oem3.inf"); true when it was removed.
bool UninstallOemInf(const std::string& infName);

// The OEM INFs of the store (file names as found), in directory order. None
// when the INF folder is there but cannot be listed (no folder, no
// permission), and *unreadable, when given, is then set; a missing folder
// holds none.
std::vector<std::string> OemInfNames(bool* unreadable = nullptr);

} // namespace Platform
