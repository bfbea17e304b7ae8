// sweepora: the clean-up utility. Removes the maker's driver packages,
// devices, standalone drivers, installed products and the traces its
// configuration lists from the machine.
#include "cleanup/CommandLine.h"
#include "cleanup/UtilityRun.h"

int main(int argc, char** argv)
{
    if (Sweepora::AsksForHelp(argc, argv))
        return Sweepora::PrintUsage("sweepora", Sweepora::kUtilityUsage);
    return Sweepora::RunUtility(Sweepora::JoinArguments(argc, argv), KX_UTILITY_BUILD);
}
