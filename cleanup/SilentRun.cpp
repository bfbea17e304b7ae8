/*
 * Takes the clean-up from its command-line text to an exit code: RunUtility parses, claims the run
 * and writes the carried files, then CleanUp goes through the removal passes and the engine. One
 * RunState travels through the passes and gathers the in-box classes and the failure count. The
 * classes are handed to the engine, and the failure count is joined with the engine's result to
 * give the exit code.
 */
#include "cleanup/SilentRun.h"

#include "cleanup/Carried.h"
#include "cleanup/CommandLine.h"
#include "cleanup/DevicePasses.h"
#include "cleanup/DriverPackages.h"
#include "cleanup/Installers.h"
#include "cleanup/RestorePoint.h"
#include "cleanup/StandaloneDrivers.h"
#include "cleanup/Text.h"
#include "cleanup/UtilityLog.h"
#include "platform/InstanceClaim.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/WindowsPath.h"
#include "platform/drivers/cleanup/Cleanup.h"

#include <cstdio>

namespace Sweepora {

namespace {

std::string WindowsName(const std::filesystem::path& path)
{
    // Falls back to the native path when it has no Windows form, so a log line still names the
    // file.
    return Platform::ToWindowsPath(path).value_or(path.string());
}

// Windows must not fetch drivers for the devices about to lose theirs.
void StopDriverSearching()
{
    Platform::Registry::SetValue(Platform::Hive::LocalMachine,
                                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DriverSearching", "SearchOrderConfig",
                                 Platform::RegValue::Dword(0));
}

std::vector<std::string> AsVector(const std::list<std::string>& list)
{
    return {list.begin(), list.end()};
}

void DriverPasses(RunState& run)
{
    // The rescan after the package pass refreshes the device tree before the device passes read
    // it; the last one does so after their removals.
    RemoveVendorDriverPackages(run);
    RescanDevices();
    RemoveVendorDevices(run);
    RemoveVendorPciDisplayDevices(run);
    RescanDevices();
}

const char* ResultName(int result)
{
    switch (result) {
    case 1:
        return "success";
    case 0:
        return "completed with warnings";
    case -1:
        return "failed";
    default:
        return "not a known result";
    }
}

int ExitCodeOf(int engineResult, const RunState& run)
{
    // Result 1 gives exit code 0 without failed removals and 1 with some; result 0 gives 1 either
    // way; -1 and unknown results give 2, whatever the passes did.
    if (engineResult != 0 && engineResult != 1)
        return kExitFailed;
    return engineResult == 1 && run.failures == 0 ? kExitSuccess : kExitWarnings;
}

int CleanUp(const CommandLine& line, const CarriedFiles& files)
{
    CreateRestorePoint();
    CCleanup engine(files.configuration.string());
    // Checked before the first removal, as the driver and product lists below come from the
    // engine.
    if (engine.ValidateConfigXMLExists() == 0) {
        WriteLog("Error", "Main", "Supporting data File is Missing, Please Ensure the file Existance");
        return kExitFailed;
    }
    StopDriverSearching();

    RunState run{files.deviceTool, files.packageLibrary, {}, 0, 0};
    if (line.driverPasses)
        DriverPasses(run);
    const auto drivers = WithoutDuplicates(AsVector(engine.GetStandaloneDrvInfo()));
    if (line.driverPasses)
        RemoveStandaloneDrivers(run, InstalledDrivers(drivers));
    // Has to come after the standalone driver pass, which adds to the in-box list, and before
    // PerformCleanup, which is given it.
    RemoveBasicDisplayClassFromInboxList(run);
    const auto applications = WithoutDuplicates(AsVector(engine.GetStandaloneAppInfo()));
    // Products are removed here only when the command line names no components; named components
    // go to the engine instead.
    if (line.components.empty())
        RemoveProducts(run, FindInstalledProducts(applications));

    const int result = engine.PerformCleanup(run.inboxClasses, {line.components.begin(), line.components.end()});
    // Any result but 1 is logged as an error, so 0, completed with warnings, is too.
    WriteLog(result == 1 ? "Success" : "Error", "Main",
             "The clean-up engine's result is " + std::to_string(result) + " (" + ResultName(result) + ")");
    // Goes through the packages again after the engine; its removals and failures still count in
    // the checks below.
    if (line.driverPasses)
        RemoveVendorDriverPackages(run);
    if (run.removed == 0 && run.failures == 0)
        WriteLog("Info", "Main", "No driver package, device or product of the maker was found; nothing to remove");
    return ExitCodeOf(result, run);
}

} // namespace

int RunUtility(const std::string& commandLine)
{
    RescanDevices();
    const CommandLine line = ParseCommandLine(commandLine);
    if (!line.silent) {
        std::fprintf(stderr, "sweepora: only silent runs are available: sweepora silent [KEY;...]\n");
        return kExitUsage;
    }
    // Set before the first log line written here, so that a log that cannot be written brings up
    // no message box.
    SetLogSilent(true);
    // A local of this function, so it lives until CleanUp has returned.
    Platform::InstanceClaim instance("sweepora");
    if (!instance.TryClaim())
        return kExitSuccess; // another run is under way

    WriteStartLine();
    const CarriedFiles files = CarriedFileNames(Platform::GetKnownFolder(Platform::KnownFolder::Temp));
    if (!WriteCarriedFiles(files))
        WriteLog("Error", "Main", "The carried files cannot all be written to " + WindowsName(files.configuration.parent_path()));
    WriteLog("Info", "Main", "TOLVCONFIGXML Path is:" + WindowsName(files.configuration));
    WriteLog("Info", "Main", "DifxApidll Path is:" + WindowsName(files.packageLibrary));
    return CleanUp(line, files);
}

} // namespace Sweepora
