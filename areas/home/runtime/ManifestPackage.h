#pragma once
// The manifest package that the maker's driver server offers: a small archive
// of named files, of which the host takes the manifest. The host never runs
// it; it reads the archive itself, within fixed limits.
//
// Layout (numbers little-endian):
//   "KXMANPKG"                     8 bytes
//   format version                 1 byte, 1
//   member count                   1 byte, 1 to MaxMembers
//   per member:
//     name length                  1 byte, 1 to MaxNameLength
//     name                         plain file name: no separator, no "..", no
//                                  control character
//     data length                  4 bytes, at most MaxMemberBytes
//     data
// Nothing may follow the last member; names are unique without regard to case.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Runtime::ManifestPackage {

inline constexpr std::string_view Magic = "KXMANPKG";
inline constexpr unsigned char FormatVersion = 1;
inline constexpr std::size_t MaxMembers = 16;
inline constexpr std::size_t MaxNameLength = 64;
inline constexpr std::size_t MaxMemberBytes = 1024 * 1024;

// The member that holds the manifest.
inline constexpr std::string_view ManifestName = "tolvmanifest.xml";

struct Member {
    std::string name;
    std::string data;
};

// The package of the members; nullopt, with the reason, when they break a
// limit of the layout.
std::optional<std::string> Pack(const std::vector<Member>& members, std::string* error);

// The data of the member named name (compared without regard to case), after
// the whole package was checked against the layout; nullopt, with the reason,
// for a package that breaks it or has no such member.
std::optional<std::string> Extract(std::string_view package, std::string_view name, std::string* error);

} // namespace Runtime::ManifestPackage
