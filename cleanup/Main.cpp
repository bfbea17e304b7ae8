// sweepora: the clean-up utility. Removes the maker's driver packages,
// devices, standalone drivers, installed products and the traces its
// configuration lists from the machine.
#include "cleanup/CommandLine.h"
#include "cleanup/UtilityRun.h"
#include "platform/ProgramStart.h"

int main(int argc, char** argv)
{
    // Output that cannot be written ends the run with 1 at least, as its log.
    Platform::WatchStandardOutput();
    if (Sweepora::AsksForHelp(argc, argv))
        return Sweepora::PrintUsage(Sweepora::kUtilityUsage);
    return Sweepora::RunUtility(Sweepora::JoinArguments(argc, argv), KX_UTILITY_BUILD);
}
