#pragma once
// File helpers of the platform layer: atomic replacement and small reads.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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
// and the file (nothing is made). Every failure is reported (ReportProblem)
// with its step and reason, and leaves the reason in errno (ELOOP for a link).
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view content,
                     Durability durability = Durability::PowerLoss);

// Removes the temporary files WriteFileAtomic left beside path whose writer
// process is gone. Those of running processes are kept: they may still be
// writing. Returns how many were removed.
size_t RemoveStaleTemporaries(const std::filesystem::path& path);

// Whether a link at the path's last name is followed (the folders above it
// are the caller's business).
enum class FollowLink { Yes, No };

// Why a file was not read.
enum class ReadProblem {
    None,
    Missing,    // nothing at the path
    Link,       // a symbolic link, where the caller follows none
    NotRegular, // a folder, a FIFO, a socket or a device
    TooLarge,   // larger than the caller's bound
    Unreadable, // refused by the system (permissions, an I/O error)
};

// How a read or an open ended; why, in words for a log line ("a FIFO",
// "a character device", "larger than 1048576 bytes", "Permission denied").
struct ReadOutcome {
    ReadProblem problem = ReadProblem::None;
    std::string why;
    bool Ok() const { return problem == ReadProblem::None; }
};

// A file's bytes, when Ok().
struct FileRead : ReadOutcome {
    std::string bytes;
};

// What is at a path of that type (a stat's st_mode), in words: "a FIFO",
// "a character device", "a folder", ...
std::string FileTypeName(unsigned int mode);

// The one reader of the files the programs take from the machine. The file
// is opened without waiting (a FIFO never blocks the reader) and checked on
// the open descriptor, so nothing can be swapped in between: anything but a
// regular file is refused, and so is a file of more than maxBytes (no more
// than maxBytes + 1 bytes are read, whatever the file claims or becomes
// meanwhile). With FollowLink::No a symbolic link at the path is refused.
FileRead ReadRegularFile(const std::filesystem::path& path, size_t maxBytes, FollowLink follow = FollowLink::Yes);

// An open regular file, for a reader that takes it in pieces.
struct RegularFile : ReadOutcome {
    int fd = -1; // the caller's to close; -1 when refused
};
// Opens a file for reading on the same terms as ReadRegularFile (no bound).
RegularFile OpenRegularFile(const std::filesystem::path& path, FollowLink follow = FollowLink::Yes);

// The bound of ReadFile: larger files of the machine are no state of it.
inline constexpr size_t kMaxMachineFileBytes = 64u << 20;

// ReadRegularFile for the platform's own state files, within
// kMaxMachineFileBytes; nullopt when it was not read. A refusal other than
// a missing file is reported (ReportProblem).
std::optional<std::string> ReadFile(const std::filesystem::path& path, FollowLink follow = FollowLink::Yes);
// ReadFile for a file of at most maxBytes.
std::optional<std::string> ReadFileAtMost(const std::filesystem::path& path, size_t maxBytes,
                                          FollowLink follow = FollowLink::Yes);

// The one opener of the files the programs write on the machine, on the
// reader's terms: it never waits (a FIFO is refused, not blocked on), follows
// no link at the path's last name nor, below the machine root, at any folder
// on the way (why: "reached through a symbolic link"; the file is not made
// out of the machine), and keeps a regular file with one name only, checked
// on the open descriptor (why says what was refused: a file with a second
// name, a hard link, may be one outside the machine). flags are the access and
// creation flags (O_WRONLY or O_RDWR, O_CREAT, O_APPEND, O_TRUNC); a file
// it makes gets mode.
RegularFile OpenRegularFileForWriting(const std::filesystem::path& path, int flags, unsigned int mode = 0644);

// Appends one line (a line feed is added) in a single write, so lines of
// concurrent writers never mix; opened as OpenRegularFileForWriting does, and
// never past kMaxMachineFileBytes (what the readers take). False when it
// could not be written, which is reported (ReportProblem) with the reason.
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

// ReadFile for a file below a folder, following no link on the way there;
// a refusal is the caller's to tell (it may look again another way).
std::optional<std::string> ReadFileBelow(const std::filesystem::path& folder, const std::filesystem::path& path);

// Makes a folder and the missing ones above it. Below the machine root no
// symbolic link is followed on the way: a link among the folders (which
// could lead out of the machine) makes it fail, reported, and nothing is
// made through it. True when the folder exists afterwards; a folder that
// cannot be made is reported with the reason.
bool CreateFolders(const std::filesystem::path& folder);

// Holds an exclusive advisory lock on a lock file for its lifetime (flock),
// serialising read-modify-write cycles between processes. The lock file is
// opened as OpenRegularFileForWriting does: a link, FIFO or folder in its
// place makes the lock fail, reported. A lock another process holds is waited
// for at most wait; then the lock fails, reported, so that a holder stopped
// half-way holds up no other program for ever.
inline constexpr std::chrono::milliseconds kLockWait{20'000};

// Takes an exclusive advisory lock (flock) on an open file, waiting at most
// wait for another holder to let go: 0 when taken, else the error
// (EWOULDBLOCK when another holder kept it for the whole wait).
int LockWithin(int fd, std::chrono::milliseconds wait);
// Why LockWithin failed, in words ("another process held it for 20 s").
std::string LockRefusal(int error, std::chrono::milliseconds wait);

class FileLock {
public:
    explicit FileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds wait = kLockWait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace Platform
