// ddu: stands in for the driver kit's device-removal tool that the clean-up
// utility carries. "ddu remove @<instance id>" removes that device from the
// simulated machine's device tree. Exit code 0 when a device was removed,
// 1 when none has that id or the tree cannot be read or changed (said on
// standard error), 2 for a bad command line.
#include "platform/Devices.h"
#include "platform/ProgramStart.h"
#include "platform/TextUtil.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <strings.h>

namespace {

const char* const kUsage = "usage: ddu remove @<device instance id>\n";

} // namespace

int main(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(argc, argv, kUsage))
        return *help;
    if (argc != 3 || std::string(argv[1]) != "remove" || argv[2][0] != '@' || argv[2][1] == '\0') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string instanceId = argv[2] + 1;
    if (!Platform::RemoveDevice(instanceId)) {
        // A device still listed, or a tree that cannot be read, was not
        // removed: that is no device that is missing, and is not said as one.
        const auto devices = Platform::QueryDevices(Platform::DeviceQuery::All());
        const bool there = devices && std::any_of(devices->begin(), devices->end(), [&](const Platform::Device& d) {
                               return Platform::EqualsNoCase(d.instanceId, instanceId);
                           });
        if (!devices || there) {
            std::fprintf(stderr, "ddu: %s could not be removed: the device tree cannot be %s\n", instanceId.c_str(),
                         devices ? "changed" : "read");
            return 1;
        }
        std::printf("No matching devices found.\n");
        std::fprintf(stderr, "ddu: no device has the instance id %s\n", instanceId.c_str());
        return 1;
    }
    std::printf("%s: Removed\n1 device(s) were removed.\n", instanceId.c_str());
    return 0;
}
