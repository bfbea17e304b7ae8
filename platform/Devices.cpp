/*
 * Reads and edits the device list in the machine's JSON file. A query turns each entry into a
 * Device and then filters it, while disabling edits the JSON itself, so that members unknown to
 * Device are not lost on the way. Nothing is kept in memory between calls. Instance ids are
 * compared without regard to case.
 */
#include "platform/Devices.h"

#include "platform/Diagnostics.h"
#include "platform/Journal.h"
#include "platform/MachineJson.h"
#include "platform/TextUtil.h"

#include <functional>

namespace Platform {

namespace {

const char* const kDeviceFile = "devices/devices.json";

std::optional<DeviceDriver> DriverOf(const JsonValue& device)
{
    const JsonValue& driver = device["driver"];
    if (!driver.IsObject())
        return std::nullopt;
    return DeviceDriver{driver["inf"].ToString(), driver["provider"].ToString(), driver["manufacturer"].ToString(),
                        driver["description"].ToString()};
}

// A device counts as present and enabled unless the file says otherwise.
Device DeviceOf(const JsonValue& object)
{
    Device device;
    device.instanceId = object["instanceId"].ToString();
    device.classGuid = object["class"].ToString();
    device.description = object["description"].ToString();
    // Left unset unless it is a string, so that having no service differs from an empty name.
    if (object["service"].IsString())
        device.service = object["service"].ToString();
    for (const JsonValue& id : object["hardwareIds"].Items())
        device.hardwareIds.push_back(id.ToString());
    device.present = object["present"].ToBool(true);
    device.disabled = object["disabled"].ToBool(false);
    device.driver = DriverOf(object);
    return device;
}

// A criterion that is not set lets every device through.
bool Matches(const Device& device, const DeviceQuery& query)
{
    return (!query.classGuid || EqualsNoCase(device.classGuid, *query.classGuid)) &&
           (!query.enumerator || EqualsNoCase(device.Enumerator(), *query.enumerator)) &&
           (!query.presentOnly || device.present);
}

// Applies change to the device of that id in the device file.
bool ChangeDevice(const std::string& instanceId, const std::function<void(JsonValue::Array&, size_t)>& change)
{
    // Only the first device with the id is changed. The callback returns false when there is none.
    return UpdateMachineJson(kDeviceFile, [&](JsonValue& root) {
        auto& devices = root.MutableMembers()["devices"].MutableItems();
        for (size_t i = 0; i < devices.size(); ++i) {
            if (EqualsNoCase(devices[i]["instanceId"].ToString(), instanceId)) {
                change(devices, i);
                return true;
            }
        }
        return false;
    });
}

} // namespace

std::string Device::Enumerator() const
{
    // Without a backslash find gives npos, and the whole id is returned.
    return instanceId.substr(0, instanceId.find('\\'));
}

std::optional<std::vector<Device>> QueryDevices(const DeviceQuery& query)
{
    auto root = ReadMachineJson(kDeviceFile);
    if (!root)
        return std::nullopt;
    std::vector<Device> devices;
    for (const JsonValue& value : (*root)["devices"].Items()) {
        Device device = DeviceOf(value);
        // Tested before the filter, so the report comes whatever the query asked for.
        if (device.instanceId.empty()) {
            ReportProblem("a device without an instance id in " + std::string(kDeviceFile) + " is skipped");
            continue;
        }
        if (Matches(device, query))
            devices.push_back(std::move(device));
    }
    return devices;
}

bool RemoveDevice(const std::string& instanceId)
{
    const bool removed = RemoveMachineJsonItem(kDeviceFile, "devices", [&](const JsonValue& device) {
        return EqualsNoCase(device["instanceId"].ToString(), instanceId) ? ItemAction::Remove : ItemAction::Next;
    });
    // An id that matched nothing leaves no trace in the journal.
    if (removed)
        JournalRemoval("device", instanceId);
    return removed;
}

bool SetDeviceDisabled(const std::string& instanceId, bool disabled)
{
    // A device already in the wanted state still counts as a success.
    return ChangeDevice(instanceId, [disabled](JsonValue::Array& devices, size_t i) {
        devices[i].MutableMembers()["disabled"] = disabled;
    });
}

bool RescanDevices()
{
    // Only tests that the file can be read; there is no stored tree to renew, since QueryDevices
    // reads the file each time.
    return ReadMachineJson(kDeviceFile).has_value();
}

} // namespace Platform
