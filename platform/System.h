#pragma once
// System facts of the simulated machine, from "<root>/system.json", and of
// this process, from /proc.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform {

constexpr int VER_NT_WORKSTATION = 1;
constexpr int VER_NT_DOMAIN_CONTROLLER = 2;
constexpr int VER_NT_SERVER = 3;

struct OsVersion {
    int major = 10;
    int minor = 0;
    int build = 19045;
    int productType = VER_NT_WORKSTATION;
    int servicePackMajor = 0;
};

// The machine's facts; a missing or malformed system.json is reported and
// the defaults apply (Windows 10 workstation, 64-bit, administrator, "en_US").
OsVersion GetOsVersion();
// VerifyVersionInfo's test: the machine's Windows is this version (with this
// service pack) or a later one.
bool IsOsVersionOrGreater(int major, int minor, int servicePackMajor);
bool Is64BitOS();
bool IsUserAdmin();
// The user's geographic region as a two-letter code, e.g. "US".
std::string GeoRegion();
// The user's UI language as a locale name, e.g. "en_US".
std::string UserUiLanguage();
bool ParentalControlsOn();

// GetUserGeoID(GEOCLASS_NATION): the nation id of the user's region
// (244 for "US"); GEOID_NOT_AVAILABLE for a region it does not know.
using GEOID = std::int32_t;
constexpr GEOID GEOID_NOT_AVAILABLE = -1;
GEOID GetUserGeoID();

// What the process token says about membership of the built-in
// Administrators group (system.json "user.token": "ok", "unavailable" when
// the token cannot be opened, "groupsUnreadable" when its groups cannot be
// read; "user.isAdmin" gives the membership).
enum class AdminTokenState { Member, NotMember, TokenUnavailable, GroupsUnreadable };
AdminTokenState QueryAdminToken();

// The parental-controls restriction flags of the current user (2 = web
// filter): "user.parentalRestrictions" when it is a number, else 2 when
// "user.parentalControls" is true and 0 when it is false or missing; nullopt
// when the settings cannot be read (either fact of another type).
constexpr std::uint32_t WPCFLAG_WEB_FILTERED = 0x2;
std::optional<std::uint32_t> ParentalControlRestrictions();
// The current user's security identifier (system.json "user.sid"), by
// default "S-1-5-21-1004336348-1177238915-682003330-1001".
std::string CurrentUserSid();
// The simulated user's name (system.json "user.name"); "User" when missing
// or when it is no plain path segment.
std::string UserName();

// The simulated machine's environment block, as a program started there
// sees it: the system's and the user's folders as Windows paths of this
// machine (SystemDrive, SystemRoot, windir, ProgramFiles, ProgramW6432,
// CommonProgramFiles, ProgramData, ALLUSERSPROFILE, PUBLIC, USERPROFILE,
// HOMEDRIVE, HOMEPATH, LOCALAPPDATA, APPDATA, TEMP, TMP; the "(x86)" folders
// and the "W6432" names only on a 64-bit machine), USERNAME and OS, then the
// variables system.json's "environment" object sets (string values), which
// take the place of one of the same name.
using EnvironmentBlock = std::vector<std::pair<std::string, std::string>>;
EnvironmentBlock MachineEnvironment();
// A variable of the block by name, compared case-blind as Windows does;
// nullopt when unset.
std::optional<std::string> FindVariable(const EnvironmentBlock& block, std::string_view name);
std::optional<std::string> MachineEnvironmentVariable(std::string_view name);

// GetPhysicallyInstalledSystemMemory: the installed memory in kilobytes
// (system.json "memory.installedKB", 16 GB when missing); nullopt when the
// fact is no whole number from 0 to 2^53 (the query fails).
std::optional<std::uint64_t> InstalledMemoryKilobytes();

// GetSystemDirectory: "C:\Windows\System32", where the driver's files live.
std::string SystemDirectory();

// The processor's name as the management tool prints it (system.json
// "processor.name").
std::string ProcessorName();

// Any other fact by its dotted path in system.json ("user.name"); nullopt when missing.
std::optional<std::string> SystemFact(const std::string& path);

// The version resource of a file, read from the metadata file "<file>.version"
// beside it (JSON: "FileVersion" "a.b.c.d", "Translations" [[lang, codepage]],
// "StringFileInfo" {"040904b0": {"CompanyName": ...}}).
struct FileVersionInfo {
    std::uint32_t fileVersionMS = 0; // high word a, low word b
    std::uint32_t fileVersionLS = 0; // high word c, low word d
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations; // language, code page
    std::map<std::string, std::map<std::string, std::string>> strings; // "040904b0" -> name -> text
};
std::optional<FileVersionInfo> ReadFileVersionInfo(const std::string& path);

// The process's private working set in bytes (private resident memory from
// /proc/self/smaps_rollup); 0 when it cannot be read.
std::uint64_t PrivateWorkingSetBytes();

// The audio-video quality-of-service flow of a socket: DSCP AF41 and the
// video socket priority. False (errno set) when the machine has no
// quality-of-service support (system.json "network.qos": false) or the
// socket refuses the settings.
bool AddSocketToQoSFlow(int socket);

} // namespace Platform
