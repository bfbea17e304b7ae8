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

} // namespace Tools
