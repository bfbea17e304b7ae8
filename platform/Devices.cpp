#include "platform/Devices.h"

#include "platform/Diagnostics.h"
#include "platform/Journal.h"
#include "platform/MachineJson.h"

#include <QJsonArray>

#include <algorithm>
#include <cctype>
#include <functional>

namespace Platform {

namespace {

const char* const kDeviceFile = "devices/devices.json";

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Text(const QJsonObject& object, const char* name)
{
    return object.value(name).toString().toStdString();
}

std::optional<DeviceDriver> DriverOf(const QJsonObject& device)
{
    const QJsonValue value = device.value("driver");
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject driver = value.toObject();
    return DeviceDriver{Text(driver, "inf"), Text(driver, "provider"), Text(driver, "manufacturer"),
                        Text(driver, "description")};
}

Device DeviceOf(const QJsonObject& object)
{
    Device device;
    device.instanceId = Text(object, "instanceId");
    device.classGuid = Text(object, "class");
    device.description = Text(object, "description");
    if (object.value("service").isString())
        device.service = Text(object, "service");
    for (const QJsonValue& id : object.value("hardwareIds").toArray())
        device.hardwareIds.push_back(id.toString().toStdString());
    device.present = object.value("present").toBool(true);
    device.disabled = object.value("disabled").toBool(false);
    device.driver = DriverOf(object);
    return device;
}

bool Matches(const Device& device, const DeviceQuery& query)
{
    return (!query.classGuid || EqualsNoCase(device.classGuid, *query.classGuid)) &&
           (!query.enumerator || EqualsNoCase(device.Enumerator(), *query.enumerator)) &&
           (!query.presentOnly || device.present);
}

// Applies change to the device of that id in the device file.
bool ChangeDevice(const std::string& instanceId, const std::function<void(QJsonArray&, int)>& change)
{
    return UpdateMachineJson(kDeviceFile, [&](QJsonObject& root) {
        QJsonArray devices = root.value("devices").toArray();
        for (int i = 0; i < devices.size(); ++i) {
            if (EqualsNoCase(Text(devices[i].toObject(), "instanceId"), instanceId)) {
                change(devices, i);
                root["devices"] = devices;
                return true;
            }
        }
        return false;
    });
}

} // namespace

std::string Device::Enumerator() const
{
    return instanceId.substr(0, instanceId.find('\\'));
}

std::optional<std::vector<Device>> QueryDevices(const DeviceQuery& query)
{
    auto root = ReadMachineJson(kDeviceFile);
    if (!root)
        return std::nullopt;
    std::vector<Device> devices;
    for (const QJsonValue& value : root->value("devices").toArray()) {
        Device device = DeviceOf(value.toObject());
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
    const bool removed = ChangeDevice(instanceId, [](QJsonArray& devices, int i) { devices.removeAt(i); });
    if (removed)
        JournalRemoval("device", instanceId);
    return removed;
}

bool SetDeviceDisabled(const std::string& instanceId, bool disabled)
{
    return ChangeDevice(instanceId, [disabled](QJsonArray& devices, int i) {
        QJsonObject device = devices[i].toObject();
        device["disabled"] = disabled;
        devices[i] = device;
    });
}

bool RescanDevices()
{
    return ReadMachineJson(kDeviceFile).has_value();
}

} // namespace Platform
