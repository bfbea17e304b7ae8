#pragma once
// What the clean-up utility carries inside its program file and writes into
// the temporary folder before a run: its clean-up configuration, the
// driver-package library and the device tool.
#include <filesystem>
#include <optional>

namespace Sweepora {

struct CarriedFiles {
    std::filesystem::path configuration; // TOLVCONFIG.XML
    std::filesystem::path packageLibrary; // difxapi.so
    std::filesystem::path deviceTool;     // ddu
};

// The names in folder T, whether or not they were written.
CarriedFiles CarriedFileNames(const std::filesystem::path& folder);

// Writes the three into folder (each replaced atomically, the tool made
// executable); false when one could not be written.
bool WriteCarriedFiles(const CarriedFiles& files);

} // namespace Sweepora
