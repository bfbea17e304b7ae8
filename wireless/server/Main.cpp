// mirovasvc: the wireless-display server, a COM local server that can also
// run as the Windows service.
#include "platform/Diagnostics.h"
#include "platform/Process.h"
#include "platform/ProgramStart.h"
#include "wireless/server/COvrinMirovaModule.h"

int main(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(argc, argv, COvrinMirovaModule::Usage()))
        return *help;
    Platform::OutputDebugString("Mirova::WinMain Service x64 (enter)\n");
    int exitCode = 0;
    {
        COvrinMirovaModule module(Platform::ProgramPath());
        exitCode = module.WinMain({argv + 1, argv + argc});
    }
    Platform::ExitWithCode(static_cast<std::uint32_t>(exitCode));
}
