#pragma once
// The driver's application-profile store, kept in "<root>/driver/profiles.json":
// a release text and areas ("3D_User", "TDX", "UDX", "OGL", ...), each with
// named profiles of typed properties and the applications assigned to them.
//
//   {
//     "release": "23.11.1.240",
//     "areas": {
//       "TDX": {
//         "profiles": {
//           "Korvane Racer": [
//             {"name": "TandraProf", "type": 2, "value": "1"},
//             {"name": "Comment", "type": 5, "value": "text", "declaredSize": 4096}
//           ]
//         },
//         "assignments": [
//           {"title": "Korvane Racer", "path": "*", "fileName": "racer.exe", "version": "",
//            "fileVersion": "1.0", "profile": "Korvane Racer"}
//         ]
//       }
//     }
//   }
//
// A property's value is text (type 5) or the decimal text of a number
// (type 2; empty: no data). An assignment member left out is a text the
// store does not hold. A missing file is an empty store. Every change
// rewrites the file atomically under the driver's lock file; readers keep
// the parsed store per process and read the file again only when it changed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace VyxSim {

enum { kPropertyBinary = 2, kPropertyText = 5 };
// A property name fits the driver's 64-byte field with its terminator.
constexpr size_t kMaxPropertyName = 63;

struct StoreProperty {
    std::string name;
    int type = kPropertyText;
    std::string value;     // UTF-8 text, or the decimal number of a binary property
    int declaredSize = -1; // a faulty driver's record claims this many data bytes
};

struct StoreProfile {
    std::string name;
    std::vector<StoreProperty> properties;
};

struct StoreAssignment {
    std::optional<std::string> title;
    std::optional<std::string> path; // a pattern with "*" and "?"
    std::optional<std::string> fileName;
    std::optional<std::string> version;
    std::optional<std::string> fileVersion;
    std::optional<std::string> profile;
};

struct StoreArea {
    std::string name;
    std::vector<StoreProfile> profiles;
    std::vector<StoreAssignment> assignments; // in stored order
    // Positions of the assignments by lower-cased file name, in stored order,
    // and of the profiles by name; Reindex makes them afresh.
    std::unordered_map<std::string, std::vector<size_t>> byFileName;
    std::unordered_map<std::string, size_t> byProfileName;

    const StoreProfile* FindProfile(const std::string& name) const;
    // The assignment with this identity: file name (any case), path ("" and
    // "*" the same, any case, "\" and "/" the same) and version; -1 when none.
    int FindAssignment(const std::string& fileName, const std::string& path, const std::string& version) const;
    // The first assignment that matches a search (version null: any).
    const StoreAssignment* Match(const std::string& fileName, const std::string& path,
                                 const std::string* version) const;
    void Reindex();
};

struct ProfileStore {
    std::optional<std::string> release;
    std::vector<StoreArea> areas;

    const StoreArea* FindArea(const std::string& name) const;
    StoreArea* FindArea(const std::string& name);
};

// "<root>/driver/profiles.json".
std::filesystem::path ProfileStoreFile();

// Parses the store's file; a malformed text gives nullopt and the reason.
std::optional<ProfileStore> ParseProfileStore(const std::string& json, std::string* error);
std::string ProfileStoreJson(const ProfileStore& store);

// The current store, shared and read-only; the file is read again only when
// its inode, size or modification time changed. A missing file is an empty
// store; a malformed one is reported once per change and read as empty.
std::shared_ptr<const ProfileStore> CurrentProfileStore();

// The store as the file holds it now, read past the cache (a missing file
// is an empty store); nullopt with the reason for a file that cannot be read
// or is malformed.
std::optional<ProfileStore> ReadProfileStore(std::string* error);

// Changes the store under the driver's lock file: edit works on the file's
// current content and answers a result; 0 rewrites the file atomically,
// kStoreUnchanged leaves it and answers 0, any other result leaves it and is
// answered. A malformed or unwritable file gives VYX_ERR and is reported.
constexpr int kStoreUnchanged = 1;
int EditProfileStore(const std::function<int(ProfileStore&)>& edit);

// A store path as the matching compares it: lower case, "/" as "\".
std::string FoldPath(const std::string& path);
// Wildcard match of a folded text against a folded pattern ("*", "?").
bool WildcardMatch(const std::string& pattern, const std::string& text);
// The decimal number of a binary property; nullopt when the text is not one.
std::optional<std::uint32_t> BinaryNumber(const std::string& text);
// The data bytes of a property: UTF-16LE with its terminating zero, or the
// number in 4 little-endian bytes (none for an empty number).
std::string PropertyData(const StoreProperty& property);

// UTF-16 and UTF-8 texts.
std::string Utf8(const char16_t* text);
std::u16string Utf16(const std::string& text);
// A text's UTF-16LE bytes, without a terminating zero.
std::string Utf16LeBytes(const std::string& text);

} // namespace VyxSim
