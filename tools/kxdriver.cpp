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
//   kxdriver fail NAME RESULT        a remote-display call answers RESULT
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
// call outside the server's family, a "group-create" on an adapter that
// cannot group).
//
// CLOCK is the pixel clock in 10 kHz (59400 is 594 MHz). A mode change and a
// lost timing are announced as a mode set is: WM_DISPLAYCHANGE to every
// top-level window. A failure set with "fail" holds for the server's calls
// (Vyx_*: the remote-display family) of every running library until it is
// set to 0.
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
// underscan. "feature" refuses a feature the display lacks; the host sees
// the change at its next read of the display.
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
#include "platform/Desktop.h"
#include "platform/Registry.h"
#include "platform/Types.h"
#include "platform/FileUtil.h"
#include "standins/vyxlib/VyxDisplayFeatures.h"
#include "standins/vyxlib/VyxFrameRate.h"
#include "standins/vyxlib/VyxGroups.h"
#include "standins/vyxlib/VyxInterception.h"
#include "standins/vyxlib/VyxMachine.h"
#include "standins/vyxlib/VyxProfileStore.h"
#include "standins/vyxlib/VyxTuning.h"
#include "standins/vyxlib/VyxUmdValues.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kHotplugEvent = 10;
constexpr int kMaxEventNumber = 0xFFFF;
constexpr Platform::WParam DBT_DEVNODES_CHANGED = 0x0007;
constexpr int kBitsPerPixel = 32;
constexpr const char* kTimingQuery = "Vyx_Display_TargetTiming_Get";
constexpr int kDisplayLost = -5;
constexpr int kVideoValuesEvent = 14;
constexpr int kAppStartEvent = 15;
constexpr int kAppStopEvent = 16;
constexpr int kMaxPid = 0x7FFFFFFF;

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

struct UsageError {
    std::string text;
};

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
    std::cerr << "kxdriver: " << text << "\n";
    return kFailed;
}

// What the stand-in cannot do: refused as a bad request, nothing changed.
int Refuse(const std::string& text)
{
    std::cerr << "kxdriver: " << text << "\n";
    return kBadUsage;
}

const char* const kScalingModeNames[] = {"preserve", "full", "center"};

// The display's features in force, as "show" prints them: as the host reads
// them (GPU scaling from the GPU's class key when it holds the display's
// value) and shows them (variable refresh and virtual resolution on above 0).
std::string FeatureLine(const VyxSim::Adapter& adapter, const VyxSim::Display& display)
{
    const VyxSim::DisplayFeatureStates states = VyxSim::ReadDisplayFeatures(adapter, display);
    const auto onOff = [](bool supported, bool on) { return supported ? (on ? "on" : "off") : "unsupported"; };
    std::ostringstream line;
    line << "features  gpuScaling="
         << onOff(display.gpuScaling.supported || states.gpuScalingInClassKey, states.gpuScaling != 0)
         << "  scalingMode=" << kScalingModeNames[VyxSim::ScalingModeOf(display, states)]
         << "  glidra=" << onOff(display.glidraSupported, states.glidra > 0);
    if (display.glidraSupported)
        line << "(" << display.glidraMinimumRefresh << "-" << display.glidraMaximumRefresh << ")";
    line << "  virtualResolution=" << onOff(display.virtualResolutionSupported, states.virtualResolution > 0)
         << "  underscan=" << (display.underscanSupported ? "supported" : "unsupported");
    return line.str();
}

