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
// The packages that devices to be removed run are noted: they go after
// their devices.
bool DeviceTreeReadable(RunState& run)
{
    if (const auto devices = Platform::QueryDevices(Platform::DeviceQuery::All())) {
        NotePackagesOfDevices(run, *devices);
        return true;
    }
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
    // The drivers whose entries it left whole (<ITEM kind="driver"
    // target="..." status="kept"/>), each once.
    std::vector<std::string> keptDrivers;
};

// The value of an attribute in an item's line of the report.
std::string AttributeOf(const std::string& item, const std::string& name)
{
    const std::string start = " " + name + "=\"";
    const size_t at = item.find(start);
    if (at == std::string::npos)
        return {};
    const size_t from = at + start.size();
    return item.substr(from, item.find('"', from) - from);
}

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
        else if (item.find(" status=\"kept\"") != std::string::npos && AttributeOf(item, "kind") == "driver")
            read.keptDrivers.push_back(AttributeOf(item, "target"));
    }
    read.keptDrivers = WithoutDuplicates(read.keptDrivers);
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

// "a", "a and b", "a, b and c"
std::string Listed(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// The service a driver entry of the configuration names ("{class};service").
std::string ServiceOfEntry(const std::string& entry)
{
    const size_t cut = entry.find_first_of(" ;\t\n");
    const size_t start = cut == std::string::npos ? cut : entry.find_first_not_of(" ;\t\n", cut);
    return start == std::string::npos ? std::string() : entry.substr(start, entry.find_first_of(" ;\t\n", start) - start);
}

// A device of the maker that stays, with the driver it runs.
struct StayingDevice {
    std::string instanceId;
    std::string service;
};

// The drivers that devices which stay run, for the engine to leave whole:
// those of the maker's devices still in the tree that the device passes
// remove (their removal failed, or no device pass ran), and every driver of
// the configuration when the tree cannot be read (treeUnread), as a device
// it cannot see may run any of them. untold gets the devices that stay but
// whose removal this run did not tell as failed.
std::vector<std::string> DriversInUse(const RunState& run, const std::vector<std::string>& driverEntries,
                                      bool& treeUnread, std::vector<StayingDevice>& untold)
{
    std::vector<std::string> services(run.stayingServices.begin(), run.stayingServices.end());
    const auto devices = run.devicesUnlisted ? std::nullopt : Platform::QueryDevices(Platform::DeviceQuery::All());
    treeUnread = !devices;
    if (!devices) {
        for (const auto& entry : driverEntries)
            if (const std::string service = ServiceOfEntry(entry); !service.empty())
                services.push_back(service);
        return WithoutDuplicates(services);
    }
    for (const auto& device : *devices) {
        if (!device.service || (!RemovableDeviceInf(device) && !IsVendorPciDisplayDevice(device)))
            continue;
        services.push_back(*device.service);
        if (!run.stayingDevices.contains(device.instanceId))
            untold.push_back({device.instanceId, *device.service});
    }
    return WithoutDuplicates(services);
}

bool HoldsNoCase(const std::vector<std::string>& names, const std::string& name)
{
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return EqualsNoCase(n, name); });
}

