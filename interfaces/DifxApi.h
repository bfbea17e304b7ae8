#pragma once
// The driver-package library's entry point, as its callers load it by name.
#include <cstdint>

// Flags of DriverPackageUninstall.
constexpr std::uint32_t DRIVER_PACKAGE_FORCE = 0x4;
constexpr std::uint32_t DRIVER_PACKAGE_DELETE_FILES = 0x20;

// Removes the driver package of an OEM INF (its full Windows path, UTF-8) from the
// driver store. 0 when removed, else an error code. needReboot (may be null)
// is set to 0: nothing here waits for a restart.
using DriverPackageUninstallFn = std::uint32_t (*)(const char* infPath, std::uint32_t flags, const void* installInfo,
                                                   int* needReboot);
extern "C" std::uint32_t DriverPackageUninstall(const char* infPath, std::uint32_t flags, const void* installInfo,
                                                int* needReboot);