int Feature(const std::vector<std::string>& args)
{
    if (args.size() != 5)
        throw UsageError{"feature needs ADAPTER, DISPLAY, NAME and VALUE"};
    const int adapterIndex = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    const int position = ParseNumber(args[2], "display", 0x7FFFFFFF);
    const std::string& name = args[3];
    const std::string& text = args[4];
    std::vector<std::pair<std::string, int>> states;
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* adapter = machine.FindAdapter(adapterIndex);
    if (!adapter || position >= static_cast<int>(adapter->displays.size()))
        return Fail("no display " + args[2] + " on adapter " + args[1]);
    const VyxSim::Display& display = adapter->displays[static_cast<size_t>(position)];
    bool supported = false;
    if (name == "gpuScaling") {
        supported = display.gpuScaling.supported;
        states = {{VyxSim::DisplayFeature::kGpuScaling, ParseNumber(text, "state", 1)}};
    } else if (name == "scalingMode") {
        if (text == "preserve") {
            supported = display.preservedAspectRatio.supported && display.imageExpansion.supported;
            states = {{VyxSim::DisplayFeature::kPreservedAspectRatio, 1}, {VyxSim::DisplayFeature::kImageExpansion, 1}};
        } else if (text == "full" || text == "center") {
            supported = display.imageExpansion.supported;
            states = {{VyxSim::DisplayFeature::kPreservedAspectRatio, 0},
                      {VyxSim::DisplayFeature::kImageExpansion, text == "full" ? 1 : 0}};
        } else {
            throw UsageError{"bad scaling mode: '" + text + "' (preserve, full or center)"};
        }
    } else if (name == "glidra") {
        supported = display.glidraSupported;
        states = {{VyxSim::DisplayFeature::kGlidra, ParseNumber(text, "state", 7)}};
    } else if (name == "virtualResolution") {
        supported = display.virtualResolutionSupported;
        states = {{VyxSim::DisplayFeature::kVirtualResolution, ParseNumber(text, "state", 1)}};
    } else {
        throw UsageError{"unknown feature '" + name + "' (gpuScaling, scalingMode, glidra, virtualResolution)"};
    }
    if (!supported)
        return Fail("display " + args[2] + " of adapter " + args[1] + " has no " + name);
    if (!VyxSim::StoreDisplayFeatures(*adapter, display, states))
        return Fail("cannot store the display's features");
    return kOk;
}

int Show(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"show takes no arguments"};
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    if (machine.adapters.empty()) {
        std::cout << "no adapter\n";
        return kOk;
    }
    for (const VyxSim::Adapter& a : machine.adapters) {
        const int bdf = (((a.bus & 0xFF) << 5 | (a.device & 0x1F)) << 3) | (a.function & 7);
        std::cout << "adapter " << a.index << "  bus " << a.bus << " device " << a.device << " function "
                  << a.function << " (BDF " << bdf << ")  vendor " << a.vendorId << "  "
                  << (a.present == 1 ? "present" : "not present")
                  << (a.index == machine.primaryAdapter ? "  primary" : "") << "  \"" << a.name << "\"\n";
        if (!a.aspects.empty())
            std::cout << "  aspects " << a.aspects << "\n";
        for (size_t d = 0; d < a.displays.size(); ++d) {
            const VyxSim::Display& display = a.displays[d];
            std::cout << "  display " << d << "  \"" << display.name << "\"  type " << display.type << "  connector "
                      << display.connector << "  " << (display.connected ? "connected" : "not connected") << "\n";
            std::cout << "    " << FeatureLine(a, display) << "\n";
        }
    }
    return kOk;
}

int Event(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw UsageError{"event needs N"};
    const int number = ParseNumber(args[1], "event number", kMaxEventNumber);
    if (!VyxSim::AppendDriverEvent(number))
        return Fail("cannot write " + VyxSim::EventFile().string());
    return kOk;
}

// What Windows announces after a mode set.
void AnnounceDisplayChange(int width, int height)
{
    Platform::BroadcastMessage(Platform::WM_DISPLAYCHANGE, kBitsPerPixel, (height & 0xFFFF) << 16 | (width & 0xFFFF));
}

