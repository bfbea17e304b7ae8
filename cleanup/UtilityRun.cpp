#include "cleanup/UtilityRun.h"

#include "cleanup/Carried.h"
#include "cleanup/CommandLine.h"
#include "cleanup/DevicePasses.h"
#include "cleanup/DriverPackages.h"
#include "cleanup/FinishDialog.h"
#include "cleanup/Installers.h"
#include "cleanup/Payload.h"
#include "cleanup/RestorePoint.h"
#include "cleanup/RunClaim.h"
#include "cleanup/StandaloneDrivers.h"
#include "cleanup/Text.h"
#include "cleanup/UtilityLog.h"
#include "platform/FileUtil.h"
#include "platform/InstanceClaim.h"
#include "platform/MessageBox.h"
#include "platform/Devices.h"
#include "platform/Registry.h"
#include "platform/Session.h"
#include "platform/Shell.h"
#include "platform/WindowsPath.h"
#include "interfaces/Cleanup.h"

#include <algorithm>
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

// Whether the device tree can be read. A run that cannot see the devices
// removes no driver package: a device it cannot see may use any of them.
bool DeviceTreeReadable(RunState& run)
{
    if (Platform::QueryDevices(Platform::DeviceQuery::All()))
        return true;
    WriteLog("Error", "Main",
             "The device tree cannot be read; no driver package, device or standalone driver is removed, as a "
             "device that stays may use it");
    run.devicesUnlisted = true;
    return false;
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
    return engineResult == 1 && run.failures == 0 && !LogFailure() ? kExitSuccess : kExitWarnings;
}

