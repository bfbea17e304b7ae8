#pragma once
// Removing files, folders, registry keys and values of the simulated
// machine on behalf of its stand-ins (the installer, the clean-up engine),
// each removal journalled (platform/Journal.h). Guarded, so that a bad item
// of a configuration or fixture can never reach beyond its target: no
// removal of a drive root, a system or profile folder, the machine's own
// state, a hive or a first-level or system key, and no symbolic link
// followed on the way to a target.
#include "platform/Registry.h"

#include <string>

namespace Platform {

enum class RemoveResult {
    Removed,
    AlreadyGone, // nothing there: counts as done
    Refused,     // the target is not one that may be removed
    Failed,
};

const char* RemoveResultName(RemoveResult result);

// A file ("C:\..."); a link in its place is removed itself, never followed.
RemoveResult RemoveFileAt(const std::string& windowsPath);
// A folder with everything in it; links inside are removed, not followed.
RemoveResult RemoveFolderAt(const std::string& windowsPath);
// A key with its subtree, or one value of a key.
RemoveResult RemoveRegistryKey(Hive hive, const std::string& subKey);
RemoveResult RemoveRegistryValue(Hive hive, const std::string& subKey, const std::string& name);

// Why a Windows path or a key may not be removed; empty when it may.
std::string RefusalOfPath(const std::string& windowsPath);
std::string RefusalOfKey(Hive hive, const std::string& subKey);

} // namespace Platform
