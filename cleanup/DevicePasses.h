#pragma once
// The device passes: every device that runs one of the maker's drivers is
// removed with its INF; the maker's PCI display devices are removed with the
// device tool; the device tree is rescanned; the Basic Display adapters can
// be disabled.
#include "cleanup/RunState.h"
#include "platform/Devices.h"

#include <optional>
#include <string>

namespace Sweepora {

// The INF file name of the maker's non-chipset driver that the device runs
// (manufacturer and provider both name the maker and neither is Microsoft;
// the driver's description names no chipset part); nullopt otherwise.
std::optional<std::string> VendorDriverInf(const Platform::Device& device);

// Whether the instance id is one of the maker's PCI hardware (VEN_1701, VEN_1721).
bool IsVendorHardware(const std::string& instanceId);

void RemoveVendorDevices(RunState& run);
void RemoveVendorPciDisplayDevices(RunState& run);
bool RescanDevices();
// Disables every present display device whose service is "BasicDisplay";
// false when one could not be disabled.
bool DisableBasicDisplayAdapters();

} // namespace Sweepora
