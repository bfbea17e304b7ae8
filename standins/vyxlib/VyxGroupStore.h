#pragma once
// The file in which an adapter keeps its display groups: a JSON object
// {"groups": [...]}, each group its index, whether it is enabled, and its
// records (the map, its targets, modes and offsets) as hex texts of their
// bytes. Written whole and atomically.
#include "standins/vyxlib/VyxMachine.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace VyxSim {

// The groups of a store file's text; none when the text is malformed (not
// JSON, a record of the wrong size or not hex, an index missing, negative or
// repeated).
std::optional<std::vector<StoredGroup>> ParseGroupStore(const std::string& text);
// Rewrites the file with the groups; false when it cannot be written.
bool WriteGroupStore(const std::filesystem::path& file, const std::vector<StoredGroup>& groups);

} // namespace VyxSim
