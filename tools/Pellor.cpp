// Pellor: stands in for the advanced-settings program. It records each start
// with its arguments, one line per start (the arguments joined by blanks), in
// "<root>/programs/Pellor.log", and ends. Exit code 0, 1 when the record
// cannot be written.
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    const auto folder = Platform::MachineRoot() / "programs";
    const auto log = folder / "Pellor.log";
    // Starts may overlap; each appends under the lock.
    Platform::FileLock lock(folder / "Pellor.log.lock");
    if (!lock.Locked() || !Platform::WriteFileAtomic(log, Platform::ReadFile(log).value_or("") + line + "\n")) {
        std::cerr << "Pellor: cannot write " << log.string() << "\n";
        return 1;
    }
    return 0;
}
