// kxdevices: shows what the clean-up utility works on in the simulated
// machine: its devices, the OEM INF files of the driver store and the
// installed products. Exit code 0; 1 when any of the three cannot be read
// (said, and the others still shown); 2 for a bad command line.
#include "platform/Devices.h"
#include "platform/DriverStore.h"
#include "platform/Installer.h"
#include "platform/ProgramStart.h"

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

// False when the INF folder is there but cannot be listed.
bool ShowPackages()
{
    bool unreadable = false;
    const auto names = Platform::OemInfNames(&unreadable);
    if (unreadable) {
        std::printf("driver packages: the INF folder cannot be listed\n");
        std::fprintf(stderr, "kxdevices: the INF folder %s cannot be listed\n", Platform::InfFolder().c_str());
        return false;
    }
    std::printf("driver packages (%zu):\n", names.size());
    for (const auto& name : names) {
        const auto guid = Platform::InfClassGuid(Platform::InfFolder() / name);
        std::printf("  %s  class %s\n", name.c_str(), guid ? guid->c_str() : "(none)");
    }
    return true;
}

// False when the product file cannot be read (said by the platform).
bool ShowProducts()
{
    bool unreadable = false;
    const auto products = Platform::InstalledProducts(&unreadable);
    if (unreadable) {
        std::printf("installed products: the product file cannot be read\n");
        return false;
    }
    std::printf("installed products (%zu):\n", products.size());
    for (const auto& line : products)
        std::printf("  %s\n", line.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const char* const usage = "usage: kxdevices show\n";
    if (const auto help = Platform::StartProgram(argc, argv, usage))
        return *help;
    if (argc != 2 || std::string(argv[1]) != "show") {
        std::fputs(usage, stderr);
        return 2;
    }
    const bool devicesRead = ShowDevices();
    const bool packagesRead = ShowPackages();
    const bool productsRead = ShowProducts();
    return devicesRead && packagesRead && productsRead ? 0 : 1;
}
