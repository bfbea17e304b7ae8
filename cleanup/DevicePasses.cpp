#include "cleanup/DevicePasses.h"

#include "cleanup/DriverPackages.h"
#include "cleanup/Launcher.h"
#include "cleanup/Text.h"
#include "cleanup/UtilityLog.h"
#include "platform/DriverStore.h"
#include "platform/WindowsPath.h"

#include <algorithm>
#include <filesystem>

namespace Sweepora {

namespace {

constexpr const char* kDisplayService = "ovrinkmdap";

bool NamesChipsetPart(const std::string& description)
{
    static const char* const kChipsetWords[] = {"SATA", "USB", "SMBUS", "IOMMU", "RAID",
                                                "PCI",  "I2C", "UART",  "GPIO",  "PSP"};
    const std::string upper = Upper(description);
    return std::any_of(std::begin(kChipsetWords), std::end(kChipsetWords),
                       [&](const char* word) { return upper.find(word) != std::string::npos; });
}

bool IsMakerNotMicrosoft(const std::string& name)
{
    return NamesMaker(name) && !ContainsNoCase(name, "MICROSOFT");
}

// The INF name with any INF-folder prefix taken off.
std::string WithoutInfFolder(const std::string& infName)
{
    const std::string prefix = Platform::WindowsDirectory() + "\\Inf\\";
    std::string name = infName;
    for (size_t at = Lower(name).find(Lower(prefix)); at != std::string::npos; at = Lower(name).find(Lower(prefix)))
        name.erase(at, prefix.size());
    return name;
}

// Runs the device tool's "remove" for the device; true when it ran and
// removed it.
bool RemoveWithDeviceTool(const RunState& run, const std::string& instanceId)
{
    // The instance id is one argument of its own: never cut, however long.
    const auto exitCode = LaunchAndWait(run.deviceTool, {"remove", "@" + instanceId}, kDeviceToolTimeLimitMs,
                                        "CommonHelperUtility::LaunchExeByCreateProcess");
    return exitCode == 0;
}

// Whether the device is still in the tree (also when the tree cannot be
// read): a removal that reported a failure may have been finished all the
// same (a device tool ended halfway, its removal completed by the next writer).
bool StillInTree(const std::string& instanceId)
{
    const auto devices = Platform::QueryDevices(Platform::DeviceQuery::All());
    return !devices || std::any_of(devices->begin(), devices->end(), [&](const Platform::Device& device) {
               return EqualsNoCase(device.instanceId, instanceId);
           });
}

// Removes the device with the device tool, else as DiUninstallDevice does;
// one that stays keeps what it runs.
bool RemoveVendorDevice(RunState& run, const Platform::Device& device, const std::string& infName)
{
    if (RemoveWithDeviceTool(run, device.instanceId) || Platform::RemoveDevice(device.instanceId) ||
        !StillInTree(device.instanceId)) {
        run.Removed("device");
        return true;
    }
    WriteLog("Error", "DriverHelperUtility::RemoveDevices", device.instanceId + " cannot be removed");
    run.DeviceStays(device.instanceId, infName, device.service.value_or(""));
    return false;
}

// Removes the package of removed devices. A package that cannot be looked
// at (an unreadable INF folder) is tried all the same: the uninstall says
// why it cannot remove it.
void RemoveDevicePackage(RunState& run, const std::string& infName)
{
    if (run.InfStays(infName)) {
        WriteLog("Info", "DriverHelperUtility::RemoveDevices",
                 infName + " stays: a device that stays runs it");
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(Platform::InfFolder() / infName, ec) && !ec)
        return;
    if (Platform::UninstallOemInf(infName)) {
        run.Removed("driver package");
    } else {
        WriteLog("Error", "DriverHelperUtility::RemoveDevices", infName + " cannot be removed");
        run.Failed("the driver package " + infName + " could not be removed and stays");
    }
}

} // namespace

std::optional<std::string> VendorDriverInf(const Platform::Device& device)
{
    if (!device.driver || device.driver->manufacturer.empty() || device.driver->provider.empty())
        return std::nullopt;
    if (!IsMakerNotMicrosoft(device.driver->manufacturer) || !IsMakerNotMicrosoft(device.driver->provider) ||
        NamesChipsetPart(device.driver->description))
        return std::nullopt;
    return WithoutInfFolder(device.driver->infName);
}

bool IsVendorHardware(const std::string& instanceId)
{
    return instanceId.find("VEN_1701") != std::string::npos || instanceId.find("VEN_1721") != std::string::npos;
}

std::optional<std::string> RemovableDeviceInf(const Platform::Device& device)
{
    const auto inf = VendorDriverInf(device);
    if (!inf || !IsVendorHardware(device.instanceId) || !IsPlainName(*inf))
        return std::nullopt;
    return inf;
}

bool IsVendorPciDisplayDevice(const Platform::Device& device)
{
    return device.service && EqualsNoCase(*device.service, kDisplayService) &&
           EqualsNoCase(device.Enumerator(), "PCI") && IsVendorHardware(device.instanceId);
}

void NotePackagesOfDevices(RunState& run, const std::vector<Platform::Device>& devices)
{
    for (const auto& device : devices)
        if (const auto inf = RemovableDeviceInf(device))
            run.packagesOfDevices.insert(Lower(*inf));
}

void RemoveVendorDevices(RunState& run)
{
    const auto devices = Platform::QueryDevices(Platform::DeviceQuery::All());
    if (!devices) {
        WriteLog("Error", "DriverHelperUtility::RemoveDevices", "The device tree cannot be read");
        run.devicesUnlisted = true;
        return;
    }
    // A package goes after all its devices: one that a device which stays
    // shares stays with it.
    std::vector<std::string> packages;
    for (const auto& device : *devices) {
        const auto inf = VendorDriverInf(device);
        if (!inf || !IsVendorHardware(device.instanceId))
            continue;
        if (!IsPlainName(*inf)) {
            WriteLog("Error", "DriverHelperUtility::RemoveDevices",
                     device.instanceId + " names the INF \"" + *inf + "\", which is not a file of the INF folder");
            continue;
        }
        if (RemoveVendorDevice(run, device, *inf))
            packages.push_back(*inf);
    }
    run.packagesOfDevices.clear();
    for (const auto& inf : WithoutDuplicates(packages))
        RemoveDevicePackage(run, inf);
}

void RemoveVendorPciDisplayDevices(RunState& run)
{
    const auto devices = Platform::QueryDevices(Platform::DeviceQuery::OfEnumerator("PCI"));
    if (!devices) {
        run.devicesUnlisted = true;
        return;
    }
    for (const auto& device : *devices) {
        if (!device.service || !EqualsNoCase(*device.service, kDisplayService) ||
            !IsVendorHardware(device.instanceId) || run.stayingDevices.contains(device.instanceId))
            continue;
        if (RemoveWithDeviceTool(run, device.instanceId) || !StillInTree(device.instanceId)) {
            run.Removed("device");
        } else {
            WriteLog("Error", "RemoveVendorPciDisplayDevices", device.instanceId + " cannot be removed");
            run.DeviceStays(device.instanceId, VendorDriverInf(device).value_or(""), *device.service);
        }
    }
}

bool RescanDevices()
{
    return Platform::RescanDevices();
}

bool DisableBasicDisplayAdapters()
{
    const auto devices = Platform::QueryDevices(Platform::DeviceQuery::PresentOfClass(kDisplayClass));
    if (!devices)
        return false;
    bool allDisabled = true;
    for (const auto& device : *devices)
        if (device.service && EqualsNoCase(*device.service, "basicdisplay") &&
            !Platform::SetDeviceDisabled(device.instanceId, true))
            allDisabled = false;
    return allDisabled;
}

} // namespace Sweepora
