/*
 * Finds which configured drivers are installed and removes their packages. InstalledDrivers turns
 * entry texts into entries whose image file exists; RemoveStandaloneDrivers then goes from the
 * class's present devices to a driver node, from the node to its INF, and from the INF to the
 * package removal. The shared RunState tells which services and INFs must stay and collects the
 * classes that Windows serves itself. RemoveBasicDisplayClassFromInboxList works on that
 * collection, so it belongs after the removal.
 */
#include "cleanup/StandaloneDrivers.h"

#include "cleanup/DriverPackages.h"
#include "cleanup/Text.h"
#include "cleanup/UtilityLog.h"
#include "platform/Devices.h"
#include "platform/DriverStore.h"
#include "platform/Guid.h"
#include "platform/Registry.h"
#include "platform/WindowsPath.h"

#include <algorithm>
#include <filesystem>

namespace Sweepora {

namespace {

using Platform::Hive;

// Both keys are relative to HKLM and end with a separator, so a class id or a service name is
// appended directly.
constexpr const char* kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr const char* kServicesKey = "System\\CurrentControlSet\\Services\\";

std::optional<std::string> ReadText(const std::string& key, const char* name)
{
    const auto value = Platform::Registry::GetValue(Hive::LocalMachine, key, name);
    // A value of another type counts as missing, so callers have one case to handle.
    if (!value || (value->type != Platform::RegType::String && value->type != Platform::RegType::ExpandString))
        return std::nullopt;
    return value->text;
}

// The Windows path of a service's image: the Windows folder followed by the
// upper-cased ImagePath from "SYSTEM32" on (the whole ImagePath without it).
std::string ImageFilePath(const std::string& imagePath)
{
    std::string upper = Upper(imagePath);
    // The search runs on upper-cased text and so ignores case. With C:\Windows as the Windows
    // folder, "\SystemRoot\system32\drivers\abc.sys" is cut to "SYSTEM32\DRIVERS\ABC.SYS" and
    // becomes "C:\Windows\SYSTEM32\DRIVERS\ABC.SYS".
    if (const auto at = upper.find("SYSTEM32"); at != std::string::npos)
        upper.erase(0, at);
    return Platform::WindowsDirectory() + "\\" + upper;
}

bool FileExists(const std::string& windowsPath)
{
    const auto path = Platform::ResolveWindowsPath(windowsPath);
    std::error_code ec;
    // The error_code form makes a lookup that fails count as no file instead of throwing; a folder
    // does not count either.
    return path && std::filesystem::is_regular_file(*path, ec);
}

// The INF that a driver node names, as a Windows path; nullopt when its
// InfPath is missing or not a plain file name.
std::optional<std::string> NodeInfPath(const std::string& node)
{
    const auto infName = ReadText(node, "InfPath");
    if (!infName)
        return std::nullopt;
    // The name is appended to the INF folder below, so one with a separator, such as "..\x.inf",
    // would lead out of that folder.
    if (!IsPlainName(*infName)) {
        WriteLog("Error", "DriverHelperUtility::GetInfPathNode", node + " names the INF \"" + *infName +
                                                                      "\", which is not a file of the INF folder");
        return std::nullopt;
    }
    return Platform::WindowsDirectory() + "\\inf\\" + *infName;
}

// The class id of a class key path: from its last "{" to its last "}".
std::string ClassOfKey(const std::string& key)
{
    // Searching backwards from the last "}" drops the node number behind it:
    // "...\Class\{ab-1}\0000" gives "{AB-1}". Without a pair of braces the result is empty.
    const auto close = key.rfind('}');
    const auto open = close == std::string::npos ? std::string::npos : key.rfind('{', close);
    return open == std::string::npos ? std::string() : Upper(key.substr(open, close - open + 1));
}

// Whether the node's INF exists, belongs to the class of the node's key and
// still names the maker's hardware.
bool IsConfirmedNode(const std::string& node)
{
    const auto inf = NodeInfPath(node);
    const auto path = inf ? Platform::ResolveWindowsPath(*inf) : std::nullopt;
    if (!path || !FileExists(*inf))
        return false;
    const auto infClass = Platform::InfClassGuid(*path);
    // An exact comparison against the upper-case id from ClassOfKey, so the INF's class id must
    // come in the same form, braces included.
    if (!infClass || *infClass != ClassOfKey(node))
        return false;
    const auto lines = Platform::ReadInfLines(*path);
    // One INF line with either vendor id is enough; an INF that cannot be read confirms nothing.
    return lines && std::any_of(lines->begin(), lines->end(), [](const std::string& line) {
               return ContainsNoCase(line, "VEN_1701") || ContainsNoCase(line, "VEN_1721");
           });
}

std::optional<std::vector<Platform::Device>> PresentDevicesOf(const std::string& classId)
{
    return Platform::QueryDevices(Platform::DeviceQuery::PresentOfClass(classId));
}

// Whether a device of the set runs Windows' own driver for the maker's hardware.
bool IsInboxDriver(const std::vector<Platform::Device>& devices)
{
    for (const auto& device : devices) {
        // Both must stand in the same description: "BRENN Adapter (Microsoft Corporation)" counts,
        // "Microsoft Basic Display Adapter" does not, as it lacks the maker's word. One such
        // device decides for the whole class.
        if (ContainsWord(device.description, "microsoft") && NamesMaker(device.description)) {
            WriteLog("Info", "DriverHelperUtility::IsInboxDriver", "Inbox Driver");
            return true;
        }
    }
    return false;
}

void AddInboxClass(RunState& run, const std::string& classId)
{
    if (std::find(run.inboxClasses.begin(), run.inboxClasses.end(), classId) != run.inboxClasses.end()) {
        WriteLog("Info", "Main", "Already this ID is in list (" + classId + ").");
        return;
    }
    run.inboxClasses.push_back(classId);
    WriteLog("Info", "Main", "Added (" + classId + ") to InBox Driver List");
}

// The INF of the driver that the entry's service runs on a device of its
// class; empty when none is found.
std::string EntryInfPath(const DriverEntry& entry, const std::vector<Platform::Device>& devices)
{
    std::string inf;
    for (const auto& device : devices) {
        if (!device.service) {
            WriteLog("Info", "DriverHelperUtility::UnInstallDriver", device.instanceId + " has no service; skipped");
            continue;
        }
        if (!EqualsNoCase(*device.service, entry.service))
            continue;
        // The node is looked up by class alone; a present device that runs the entry's service is
        // the condition for looking. Without such a device the INF stays empty and UninstallEntry
        // removes nothing.
        const std::string node = GetInfPathNode(kClassKey + entry.classId);
        if (!node.empty())
            inf = NodeInfPath(node).value_or(inf);
    }
    return inf;
}

void UninstallEntry(RunState& run, const DriverEntry& entry)
{
    // Asked before any device is queried: a service that a staying device runs must keep its
    // driver.
    if (run.ServiceStays(entry.service)) {
        WriteLog("Info", "DriverHelperUtility::UnInstallDriver", entry.service + " stays: a device that stays runs it");
        return;
    }
    const auto devices = PresentDevicesOf(entry.classId);
    // Without a device list it cannot be told whether Windows serves the class itself, so the
    // entry is left alone.
    if (!devices)
        return;
    if (IsInboxDriver(*devices)) {
        AddInboxClass(run, entry.classId);
        return;
    }
    const std::string inf = EntryInfPath(entry, *devices);
    if (inf.empty())
        return;
    // InfStays knows bare file names, so the folder is cut off: "C:\Windows\inf\oem12.inf" is
    // asked as "oem12.inf". Without a separator, npos + 1 wraps to 0 and the whole text is used.
    if (run.InfStays(inf.substr(inf.find_last_of('\\') + 1))) {
        WriteLog("Info", "DriverHelperUtility::UnInstallDriver", inf + " stays: a device that stays runs it");
        return;
    }
    UninstallPackage(run, inf, {"DriverHelperUtility::UnInstallDriver. Driver NOT uninstalled Sucessfully. Error code is", ""});
}

bool HoldsBasicDisplayAdapter(const std::string& classId)
{
    const auto devices = PresentDevicesOf(classId);
    // A failed query counts as no such adapter, which keeps the class in the in-box list.
    if (!devices)
        return false;
    for (const auto& device : *devices) {
        if (ContainsNoCase(device.description, "microsoft basic display")) {
            WriteLog("Info", "CheckforMSBasicDispAdapter", "found microsoft basic display");
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<DriverEntry> SplitDriverEntry(const std::string& entry)
{
    // The text up to the first separator is the class id and the next run of other characters the
    // service; anything after that is ignored. "{id}; abc;1" gives "{id}" and "abc". Without a
    // separator the whole text is the class id, and the empty service is refused below.
    const auto cut = entry.find_first_of(" ;\t\n");
    DriverEntry split;
    split.classId = entry.substr(0, cut);
    if (cut != std::string::npos) {
        const auto start = entry.find_first_not_of(" ;\t\n", cut);
        // When no separator follows, npos - start is still larger than what is left, and substr
        // stops at the end of the text.
        if (start != std::string::npos)
            split.service = entry.substr(start, entry.find_first_of(" ;\t\n", start) - start);
    }
    if (!Platform::ParseGuid(split.classId)) {
        WriteLog("Exception", "WString2Guid", "\"" + split.classId + "\" is not a class id; the entry is skipped");
        return std::nullopt;
    }
    if (!IsPlainName(split.service)) {
        WriteLog("Error", "DriverHelperUtility::IsDriverInstalled",
                 "\"" + entry + "\" names no service; the entry is skipped");
        return std::nullopt;
    }
    return split;
}

std::vector<DriverEntry> InstalledDrivers(const std::vector<std::string>& entries)
{
    std::vector<DriverEntry> installed;
    for (const auto& text : entries) {
        const auto entry = SplitDriverEntry(text);
        if (!entry)
            continue;
        // A service that is not registered, or has no text ImagePath, is passed over without a log
        // line.
        const auto imagePath = ReadText(kServicesKey + entry->service, "ImagePath");
        if (!imagePath)
            continue;
        if (FileExists(ImageFilePath(*imagePath))) {
            WriteLog("Info", "DriverHelperUtility::IsDriverInstalled", "Path file exists");
            installed.push_back(*entry);
        } else {
            WriteLog("Info", "DriverHelperUtility::IsDriverInstalled", "Path DOESNOT file exists");
        }
    }
    return installed;
}

std::string GetInfPathNode(const std::string& classKey)
{
    const auto nodes = Platform::Registry::EnumSubKeys(Hive::LocalMachine, classKey);
    // A class key that cannot be listed gives the same empty result as one without a confirmed
    // node.
    if (!nodes)
        return {};
    for (const auto& name : *nodes) {
        const std::string node = classKey + "\\" + name;
        const auto provider = ReadText(node, "ProviderName");
        const auto matching = ReadText(node, "MatchingDeviceId");
        // The registry values are tested first, so INF files are read only for nodes that already
        // name the hardware and another provider than Microsoft.
        if (!provider || *provider == "Microsoft" || !matching || !ContainsNoCase(*matching, "ven_1701"))
            continue;
        // The first confirmed node wins; one that its INF does not confirm is logged and the
        // search goes on.
        if (IsConfirmedNode(node))
            return node;
        WriteLog("Info", "DriverHelperUtility::GetInfPathNode", node + " is not confirmed by its INF; left alone");
    }
    return {};
}

void RemoveStandaloneDrivers(RunState& run, const std::vector<DriverEntry>& installed)
{
    // UninstallEntry records its outcome in run and returns nothing, so an entry that stays does
    // not hold up the next.
    for (const auto& entry : installed)
        UninstallEntry(run, entry);
}

bool RemoveBasicDisplayClassFromInboxList(RunState& run)
{
    for (auto it = run.inboxClasses.begin(); it != run.inboxClasses.end(); ++it) {
        // The id is checked as a GUID first, so other text in the list never reaches the device
        // query.
        if (Platform::ParseGuid(*it) && HoldsBasicDisplayAdapter(*it)) {
            // erase makes the iterator invalid, so the loop must end here; this also limits a call
            // to one class.
            run.inboxClasses.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace Sweepora
