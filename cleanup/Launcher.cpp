/*
 * Starts a helper program, waits for it up to a time limit and logs each outcome. A failed start
 * and a run past the limit both come back as nullopt, so only the log tells them apart.
 */
#include "cleanup/Launcher.h"

#include "cleanup/UtilityLog.h"
#include "platform/Process.h"

namespace Sweepora {

std::optional<int> LaunchAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 int timeLimitMs, const std::string& function)
{
    const auto pid = Platform::StartProcess(program, args, false);
    if (!pid) {
        WriteLog("Error", function, "Cannot start " + program.string());
        return std::nullopt;
    }
    const auto exitCode = Platform::WaitProcess(*pid, timeLimitMs);
    if (!exitCode) {
        // The limit is told in whole seconds: 300000 gives 300, 1999 gives 1.
        WriteLog("Error", function,
                 program.filename().string() + " has not ended within " + std::to_string(timeLimitMs / 1000) +
                     " seconds; going on without it");
        return std::nullopt;
    }
    WriteLog("Info", function, "Process Exitcode is (" + std::to_string(*exitCode) + ").");
    return exitCode;
}

} // namespace Sweepora
