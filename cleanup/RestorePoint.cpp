/*
 * Opens a system restore point and closes it at once, telling each outcome on standard output and
 * in the log. Nothing is returned, so the caller goes on the same way whether or not a point was
 * made.
 */
#include "cleanup/RestorePoint.h"

#include "cleanup/UtilityLog.h"
#include "platform/SystemRestore.h"

#include <cstdio>

namespace Sweepora {

namespace {

void Tell(const std::string& level, const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    WriteLog(level, "Main", text);
}

} // namespace

void CreateRestorePoint()
{
    const char* description = "sweepora Restore Point";
    if (!Platform::SystemRestorePresent()) {
        Tell("Info", "System Restore is not present.");
        return;
    }
    const auto begun = Platform::SetRestorePoint(Platform::BEGIN_SYSTEM_CHANGE, Platform::APPLICATION_INSTALL, 0,
                                                 description);
    // Tested before the general status check below, which would otherwise tell a service that is
    // merely turned off as an error.
    if (begun.status == Platform::ERROR_SERVICE_DISABLED) {
        Tell("Info", "System Restore is turned off.");
        return;
    }
    if (begun.status != 0) {
        Tell("Error", "Failure to create the restore point; error=" + std::to_string(begun.status) + ".");
        return;
    }
    Tell("Info", "Restore point created; number=" + std::to_string(begun.sequence) + ".");
    // The end call must carry the sequence number that the begin call returned, as this ties the
    // two together.
    const auto ended = Platform::SetRestorePoint(Platform::END_SYSTEM_CHANGE, Platform::APPLICATION_INSTALL,
                                                 begun.sequence, description);
    if (ended.status != 0)
        Tell("Error", "Failure to end the restore point; error=" + std::to_string(ended.status) + ".");
}

} // namespace Sweepora