int Plug(const std::vector<std::string>& args, bool connected)
{
    if (args.size() != 3)
        throw UsageError{args[0] + " needs ADAPTER and DISPLAY"};
    const int adapter = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    const int display = ParseNumber(args[2], "display", 0x7FFFFFFF);
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* found = machine.FindAdapter(adapter);
    if (found && display < static_cast<int>(found->displays.size()) &&
        found->displays[static_cast<size_t>(display)].connected == connected) {
        std::cout << "display " << display << " of adapter " << adapter << " is already "
                  << (connected ? "connected" : "not connected") << "\n";
        return kOk;
    }
    std::string error;
    if (!VyxSim::SetDisplayConnected(adapter, display, connected, &error))
        return Fail(error);
    // What Windows and the driver announce on a hot-plug.
    AnnounceDisplayChange(1920, 1080);
    Platform::BroadcastMessage(Platform::WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    if (!VyxSim::AppendDriverEvent(kHotplugEvent))
        return Fail("cannot write " + VyxSim::EventFile().string());
    return kOk;
}

int Mode(const std::vector<std::string>& args)
{
    const bool edid = args.size() == 4 && args[3] == "edid";
    if (args.size() != 8 && !edid)
        throw UsageError{"mode needs ADAPTER, DISPLAY and WIDTH HEIGHT HTOTAL VTOTAL CLOCK, or edid"};
    const int adapter = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    const int display = ParseNumber(args[2], "display", 0x7FFFFFFF);
    std::optional<VyxSim::Timing> timing;
    if (!edid) {
        VyxSim::Timing t;
        t.hActive = t.hView = ParseNumber(args[3], "width", 0x7FFF);
        t.vActive = t.vView = ParseNumber(args[4], "height", 0x7FFF);
        t.hTotal = ParseNumber(args[5], "horizontal total", 0x7FFF);
        t.vTotal = ParseNumber(args[6], "vertical total", 0x7FFF);
        t.pixelClock = ParseNumber(args[7], "clock", 0xFFFF);
        timing = t;
    }
    std::string error;
    if (!VyxSim::SetDisplayTiming(adapter, display, timing, &error))
        return Fail(error);
    AnnounceDisplayChange(timing ? timing->hActive : 0, timing ? timing->vActive : 0);
    return kOk;
}

int FailCall(const std::vector<std::string>& args)
{
    if (args.size() != 3 || args[1].empty())
        throw UsageError{"fail needs NAME and RESULT"};
    const std::vector<std::string>& calls = VyxSim::FailableCalls();
    if (std::find(calls.begin(), calls.end(), args[1]) == calls.end()) {
        std::string names;
        for (const std::string& call : calls)
            names += "\n  " + call;
        return Refuse("fail works on the server's calls only, not '" + args[1] + "':" + names);
    }
    std::string error;
    if (!VyxSim::SetCallFailure(args[1], ParseInt(args[2], "result"), &error))
        return Fail(error);
    return kOk;
}

int TimingLost(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"timing-lost takes no arguments"};
    std::string error;
    if (!VyxSim::SetCallFailure(kTimingQuery, kDisplayLost, &error))
        return Fail(error);
    AnnounceDisplayChange(0, 0);
    return kOk;
}

int VideoPlayed(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"video-played takes no arguments"};
    using namespace Platform::Registry;
    int reported = 0;
    for (const VyxSim::Adapter& adapter : VyxSim::LoadMachine().adapters) {
        const std::string key = VyxSim::MultimediaKey(adapter);
        const auto probe = GetValue(Platform::Hive::LocalMachine, key, VyxSim::VideoProbe::kName);
        if (!probe || probe->type != Platform::RegType::Dword || probe->number != VyxSim::VideoProbe::kArmed)
            continue;
        if (!SetValue(Platform::Hive::LocalMachine, key, VyxSim::VideoProbe::kName,
                      Platform::RegValue::Dword(VyxSim::VideoProbe::kReported)))
            return Fail("cannot write the video probe of adapter " + std::to_string(adapter.index));
        ++reported;
    }
    if (reported == 0)
        return Fail("no adapter's video probe is armed");
    if (!VyxSim::AppendDriverEvent(kVideoValuesEvent))
        return Fail("cannot write " + VyxSim::EventFile().string());
    std::cout << "video played on " << reported << (reported == 1 ? " adapter" : " adapters") << "\n";
    return kOk;
}

// The adapter's values of one key (subKey "" or "UMD"), stored ones and
// the fixture's that the driver answers until the key holds them: name -> shown text.
std::map<std::string, std::string> UmdValues(const VyxSim::Adapter& adapter, const std::string& subKey)
{
    std::map<std::string, std::string> shown;
    const bool adapterKey = subKey.empty();
    for (const auto& [name, text] : adapter.umdValues)
        if (VyxSim::IsAdapterKeyValue(name) == adapterKey)
            shown[name] = VyxSim::DecodedText(VyxSim::UmdStoredBytes(adapter, text));
    const std::string key = VyxSim::DriverValueKey(adapter, subKey);
    if (auto values = Platform::Registry::EnumValues(Platform::Hive::LocalMachine, key))
        for (const auto& [name, value] : *values) {
            if (adapterKey && !VyxSim::IsAdapterKeyValue(name))
                continue;
            const auto bytes = VyxSim::StoredBytes(value);
            shown[name] =
                bytes ? VyxSim::DecodedText(*bytes) : std::string("(") + Platform::RegTypeName(value.type) + ")";
        }
    return shown;
}

