#pragma once
// Inside the platform layer: the JSON files in which the machine's stand-ins
// keep their state (the device tree, the installed products, ...), paths
// relative to the machine root. Changed under a lock file beside them,
// rewritten atomically or an item blanked in place, so that readers and
// other writers always see a whole file.
#include "platform/Json.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace Platform {

// The file's object: an empty object when the file is missing; nullopt when
// it is not a JSON object (reported once per content), when it is no regular
// file (a symbolic link, a FIFO, a device: reported, never waited on) or
// larger than kMaxMachineFileBytes, or when a folder on the way to it is a
// symbolic link. A file that an item removal
// left half blanked (killed, or still writing) is finished under its lock
// first.
std::optional<JsonValue> ReadMachineJson(const std::filesystem::path& relative);

// Read, change and write back under the file's lock. update returns whether
// it changed anything; a malformed file is left alone, and nothing is written
// when a folder on the way, the file or its lock is a symbolic link. True when the update
// was made and written. The file is replaced by a rename, so a writer killed
// at any point leaves the old or the new file; it is not flushed to disk
// first (the simulated machine's state need not outlive a power loss).
bool UpdateMachineJson(const std::filesystem::path& relative, const std::function<bool(JsonValue&)>& update);

// Which file a path names and in which state (its size and last change): a
// rename, an edit or a write in place changes it.
struct FileState {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;

    // The same file, whatever was written into it since.
    bool SameFile(const FileState& other) const
    {
        return device == other.device && inode == other.inode && size == other.size;
    }
    bool operator==(const FileState&) const = default;
};

// nullopt when there is no regular file at the path (a link is not followed).
std::optional<FileState> FileStateOf(const std::filesystem::path& path);

// What RemoveMachineJsonItem does with an item it is shown.
enum class ItemAction {
    Next,   // not this one: go on to the next item
    Remove, // remove this item
    Keep,   // this is the item, and it stays: stop
};

// Removes one item of the array member `array` of the file's object: the
// first one for which visit answers Remove, looking from where the last
// removal ended and then from the array's start (visit may act on the machine
// first, under the file's lock). True when an item was removed.
//
// The item and its separator are overwritten with blanks in place, so the
// file keeps its size and stays the same JSON; the lock file records where
// the removal ended and which file it was, so that the next removal starts
// there. A run that removes items in the file's order reads the file once
// and writes only the removed items, instead of reading and rewriting the
// whole file per item. The blanks are announced in the lock file before they
// are written: a writer killed before its first blank leaves the item, one
// killed halfway leaves a file that the next reader or writer completes
// before it uses it. A file that this path cannot follow
// (a member name written with escapes) is rewritten whole, as by
// UpdateMachineJson. Links and malformed files as there.
bool RemoveMachineJsonItem(const std::filesystem::path& relative, std::string_view array,
                           const std::function<ItemAction(const JsonValue&)>& visit);

} // namespace Platform
