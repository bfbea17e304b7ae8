// kxdriver's display commands: what is connected and shown ("show",
// "plug", "unplug", "mode", "timing-lost", "feature", "desktops"), driver
// events ("event") and failures of the server's calls ("fail").
#include "tools/KxDriver.h"

#include "interfaces/VyxDriverNames.h"
#include "platform/Desktop.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/Types.h"
#include "standins/vyxlib/VyxDisplayFeatures.h"
#include "standins/vyxlib/VyxGroups.h"
#include "standins/vyxlib/VyxMachine.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace KxDriver {

namespace {

// Commands that change the machine follow one order: parse the arguments, store the change through
// VyxSim, and only then announce it, so a program that reacts to the announcement finds the new
// state in place. A failed store returns before any announcement. The listing commands load the
// machine afresh and print it. Adapters are looked up by their index and displays by their
// position within the adapter, the same numbers that "show" prints.
constexpr int kMaxEventNumber = 0xFFFF;
constexpr Platform::WParam DBT_DEVNODES_CHANGED = 0x0007;
// The call that TimingLost makes fail, with kDisplayLost as its result.
constexpr const char* kTimingQuery = "Vyx_Display_TargetTiming_Get";
constexpr int kDisplayLost = -5;

// Indexed by the result of ScalingModeOf, so the order has to match its values; Feature accepts
// the same three words.
const char* const kScalingModeNames[] = {"preserve", "full", "center"};

// The display's features in force, as "show" prints them: as the host reads
// them (GPU scaling from the GPU's class key when it holds the display's
// value) and shows them (variable refresh and virtual resolution on above 0).
std::string FeatureLine(const VyxSim::Adapter& adapter, const VyxSim::Display& display)
{
    const VyxSim::DisplayFeatureStates states = VyxSim::ReadDisplayFeatures(adapter, display);
    // Support is tested first: a stored state of 1 on a display without the feature still prints
    // "unsupported".
    const auto onOff = [](bool supported, bool on) { return supported ? (on ? "on" : "off") : "unsupported"; };
    std::ostringstream line;
    // GPU scaling is on for any state but 0, while the variable refresh and virtual resolution
    // tests need a state above 0, so a negative one shows as off there.
    line << "features  gpuScaling="
         << onOff(display.gpuScaling.supported || states.gpuScalingInClassKey, states.gpuScaling != 0)
         << "  scalingMode=" << kScalingModeNames[VyxSim::ScalingModeOf(display, states)]
         << "  glidra=" << onOff(display.glidraSupported, states.glidra > 0);
    // The refresh range follows directly, as in "glidra=on(48-144)"; it is printed when the
    // feature is off too, but not when it is unsupported.
    if (display.glidraSupported)
        line << "(" << display.glidraMinimumRefresh << "-" << display.glidraMaximumRefresh << ")";
    line << "  virtualResolution=" << onOff(display.virtualResolutionSupported, states.virtualResolution > 0)
         << "  underscan=" << (display.underscanSupported ? "supported" : "unsupported");
    return line.str();
}

} // namespace

// Turns one feature name and value into a support flag and a list of states, then stores the list
// in a single call. The display is looked up first, so a wrong adapter or position is reported
// before the name or value is examined.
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
    // ParseNumber gives nothing below 0, so the upper bound is the only one to test before
    // indexing; an adapter without displays fails here even for position 0.
    if (!adapter || position >= static_cast<int>(adapter->displays.size()))
        return Fail("no display " + args[2] + " on adapter " + args[1]);
    const VyxSim::Display& display = adapter->displays[static_cast<size_t>(position)];
    bool supported = false;
    if (name == "gpuScaling") {
        supported = display.gpuScaling.supported;
        states = {{VyxSim::DisplayFeature::kGpuScaling, ParseNumber(text, "state", 1)}};
    } else if (name == "scalingMode") {
        if (text == "preserve") {
            // One mode is held as two states, aspect ratio and expansion: preserve is 1 and 1,
            // full is 0 and 1, center is 0 and 0. Preserve therefore needs support for both, the
            // other two only for expansion.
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
        // Takes 0 to 7 rather than a plain switch; "show" prints any state above 0 as on, so 3 and
        // 7 look alike there.
        states = {{VyxSim::DisplayFeature::kGlidra, ParseNumber(text, "state", 7)}};
    } else if (name == "virtualResolution") {
        supported = display.virtualResolutionSupported;
        states = {{VyxSim::DisplayFeature::kVirtualResolution, ParseNumber(text, "state", 1)}};
    } else {
        throw UsageError{"unknown feature '" + name + "' (gpuScaling, scalingMode, glidra, virtualResolution)"};
    }
    // Tested after the value is parsed, so a malformed value is a usage error even on a display
    // without the feature.
    if (!supported)
        return Fail("display " + args[2] + " of adapter " + args[1] + " has no " + name);
    if (!VyxSim::StoreDisplayFeatures(*adapter, display, states))
        return Fail("cannot store the display's features");
    return kOk;
}

