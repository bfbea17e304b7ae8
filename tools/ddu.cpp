// ddu: stands in for the driver kit's device-removal tool that the clean-up
// utility carries. "ddu remove @<instance id>" removes that device from the
// simulated machine's device tree. Exit code 0 when a device was removed,
// 1 when none has that id, 2 for a bad command line.
#include "platform/Devices.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "remove" || argv[2][0] != '@' || argv[2][1] == '\0') {
        std::fprintf(stderr, "usage: ddu remove @<device instance id>\n");
        return 2;
    }
    const std::string instanceId = argv[2] + 1;
    if (!Platform::RemoveDevice(instanceId)) {
        std::printf("No matching devices found.\n");
        return 1;
    }
    std::printf("%s: Removed\n1 device(s) were removed.\n", instanceId.c_str());
    return 0;
}
