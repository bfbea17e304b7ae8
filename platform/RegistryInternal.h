#pragma once
// Inside the platform layer only: what the registry's files share. The key
// tree on disk (RegistryKeyTree.cpp: where a key is stored, how it is read,
// written, created and found), the format of a key's value file
// (RegistryKeyFile.cpp) and the stored form of a value (RegistryValues.cpp),
// under the API of Registry.h (Registry.cpp).
#include "platform/FileUtil.h"
#include "platform/Registry.h"
#include "platform/TextUtil.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::RegistryImpl {

// The name of a key's value file in its folder.
inline constexpr const char* kValueFileName = ".key";

// --- the value file ----------------------------------------------------------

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
// The text of a key's value file.
std::string SerializeKey(const KeyData& data);
// A field as the file holds it: backslash, TAB, LF, CR and NUL escaped; and
// back (nullopt for a bad escape sequence or a raw NUL).
std::string Escape(std::string_view text);
std::optional<std::string> Unescape(std::string_view field);

// The values of a key by name, compared case-blind: a flat table of their
// positions, so that a key of many values is indexed without an allocation
// per name. Holds at most `capacity` names.
class NameIndex {
public:
    NameIndex(const KeyData::Values& values, std::size_t capacity)
        : values_(values), mask_(std::bit_ceil(capacity * 2 + 2) - 1), slots_(mask_ + 1, kFree)
    {
    }

    // The position of the value of that name; nullopt when there is none.
    std::optional<std::size_t> Find(std::string_view name) const
    {
        const std::uint32_t position = slots_[SlotOf(name)];
        return position == kFree ? std::nullopt : std::optional<std::size_t>(position);
    }
    // Records the value at position under its name, which must be new.
    void Add(std::size_t position) { slots_[SlotOf(values_[position].first)] = static_cast<std::uint32_t>(position); }

private:
    static constexpr std::uint32_t kFree = UINT32_MAX;

    // The slot of the name, or the free slot where it would go.
    std::size_t SlotOf(std::string_view name) const
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (char c : name)
            hash = (hash ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ull;
        for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_)
            if (slots_[slot] == kFree || EqualsNoCase(values_[slots_[slot]].first, name))
                return slot;
    }

    const KeyData::Values& values_;
    std::size_t mask_;
    std::vector<std::uint32_t> slots_;
};

// --- the stored form of a value -------------------------------------------

bool IsKnownType(RegType type);
// The value as it is stored: only the fields of its type, a DWORD cut to 32 bits.
RegValue Normalized(const RegValue& value);

// --- the key tree on disk ---------------------------------------------------

// Reports a problem of the stored registry once per process, however often
// it is read; id tells the problems apart.
void ReportOnce(std::string id, const std::string& text);

// Windows orders sub keys by the upper-case form of their names.
bool LessNoCase(std::string_view a, std::string_view b);
// The folder name of a key name, and the key name a folder name stands for.
std::string FoldName(std::string_view name);
std::optional<std::string> UnfoldName(std::string_view folder);
std::vector<std::string> SplitSubKey(const std::string& subKey);

// Where a key is stored: the folder of the hive that holds it and its sub
// key there. HKEY_USERS\<the current user's SID> is the current user's hive;
// other users' hives live in a folder of their own. "CurrentControlSet" in
// the machine hive is "ControlSet001".
struct StoredKey {
    std::string store; // "HKCU", "HKLM", "HKU" or "HKCR"
    std::string subKey;
};
StoredKey Store(Hive hive, const std::string& subKey);

// The folder of every hive.
std::filesystem::path RegistryFolder();

// A resolved key: its folder and the name the folder stands for.
struct KeyLocation {
    std::filesystem::path dir;
    std::string folderName; // empty for the hive root
};
KeyLocation Locate(const StoredKey& key);

// Whether a key's folder and every folder above it are real folders.
bool IsRealFolder(const std::filesystem::path& dir);
// The key's last write time (FILETIME scale), and the time made later than
// `before` after a write.
std::optional<std::uint64_t> FolderWriteTime(const std::filesystem::path& dir);
// A file's time (ns since 1970) as a FILETIME value.
std::uint64_t FileTimeFromNanoseconds(std::int64_t ns);
void AdvanceWriteTime(const std::filesystem::path& dir, std::optional<std::uint64_t> before);

// Reads the key's values; nullopt when the key's folder is missing or not a
// real folder. A value file that is not a readable regular file counts as
// none: the key has no values.
std::optional<KeyData> ReadKey(const KeyLocation& loc);
// Replaces the key's value file (whatever is in its place, except a folder);
// call with the hive locked.
bool WriteKey(const KeyLocation& loc, const KeyData& data);
// Creates the key and its missing parents; call with the hive locked. Fails
// where something other than a real folder is in the way.
std::optional<KeyLocation> CreateKeyLocked(const StoredKey& key);
// Leftovers of deletions and key creations interrupted by a crash; call
// with the hive locked.
void RemoveDeletedLeftovers(std::string_view store);
// The original name of a sub key, from the first line of its value file.
std::string SubKeyName(const std::filesystem::path& dir, const std::string& unfolded);

// Serialises the writers of one hive, across threads and processes. The
// first writer of a process also removes what deletions that were killed
// left of the hive.
class HiveWriteLock {
public:
    explicit HiveWriteLock(std::string_view store);
    bool Locked() const { return lock_.Locked(); }

private:
    FileLock lock_;
};

} // namespace Platform::RegistryImpl