// Why the machine's driver file cannot be taken: a file that is there but
// cannot be read (no regular file, too large, refused) or is malformed;
// nothing when it can, or is simply missing (a machine without the driver
// has no adapter). A root that is no folder ends the tool before this.
std::optional<std::string> MachineFileProblem()
{
    const Platform::FileRead file = Platform::ReadRegularFile(VyxSim::MachineFile(), Platform::kMaxMachineFileBytes);
    // Must come before the Ok test, which would otherwise report a missing file as unreadable;
    // Show goes on to print "no adapter" instead.
    if (file.problem == Platform::ReadProblem::Missing)
        return std::nullopt;
    if (!file.Ok())
        return "cannot read " + VyxSim::MachineFile().string() + ": " + file.why;
    std::string error;
    // Parsed here only for the error text; the result is dropped and Show loads the machine again.
    if (!VyxSim::ParseMachine(file.bytes, &error))
        return "malformed " + VyxSim::MachineFile().string() + ": " + error;
    return std::nullopt;
}

int Show(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"show takes no arguments"};
    // LoadMachine is called without an error argument, so the reason for a bad file has to be
    // found before it runs.
    if (const auto problem = MachineFileProblem())
        return Fail(*problem);
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    if (machine.adapters.empty()) {
        std::cout << "no adapter\n";
        return kOk;
    }
    for (const VyxSim::Adapter& a : machine.adapters) {
        // Packs bus, device and function into 8, 5 and 3 bits. Bus 1, device 2, function 3 gives 1
        // << 5 | 2 = 34, then 34 << 3 | 3 = 275. The masks keep an out-of-range field from
        // spilling into its neighbour.
        const int bdf = (((a.bus & 0xFF) << 5 | (a.device & 0x1F)) << 3) | (a.function & 7);
        std::cout << "adapter " << a.index << "  bus " << a.bus << " device " << a.device << " function "
                  << a.function << " (BDF " << bdf << ")  vendor " << a.vendorId << "  "
                  << (a.present == 1 ? "present" : "not present")
                  << (a.index == machine.primaryAdapter ? "  primary" : "") << "  \"" << a.name << "\"\n";
        if (!a.aspects.empty())
            std::cout << "  aspects " << a.aspects << "\n";
        // The position printed here is the DISPLAY number that "feature" and "plug" expect.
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
    // Any number from 0 to 65535 is written as given, without a check that it is one of the
    // driver's named events.
    const int number = ParseNumber(args[1], "event number", kMaxEventNumber);
    if (!VyxSim::AppendDriverEvent(number))
        return Fail("cannot write " + VyxSim::EventFile().string());
    return kOk;
}

