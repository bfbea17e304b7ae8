/*
 * Holds a named claim as a kernel lock on a file under the machine root. The open descriptor in
 * fd_ is itself the claim: TryClaim stores it only once the lock is taken, and closing it gives
 * the claim up. problem_ separates a real failure from a claim that is merely taken.
 */
#include "platform/InstanceClaim.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr size_t kMaxNameLength = 200;

// The name becomes a file name, so without a slash it cannot lead out of the locks folder.
bool ValidClaimName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxNameLength || name[0] == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

} // namespace

InstanceClaim::InstanceClaim(std::string name) : name_(std::move(name)) {}

InstanceClaim::~InstanceClaim()
{
    Release();
}

bool InstanceClaim::TryClaim()
{
    // Opening the file again would conflict with this object's own lock.
    if (Held())
        return true;
    problem_.clear();
    const auto fail = [this](std::string why) {
        ReportProblem(why);
        problem_ = std::move(why);
        return false;
    };
    if (!ValidClaimName(name_))
        return fail("refused the instance claim \"" + name_ + "\": not a plain name");
    const std::filesystem::path path = MachineRoot() / "locks" / (name_ + ".lock");
    if (!CreateFolders(path.parent_path())) { // reported with its reason
        problem_ = "cannot make the folder of the lock file " + path.string();
        return false;
    }
    const RegularFile file = OpenRegularFileForWriting(path, O_RDWR | O_CREAT);
    if (file.fd < 0)
        return fail("cannot open the lock file " + path.string() + ": " + file.why);
    const int fd = file.fd;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            return fail("cannot lock " + path.string() + ": " + std::strerror(error));
        // Another holder has it; problem_ stays empty to say so.
        return false;
    }
    fd_ = fd;
    return true;
}

// The lock file stays: deleting it could let two processes lock different files of one name.
void InstanceClaim::Release()
{
    if (fd_ < 0)
        return;
    // Closing the last descriptor of the open file releases the lock.
    ::close(std::exchange(fd_, -1));
}

} // namespace Platform
