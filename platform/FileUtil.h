#pragma once
// File helpers of the platform layer: atomic replacement and small reads.
#include <filesystem>
#include <optional>
#include <string>

namespace Platform {

// Writes content to a temporary file beside path, flushes it to disk and
// renames it over path, so readers see the old or the new file, never a
// half-written one. Creates missing parent folders.
bool WriteFileAtomic(const std::filesystem::path& path, const std::string& content);

// Reads a whole regular file; nullopt when it is missing, cannot be read or is
// something else (a folder, a FIFO, a device: never waited on).
std::optional<std::string> ReadFile(const std::filesystem::path& path);

// Holds an exclusive advisory lock on a lock file for its lifetime (flock),
// serialising read-modify-write cycles between processes.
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
