#pragma once
// File helpers of the platform layer: atomic replacement and small reads.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// How much a replacement survives. Both see the old or the new file after
// the writer is killed; PowerLoss also flushes the new content to disk
// before the rename, so it outlives a crash of the machine.
enum class Durability { ProcessCrash, PowerLoss };

// Writes content to a temporary file beside path, flushes it to disk (for
// PowerLoss) and renames it over path, so readers see the old or the new
// file, never a half-written one. Creates missing parent folders. The temporary file is
// named "<path>.tmp.<process id>.<n>"; a writer that is killed leaves it
// behind (see RemoveStaleTemporaries). Whatever path names (a file, a link,
// a FIFO) is replaced, never written through; a folder there makes it fail,
// and so does a symbolic link among the folders between the machine root
// and the file (the write is reported and nothing is made).
bool WriteFileAtomic(const std::filesystem::path& path, const std::string& content,
                     Durability durability = Durability::PowerLoss);

// Removes the temporary files WriteFileAtomic left beside path whose writer
// process is gone. Those of running processes are kept: they may still be
// writing. Returns how many were removed.
size_t RemoveStaleTemporaries(const std::filesystem::path& path);

// Whether a link at the path's last name is followed (the folders above it
// are the caller's business).
enum class FollowLink { Yes, No };

// Reads a whole regular file; nullopt when it is missing, cannot be read, is
// something else (a folder, a FIFO, a device: never waited on) or, with
// FollowLink::No, is a symbolic link.
std::optional<std::string> ReadFile(const std::filesystem::path& path, FollowLink follow = FollowLink::Yes);
// ReadFile for a file of at most maxBytes; nullopt for a larger one, of
// which no more than maxBytes + 1 bytes are read.
std::optional<std::string> ReadFileAtMost(const std::filesystem::path& path, size_t maxBytes);

// Appends one line (a line feed is added) in a single write, so lines of
// concurrent writers never mix; a link at the path is not followed. False
// when it could not be written.
bool AppendLine(const std::filesystem::path& path, const std::string& line);

// The non-empty lines of a file, oldest first; none when it is missing.
std::vector<std::string> ReadLines(const std::filesystem::path& path);

// Removes the first line of a file of scripted answers and returns it
// (without its line feed); nullopt when the file is missing or empty. The
// read and rewrite hold lockFile, so concurrent takers never get the same line.
std::optional<std::string> TakeFirstLine(const std::filesystem::path& path, const std::filesystem::path& lockFile);

// Opens a path below a folder in one lookup that follows no symbolic link
// after the folder (openat2); the descriptor, or -1 with errno set (ELOOP at
// a link, ENOTDIR where a file is in the way, ENOSYS without openat2).
int OpenBelow(const std::filesystem::path& folder, const std::filesystem::path& path, int flags);

// ReadFile for a file below a folder, following no link on the way there.
std::optional<std::string> ReadFileBelow(const std::filesystem::path& folder, const std::filesystem::path& path);

// Holds an exclusive advisory lock on a lock file for its lifetime (flock),
// serialising read-modify-write cycles between processes. A link in place of
// the lock file is not followed: the lock fails.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& lockFile);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace Platform