// What of the kept drivers the devices that stay untold run, as a clause;
// empty when the engine kept none of theirs.
std::string UntoldStayingClause(const std::vector<StayingDevice>& untold, const std::vector<std::string>& kept,
                                bool driverPasses)
{
    std::vector<std::string> devices;
    std::vector<std::string> drivers;
    for (const auto& device : untold) {
        if (!HoldsNoCase(kept, device.service))
            continue;
        devices.push_back(device.instanceId);
        if (!HoldsNoCase(drivers, device.service))
            drivers.push_back(device.service);
    }
    if (devices.empty())
        return {};
    const bool one = devices.size() == 1;
    return std::string(one ? "the maker's device " : "the maker's devices ") + Listed(devices) + (one ? " stays" : " stay") +
           (driverPasses ? "" : " (this run removes no device)") + ", and so " +
           (drivers.size() == 1 ? "does the driver " : "do the drivers ") + Listed(drivers) + (one ? " it runs" : " they run");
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

// The answer to the confirmation: OK or Cancel; nullopt when no one can
// give one (no answer waits and standard input is no terminal, or at its end).
std::optional<int> Confirmation()
{
    return Platform::AskMessageBox(kUtilityCaption,
                                   "This will remove ALL Ovrin driver and application components. This may include "
                                   "graphics drivers, audio drivers, and software components such as Dazirov Uderiv "
                                   "and LUMIVANE",
                                   Platform::MB_OKCANCEL | Platform::MB_ICONINFORMATION);
}

struct Outcome {
    bool engineRan;
    int exitCode;
    std::vector<std::string> notDone; // what failed and what stayed
};

// The passes before the engine's: the maker's devices and drivers (when the
// device tree can be read), the standalone drivers and the installed
// products. The standalone drivers the configuration names.
std::vector<std::string> RemoveBeforeEngine(const CommandLine& line, CCleanup& engine, RunState& run,
                                            bool driverPasses)
{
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
    return drivers;
}

// The engine's pass, keeping whole what a device that stays runs. Its result;
// its report in *engineReport.
int RunEngine(const CommandLine& line, const CarriedFiles& files, CCleanup& engine, RunState& run,
              const std::vector<std::string>& drivers, bool driverPasses, EngineReport* engineReport)
{
    // The report counted below is this run's.
    const auto report = files.configuration.parent_path() / "report.xml";
    std::error_code ec;
    if (!Platform::HasLinkBelowRoot(report.parent_path()))
        std::filesystem::remove(report, ec);
    bool treeUnread = false;
    std::vector<StayingDevice> untold;
    const auto inUse = DriversInUse(run, drivers, treeUnread, untold);
    engine.KeepDriversInUse({inUse.begin(), inUse.end()});
    const int result = engine.PerformCleanup(run.inboxClasses, {line.components.begin(), line.components.end()});
    WriteLog(result == 1 ? "Success" : "Error", "Main",
             "The clean-up engine's result is " + std::to_string(result) + " (" + ResultName(result) + ")");
    *engineReport = ReadEngineReport(report);
    if (treeUnread && !engineReport->keptDrivers.empty() && !run.devicesUnlisted) {
        WriteLog("Error", "Main", "The device tree cannot be read; the drivers a device may run stay");
        run.devicesUnlisted = true;
    }
    const std::string untoldClause = UntoldStayingClause(untold, engineReport->keptDrivers, driverPasses);
    if (!untoldClause.empty()) {
        WriteLog("Error", "Main", "Devices of the maker stay; the drivers they run stay with them");
        run.Failed(untoldClause);
    }
    return result;
}

// The passes after the engine's: the maker's driver packages and the Basic
// Display adapters, each only when the device tree could be read.
void RemoveAfterEngine(const CommandLine& line, RunState& run, bool driverPasses)
{
    if (driverPasses && !run.devicesUnlisted)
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
}

// What failed and what stayed, the gravest first.
std::vector<std::string> NotDone(const RunState& run, const EngineReport& engineReport, int result)
{
    std::vector<std::string> notDone;
    if (run.devicesUnlisted)
        notDone.push_back(engineReport.keptDrivers.empty()
                              ? "the device tree could not be read, so the maker's devices and driver packages stay"
                              : "the device tree could not be read, so the maker's devices, driver packages and "
                                "drivers (" + Listed(engineReport.keptDrivers) + ") stay");
    if (run.productsUnlisted)
        notDone.push_back("the installed products could not all be listed, so the maker's products may stay");
    if (const std::string shortfall = EngineShortfall(result, engineReport); !shortfall.empty())
        notDone.push_back(shortfall);
    notDone.insert(notDone.end(), run.notRemoved.begin(), run.notRemoved.end());
    if (const auto logFailure = LogFailure())
        notDone.push_back(*logFailure);
    return notDone;
}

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
    const auto drivers = RemoveBeforeEngine(line, engine, run, driverPasses);
    EngineReport engineReport;
    const int result = RunEngine(line, files, engine, run, drivers, driverPasses, &engineReport);
    RemoveAfterEngine(line, run, driverPasses);
    const std::vector<std::string> notDone = NotDone(run, engineReport, result);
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
        std::fprintf(stderr, "sweepora: a clean-up run is under way; this one does nothing\n");
        std::fflush(stderr);
        return kExitFailed;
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
    if (!line.silent) {
        const auto answer = Confirmation();
        if (!answer) {
            Tell("Error", "The clean-up was not confirmed: no answer to its question could be read (standard input "
                          "is no terminal, or at its end), so nothing was removed");
            return kExitFailed;
        }
        if (*answer != Platform::IDOK) {
            WriteLog("Info", "Main", "The removal was cancelled; nothing is removed");
            return kExitSuccess;
        }
    }
    const Outcome outcome = CleanUp(line, files);
    const int exitCode = !line.silent && outcome.engineRan ? Finish(outcome, files) : outcome.exitCode;
    if (!line.silent)
        Platform::DeleteNotifyIcon(kTrayIconId);
    return exitCode;
}

} // namespace Sweepora
