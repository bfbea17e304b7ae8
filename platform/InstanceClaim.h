#pragma once
// A claim that one process of the simulated machine at a time can hold, such
// as "the resident host runs". Taking it is a single atomic step: an
// exclusive, non-blocking flock on "<root>/locks/<name>.lock" through a
// descriptor kept open as long as the claim is held. So of processes that
// start together exactly one wins, and the kernel releases the claim when its
// holder ends in any way (killed included); nothing is left to clean up.
//
// The descriptor is closed on exec, so a program the holder starts does not
// keep the claim; a child forked without exec shares it until both end.
// Two claim objects of one name conflict also within one process.
#include <string>

namespace Platform {

class InstanceClaim {
public:
    // Names are letters, digits, '-', '_' and '.', not starting with '.'.
    explicit InstanceClaim(std::string name);
    // Gives the claim up when held.
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    // Takes the claim unless someone else holds it; true when this object
    // holds it now (also when it already did). False when another holder has
    // it, and, with a report and Problem() set, for a bad name or a lock
    // file that cannot be made, opened (a link, FIFO or folder in its place)
    // or locked: then nobody holds the claim, and the caller must not take
    // it for another holder's.
    bool TryClaim();
    // Why the last TryClaim failed other than by another holder; empty when
    // it did not.
    const std::string& Problem() const { return problem_; }
    bool Held() const { return fd_ >= 0; }
    void Release();

    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::string problem_;
    int fd_ = -1;
};

} // namespace Platform
