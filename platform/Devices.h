#pragma once
// The device tree of the simulated machine (what SetupAPI and the
// configuration manager show on Windows): "<root>/devices/devices.json",
//
//   {"devices": [{"instanceId": "PCI\\VEN_1701&DEV_7340\\4&1A2B&0&0008",
//                 "class": "{4d36e968-e325-11ce-bfc1-08002be10318}",
//                 "description": "...", "service": "ovrinkmdap",
//                 "hardwareIds": ["PCI\\VEN_1701&DEV_7340"], "present": true,
//                 "disabled": false,
//                 "driver": {"inf": "oem3.inf", "provider": "...",
//                            "manufacturer": "...", "description": "..."}}]}
//
// A device without "service" has no such property; without "driver" it has
// no installed driver. Removing a device blanks its entry in place (the
// file stays the same JSON; see RemoveMachineJsonItem) and is journalled as
// "device"; disabling one rewrites the file atomically.
#include <optional>
#include <string>
#include <vector>

namespace Platform {

struct DeviceDriver {
    std::string infName; // the INF's file name in the INF folder
    std::string provider;
    std::string manufacturer;
    std::string description;
};

struct Device {
    std::string instanceId;
    std::string classGuid; // as the fixture writes it; compare case-blind
    std::string description;
    std::optional<std::string> service;
    std::vector<std::string> hardwareIds;
    bool present = true;
    bool disabled = false;
    std::optional<DeviceDriver> driver;

    // The enumerator: the instance id up to its first '\' ("PCI").
    std::string Enumerator() const;
};

// Which devices a device set holds (SetupDiGetClassDevs): of one class, or of
// one enumerator, or all; present ones only or every one.
struct DeviceQuery {
    std::optional<std::string> classGuid;  // compared case-blind
    std::optional<std::string> enumerator; // compared case-blind
    bool presentOnly = false;

    static DeviceQuery All() { return {}; }
    static DeviceQuery PresentOfClass(std::string guid) { return {std::move(guid), std::nullopt, true}; }
    static DeviceQuery OfEnumerator(std::string name) { return {std::nullopt, std::move(name), false}; }
};

// nullopt when the device file is malformed (reported); no file means no
// devices. Entries without an instance id are skipped with a report.
std::optional<std::vector<Device>> QueryDevices(const DeviceQuery& query);

// Removes the device (the device tool's "remove", DiUninstallDevice); false
// when there is no device of that id.
bool RemoveDevice(const std::string& instanceId);

// Disables or enables a device (DIF_PROPERTYCHANGE); false when there is none.
bool SetDeviceDisabled(const std::string& instanceId, bool disabled);

// Re-enumerates the device tree from its root (CM_Reenumerate_DevNode):
// true when the tree can be read.
bool RescanDevices();

} // namespace Platform