int Umd(const std::vector<std::string>& args)
{
    if (args.size() < 2 || args.size() > 4)
        throw UsageError{"umd needs ADAPTER, and KEY and VALUE to look at or set one value"};
    const int index = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    if (args.size() > 2 && (args[2].empty() || args[2].find('\\') != std::string::npos))
        throw UsageError{"bad key: '" + args[2] + "'"};
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* adapter = machine.FindAdapter(index);
    if (!adapter)
        return Fail("no adapter " + std::to_string(index));
    if (adapter->driverPath.empty())
        return Fail("adapter " + std::to_string(index) + " has no driver key");
    if (args.size() == 4) {
        const std::string& name = args[2];
        if (!Platform::Registry::SetValue(Platform::Hive::LocalMachine, VyxSim::UmdValueKey(*adapter, name), name,
                                          Platform::RegValue::String(VyxSim::UmdStoredBytes(*adapter, args[3]))))
            return Fail("cannot write " + name + " of adapter " + std::to_string(index));
        return kOk;
    }
    if (args.size() == 3) {
        const std::string& name = args[2];
        const bool adapterKey = VyxSim::IsAdapterKeyValue(name);
        const auto bytes = VyxSim::UmdValueBytes(*adapter, adapterKey ? "" : "UMD", name);
        if (!bytes)
            return Fail("adapter " + std::to_string(index) + " has no value " + name);
        std::cout << VyxSim::DecodedText(*bytes) << "\n";
        return kOk;
    }
    std::cout << "3D values of adapter " << index << " (" << (adapter->umdUtf16 ? "UTF-16" : "8-bit") << " text)\n";
    for (const auto& [name, text] : UmdValues(*adapter, "UMD"))
        std::cout << "  " << name << " = \"" << text << "\"\n";
    for (const auto& [name, text] : UmdValues(*adapter, ""))
        std::cout << "  " << name << " = \"" << text << "\"\n";
    return kOk;
}

std::string Shown(const std::optional<std::string>& text)
{
    return text ? "\"" + *text + "\"" : std::string("null");
}

int Profiles(const std::vector<std::string>& args)
{
    if (args.size() > 2 || (args.size() == 2 && args[1].empty()))
        throw UsageError{"profiles takes at most an AREA"};
    // Read here, not through the library's cache, so a malformed file is named.
    std::string error;
    const auto read = VyxSim::ReadProfileStore(&error);
    if (!read)
        return Fail(error);
    const VyxSim::ProfileStore& store = *read;
    if (args.size() == 2 && !store.FindArea(args[1]))
        return Fail("no area " + args[1]);
    std::cout << "release " << Shown(store.release) << "\n";
    for (const VyxSim::StoreArea& area : store.areas) {
        if (args.size() == 2 && area.name != args[1])
            continue;
        std::cout << "area " << area.name << ": " << area.assignments.size()
                  << (area.assignments.size() == 1 ? " application, " : " applications, ") << area.profiles.size()
                  << (area.profiles.size() == 1 ? " profile\n" : " profiles\n");
        for (const VyxSim::StoreAssignment& a : area.assignments) {
            std::cout << "  " << Shown(a.fileName) << "  path " << Shown(a.path) << "  version " << Shown(a.version)
                      << "  title " << Shown(a.title) << "  file version " << Shown(a.fileVersion) << "\n";
            const VyxSim::StoreProfile* profile = a.profile ? area.FindProfile(*a.profile) : nullptr;
            std::cout << "    profile " << Shown(a.profile) << (profile || !a.profile ? "" : " (not in the area)")
                      << "\n";
            if (!profile)
                continue;
            for (const VyxSim::StoreProperty& p : profile->properties) {
                std::cout << "      " << p.name << " = "
                          << (p.type == VyxSim::kPropertyBinary ? (p.value.empty() ? "(no data)" : p.value)
                                                                : "\"" + p.value + "\"");
                if (p.declaredSize >= 0)
                    std::cout << "  (claims " << p.declaredSize << " bytes)";
                std::cout << "\n";
            }
        }
    }
    return kOk;
}

void ShowFrameRateSide(const char* name, const VyxSim::FrameRateSide& caps, bool enabled, int target)
{
    std::cout << "  " << name << "  " << (enabled ? "on " : "off") << "  target " << target << "  range "
              << caps.minimum << "-" << caps.maximum << "  default " << caps.target << " "
              << (caps.enabled ? "on" : "off") << "\n";
}

