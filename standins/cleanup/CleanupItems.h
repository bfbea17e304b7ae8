#pragma once
// The engine's removal of the selected entries' items, and its report.
#include "standins/cleanup/CleanupConfig.h"

#include <string>
#include <vector>

namespace CleanupEngine {

// Removes every item of the entries, writes the report into the temporary
// folder (the kept driver entries in it, each with its service) and returns
// the result: 1 every item removed or already gone, 0 some refused or
// failed, or what the control file forces.
int RunCleanup(const std::vector<const ConfigEntry*>& entries, const std::vector<const ConfigEntry*>& kept,
               const std::vector<std::string>& inboxClasses);

// The service a driver entry's id names: what follows its class id ("{...};ovrinkmdap").
std::string DriverServiceOf(const std::string& id);

bool EqualsNoCase(std::string_view a, std::string_view b);

// The Windows paths ("C:\...") an item of FILES or DIRECTORIES stands for:
// relative to the system drive's root, or below "%LOCALAPPDATA%" or
// "%APPDATA%"; empty when it is none of these.
std::string ExpandFileItem(const std::string& text);

// The rooted keys ("HKEY_USERS\S-1-5-21-...\Software\...") a registry item
// stands for, "S-1-5-21-***" standing for every local user's hive.
std::vector<std::string> ExpandRegistryItem(const std::string& text);

} // namespace CleanupEngine
