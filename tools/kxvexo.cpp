// kxvexo: steers the stand-in encode library inside running programs, and
// shows the frames it made.
//
//   kxvexo show                    the control settings
//   kxvexo fail NAME RESULT        the entry point NAME answers RESULT (0: works again)
//   kxvexo stall on|off            queries answer no output
//   kxvexo burst N                 queries answer nothing until N frames are due (0: off)
//   kxvexo empty on|off            every answering query begins with an output without data
//   kxvexo oversize BYTES          outputs are padded beyond BYTES (0: off)
//   kxvexo audio WORD              the audio format word reported (0: the configuration's)
//   kxvexo reset                   every setting back to normal
//   kxvexo journal [clear]         the frames made, or empties the journal
//
// Numbers are decimal or 0x-hexadecimal. A setting holds for every session
// of every running library from their next call on; the machine root comes
// from KX_MACHINE_ROOT. Exit code 0 on success, 1 on failure, 2 on bad usage.
#include "platform/FileUtil.h"
#include "standins/vexo/VexoControl.h"
#include "tools/ToolCommands.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace {

using KxTool::kOk;
using KxTool::ParseUnsigned;
using KxTool::UsageError;

const char* const kUsage =
    "usage: kxvexo show\n"
    "       kxvexo fail NAME RESULT\n"
    "       kxvexo stall on|off\n"
    "       kxvexo burst N\n"
    "       kxvexo empty on|off\n"
    "       kxvexo oversize BYTES\n"
    "       kxvexo audio WORD\n"
    "       kxvexo reset\n"
    "       kxvexo journal [clear]\n"
    "NAME is one of DEMCreate, DEMDestroy, DEMGetConfig, DEMSetConfig, DEMStartEncode,\n"
    "DEMStopEncode, DEMQueryOutputs, DEMReclaimOutputResource. Numbers are decimal or\n"
    "0x-hexadecimal.\n";

constexpr std::uint64_t kWordMax = std::numeric_limits<std::uint32_t>::max();

void ExpectArguments(const std::vector<std::string>& args, size_t count, const char* what)
{
    if (args.size() != count + 1)
        throw UsageError{args[0] + " " + what};
}

std::uint32_t Word(const std::string& text, const char* what)
{
    return static_cast<std::uint32_t>(ParseUnsigned(text, what, kWordMax));
}

bool OnOff(const std::string& text)
{
    if (text != "on" && text != "off")
        throw UsageError{"bad switch: '" + text + "' (on or off)"};
    return text == "on";
}

int Change(const std::function<void(VexoSim::Control&)>& change)
{
    std::string error;
    if (!VexoSim::ChangeControl(change, &error))
        return KxTool::Fail("kxvexo", error);
    return kOk;
}

int Show(const std::vector<std::string>& args)
{
    ExpectArguments(args, 0, "takes no arguments");
    std::cout << VexoSim::FormatControl(VexoSim::LoadControl());
    return kOk;
}

int FailCall(const std::vector<std::string>& args)
{
    ExpectArguments(args, 2, "needs NAME and RESULT");
    const std::string& name = args[1];
    if (!VexoSim::IsEntryPointName(name))
        throw UsageError{"no entry point '" + name + "'"};
    const std::uint32_t result = Word(args[2], "result");
    return Change([&](VexoSim::Control& control) {
        if (result == DEM_OK)
            control.failures.erase(name);
        else
            control.failures[name] = result;
    });
}

int Stall(const std::vector<std::string>& args)
{
    ExpectArguments(args, 1, "needs on or off");
    const bool on = OnOff(args[1]);
    return Change([&](VexoSim::Control& control) { control.stall = on; });
}

int Burst(const std::vector<std::string>& args)
{
    ExpectArguments(args, 1, "needs N");
    const std::uint32_t frames = Word(args[1], "frame count");
    return Change([&](VexoSim::Control& control) { control.burst = frames; });
}

int Empty(const std::vector<std::string>& args)
{
    ExpectArguments(args, 1, "needs on or off");
    const bool on = OnOff(args[1]);
    return Change([&](VexoSim::Control& control) { control.emptyOutput = on; });
}

int Oversize(const std::vector<std::string>& args)
{
    ExpectArguments(args, 1, "needs BYTES");
    const std::uint32_t bytes = Word(args[1], "byte count");
    return Change([&](VexoSim::Control& control) { control.oversize = bytes; });
}

int Audio(const std::vector<std::string>& args)
{
    ExpectArguments(args, 1, "needs WORD");
    const std::uint32_t word = Word(args[1], "audio format word");
    return Change([&](VexoSim::Control& control) { control.audioFormat = word; });
}

int Reset(const std::vector<std::string>& args)
{
    ExpectArguments(args, 0, "takes no arguments");
    return Change([](VexoSim::Control& control) { control = {}; });
}

int Journal(const std::vector<std::string>& args)
{
    if (args.size() == 2 && args[1] == "clear") {
        std::error_code ec;
        std::filesystem::remove(VexoSim::FrameJournalFile(), ec);
        return ec ? KxTool::Fail("kxvexo", "cannot remove " + VexoSim::FrameJournalFile().string()) : kOk;
    }
    ExpectArguments(args, 0, "takes nothing or clear");
    for (const std::string& line : Platform::ReadLines(VexoSim::FrameJournalFile()))
        std::cout << line << "\n";
    return kOk;
}

} // namespace

int main(int argc, char** argv)
{
    return KxTool::Run("kxvexo", kUsage, argc, argv, {
        {"show", Show},
        {"fail", FailCall},
        {"stall", Stall},
        {"burst", Burst},
        {"empty", Empty},
        {"oversize", Oversize},
        {"audio", Audio},
        {"reset", Reset},
        {"journal", Journal}
    });
}
