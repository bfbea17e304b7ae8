#pragma once
// Inside the platform layer only: a key's value file as Registry.cpp reads
// it (the file's layout is described there).
#include "platform/Registry.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::RegistryImpl {

struct KeyData {
    using Values = std::vector<std::pair<std::string, RegValue>>;

    std::string name;
    Values values;
    std::size_t malformedLines = 0;

    // The value of that name, compared without case; values.end() when none.
    Values::iterator Find(std::string_view valueName);
};

// Parses the text of a key's value file. Malformed lines are reported
// (naming `file`) and left out; of a value set twice the first line counts.
// `folderName` is the key name the folder stands for (empty for a hive root).
KeyData ParseKeyFile(const std::filesystem::path& file, std::string_view content, const std::string& folderName);

} // namespace Platform::RegistryImpl