int FrameRate(const std::vector<std::string>& args)
{
    if (args.size() != 2 && args.size() != 4)
        throw UsageError{"fps needs ADAPTER, or ADAPTER ac|dc TARGET|off"};
    const int index = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    std::optional<int> ac;
    std::optional<int> dc;
    if (args.size() == 4) {
        if (args[2] != "ac" && args[2] != "dc")
            throw UsageError{"bad side: '" + args[2] + "' (ac or dc)"};
        const int target = args[3] == "off" ? 0 : ParseNumber(args[3], "target", 0x7FFFFFFF);
        (args[2] == "ac" ? ac : dc) = target;
    }
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* adapter = machine.FindAdapter(index);
    if (!adapter)
        return Fail("no adapter " + std::to_string(index));
    const VyxSim::FrameRateCaps& fps = adapter->fps;
    if (!VyxSim::AnswersFrameRate(*adapter, false))
        return Fail("adapter " + std::to_string(index) + " has no frame-rate targets");
    if (ac || dc) {
        if (!VyxSim::AnswersFrameRate(*adapter, true))
            return Fail("adapter " + std::to_string(index) + " does not support frame-rate targets");
        switch (VyxSim::SetFrameRateTargets(*adapter, ac, dc)) {
        case VyxSim::FrameRateChange::Done:
            break;
        case VyxSim::FrameRateChange::OutOfRange: {
            const VyxSim::FrameRateSide& side = ac ? fps.ac : fps.dc;
            return Fail("target " + args[3] + " is outside " + args[2] + "'s range " + std::to_string(side.minimum) +
                        "-" + std::to_string(side.maximum));
        }
        case VyxSim::FrameRateChange::WriteFailed:
            return Fail("cannot write the frame-rate targets of adapter " + std::to_string(index));
        }
    }
    const VyxSim::FrameRateTargets targets = VyxSim::ReadFrameRateTargets(*adapter);
    std::cout << "adapter " << index << "  frame-rate targets " << (fps.supported ? "supported" : "not supported")
              << "  version " << fps.version << "\n";
    ShowFrameRateSide("ac", fps.ac, targets.acEnabled, targets.acTarget);
    ShowFrameRateSide("dc", fps.dc, targets.dcEnabled, targets.dcTarget);
    return kOk;
}

// The stored value of a video feature, as the driver answers it.
std::string VideoValue(const VyxSim::StoredValues& stored, const char* name, const std::string& fallback)
{
    const Platform::RegValue* value = VyxSim::FindStoredValue(stored, name);
    if (!value)
        return fallback;
    if (value->type == Platform::RegType::Dword)
        return std::to_string(static_cast<int>(value->number));
    return value->text;
}

