#pragma once
// The device passes: every device that runs one of the maker's drivers is
// removed with its INF; the maker's PCI display devices are removed with the
// device tool; the device tree is rescanned; the Basic Display adapters can
// be disabled.
#include "cleanup/RunState.h"
#include "platform/Devices.h"

#include <optional>
#include <string>
#include <vector>

namespace Sweepora {

// The INF file name of the maker's non-chipset driver that the device runs
// (manufacturer and provider both name the maker and neither is Microsoft;
// the driver's description names no chipset part); nullopt otherwise.
std::optional<std::string> VendorDriverInf(const Platform::Device& device);

// Whether the instance id is one of the maker's PCI hardware (VEN_1701, VEN_1721).
bool IsVendorHardware(const std::string& instanceId);

// The INF of a device that the device pass removes (the maker's hardware
// running its non-chipset driver from a file of the INF folder); nullopt for
// a device it leaves alone.
std::optional<std::string> RemovableDeviceInf(const Platform::Device& device);

// Whether the PCI display pass removes the device (the maker's PCI hardware
// running its display driver).
bool IsVendorPciDisplayDevice(const Platform::Device& device);

// Notes in run the packages that devices to be removed run: the package pass
// leaves them, to go after their devices.
void NotePackagesOfDevices(RunState& run, const std::vector<Platform::Device>& devices);

// Removes every device that RemovableDeviceInf names, then their packages,
// but those a device that stays runs. A device whose removal fails stays,
// told, with what it runs.
void RemoveVendorDevices(RunState& run);
// Removes the maker's PCI display devices with the device tool; one that
// cannot be removed stays, told, with the driver it runs.
void RemoveVendorPciDisplayDevices(RunState& run);
bool RescanDevices();
// Disables every present display device whose service is "BasicDisplay";
// false when one could not be disabled.
bool DisableBasicDisplayAdapters();

} // namespace Sweepora
