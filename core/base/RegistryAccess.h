#pragma once
// Registry helpers with the host's hive rule: values are read from the
// current user's hive first, then from the machine's; writes go to the
// current user's hive only. A null sub key or value name makes every function
// fail without touching the registry. A DWORD is read only when it is stored
// as REG_DWORD, a string only when it is stored as REG_SZ.
#include "platform/Registry.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace RegistryAccess {

// The host's own key, in either hive.
inline constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";

// Reads a REG_DWORD into data (size bytes, at least 4) from one hive.
bool ReadUserDword(const char* subKey, const char* valueName, void* data, int size);
bool ReadMachineDword(const char* subKey, const char* valueName, void* data, int size);
// The user's value, else the machine's.
bool ReadDword(const char* subKey, const char* valueName, std::uint32_t* value);

// Reads a REG_SZ from one hive.
bool ReadUserString(const char* subKey, const char* valueName, std::string* text);
bool ReadMachineString(const char* subKey, const char* valueName, std::string* text);
// The user's value when it was read and is not empty, else the machine's.
bool ReadString(const char* subKey, const char* valueName, std::string* text);

// Every value name of the key in root, lower-cased, mapped to its text read
// with the rule of ReadString; values readable as a string in neither hive are
// skipped. True also when the key cannot be opened; false for a null sub key.
bool ReadStringValues(Platform::Hive root, const char* subKey, std::map<std::string, std::string>& values);

// Appends the names of the key's sub keys in enumeration order. False when
// the key cannot be opened.
bool EnumerateSubKeys(Platform::Hive root, const char* subKey, std::vector<std::string>& names);

// The key's last write time as a FILETIME value; 0 on failure.
std::uint64_t GetKeyLastWriteTime(Platform::Hive root, const char* subKey);
// The earliest last write time a key written from now on can get.
std::uint64_t GetKeyWriteTimeFloor();

bool KeyExists(Platform::Hive root, const char* subKey);

// Write into the current user's hive, creating the key when missing.
bool WriteDword(const char* subKey, const char* valueName, const std::uint32_t* value);
bool WriteString(const char* subKey, const char* valueName, const char* text);
// Several REG_SZ values of one key of the user's hive, written at once.
bool WriteStrings(const char* subKey, const std::vector<std::pair<std::string, std::string>>& values);
bool DeleteValue(const char* subKey, const char* valueName);
// Several values of one key of the user's hive, deleted in one write; the
// number deleted.
std::size_t DeleteValues(const char* subKey, const std::vector<std::string>& valueNames);

} // namespace RegistryAccess
