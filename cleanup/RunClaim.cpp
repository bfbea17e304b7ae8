#include "cleanup/RunClaim.h"

#include "platform/MachineRoot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace Sweepora {

namespace {

// Whether another process holds the claim: its lock file is there, a
// regular file, and locked. Opened without blocking, no link followed.
bool HeldByAnother(const std::string& name)
{
    const auto path = Platform::MachineRoot() / "locks" / (name + ".lock");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool held = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        held = rc != 0 && errno == EWOULDBLOCK;
    }
    ::close(fd); // gives back the lock this test took
    return held;
}

} // namespace

RunClaim ClaimTheRun(Platform::InstanceClaim& claim, const char* program)
{
    if (claim.TryClaim())
        return RunClaim::Taken;
    if (HeldByAnother(claim.Name()))
        return RunClaim::HeldByAnother;
    // The holder may have ended between the two looks: one more try.
    if (claim.TryClaim())
        return RunClaim::Taken;
    std::fprintf(stderr, "%s: the lock %s cannot be taken (a read-only or full machine?); nothing is done\n", program,
                 (Platform::MachineRoot() / "locks" / (claim.Name() + ".lock")).c_str());
    std::fflush(stderr);
    return RunClaim::Failed;
}

} // namespace Sweepora
