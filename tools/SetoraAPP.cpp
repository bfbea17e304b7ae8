// SetoraAPP: stands in for the maker's installer, which the host starts
// elevated for a driver update. It records each start in
// "<root>/programs/SetoraAPP.log" as the command line after the program's
// name, each argument preceded by a blank (" /UPDATEDWNLDFRMKX /BETA"), and
// ends. Exit code 0, 1 when the record cannot be written.
#include "platform/ProgramStart.h"
#include "tools/StartRecord.h"

#include <string>

int main(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(
            argc, argv, "usage: SetoraAPP [ARGUMENTS...]\n"
                        "Records its start, with its arguments, in the machine's programs/SetoraAPP.log.\n"))
        return *help;
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    return Tools::RecordStart("SetoraAPP", line);
}
