// The wrapper's Dir.txt, read by the utility for the restart hand-over: any
// bytes give a quoted command naming the wrapper, or none.
#include "cleanup/FinishDialog.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = Platform::MachineRoot() / "Dir.txt";
    Platform::WriteFileAtomic(file, std::string(reinterpret_cast<const char*>(data), size),
                              Platform::Durability::ProcessCrash);
    const auto command = Sweepora::HandOverCommand(file);
    if (command && (!command->starts_with('"') || !command->ends_with("/sweeporastub\" silent")))
        std::abort();
    return 0;
}