std::string Number(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

int Video(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw UsageError{"video needs ADAPTER"};
    const int index = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* adapter = machine.FindAdapter(index);
    if (!adapter)
        return Fail("no adapter " + std::to_string(index));
    const VyxSim::VideoFeatures& video = adapter->video;
    if (!video.reported)
        return Fail("adapter " + std::to_string(index) + " has no video features");
    static const struct {
        int bit;
        const char* name;
    } presets[] = {{0x01, "Default"}, {0x10, "Cinema Classic"}, {0x02, "Enhanced"}, {0x20, "Home Video"},
                   {0x40, "Outdoor"},  {0x04, "Sports"},         {0x08, "Vivid"},    {0x80, "Custom"}};
    const VyxSim::StoredValues stored =
        Platform::Registry::EnumValues(Platform::Hive::LocalMachine, VyxSim::MultimediaKey(*adapter));
    std::cout << "adapter " << index << "  video presets";
    for (const auto& p : presets)
        if (video.presetMask & p.bit)
            std::cout << "  " << p.name;
    std::cout << "\n  Preset " << VideoValue(stored, "Preset", std::to_string(video.currentPresetBit))
              << "  default " << video.defaultPresetBit << (video.needsLoader ? "  (answers after a loader ran)" : "")
              << "\n";
    const struct {
        const char* name;
        bool supported;
        bool defaultOn;
    } toggles[] = {{"DemoMode", video.demoMode.supported, video.demoMode.defaultOn},
                   {"Stabilo", video.stabilo.supported, video.stabilo.defaultOn},
                   {"Smoothra", video.smoothra.supported, video.smoothra.defaultOn},
                   {"BatteryAllVQ", video.batteryAllVQSupported, video.batteryAllVQDefault}};
    for (const auto& t : toggles)
        std::cout << "  " << t.name << " " << VideoValue(stored, t.name, t.defaultOn ? "1" : "0")
                  << (t.supported ? "" : "  not supported") << "  default " << (t.defaultOn ? 1 : 0) << "\n";
    const struct {
        const char* name;
        const VyxSim::VideoRange* range;
    } ranges[] = {{"Color", &video.color}, {"Sharpness", &video.sharpness}, {"Brightness", &video.brightness}};
    for (const auto& r : ranges)
        std::cout << "  " << r.name << " " << VideoValue(stored, r.name, Number(r.range->defaultValue))
                  << (r.range->supported ? "" : "  not supported") << "  range " << Number(r.range->minimum) << ".."
                  << Number(r.range->maximum) << " step " << Number(r.range->step) << "  default "
                  << Number(r.range->defaultValue) << "\n";
    std::cout << "  VideoProbe " << VideoValue(stored, VyxSim::VideoProbe::kName, "0") << "\n";
    return kOk;
}

std::string Mhz(int clock)
{
    return std::to_string(clock / 100) + " MHz";
}

// A value with its range: "NAME VALUE UNIT  range MIN..MAX step STEP  default D".
void ShowTuningValue(const char* name, const VyxSim::TuningValue& fact, int value, const char* unit)
{
    if (!fact.present)
        return;
    std::cout << "  " << name << " " << value << unit << "  range " << fact.minimum << ".." << fact.maximum
              << " step " << fact.step << "  default " << fact.defaultValue << unit << "\n";
}

void ShowClockRange(const char* name, const VyxSim::TuningValue& range)
{
    std::cout << "  " << name << " range " << Mhz(range.minimum) << ".." << Mhz(range.maximum) << " step "
              << Mhz(range.step) << "\n";
}

void ShowTuning(int index, const VyxSim::Adapter& adapter)
{
    const VyxSim::Tuning& t = adapter.tuning;
    const VyxSim::TuningState s = VyxSim::ReadTuningState(adapter);
    std::cout << "adapter " << index << "  tuning version " << t.version << "  "
              << (t.supported ? "supported" : "not supported") << "  " << (t.enabled ? "enabled" : "not enabled")
              << "\n";
    std::cout << "  levels " << t.levelCount << " reported\n";
    for (size_t i = 0; i < s.levels.size(); ++i) {
        const VyxSim::TuningLevel& now = s.levels[i];
        const VyxSim::TuningLevel& def = t.defaultLevels[i];
        std::cout << "  level " << i << "  engine " << Mhz(now.engineClock) << "  memory " << Mhz(now.memoryClock);
        if (t.version == 5)
            std::cout << "  vddc " << now.vddc;
        std::cout << "  default " << Mhz(def.engineClock) << " / " << Mhz(def.memoryClock) << "\n";
    }
    ShowClockRange("engine clock", t.engineClock);
    ShowClockRange("memory clock", t.memoryClock);
    if (t.capabilitiesEx & 0x20) {
        ShowTuningValue("relative engine clock", t.relativeEngineClock, s.relativeEngineClock, "");
        ShowTuningValue("relative memory clock", t.relativeMemoryClock, s.relativeMemoryClock, "");
        ShowTuningValue("relative power control", t.relativePowerControl, s.relativePowerControl, " %");
    }
    ShowTuningValue("power control", t.powerControl, s.powerControl, " %");
    ShowTuningValue("target temperature", t.targetTemperature, s.targetTemperature, " degrees");
    ShowTuningValue("fan controller limit", t.fanLimit, s.fanLimit, " %");
    std::cout << "  fan flags " << t.fanFlags << "  speed type " << t.fanSpeedType << "  range " << t.fanMinPercent
              << ".." << t.fanMaxPercent << " %  " << t.fanMinRpm << ".." << t.fanMaxRpm << " RPM  ";
    if (s.fanUser)
        std::cout << "set by the host " << s.fanSpeed << (s.fanSpeedType == 2 ? " RPM" : " %") << "\n";
    else
        std::cout << "automatic\n";
    std::cout << "  measured  activity " << t.activity << " %  engine " << Mhz(t.engineClockNow) << "  memory "
              << Mhz(t.memoryClockNow) << "  level " << t.levelNow << "  temperature " << t.temperature / 1000
              << " degrees  fan " << t.fanPercent << " % " << t.fanRpm << " RPM\n";
}

int TuningCommand(const std::vector<std::string>& args)
{
    if (args.size() != 2 && !(args.size() == 5 && args[2] == "set"))
        throw UsageError{"tuning needs ADAPTER, or ADAPTER set NAME VALUE"};
    const int index = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    if (args.size() == 5) {
        const std::vector<std::string> names = VyxSim::TuningFactNames();
        if (std::find(names.begin(), names.end(), args[3]) == names.end()) {
            std::string known;
            for (const std::string& name : names)
                known += (known.empty() ? "" : ", ") + name;
            throw UsageError{"unknown tuning fact '" + args[3] + "' (" + known + ")"};
        }
        const int value = ParseInt(args[4], "value");
        std::string error;
        if (!VyxSim::SetTuningFact(index, args[3], value, &error))
            return Fail(error);
    }
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* adapter = machine.FindAdapter(index);
    if (!adapter)
        return Fail("no adapter " + std::to_string(index));
    if (!adapter->tuning.supported)
        return Fail("adapter " + std::to_string(index) + " has no tuning");
    ShowTuning(index, *adapter);
    return kOk;
}

// "interception: on|off", "pid: N", "entries: N", then one line per entry:
// its name and "exe" or "store key".
int Interception(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"interception takes no arguments"};
    std::string error;
    const auto state = VyxSim::ReadInterception(&error);
    if (!state)
        return Fail(error);
    std::cout << "interception: " << (state->enabled ? "on" : "off") << "\npid: " << state->pid
              << "\nentries: " << state->entries.size() << "\n";
    for (const VyxSim::InterceptionEntry& entry : state->entries)
        std::cout << "  " << entry.name << "  "
                  << (entry.type == VyxSim::InterceptedName::StoreKey ? "store key" : "exe") << "\n";
    return kOk;
}

