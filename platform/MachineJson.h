#pragma once
// Inside the platform layer: the JSON files in which the machine's stand-ins
// keep their state (the device tree, the installed products, ...), paths
// relative to the machine root. Written atomically under a lock file beside
// them, so readers and other writers always see a whole file.
#include <QJsonObject>

#include <filesystem>
#include <functional>
#include <optional>

namespace Platform {

// The file's object: an empty object when the file is missing; nullopt when
// it is not a JSON object (reported once per content).
std::optional<QJsonObject> ReadMachineJson(const std::filesystem::path& relative);

// Read, change and write back under the file's lock. update returns whether
// it changed anything; a malformed file is left alone. True when the update
// was made and written.
bool UpdateMachineJson(const std::filesystem::path& relative, const std::function<bool(QJsonObject&)>& update);

} // namespace Platform
