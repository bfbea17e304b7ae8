// msiexec: stands in for the system's Windows Installer program on the
// simulated machine. "msiexec /x <product code> [/qn] [REBOOT=...]" removes an
// installed product (platform/Installer.h) and ends with the installer's exit
// code: 0 removed, 3010 removed (a restart would be due), 1605 not
// installed, or the failure the product's fixture names; 1639 for a command
// line it does not take.
#include "platform/Installer.h"
#include "platform/Process.h"
#include "platform/TextUtil.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::uint32_t kInvalidCommandLine = 1639;

// The product code of a removal command line; empty for any other.
std::string ProductToRemove(int argc, char** argv)
{
    std::string productCode;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (Platform::EqualsNoCase(arg, "/x") && i + 1 < argc)
            productCode = argv[++i];
        else if (!Platform::EqualsNoCase(arg, "/qn") && !Platform::EqualsNoCase(arg.substr(0, 7), "REBOOT="))
            return {};
    }
    return productCode;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string productCode = ProductToRemove(argc, argv);
    if (productCode.empty()) {
        std::fprintf(stderr, "usage: msiexec /x <product code> [/qn] [REBOOT=ReallySuppress]\n");
        Platform::ExitWithCode(kInvalidCommandLine);
    }
    Platform::ExitWithCode(Platform::RemoveProduct(productCode));
}
