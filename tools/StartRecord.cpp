/*
 * Appends a line to a program's log by reading the whole log, adding the line and replacing the
 * file atomically. The lock is a file of its own beside the log and is held from before the read
 * until the return, so overlapping starts cannot overwrite each other's lines. RecordStart's
 * result serves callers as their exit code.
 */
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
    if (!lock.Locked()) {
        std::cerr << program << ": cannot write " << log.string() << "\n";
        return 1;
    }
    // A record that is there but cannot be read is kept as it is: rewritten
    // from nothing, its earlier starts would be lost.
    Platform::FileRead record =
        Platform::ReadRegularFile(log, Platform::kMaxMachineFileBytes - line.size() - 1, Platform::FollowLink::No);
    if (!record.Ok() && record.problem != Platform::ReadProblem::Missing) {
        std::cerr << program << ": cannot write " << log.string() << ": it cannot be read (" << record.why
                  << "); it is kept as it is\n";
        return 1;
    }
    // For a missing log the bytes are empty and the record begins with this line. The read limit
    // above left room for the line and its newline.
    if (!Platform::WriteFileAtomic(log, record.bytes + line + "\n")) {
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
