// kxmanifest: makes the manifest package that the host downloads from the
// driver server. "kxmanifest pack XML PACKAGE" writes PACKAGE holding the file
// XML as the package's manifest. Exit code 0; 1 for a file that cannot be
// read or written, or a manifest over the package's limits; 2 for a bad
// command line, with the usage.
#include "areas/home/runtime/ManifestPackage.h"
#include "platform/FileUtil.h"
#include "platform/ProgramStart.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const char* const usage = "usage: kxmanifest pack XML PACKAGE\n";
    if (const auto help = Platform::StartProgram(argc, argv, usage))
        return *help;
    if (argc != 4 || std::string(argv[1]) != "pack") {
        std::cerr << "kxmanifest: " << (argc < 2 ? "no command given" : "bad command line") << "\n" << usage;
        return 2;
    }
    const Platform::FileRead xml = Platform::ReadRegularFile(argv[2], Platform::kMaxMachineFileBytes);
    if (!xml.Ok()) {
        std::cerr << "kxmanifest: cannot read " << argv[2] << ": " << xml.why << "\n";
        return 1;
    }
    std::string error;
    const auto package =
        Runtime::ManifestPackage::Pack({{std::string(Runtime::ManifestPackage::ManifestName), xml.bytes}}, &error);
    if (!package) {
        std::cerr << "kxmanifest: " << error << "\n";
        return 1;
    }
    if (!Platform::WriteFileAtomic(argv[3], *package, Platform::Durability::ProcessCrash)) {
        std::cerr << "kxmanifest: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
