// msiexec: stands in for the system's Windows Installer program on the
// simulated machine. "msiexec /x <product code> [/qn] [REBOOT=...]" removes an
// installed product (platform/Installer.h) and ends with the installer's exit
// code: 0 removed, 3010 removed (a restart would be due), 1605 not
// installed, or the failure the product's fixture names; 1639 for a command
// line it does not take. The callers (the clean-up utility) read these
// codes: a code above 254 leaves the status 255 and the whole code in the
// machine (Platform::ExitWithCode). Every outcome but 0 is said on standard
// error with its code, though /qn shows no window.
#include "platform/Installer.h"
#include "platform/Process.h"
#include "platform/ProgramStart.h"
#include "platform/TextUtil.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::uint32_t kInvalidCommandLine = 1639;

const char* const kUsage = "usage: msiexec /x <product code> [/qn] [REBOOT=ReallySuppress]\n";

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

// What the installer's code means for the product, for standard error.
std::string Outcome(std::uint32_t code, const std::string& productCode)
{
    switch (code) {
    case Platform::ERROR_UNKNOWN_PRODUCT:
        return "the product " + productCode + " is not installed";
    case Platform::ERROR_SUCCESS_REBOOT_REQUIRED:
        return "the product " + productCode + " was removed; a restart is due to finish";
    case Platform::ERROR_INSTALL_FAILURE:
        return "the removal of the product " + productCode + " failed; it stays installed";
    default:
        return "the removal of the product " + productCode + " ended with an error";
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(argc, argv, kUsage))
        return *help;
    const std::string productCode = ProductToRemove(argc, argv);
    if (productCode.empty()) {
        std::fprintf(stderr, "msiexec: the command line is not valid (code %u)\n%s",
                     static_cast<unsigned>(kInvalidCommandLine), kUsage);
        Platform::ExitWithCode(kInvalidCommandLine);
    }
    const std::uint32_t code = Platform::RemoveProduct(productCode);
    if (code != 0)
        std::fprintf(stderr, "msiexec: %s (code %u)\n", Outcome(code, productCode).c_str(), static_cast<unsigned>(code));
    Platform::ExitWithCode(code);
}
