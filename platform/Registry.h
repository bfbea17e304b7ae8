#pragma once
// The simulated registry: hives of keys stored as folders under
// "<root>/registry/HKCU", ".../HKLM", ".../HKCR" and ".../HKU", one small text file of
// typed values per key. Key and value names are case-insensitive and keep the
// case they were created with. Every write replaces the key's value file
// atomically under a per-hive lock, so other processes see whole keys only.
//
// Sub keys use '\' as separator, as in "SOFTWARE\Ovrin\KX"; leading, trailing
// and repeated separators are ignored and the empty sub key is the hive's
// root key. The empty value name is the key's default value.
//
// Below the machine root only real folders and regular files are used: a
// symbolic link is never followed and a FIFO or device never opened, so no
// read blocks and nothing outside the root is read or written. Such entries
// are reported (once per process) and treated as follows:
// - a key folder, or a folder above it, that is anything but a real folder:
//   the key is missing; writes to it or below it fail and leave it as it is;
// - a value file that is not a readable regular file: the key has no values;
//   its next write replaces the entry with a regular file (a link is
//   replaced, its target left untouched), except a folder, which makes the
//   write fail and stays.
// Writers killed half-way leave nothing behind for long: a new key appears
// with its value file (its name's case) in one step, a write removes the
// temporary copies of its key that killed writers left, and the first write
// of a process to a hive removes what killed creations and deletions left
// beside it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

// HKEY_USERS holds the current user's hive under the user's SID
// (CurrentUserSid(), the same keys as CurrentUser) and other users' hives
// (".DEFAULT", "S-1-5-18", ...). In the machine hive,
// "SYSTEM\CurrentControlSet" is "SYSTEM\ControlSet001".
enum class Hive { CurrentUser, LocalMachine, Users, ClassesRoot };

// Value types keep the numbers Windows gives them.
enum class RegType : std::uint32_t {
    None = 0,
    String = 1,       // REG_SZ
    ExpandString = 2, // REG_EXPAND_SZ
    Binary = 3,       // REG_BINARY
    Dword = 4,        // REG_DWORD: exactly 32 bits
    MultiString = 7,  // REG_MULTI_SZ
    Qword = 11,       // REG_QWORD
};

struct RegValue {
    RegType type = RegType::None;
    std::string text;                 // String, ExpandString
    std::vector<std::string> strings; // MultiString
    std::uint64_t number = 0;         // Dword (low 32 bits), Qword
    std::vector<std::uint8_t> bytes;  // Binary

    static RegValue Dword(std::uint32_t v);
    static RegValue Qword(std::uint64_t v);
    static RegValue String(std::string s);
    static RegValue ExpandString(std::string s);
    static RegValue MultiString(std::vector<std::string> s);
    static RegValue Binary(std::vector<std::uint8_t> b);

    bool operator==(const RegValue&) const = default;
};

// "REG_SZ", "REG_DWORD", ...; and back (nullopt for an unknown name).
const char* RegTypeName(RegType type);
std::optional<RegType> RegTypeFromName(const std::string& name);

// The 32-bit view: "SOFTWARE\X" becomes "SOFTWARE\Wow6432Node\X"; other
// keys (and keys already below Wow6432Node) are unchanged.
std::string Wow64Key(const std::string& subKey);

// Parses "HKCU\..." / "HKEY_CURRENT_USER\..." / "HKLM\..." /
// "HKEY_LOCAL_MACHINE\..." into hive and sub key.
std::optional<std::pair<Hive, std::string>> ParseRootedKey(const std::string& key);
// The same, also for "HKU\..." / "HKEY_USERS\..." / "HKCR\..." /
// "HKEY_CLASSES_ROOT\...".
std::optional<std::pair<Hive, std::string>> ParseAnyRootedKey(const std::string& key);
// The hive's long name, "HKEY_LOCAL_MACHINE" ...
const char* HiveName(Hive hive);

namespace Registry {

bool KeyExists(Hive hive, const std::string& subKey);
// Creates the key and every missing parent; true when it exists afterwards.
bool CreateKey(Hive hive, const std::string& subKey);
// Deletes the key with its whole subtree; false when it did not exist.
bool DeleteKey(Hive hive, const std::string& subKey);

// nullopt when the key or the value is missing (or its stored form is malformed).
std::optional<RegValue> GetValue(Hive hive, const std::string& subKey, const std::string& name);
// Creates the key when missing, then sets the value.
bool SetValue(Hive hive, const std::string& subKey, const std::string& name, const RegValue& value);
// Sets several values of one key at once (the key read and written once);
// a name given twice takes its last value.
bool SetValues(Hive hive, const std::string& subKey, const std::vector<std::pair<std::string, RegValue>>& values);
// false when the key or the value is missing.
bool DeleteValue(Hive hive, const std::string& subKey, const std::string& name);
// Deletes several values of one key at once (the key read and written once,
// so another reader sees all of them or none gone); names that are missing
// are skipped. The number of values deleted: 0 also when the key is missing
// or the write failed, which leaves every value in place.
std::size_t DeleteValues(Hive hive, const std::string& subKey, const std::vector<std::string>& names);

// Sub key names in the order Windows gives them: sorted case-insensitively
// (by their upper-case form); nullopt when the key is missing.
std::optional<std::vector<std::string>> EnumSubKeys(Hive hive, const std::string& subKey);
// Values in the order they were first set; nullopt when the key is missing.
std::optional<std::vector<std::pair<std::string, RegValue>>> EnumValues(Hive hive, const std::string& subKey);

// Last write time of the key in 100-ns intervals since 1601-01-01 (the
// FILETIME scale); nullopt when the key is missing. Any value write, and the
// creation or deletion of a direct sub key, updates it.
std::optional<std::uint64_t> LastWriteTime(Hive hive, const std::string& subKey);
// The earliest last write time a key written from now on can get, on the
// same scale: the clock that stamps the keys runs in coarse steps, behind
// the precise one by up to a step.
std::uint64_t WriteTimeFloor();

// The folder that stores the key, whether or not it exists: each name of the
// path folded to lower case with unsafe bytes percent-escaped.
std::filesystem::path KeyFolder(Hive hive, const std::string& subKey);

} // namespace Registry

// Change notification on a key (and, with subtree, every key below it),
// built on inotify so that changes made by other processes are seen.
// Fd() becomes readable when something changed and stays readable until
// Rearm() is called, like a manual-reset event that the registry sets.
class RegistryWatch {
public:
    RegistryWatch(Hive hive, const std::string& subKey, bool subtree);
    ~RegistryWatch();
    RegistryWatch(const RegistryWatch&) = delete;
    RegistryWatch& operator=(const RegistryWatch&) = delete;

    // False when the key did not exist or inotify could not be set up.
    bool Valid() const;
    int Fd() const;
    // Consumes the pending notifications and follows keys created below the
    // watched one. Returns true when there was at least one change; Fd() may
    // also wake for files that are not changes (the temporary file of a
    // write), and Rearm() then returns false.
    bool Rearm();

private:
    struct Impl;
    Impl* impl_;
};

} // namespace Platform