// The result the finish dialog shows for an exit code: the whole run's.
int ShownResult(int exitCode)
{
    return exitCode == kExitSuccess ? 1 : exitCode == kExitWarnings ? 0 : -1;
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

// What the engine's report lists: the items removed, by kind (its
// <ITEM kind="..." ... status="removed"/> lines), and the number of items it
// refused or could not remove.
struct EngineReport {
    std::map<std::string, int> removed;
    int notRemoved = 0;
};

EngineReport ReadEngineReport(const std::filesystem::path& report)
{
    EngineReport read;
    const std::string text = Platform::ReadFile(report, Platform::FollowLink::No).value_or("");
    const std::string_view kKind = "<ITEM kind=\"";
    for (size_t at = text.find(kKind); at != std::string::npos; at = text.find(kKind, at + 1)) {
        const size_t end = text.find('\n', at);
        const std::string item = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (item.find(" status=\"removed\"") != std::string::npos)
            ++read.removed[item.substr(kKind.size(), item.find('"', kKind.size()) - kKind.size())];
        else if (item.find(" status=\"refused\"") != std::string::npos || item.find(" status=\"failed\"") != std::string::npos)
            ++read.notRemoved;
    }
    return read;
}

// What the engine left, as a clause of the run's last line; empty when it
// succeeded.
std::string EngineShortfall(int result, const EngineReport& report)
{
    if (result == 1)
        return {};
    if (result == 0)
        return report.notRemoved > 0
                   ? std::to_string(report.notRemoved) + (report.notRemoved == 1 ? " item" : " items") +
                         " of the configuration could not be removed and stay (see report.xml)"
                   : "the clean-up engine completed with warnings (see report.xml)";
    if (result == -1)
        return "the clean-up engine failed, so items of the configuration may stay (see report.xml)";
    return "the clean-up engine gave the unknown result " + std::to_string(result) +
           ", so items of the configuration may stay";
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

// A line in the log and on the standard output.
void Tell(const std::string& level, const std::string& text)
{
    WriteLog(level, "Main", text);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

std::string Joined(const std::vector<std::string>& clauses)
{
    std::string text;
    for (const auto& clause : clauses)
        text += (text.empty() ? "" : "; ") + clause;
    return text;
}

// The run's count of what it removed, by kind; then, when something failed,
// a last line with what failed and what stayed.
void TellRemovals(const RunState& run, const std::map<std::string, int>& engine,
                  const std::vector<std::string>& notDone, int exitCode)
{
    std::string counts;
    for (const char* kind : {"driver package", "device", "product"})
        if (const auto found = run.removedByKind.find(kind); found != run.removedByKind.end())
            counts += (counts.empty() ? "" : ", ") + CountOf(found->second, kind);
    for (const auto& [kind, count] : engine)
        counts += (counts.empty() ? "" : ", ") + CountOf(count, kind);
    if (!counts.empty())
        Tell("Info", "Removed: " + counts);
    else if (notDone.empty())
        Tell("Info", "No driver package, device, product or listed item of the maker was found; nothing to remove");
    else
        Tell("Info", "Nothing was removed");
    if (!notDone.empty())
        Tell("Error", std::string(exitCode == kExitFailed ? "The clean-up failed: " : "The clean-up completed with warnings: ") +
                          Joined(notDone));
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
    bool engineRan;
    int exitCode;
    std::vector<std::string> notDone; // what failed and what stayed
};

Outcome CleanUp(const CommandLine& line, const CarriedFiles& files)
{
    CreateRestorePoint();
    if (!line.silent)
        ShowProgressIcon();
    CCleanup engine(files.configuration.string());
    if (engine.ValidateConfigXMLExists() == 0) {
        Warn("Supporting data File is Missing, Please Ensure the file Existance");
        Tell("Error", "The clean-up failed: its configuration " + WindowsName(files.configuration) +
                          " cannot be read, so nothing was removed");
        return {false, kExitFailed, {}};
    }
    StopDriverSearching();

    RunState run;
    run.deviceTool = files.deviceTool;
    run.packageLibrary = files.packageLibrary;
    const bool driverPasses = line.driverPasses && DeviceTreeReadable(run);
    if (driverPasses)
        DriverPasses(run);
    const auto drivers = WithoutDuplicates(AsVector(engine.GetStandaloneDrvInfo()));
    if (driverPasses)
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
    if (driverPasses)
        RemoveVendorDriverPackages(run);
    // Windows' own display driver must not take over the adapters.
    if (!line.silent && !run.devicesUnlisted && !DisableBasicDisplayAdapters()) {
        WriteLog("Error", "Main", "A Basic Display adapter cannot be disabled");
        ++run.failures;
        run.notRemoved.push_back("a Basic Display adapter could not be disabled");
    }
    if (run.productsUnlisted)
        WriteLog("Error", "Main", "The installed products could not all be listed; the maker's products may stay");
    if (run.devicesUnlisted)
        WriteLog("Error", "Main", "The device tree could not be read; the maker's devices may stay");

    // What failed and what stayed, the gravest first.
    std::vector<std::string> notDone;
    if (run.devicesUnlisted)
        notDone.push_back("the device tree could not be read, so the maker's devices and driver packages stay");
    if (run.productsUnlisted)
        notDone.push_back("the installed products could not all be listed, so the maker's products may stay");
    const EngineReport engineReport = ReadEngineReport(report);
    if (const std::string shortfall = EngineShortfall(result, engineReport); !shortfall.empty())
        notDone.push_back(shortfall);
    notDone.insert(notDone.end(), run.notRemoved.begin(), run.notRemoved.end());
    if (const auto logFailure = LogFailure())
        notDone.push_back(*logFailure);
    const int exitCode = ExitCodeOf(result, run);
    TellRemovals(run, engineReport.removed, notDone, exitCode);
    return {true, exitCode, notDone};
}

// The end of an interactive run: the finish dialog with the whole run's
// result. A restart the user asked for and the system refused leaves the
// run unfinished: told, and the run ends with warnings at least.
int Finish(const Outcome& outcome, const CarriedFiles& files)
{
    if (!FinishRun(ShownResult(outcome.exitCode), Joined(outcome.notDone), files))
        return outcome.exitCode;
    Tell("Error", "The system refused the restart; restart the machine to finish the clean-up");
    return std::max(outcome.exitCode, kExitWarnings);
}

} // namespace

int RunUtility(const std::string& commandLine, const std::string& build)
{
    RescanDevices();
    const CommandLine line = ParseCommandLine(commandLine);
    SetLogSilent(line.silent);
    Platform::InstanceClaim instance(kUtilityFile);
    switch (ClaimTheRun(instance, kUtilityFile)) {
    case RunClaim::Taken:
        break;
    case RunClaim::HeldByAnother:
        return kExitSuccess; // another run is under way
    case RunClaim::Failed:
        return kExitFailed;
    }

    WriteStartLine();
    WriteLog("Info", "Main", "Build: " + build);
    const CarriedFiles files = CarriedFileNames(Platform::GetKnownFolder(Platform::KnownFolder::Temp));
    if (!WriteCarriedFiles(files)) {
        const std::string text = "The carried files cannot all be written to " + WindowsName(files.configuration.parent_path());
        WriteLog("Error", "Main", text);
        std::fprintf(stderr, "sweepora: %s\n", text.c_str());
        std::fflush(stderr);
    }
    WriteLog("Info", "Main", "TOLVCONFIGXML Path is:" + WindowsName(files.configuration));
    WriteLog("Info", "Main", "DifxApidll Path is:" + WindowsName(files.packageLibrary));
    if (!line.silent && !Confirmed()) {
        WriteLog("Info", "Main", "The removal was cancelled; nothing is removed");
        return kExitSuccess;
    }
    const Outcome outcome = CleanUp(line, files);
    const int exitCode = !line.silent && outcome.engineRan ? Finish(outcome, files) : outcome.exitCode;
    if (!line.silent)
        Platform::DeleteNotifyIcon(kTrayIconId);
    return exitCode;
}

} // namespace Sweepora
