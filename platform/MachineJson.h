#pragma once
// Inside the platform layer: the JSON files in which the machine's stand-ins
// keep their state (the device tree, the installed products, ...), paths
// relative to the machine root. Written atomically under a lock file beside
// them, so readers and other writers always see a whole file.
#include "platform/Json.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace Platform {

// The file's object: an empty object when the file is missing (or a link);
// nullopt when it is not a JSON object (reported once per content) or a
// folder on the way to it is a symbolic link.
std::optional<JsonValue> ReadMachineJson(const std::filesystem::path& relative);

// Read, change and write back under the file's lock. update returns whether
// it changed anything; a malformed file is left alone, and nothing is written
// when a folder on the way, the file or its lock is a symbolic link. True when the update
// was made and written. The file is replaced by a rename, so a writer killed
// at any point leaves the old or the new file; it is not flushed to disk
// first (the simulated machine's state need not outlive a power loss).
bool UpdateMachineJson(const std::filesystem::path& relative, const std::function<bool(JsonValue&)>& update);

} // namespace Platform
