/*
 * Turns one attempt to take the claim into three outcomes. After a failed attempt, an empty
 * problem text is what tells another holder from a lock error.
 */
#include "cleanup/RunClaim.h"

#include "platform/MachineRoot.h"

#include <cstdio>

namespace Sweepora {

RunClaim ClaimTheRun(Platform::InstanceClaim& claim, const char* program)
{
    if (claim.TryClaim())
        return RunClaim::Taken;
    if (claim.Problem().empty())
        return RunClaim::HeldByAnother;
    std::fprintf(stderr, "%s: the lock %s cannot be taken (%s); nothing is done\n", program,
                 (Platform::MachineRoot() / "locks" / (claim.Name() + ".lock")).c_str(), claim.Problem().c_str());
    std::fflush(stderr);
    return RunClaim::Failed;
}

} // namespace Sweepora
