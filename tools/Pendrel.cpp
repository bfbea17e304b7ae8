// Pendrel and PendrelSwapraDiscrete: stand in for the driver's multimedia
// loaders. Each records its starts with its arguments (joined by blanks) in
// "<root>/programs/<name>.log" and ends. Exit code 0, 1 when the record
// cannot be written.
#include "tools/StartRecord.h"

#include <string>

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
