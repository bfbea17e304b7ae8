// Stand-ins for sibling programs that only need to have been started:
// Pellor (the advanced-settings program) and the multimedia loaders Pendrel
// and PendrelSwapraDiscrete, which make the graphics driver load its
// multimedia part (the stand-in driver's multimedia calls answer once a
// loader has run). Each start is recorded with its arguments joined by
// blanks, one line per start, in "<root>/programs/<program>.log", and the
// program ends. Exit code 0, 1 when the record cannot be written.
#include "platform/ProgramStart.h"
#include "tools/StartRecord.h"

#include <string>

#ifndef KX_PROGRAM_NAME
#error "KX_PROGRAM_NAME names the program"
#endif

int main(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(argc, argv,
                                                 "usage: " KX_PROGRAM_NAME " [ARGUMENTS...]\n"
                                                 "Records its start, with its arguments, in the machine's programs/" KX_PROGRAM_NAME ".log.\n"))
        return *help;
    return Tools::RecordStart(KX_PROGRAM_NAME, Tools::JoinedArguments(argc, argv));
}
