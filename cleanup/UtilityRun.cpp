#include "cleanup/UtilityRun.h"

#include "cleanup/Carried.h"
#include "cleanup/CommandLine.h"
#include "cleanup/DevicePasses.h"
#include "cleanup/DriverPackages.h"
#include "cleanup/FinishDialog.h"
#include "cleanup/Installers.h"
#include "cleanup/Payload.h"
#include "cleanup/RestorePoint.h"
#include "cleanup/StandaloneDrivers.h"
#include "cleanup/Text.h"
#include "cleanup/UtilityLog.h"
#include "platform/InstanceClaim.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Session.h"
#include "platform/Shell.h"
#include "platform/WindowsPath.h"
#include "interfaces/Cleanup.h"

#include <optional>

namespace Sweepora {

namespace {

std::string WindowsName(const std::filesystem::path& path)
{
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
    if (engineResult != 0 && engineResult != 1)
        return kExitFailed;
    return engineResult == 1 && run.failures == 0 ? kExitSuccess : kExitWarnings;
}

constexpr std::uint32_t kTrayIconId = 107;

// Tells the user, in the tray, that the removal is under way.
void ShowProgressIcon()
{
    Platform::AddNotifyIcon({kTrayIconId, "Ovrin Sweepora Inprogress.. ", "Ovrin Sweepora",
                             "Removing Drivers, Applications, Utilities"});
}

// A box in an interactive run; a line of the log in every run.
void Warn(const CommandLine& line, const std::string& text)
{
    WriteLog("Error", "Main", text);
    if (!line.silent)
        Platform::ShowMessageBox(kUtilityCaption, text, Platform::MB_ICONWARNING);
}

bool Confirmed()
{
    return Platform::ShowMessageBox(kUtilityCaption,
                                    "This will remove ALL Ovrin driver and application components. This may include "
                                    "graphics drivers, audio drivers, and software components such as Dazirov Uderiv "
                                    "and LUMIVANE",
                                    Platform::MB_OKCANCEL | Platform::MB_ICONINFORMATION) == Platform::IDOK;
}

struct Outcome {
    std::optional<int> engineResult; // none when the engine did not run
    int exitCode;
};

Outcome CleanUp(const CommandLine& line, const CarriedFiles& files)
{
    CreateRestorePoint();
    if (!line.silent)
        ShowProgressIcon();
    CCleanup engine(files.configuration.string());
    if (engine.ValidateConfigXMLExists() == 0) {
        Warn(line, "Supporting data File is Missing, Please Ensure the file Existance");
        return {std::nullopt, kExitFailed};
    }
    StopDriverSearching();

    RunState run{files.deviceTool, files.packageLibrary, {}, 0, 0};
    if (line.driverPasses)
        DriverPasses(run);
    const auto drivers = WithoutDuplicates(AsVector(engine.GetStandaloneDrvInfo()));
    if (line.driverPasses)
        RemoveStandaloneDrivers(run, InstalledDrivers(drivers));
    RemoveBasicDisplayClassFromInboxList(run);
    const auto applications = WithoutDuplicates(AsVector(engine.GetStandaloneAppInfo()));
    if (line.components.empty())
        RemoveProducts(run, FindInstalledProducts(applications));

    const int result = engine.PerformCleanup(run.inboxClasses, {line.components.begin(), line.components.end()});
    WriteLog(result == 1 ? "Success" : "Error", "Main",
             "The clean-up engine's result is " + std::to_string(result) + " (" + ResultName(result) + ")");
    if (line.driverPasses)
        RemoveVendorDriverPackages(run);
    if (run.removed == 0 && run.failures == 0)
        WriteLog("Info", "Main", "No driver package, device or product of the maker was found; nothing to remove");
    return {result, ExitCodeOf(result, run)};
}

// What an interactive run does after the removal: Windows' own display
// driver must not take over the adapters, then the finish dialog.
void Finish(int engineResult, const CarriedFiles& files)
{
    if (!DisableBasicDisplayAdapters())
        WriteLog("Error", "Main", "A Basic Display adapter cannot be disabled");
    FinishRun(engineResult, files);
}

} // namespace

int RunUtility(const std::string& commandLine, const std::string& build)
{
    RescanDevices();
    const CommandLine line = ParseCommandLine(commandLine);
    SetLogSilent(line.silent);
    Platform::InstanceClaim instance(kUtilityFile);
    if (!instance.TryClaim())
        return kExitSuccess; // another run is under way

    WriteStartLine();
    WriteLog("Info", "Main", "Build: " + build);
    const CarriedFiles files = CarriedFileNames(Platform::GetKnownFolder(Platform::KnownFolder::Temp));
    if (!WriteCarriedFiles(files))
        WriteLog("Error", "Main", "The carried files cannot all be written to " + WindowsName(files.configuration.parent_path()));
    WriteLog("Info", "Main", "TOLVCONFIGXML Path is:" + WindowsName(files.configuration));
    WriteLog("Info", "Main", "DifxApidll Path is:" + WindowsName(files.packageLibrary));
    if (!line.silent && !Confirmed()) {
        WriteLog("Info", "Main", "The removal was cancelled; nothing is removed");
        return kExitSuccess;
    }
    const Outcome outcome = CleanUp(line, files);
    if (!line.silent && outcome.engineResult)
        Finish(*outcome.engineResult, files);
    if (!line.silent)
        Platform::DeleteNotifyIcon(kTrayIconId);
    return outcome.exitCode;
}

} // namespace Sweepora