// A reported start or end: its record queued, then the driver's event.
int Reported(VyxSim::Report report, int eventNumber)
{
    switch (report) {
    case VyxSim::Report::Ignored:
        std::cout << "not reported\n";
        return kOk;
    case VyxSim::Report::Failed:
        return Fail("cannot read or write the driver's interception state");
    case VyxSim::Report::Queued:
        break;
    }
    if (!VyxSim::AppendDriverEvent(eventNumber))
        return Fail("cannot write " + VyxSim::EventFile().string());
    return kOk;
}

int AppStart(const std::vector<std::string>& args)
{
    const bool store = args.size() == 4 && args[3] == "--store";
    if (args.size() != 3 && !store)
        throw UsageError{"app-start needs NAME and PID, and optionally --store"};
    const int pid = ParseNumber(args[2], "process id", kMaxPid);
    const auto type = store ? VyxSim::InterceptedName::StoreKey : VyxSim::InterceptedName::Executable;
    return Reported(VyxSim::ReportAppStart(args[1], pid, type), kAppStartEvent);
}

int AppStop(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw UsageError{"app-stop needs PID"};
    return Reported(VyxSim::ReportAppStop(ParseNumber(args[1], "process id", kMaxPid)), kAppStopEvent);
}

std::string IdText(const VyxDisplayIDRecord& id)
{
    return std::to_string(id.iDisplayLogicalIndex) + " " + std::to_string(id.iDisplayPhysicalIndex) + " " +
           std::to_string(id.iDisplayLogicalAdapterIndex) + " " + std::to_string(id.iDisplayPhysicalAdapterIndex);
}

int Desktops(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"desktops takes no arguments"};
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    for (const VyxSim::Adapter& a : machine.adapters) {
        const std::vector<VyxSim::Desktop> desktops = VyxSim::Desktops(a);
        if (desktops.empty())
            continue;
        std::cout << "adapter " << a.index << "\n";
        for (const VyxSim::Desktop& d : desktops) {
            const VyxMode& m = d.map.displayMode;
            std::cout << "  map " << d.map.iDisplayMapIndex << "  at " << m.iXPos << "," << m.iYPos << "  " << m.iXRes
                      << "x" << m.iYRes << "  orientation " << m.iOrientation << "  targets "
                      << d.map.iNumDisplayTarget;
            if (d.group >= 0)
                std::cout << "  group " << d.group;
            std::cout << "\n";
            for (const VyxDisplayTarget& t : d.targets)
                std::cout << "    target display " << IdText(t.displayID) << "  map " << t.iDisplayMapIndex << "\n";
        }
    }
    return kOk;
}

template <class T>
std::string HexList(const std::vector<T>& list)
{
    if (list.empty())
        return "-";
    std::string out;
    for (const T& record : list)
        out += (out.empty() ? "" : ",") + VyxSim::Hex(record);
    return out;
}

int Groups(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"groups takes no arguments"};
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    for (const VyxSim::Adapter& a : machine.adapters)
        for (const VyxSim::StoredGroup& g : a.groups)
            std::cout << "adapter " << a.index << "  group " << g.index << "  grid " << g.map.iNumRows << "x"
                      << g.map.iNumColumns << "  orientation " << g.map.iOrientation << "  layout " << g.map.iLayout
                      << "  " << (g.enabled ? "enabled" : "disabled") << "  map " << VyxSim::Hex(g.map)
                      << "  targets " << HexList(g.targets) << "  native-modes " << HexList(g.nativeModes)
                      << "  native-offsets " << HexList(g.nativeOffsets) << "  bezel-modes " << HexList(g.bezelModes)
                      << "  transient-modes " << HexList(g.transientModes) << "  offsets " << HexList(g.offsets)
                      << "\n";
    return kOk;
}