int Plug(const std::vector<std::string>& args, bool connected)
{
    if (args.size() != 3)
        throw UsageError{args[0] + " needs ADAPTER and DISPLAY"};
    const int adapter = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    const int display = ParseNumber(args[2], "display", 0x7FFFFFFF);
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* found = machine.FindAdapter(adapter);
    // A display already in the wanted state is a success without any announcement, so repeating a
    // plug causes no second hot-plug. An unknown adapter or position skips this branch and is left
    // to SetDisplayConnected, whose error text is shown.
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
    // Sent after the connection is stored, so a program that looks at its displays on this message
    // finds the new state. The driver's own event comes last.
    Platform::BroadcastMessage(Platform::WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    if (!VyxSim::AppendDriverEvent(VYX_EVENT_HOTPLUG))
        return Fail("cannot write " + VyxSim::EventFile().string());
    return kOk;
}

int Mode(const std::vector<std::string>& args)
{
    // With the word edid the command has 4 arguments, otherwise 8: the command, two numbers for
    // the display and five for the timing.
    const bool edid = args.size() == 4 && args[3] == "edid";
    if (args.size() != 8 && !edid)
        throw UsageError{"mode needs ADAPTER, DISPLAY and WIDTH HEIGHT HTOTAL VTOTAL CLOCK, or edid"};
    const int adapter = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    const int display = ParseNumber(args[2], "display", 0x7FFFFFFF);
    // Left empty for edid, and passed on that way in place of a timing.
    std::optional<VyxSim::Timing> timing;
    if (!edid) {
        VyxSim::Timing t;
        // The active and viewed sizes are set alike: "mode 0 1 1920 1080 2200 1125 14850" gives
        // hActive and hView 1920, vActive and vView 1080, and totals of 2200 and 1125.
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
    // With edid no size is known here, so 0 by 0 is announced.
    AnnounceDisplayChange(timing ? timing->hActive : 0, timing ? timing->vActive : 0);
    return kOk;
}

int FailCall(const std::vector<std::string>& args)
{
    if (args.size() != 3 || args[1].empty())
        throw UsageError{"fail needs NAME and RESULT"};
    const std::vector<std::string>& calls = VyxSim::FailableCalls();
    // The name is checked before the result is parsed, so an unknown call gets the list of usable
    // ones even when its RESULT is malformed too. Refuse returns kBadUsage, unlike the failures
    // below.
    if (std::find(calls.begin(), calls.end(), args[1]) == calls.end()) {
        std::string names;
        for (const std::string& call : calls)
            names += "\n  " + call;
        return Refuse("fail works on these calls only, not '" + args[1] + "':" + names);
    }
    std::string error;
    // ParseInt rather than ParseNumber, because results such as -5 are negative.
    if (!VyxSim::SetCallFailure(args[1], ParseInt(args[2], "result"), &error))
        return Fail(error);
    return kOk;
}

int TimingLost(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"timing-lost takes no arguments"};
    std::string error;
    // Same effect as "fail" with this call and -5, but followed by a display change. The failure
    // has to be set first, so that a program asking for the timing on that message already gets
    // it.
    if (!VyxSim::SetCallFailure(kTimingQuery, kDisplayLost, &error))
        return Fail(error);
    AnnounceDisplayChange(0, 0);
    return kOk;
}

namespace {

// The order is logical then physical display index, then logical and physical adapter index; the
// output has no labels, so anything that reads it depends on this order.
std::string IdText(const VyxDisplayIDRecord& id)
{
    return std::to_string(id.iDisplayLogicalIndex) + " " + std::to_string(id.iDisplayPhysicalIndex) + " " +
           std::to_string(id.iDisplayLogicalAdapterIndex) + " " + std::to_string(id.iDisplayPhysicalAdapterIndex);
}

} // namespace

int Desktops(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"desktops takes no arguments"};
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    for (const VyxSim::Adapter& a : machine.adapters) {
        const std::vector<VyxSim::Desktop> desktops = VyxSim::Desktops(a);
        // An adapter without desktops gets no heading; if none has any, the command prints nothing
        // and still succeeds.
        if (desktops.empty())
            continue;
        std::cout << "adapter " << a.index << "\n";
        for (const VyxSim::Desktop& d : desktops) {
            const VyxMode& m = d.map.displayMode;
            // The target count is the map's own field, not the length of the target list printed
            // below it.
            std::cout << "  map " << d.map.iDisplayMapIndex << "  at " << m.iXPos << "," << m.iYPos << "  " << m.iXRes
                      << "x" << m.iYRes << "  orientation " << m.iOrientation << "  targets "
                      << d.map.iNumDisplayTarget;
            // A negative group means that the desktop belongs to none; group 0 is a real one and
            // is printed.
            if (d.group >= 0)
                std::cout << "  group " << d.group;
            std::cout << "\n";
            for (const VyxDisplayTarget& t : d.targets)
                std::cout << "    target display " << IdText(t.displayID) << "  map " << t.iDisplayMapIndex << "\n";
        }
    }
    return kOk;
}

} // namespace KxDriver
