#pragma once
// Values of INI files (Internet shortcuts ".url" and other settings files),
// read as GetPrivateProfileStringW does with a buffer of 260 characters.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace Platform {

// The characters a value keeps: a buffer of 260 with its terminator.
inline constexpr std::size_t kMaxIniValueLength = 259;
// A larger file is no settings file and reads as empty.
inline constexpr std::size_t kMaxIniFileSize = 1024 * 1024;

// The value of key in section, as UTF-8; empty when the file is missing, no
// regular file, larger than kMaxIniFileSize, or has no such key. Section and
// key names are compared case-blind; the first section of that name and its
// first line of that key count. Blanks around names and values are trimmed
// and one pair of matching quotes ('"' or '\'') around a value removed. A
// value keeps at most kMaxIniValueLength UTF-16 characters (a surrogate pair
// is never split) and ends at a zero character. A file starting with a UTF-16
// (little-endian) byte order mark is read as UTF-16; any other as UTF-8
// (a mark skipped), where a byte that is no UTF-8 stands for its Latin-1
// character.
std::string ReadIniString(const std::filesystem::path& path, std::string_view section, std::string_view key);
// The same on a file's content (the reader behind ReadIniString).
std::string ParseIniString(std::string_view content, std::string_view section, std::string_view key);

} // namespace Platform