int GroupChanged(VyxSim::GroupChange change, int adapter, int index)
{
    const std::string group = "group " + std::to_string(index) + " of adapter " + std::to_string(adapter);
    switch (change) {
    case VyxSim::GroupChange::Done:
        break;
    case VyxSim::GroupChange::Unchanged:
        std::cout << group << " is already so\n";
        return kOk;
    case VyxSim::GroupChange::NoAdapter:
        return Fail("no adapter " + std::to_string(adapter));
    case VyxSim::GroupChange::NoGroup:
        return Fail("no " + group);
    case VyxSim::GroupChange::Invalid:
        return Fail("the layout of " + group + " is refused");
    case VyxSim::GroupChange::Busy:
        return Fail("a display of " + group + " is not connected or in another enabled group");
    case VyxSim::GroupChange::WriteFailed:
        return Fail("cannot write " + VyxSim::GroupStoreFile(adapter).string());
    }
    VyxSim::AnnounceGroupChange(adapter, index);
    return kOk;
}

int GroupCreate(const std::vector<std::string>& args)
{
    if (args.size() < 5)
        throw UsageError{"group-create needs ADAPTER, ROWS, COLUMNS and the DISPLAYs row by row"};
    const int index = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    const int rows = ParseNumber(args[2], "rows", 0xFFFF);
    const int columns = ParseNumber(args[3], "columns", 0xFFFF);
    std::vector<int> displays;
    for (size_t i = 4; i < args.size(); ++i)
        displays.push_back(ParseNumber(args[i], "display", 0x7FFFFFFF));
    if (static_cast<long long>(rows) * columns != static_cast<long long>(displays.size()))
        throw UsageError{"ROWS x COLUMNS must be the number of DISPLAYs"};
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* adapter = machine.FindAdapter(index);
    if (!adapter)
        return Fail("no adapter " + std::to_string(index));
    if (!adapter->canGroup)
        return Refuse("adapter " + std::to_string(index) + " cannot group displays");
    VyxSLSMap map{};
    std::vector<VyxSLSTarget> targets;
    if (!VyxSim::BuildGroupRecords(*adapter, rows, columns, displays, 0, VYX_SLS_LAYOUT_FIT, &map, &targets))
        return Fail("displays must be different displays of adapter " + std::to_string(index));
    int created = -1;
    const VyxSim::GroupChange change = VyxSim::CreateGroup(index, map, targets, &created);
    if (change == VyxSim::GroupChange::Invalid)
        return Fail("the group is refused: reason " + std::to_string(VyxSim::LayoutReason(*adapter, map, targets)));
    if (change == VyxSim::GroupChange::Busy)
        return Fail("a display is in an enabled group of adapter " + std::to_string(index));
    if (const int r = GroupChanged(change, index, created))
        return r;
    std::cout << "group " << created << "\n";
    return kOk;
}

int GroupCommand(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        throw UsageError{args[0] + " needs ADAPTER and INDEX"};
    const int adapter = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    const int index = ParseNumber(args[2], "index", 0x7FFFFFFF);
    if (args[0] == "group-delete")
        return GroupChanged(VyxSim::DeleteGroup(adapter, index), adapter, index);
    return GroupChanged(VyxSim::SetGroupState(adapter, index, args[0] == "group-enable"), adapter, index);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty())
            throw UsageError{"no command"};
        const std::string& command = args[0];
        if (command == "show")
            return Show(args);
        if (command == "event")
            return Event(args);
        if (command == "plug")
            return Plug(args, true);
        if (command == "unplug")
            return Plug(args, false);
        if (command == "mode")
            return Mode(args);
        if (command == "fail")
            return FailCall(args);
        if (command == "timing-lost")
            return TimingLost(args);
        if (command == "video-played")
            return VideoPlayed(args);
        if (command == "video")
            return Video(args);
        if (command == "umd")
            return Umd(args);
        if (command == "profiles")
            return Profiles(args);
        if (command == "fps")
            return FrameRate(args);
        if (command == "tuning")
            return TuningCommand(args);
        if (command == "interception")
            return Interception(args);
        if (command == "app-start")
            return AppStart(args);
        if (command == "app-stop")
            return AppStop(args);
        if (command == "desktops")
            return Desktops(args);
        if (command == "groups")
            return Groups(args);
        if (command == "group-create")
            return GroupCreate(args);
        if (command == "group-enable" || command == "group-disable" || command == "group-delete")
            return GroupCommand(args);
        if (command == "feature")
            return Feature(args);
        throw UsageError{"unknown command '" + command + "'"};
    } catch (const UsageError& e) {
        std::cerr << "kxdriver: " << e.text << "\n" << kUsage;
        return kBadUsage;
    }
}
