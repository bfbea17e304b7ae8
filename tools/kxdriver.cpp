// kxdriver: looks at and changes the simulated graphics hardware, and talks
// to the display-control library inside running programs.
//
//   kxdriver show                    adapters and displays of the machine
//   kxdriver event N                 fires driver event N in every running library
//   kxdriver plug ADAPTER DISPLAY    connects a display
//   kxdriver unplug ADAPTER DISPLAY  disconnects a display
//   kxdriver mode ADAPTER DISPLAY WIDTH HEIGHT HTOTAL VTOTAL CLOCK
//                                    forces a timing on a remote display
//   kxdriver mode ADAPTER DISPLAY edid
//                                    drives its sink's EDID timing again
//   kxdriver fail NAME RESULT        a remote-display call, or a write of the
//                                    3D settings, frame-rate targets, tuning,
//                                    video or display features, display groups
//                                    or application interception, answers
//                                    RESULT
//   kxdriver timing-lost             the timing query answers -5
//   kxdriver video-played            video played while the video probe is armed
//   kxdriver video ADAPTER           the adapter's video features: the presets
//                                    it offers, each feature with its range and
//                                    default, and the values the host wrote
//   kxdriver umd ADAPTER [KEY [VALUE]]
//                                    the adapter's 3D values as the host reads
//                                    them, one of them, or sets one
//   kxdriver profiles [AREA]         the application-profile store
//   kxdriver fps ADAPTER             the adapter's frame-rate caps and targets
//   kxdriver fps ADAPTER ac|dc TARGET|off
//                                    sets a frame-rate target as the host does
//   kxdriver tuning ADAPTER          the adapter's tuning: levels, ranges, values
//                                    the host wrote, measured values
//   kxdriver tuning ADAPTER set NAME VALUE
//                                    changes one fact of the tuning fixture
//   kxdriver interception            whether the driver reports application
//                                    starts and ends, for which process, and
//                                    the applications it reports
//   kxdriver app-start NAME PID [--store]
//                                    the process PID of the application NAME
//                                    (an executable file name, or with --store
//                                    a store key) started
//   kxdriver app-stop PID            the process PID ended
//   kxdriver desktops                every adapter's desktops (display maps) and
//                                    the displays showing them (targets)
//   kxdriver groups                  a line per stored display group
//   kxdriver group-create ADAPTER ROWS COLUMNS DISPLAY...
//                                    groups the displays, row by row, and enables
//                                    the group
//   kxdriver group-enable ADAPTER INDEX
//   kxdriver group-disable ADAPTER INDEX
//   kxdriver group-delete ADAPTER INDEX
//   kxdriver feature ADAPTER DISPLAY NAME VALUE
//                                    sets a display feature as the driver keeps
//                                    it: gpuScaling 0|1, scalingMode
//                                    preserve|full|center, glidra 0-7,
//                                    virtualResolution 0|1
//
// ADAPTER is the library's adapter index, DISPLAY the display's number under
// that adapter, both as "show" prints them. A plug or unplug changes the
// machine file, then does what Windows and the driver do on a hot-plug:
// WM_DISPLAYCHANGE and WM_DEVICECHANGE (DBT_DEVNODES_CHANGED) go to every
// top-level window, and the driver signals its hot-plug event (10). The
// machine root comes from KX_MACHINE_ROOT. Exit code 0 on success, 1 on
// failure, 2 on bad usage and on what the stand-in cannot do (a "fail" of a
// call it cannot make fail, a "group-create" on an adapter that
// cannot group).
//
// CLOCK is the pixel clock in 10 kHz (59400 is 594 MHz). A mode change and a
// lost timing are announced as a mode set is: WM_DISPLAYCHANGE to every
// top-level window. A failure set with "fail" holds for the server's calls
// (Vyx_*: the remote-display family) and for the writes of the 3D settings
// (Vyx2_Adapter_RegValueString_Set and the application-profile store's
// Profile_Create, ProfileApplication_Assign and RemoveApplication) of every
// running library until it is set to 0; so do the writes of the frame-rate
// targets (Vyx2_FPS_Settings_Set and _Reset), of tuning version 5
// (Vyx2_Tunara5_TNPerformanceLevels_Set, PowerControl_Set, FanSpeed_Set,
// FanSpeedToDefault_Set), of tuning version 6 (Vyx2_Tunara6_State_Set,
// StateEx_Set, State_Reset, PowerControl_Set, TargetTemperatureData_Set,
// FanPWMLimitData_Set, FanSpeed_Set, FanSpeed_Reset, ThermalLimitUnlock_Set),
// of the video features (Vyx2_MMD_FeatureValues_Set) and of the display
// features (Vyx2_DFP_GPUScalingEnable_Set, Vyx2_Adapter_RegValueInt_Set,
// Vyx2_Display_PreservedAspectRatio_Set, Vyx2_Display_ImageExpansion_Set,
// Vyx2_Display_GlidraState_Set and Vyx2_Display_Property_Set), of the quick
// setup's display groups (Vyx2_Display_SLSMapConfig_Create, SetState,
// Rearrange, Delete and Vyx2_Display_Modes_Set) and of the per-game switch
// (Vyx2_ApplicationProfiles_AppInterception_Set and AppInterceptionList_Set).
//
// "video-played" does what the driver does when it sees video played on an
// adapter whose video probe the program armed: the probe's value becomes
// "reported" and the driver signals that its video values changed (event 14).
// It fails when no adapter's probe is armed.
//
// "umd" shows every value of the adapter's "UMD" key and its "_NA" flags
// (in the adapter's key itself), with the fixture's values the driver answers
// until its class key holds them, decoded as the host reads them (zero bytes
// dropped). A value set is stored in the adapter's text form (8-bit or
// UTF-16, "umdText"), where the host's next read finds it.
//
// "fps" works on the targets the driver keeps below the adapter's driver key,
// as the library's Vyx2_FPS_Settings_Set does: a TARGET within the side's
// range switches it on at that target, "off" (or 0) switches it off and keeps
// the target. Any other TARGET outside the range is refused and changes nothing.
//
// "tuning" prints clocks in MHz, temperatures in degrees, as the host reads
// them (truncated), with what the host wrote and the fixture's defaults.
// "set" changes a fact the driver measures or reports (activity, engineClock,
// memoryClock and vddc in the driver's units: clocks MHz x 100; temperature
// in thousandths of a degree; level, fanPercent, fanRpm, fanFlags,
// fanSpeedType, levelCount); running libraries see it at their next read.
//
// "show" prints under each display its features in force: gpuScaling,
// scalingMode, glidra (with its refresh range in millionths of a hertz),
// virtualResolution (each "unsupported" when the display lacks it) and
// underscan. "feature" refuses a feature the display lacks; it stores the
// change below the adapter's driver key, as the driver does, whose change the
// host watches: a display page in view shows it at once.
//
// "groups" prints, per group: its adapter, index, grid (rows x columns),
// orientation, layout value, "enabled" or "disabled", then its records in
// hex as the library hands them out: the group record, its targets, native
// modes, native offsets, bezel modes, transient modes and offsets (a list
// comma-separated, "-" when empty). A group change, like the library's,
// rewrites the adapter's store and sends WM_DISPLAYCHANGE to every
// top-level window; running libraries see it after their next refresh.
//
// "app-start" and "app-stop" do what the driver does when a process starts
// or ends: while interception is on, a start of an application on its list
// (file names compared case-blind; names cut to 255 characters), and the end
// of a process reported started, is queued as a start/stop record and the
// driver signals event 15 (start) or 16 (end). Anything else is not
// reported ("not reported" on standard output, exit code 0).
#include "tools/KxDriver.h"

