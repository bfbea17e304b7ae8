// kxdevices: shows what the clean-up utility works on in the simulated
// machine: its devices, the OEM INF files of the driver store and the
// installed products.
#include "platform/Devices.h"
#include "platform/DriverStore.h"
#include "platform/Installer.h"

#include <cstdio>
#include <string>

namespace {

// False when the device file cannot be read (malformed, or no regular file).
bool ShowDevices()
{
    const auto devices = Platform::QueryDevices(Platform::DeviceQuery::All());
    if (!devices) {
        std::printf("devices: the device file cannot be read\n");
        return false;
    }
    std::printf("devices (%zu):\n", devices->size());
    for (const auto& d : *devices) {
        std::printf("  %s\n    class %s, service %s%s%s\n", d.instanceId.c_str(), d.classGuid.c_str(),
                    d.service ? d.service->c_str() : "(none)", d.present ? "" : ", not present",
                    d.disabled ? ", disabled" : "");
        std::printf("    %s\n", d.description.c_str());
        if (d.driver)
            std::printf("    driver %s by %s (%s)\n", d.driver->infName.c_str(), d.driver->provider.c_str(),
                        d.driver->manufacturer.c_str());
    }
    return true;
}

void ShowPackages()
{
    const auto names = Platform::OemInfNames();
    std::printf("driver packages (%zu):\n", names.size());
    for (const auto& name : names) {
        const auto guid = Platform::InfClassGuid(Platform::InfFolder() / name);
        std::printf("  %s  class %s\n", name.c_str(), guid ? guid->c_str() : "(none)");
    }
}

void ShowProducts()
{
    const auto products = Platform::InstalledProducts();
    std::printf("installed products (%zu):\n", products.size());
    for (const auto& line : products)
        std::printf("  %s\n", line.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) != "show") {
        std::fprintf(stderr, "usage: kxdevices show\n");
        return 2;
    }
    const bool devicesRead = ShowDevices();
    ShowPackages();
    ShowProducts();
    return devicesRead ? 0 : 1;
}
