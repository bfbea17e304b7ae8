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
#include "platform/FileUtil.h"
#include "platform/InstanceClaim.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Session.h"
#include "platform/Shell.h"
#include "platform/WindowsPath.h"
#include "interfaces/Cleanup.h"

#include <cstdio>
#include <map>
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
    if ((engineResult != 0 && engineResult != 1) || run.productsUnlisted || run.devicesUnlisted)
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

// A line of the log and a box, shown in a silent run too: without its
// configuration the run cannot remove anything.
void Warn(const std::string& text)
{
    WriteLog("Error", "Main", text);
    Platform::ShowMessageBox(kUtilityCaption, text, Platform::MB_ICONWARNING);
}

// What the engine's report lists as removed, by the kind of item: its
// <ITEM kind="..." ... status="removed"/> lines.
std::map<std::string, int> EngineRemovals(const std::filesystem::path& report)
{
    std::map<std::string, int> removed;
    const std::string text = Platform::ReadFile(report, Platform::FollowLink::No).value_or("");
    const std::string_view kKind = "<ITEM kind=\"";
    for (size_t at = text.find(kKind); at != std::string::npos; at = text.find(kKind, at + 1)) {
        const size_t end = text.find('\n', at);
        const std::string item = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (item.find(" status=\"removed\"") != std::string::npos)
            ++removed[item.substr(kKind.size(), item.find('"', kKind.size()) - kKind.size())];
    }
    return removed;
}

// "3 devices", "1 registry key", ...
std::string CountOf(int count, const std::string& kind)
{
    static const std::map<std::string, std::pair<std::string, std::string>> kNames = {
        {"key", {"registry key", "registry keys"}},   {"value", {"registry value", "registry values"}},
        {"file", {"file", "files"}},                 {"folder", {"folder", "folders"}},
        {"service", {"service", "services"}},         {"process", {"process stopped", "processes stopped"}},
        {"driver package", {"driver package", "driver packages"}}, {"device", {"device", "devices"}},
        {"product", {"product", "products"}},
    };
    const auto name = kNames.find(kind);
    const auto& [one, many] = name != kNames.end() ? name->second : std::pair{kind, kind};
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The run's count of what it removed, by kind, in the log and on the
// standard output.
void TellRemovals(const RunState& run, const std::map<std::string, int>& engine)
{
    std::string counts;
    for (const char* kind : {"driver package", "device", "product"})
        if (const auto found = run.removedByKind.find(kind); found != run.removedByKind.end())
            counts += (counts.empty() ? "" : ", ") + CountOf(found->second, kind);
    for (const auto& [kind, count] : engine)
        counts += (counts.empty() ? "" : ", ") + CountOf(count, kind);
    const std::string text = counts.empty() ? "No driver package, device, product or listed item of the maker was "
                                              "found; nothing to remove"
                                            : "Removed: " + counts;
    WriteLog("Info", "Main", text);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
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
        Warn("Supporting data File is Missing, Please Ensure the file Existance");
        return {std::nullopt, kExitFailed};
    }
    StopDriverSearching();

    RunState run;
    run.deviceTool = files.deviceTool;
    run.packageLibrary = files.packageLibrary;
    if (line.driverPasses)
        DriverPasses(run);
    const auto drivers = WithoutDuplicates(AsVector(engine.GetStandaloneDrvInfo()));
    if (line.driverPasses)
        RemoveStandaloneDrivers(run, InstalledDrivers(drivers));
    RemoveBasicDisplayClassFromInboxList(run);
    const auto applications = WithoutDuplicates(AsVector(engine.GetStandaloneAppInfo()));
    if (line.components.empty()) {
        bool allListed = true;
        RemoveProducts(run, FindInstalledProducts(applications, &allListed));
        run.productsUnlisted = !allListed;
    }

    // The report counted below is this run's.
    const auto report = files.configuration.parent_path() / "report.xml";
    std::error_code ec;
    if (!Platform::HasLinkBelowRoot(report.parent_path()))
        std::filesystem::remove(report, ec);
    const int result = engine.PerformCleanup(run.inboxClasses, {line.components.begin(), line.components.end()});
    WriteLog(result == 1 ? "Success" : "Error", "Main",
             "The clean-up engine's result is " + std::to_string(result) + " (" + ResultName(result) + ")");
    if (line.driverPasses)
        RemoveVendorDriverPackages(run);
    TellRemovals(run, EngineRemovals(report));
    if (run.productsUnlisted)
        WriteLog("Error", "Main", "The installed products could not all be listed; the maker's products may stay");
    if (run.devicesUnlisted)
        WriteLog("Error", "Main", "The device tree could not be read; the maker's devices may stay");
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
    if (!instance.TryClaim()) // another run is under way, or the claim's problem is reported
        return instance.Problem().empty() ? kExitSuccess : kExitFailed;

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
