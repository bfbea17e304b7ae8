// The server's configuration file, read through the configuration manager.
#include "platform/MachineRoot.h"
#include "wireless/common/CWDProfileManager.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

// Replaces mirovasvc.config with the input and loads it through a new CWDProfileManager into a
// configuration reset for each run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CWDUtility ownerLog;
    static MirovaConfig_t config{};
    const auto folder = Platform::MachineRoot() / "program";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before Load.
    std::ofstream(folder / "mirovasvc.config", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The record is static, so the previous input's values would otherwise remain.
    config = {};
    ownerLog.SetLogEcho(CWDUtility::kMainSlot, false);
    CWDProfileManager manager(WDProfileOwner{config, "20240102_030405", ownerLog}, "C:\\program\\");
    manager.SetLogEcho(CWDUtility::kMainSlot, false);
    manager.Load();
    return 0;
}
