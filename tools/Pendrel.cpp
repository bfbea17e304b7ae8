// Pendrel and PendrelSwapraDiscrete: stand in for the multimedia loaders,
// which make the graphics driver load its multimedia part. Each start is
// recorded with its arguments joined by blanks in
// "<root>/programs/<program>.log" (the stand-in driver's multimedia calls
// answer once a loader has run), and the program ends. Exit code 0, 1 when
// the record cannot be written.
#include "tools/StartRecord.h"

#include <string>

#ifndef KX_LOADER_NAME
#error "KX_LOADER_NAME names the loader"
#endif

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return Tools::RecordStart(KX_LOADER_NAME, line);
}
