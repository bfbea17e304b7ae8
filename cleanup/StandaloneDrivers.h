#pragma once
// The standalone drivers: the configuration's driver entries ("{class
// GUID};service") whose service's image file is installed. Each is removed
// through the driver package of its class's driver node, unless Windows
// serves the class with its own in-box driver; such classes are collected
// for the engine.
#include "cleanup/RunState.h"

#include <optional>
#include <string>
#include <vector>

namespace Sweepora {

struct DriverEntry {
    std::string classId; // a GUID in braces
    std::string service;
};

// The entry's class id and service name, split at the first blank, ";",
// tab or line feed; nullopt (logged) when either is missing or malformed.
std::optional<DriverEntry> SplitDriverEntry(const std::string& entry);

// The entries whose service's ImagePath names an existing file below the
// Windows folder.
std::vector<DriverEntry> InstalledDrivers(const std::vector<std::string>& entries);

// The driver node (HKLM-relative key) below a class key whose INF exists,
// is of the class the key names and still names the maker's hardware;
// empty when none is confirmed.
std::string GetInfPathNode(const std::string& classKey);

// Removes the installed standalone drivers and adds the in-box classes to
// run.inboxClasses. A driver or package that a device that stays runs stays.
void RemoveStandaloneDrivers(RunState& run, const std::vector<DriverEntry>& installed);

// Takes out of run.inboxClasses the first class that holds a present
// Microsoft Basic Display adapter; true when one was taken out.
bool RemoveBasicDisplayClassFromInboxList(RunState& run);

} // namespace Sweepora
