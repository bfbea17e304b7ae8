/*
 * Uninstalls the driver package whose INF path is given, after resolving that path on the current
 * machine. A null or unresolvable path gives ERROR_INVALID_PARAMETER.
 */
#include "interfaces/DifxApi.h"

#include "platform/DriverStore.h"
#include "platform/MachineRoot.h"
#include "platform/WindowsPath.h"

extern "C" std::uint32_t DriverPackageUninstall(const char* infPath, std::uint32_t flags, const void* installInfo,
                                                int* needReboot)
{
    // Cleared before the path is checked, so it is set on every return.
    if (needReboot)
        *needReboot = 0;
    Platform::SetMachineRoot({}); // the machine the process runs on now
    const auto path = infPath ? Platform::ResolveWindowsPath(infPath) : std::nullopt;
    if (!path)
        return Platform::ERROR_INVALID_PARAMETER;
    return Platform::UninstallDriverPackage(*path);
}