#include "platform/Desktop.h"
#include "platform/ProgramStart.h"

#include <charconv>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace KxDriver {

namespace {

constexpr int kBitsPerPixel = 32;

const char* const kUsage =
    "usage: kxdriver show\n"
    "       kxdriver event N\n"
    "       kxdriver plug ADAPTER DISPLAY\n"
    "       kxdriver unplug ADAPTER DISPLAY\n"
    "       kxdriver mode ADAPTER DISPLAY WIDTH HEIGHT HTOTAL VTOTAL CLOCK\n"
    "       kxdriver mode ADAPTER DISPLAY edid\n"
    "       kxdriver fail NAME RESULT\n"
    "       kxdriver timing-lost\n"
    "       kxdriver video-played\n"
    "       kxdriver video ADAPTER\n"
    "       kxdriver umd ADAPTER [KEY [VALUE]]\n"
    "       kxdriver profiles [AREA]\n"
    "       kxdriver fps ADAPTER [ac|dc TARGET|off]\n"
    "       kxdriver tuning ADAPTER [set NAME VALUE]\n"
    "       kxdriver interception\n"
    "       kxdriver app-start NAME PID [--store]\n"
    "       kxdriver app-stop PID\n"
    "       kxdriver desktops\n"
    "       kxdriver groups\n"
    "       kxdriver group-create ADAPTER ROWS COLUMNS DISPLAY...\n"
    "       kxdriver group-enable|group-disable|group-delete ADAPTER INDEX\n"
    "       kxdriver feature ADAPTER DISPLAY NAME VALUE\n";

} // namespace

