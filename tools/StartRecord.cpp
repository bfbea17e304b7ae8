#include "tools/StartRecord.h"

#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <iostream>

namespace Tools {

int RecordStart(const std::string& program, const std::string& line)
{
    const auto folder = Platform::MachineRoot() / "programs";
    const auto log = folder / (program + ".log");
    Platform::FileLock lock(folder / (program + ".log.lock"));
    if (!lock.Locked() || !Platform::WriteFileAtomic(log, Platform::ReadFile(log).value_or("") + line + "\n")) {
        std::cerr << program << ": cannot write " << log.string() << "\n";
        return 1;
    }
    return 0;
}

std::string JoinedArguments(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

} // namespace Tools
