#pragma once
// The claim that one clean-up run at a time holds. A claim not taken because
// another run holds it is no failure; one not taken because its lock file
// cannot be made or locked (a read-only or full machine) is.
#include "platform/InstanceClaim.h"

namespace Sweepora {

enum class RunClaim {
    Taken,
    HeldByAnother,
    Failed, // reported on the standard error
};

// Takes the claim for the program (its name, as the claim's name).
RunClaim ClaimTheRun(Platform::InstanceClaim& claim, const char* program);

} // namespace Sweepora