int ParseNumber(const std::string& text, const char* what, int max)
{
    int value = -1;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size() || value < 0 || value > max)
        throw UsageError{std::string("bad ") + what + ": '" + text + "'"};
    return value;
}

// Any int, negative ones included.
int ParseInt(const std::string& text, const char* what)
{
    int value = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size())
        throw UsageError{std::string("bad ") + what + ": '" + text + "'"};
    return value;
}

int Fail(const std::string& text)
{
    return KxTool::Fail("kxdriver", text);
}

// What the stand-in cannot do: refused as a bad request, nothing changed.
int Refuse(const std::string& text)
{
    std::cerr << "kxdriver: " << text << "\n";
    return kBadUsage;
}

// What Windows announces after a mode set.
void AnnounceDisplayChange(int width, int height)
{
    Platform::BroadcastMessage(Platform::WM_DISPLAYCHANGE, kBitsPerPixel, (height & 0xFFFF) << 16 | (width & 0xFFFF));
}

namespace {

int Run(const Args& args)
{
    using Command = int (*)(const Args&);
    static const std::pair<const char*, Command> kCommands[] = {
        {"show", Show},
        {"event", Event},
        {"plug", [](const Args& a) { return Plug(a, true); }},
        {"unplug", [](const Args& a) { return Plug(a, false); }},
        {"mode", Mode},
        {"fail", FailCall},
        {"timing-lost", TimingLost},
        {"video-played", VideoPlayed},
        {"video", Video},
        {"umd", Umd},
        {"profiles", Profiles},
        {"fps", FrameRate},
        {"tuning", TuningCommand},
        {"interception", Interception},
        {"app-start", AppStart},
        {"app-stop", AppStop},
        {"desktops", Desktops},
        {"groups", Groups},
        {"group-create", GroupCreate},
        {"group-enable", GroupCommand},
        {"group-disable", GroupCommand},
        {"group-delete", GroupCommand},
        {"feature", Feature},
    };
    try {
        if (args.empty())
            throw UsageError{"no command"};
        for (const auto& [name, command] : kCommands)
            if (args[0] == name)
                return command(args);
        throw UsageError{"unknown command '" + args[0] + "'"};
    } catch (const UsageError& e) {
        std::cerr << "kxdriver: " << e.text << "\n" << kUsage;
        return kBadUsage;
    }
}

} // namespace

} // namespace KxDriver

int main(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(argc, argv, KxDriver::kUsage))
        return *help;
    return KxDriver::Run(KxDriver::Args(argv + 1, argv + argc));
}
