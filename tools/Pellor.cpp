// Pellor: stands in for the advanced-settings program. It records each start
// with its arguments, one line per start (the arguments joined by blanks), in
// "<root>/programs/Pellor.log", and ends. Exit code 0, 1 when the record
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
    return Tools::RecordStart("Pellor", line);
}
