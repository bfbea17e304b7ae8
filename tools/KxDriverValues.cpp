// kxdriver's driver-value commands: the multimedia values ("video",
// "video-played"), the adapter's "UMD" values ("umd"), the frame-rate
// targets ("fps") and the tuning facts ("tuning").
#include "tools/KxDriver.h"

#include "interfaces/VyxDriverNames.h"
#include "platform/Registry.h"
#include "standins/vyxlib/VyxFrameRate.h"
#include "standins/vyxlib/VyxMachine.h"
#include "standins/vyxlib/VyxTuning.h"
#include "standins/vyxlib/VyxUmdValues.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace KxDriver {

// Moves each armed video probe to the reported state and then records one driver event for them
// all. Probes that are missing or not armed are passed over.
int VideoPlayed(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"video-played takes no arguments"};
    using namespace Platform::Registry;
    int reported = 0;
    for (const VyxSim::Adapter& adapter : VyxSim::LoadMachine().adapters) {
        const std::string key = VyxSim::MultimediaKey(adapter);
        const auto probe = GetValue(Platform::Hive::LocalMachine, key, VyxSim::VideoProbe::kName);
        // The type is checked before the number, so a value of another type is never taken for an
        // armed probe. A probe set to kReported no longer matches, which makes a second run fail
        // unless something arms it again.
        if (!probe || probe->type != Platform::RegType::Dword || probe->number != VyxSim::VideoProbe::kArmed)
            continue;
        if (!SetValue(Platform::Hive::LocalMachine, key, VyxSim::VideoProbe::kName,
                      Platform::RegValue::Dword(VyxSim::VideoProbe::kReported)))
            return Fail("cannot write the video probe of adapter " + std::to_string(adapter.index));
        ++reported;
    }
    if (reported == 0)
        return Fail("no adapter's video probe is armed");
    // The event follows the probe writes, so whoever acts on it finds the probes already reported.
    // It is appended once, however many adapters were counted.
    if (!VyxSim::AppendDriverEvent(VYX_EVENT_QUERYVIDEOVALUES))
        return Fail("cannot write " + VyxSim::EventFile().string());
    std::cout << "video played on " << reported << (reported == 1 ? " adapter" : " adapters") << "\n";
    return kOk;
}

namespace {

// The adapter's values of one key (subKey "" or "UMD"), stored ones and
// the fixture's that the driver answers until the key holds them: name -> shown text.
std::map<std::string, std::string> UmdValues(const VyxSim::Adapter& adapter, const std::string& subKey)
{
    // The fixture's values go in first and the registry's are written over them, so a name found
    // in both shows its stored text. The map also sorts the listing by name.
    std::map<std::string, std::string> shown;
    // An empty subKey stands for the adapter's own key. Comparing this flag with IsAdapterKeyValue
    // sends each fixture value to one of the two listings, so Umd does not print it twice.
    const bool adapterKey = subKey.empty();
    for (const auto& [name, text] : adapter.umdValues)
        if (VyxSim::IsAdapterKeyValue(name) == adapterKey)
            shown[name] = VyxSim::DecodedText(VyxSim::UmdStoredBytes(adapter, text));
    const std::string key = VyxSim::DriverValueKey(adapter, subKey);
    // A key that cannot be listed leaves the fixture's values as they are and is no error.
    if (auto values = Platform::Registry::EnumValues(Platform::Hive::LocalMachine, key))
        for (const auto& [name, value] : *values) {
            // In the adapter's own key, names that IsAdapterKeyValue does not accept are left out.
            // Under "UMD" there is no such filter and each stored name is shown.
            if (adapterKey && !VyxSim::IsAdapterKeyValue(name))
                continue;
            // A value that StoredBytes cannot turn into bytes is still listed, with its registry
            // type in parentheses in place of a text.
            const auto bytes = VyxSim::StoredBytes(value);
            shown[name] =
                bytes ? VyxSim::DecodedText(*bytes) : std::string("(") + Platform::RegTypeName(value.type) + ")";
        }
    return shown;
}

} // namespace

// The number of words picks the action: two list the adapter's values, three show one value, four
// write one. The checks up to the driver key are common to all three.
int Umd(const std::vector<std::string>& args)
{
    if (args.size() < 2 || args.size() > 4)
        throw UsageError{"umd needs ADAPTER, and KEY and VALUE to look at or set one value"};
    const int index = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    // A backslash separates keys in a registry path and an empty name means a key's default value,
    // so neither can name a value here.
    if (args.size() > 2 && (args[2].empty() || args[2].find('\\') != std::string::npos))
        throw UsageError{"bad key: '" + args[2] + "'"};
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* adapter = machine.FindAdapter(index);
    if (!adapter)
        return Fail("no adapter " + std::to_string(index));
    // The values live under the adapter's driver key. Without its path there is nothing to read or
    // write, so this comes before all three forms.
    if (adapter->driverPath.empty())
        return Fail("adapter " + std::to_string(index) + " has no driver key");
    if (args.size() == 4) {
        const std::string& name = args[2];
        // UmdValueKey picks the key from the name, and UmdStoredBytes puts the text in the form
        // this adapter stores, the same conversion UmdValues applies to the fixture's texts before
        // it decodes them. A successful write prints nothing.
        if (!Platform::Registry::SetValue(Platform::Hive::LocalMachine, VyxSim::UmdValueKey(*adapter, name), name,
                                          Platform::RegValue::String(VyxSim::UmdStoredBytes(*adapter, args[3]))))
            return Fail("cannot write " + name + " of adapter " + std::to_string(index));
        return kOk;
    }
    if (args.size() == 3) {
        const std::string& name = args[2];
        // The name decides which key is searched, and the other key is not tried. A value that
        // lies under the wrong key is therefore reported as absent here.
        const bool adapterKey = VyxSim::IsAdapterKeyValue(name);
        const auto bytes = VyxSim::UmdValueBytes(*adapter, adapterKey ? "" : "UMD", name);
        if (!bytes)
            return Fail("adapter " + std::to_string(index) + " has no value " + name);
        std::cout << VyxSim::DecodedText(*bytes) << "\n";
        return kOk;
    }
    std::cout << "3D values of adapter " << index << " (" << (adapter->umdUtf16 ? "UTF-16" : "8-bit") << " text)\n";
    // The "UMD" values come first and those of the adapter's own key after them, under one heading
    // and without a mark between the two lists.
    for (const auto& [name, text] : UmdValues(*adapter, "UMD"))
        std::cout << "  " << name << " = \"" << text << "\"\n";
    for (const auto& [name, text] : UmdValues(*adapter, ""))
        std::cout << "  " << name << " = \"" << text << "\"\n";
    return kOk;
}

namespace {

// Shows the current state of one side first, then its permitted range and its default from the
// caps. The blank in "on " makes it as wide as "off", so the columns behind it line up for both
// sides.
void ShowFrameRateSide(const char* name, const VyxSim::FrameRateSide& caps, bool enabled, int target)
{
    std::cout << "  " << name << "  " << (enabled ? "on " : "off") << "  target " << target << "  range "
              << caps.minimum << "-" << caps.maximum << "  default " << caps.target << " "
              << (caps.enabled ? "on" : "off") << "\n";
}

} // namespace

// Shows an adapter's frame-rate targets, after changing one side when a side and a target are
// given. Both forms end in the same listing.
int FrameRate(const std::vector<std::string>& args)
{
    if (args.size() != 2 && args.size() != 4)
        throw UsageError{"fps needs ADAPTER, or ADAPTER ac|dc TARGET|off"};
    const int index = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    // Both stay empty when targets are only shown. When one is set, just the named side gets a
    // value, and that is how SetFrameRateTargets learns which side is meant.
    std::optional<int> ac;
    std::optional<int> dc;
    if (args.size() == 4) {
        if (args[2] != "ac" && args[2] != "dc")
            throw UsageError{"bad side: '" + args[2] + "' (ac or dc)"};
        // "off" is passed on as target 0. The conditional on the next line names ac or dc itself,
        // not a copy, so the assignment lands in the chosen variable.
        const int target = args[3] == "off" ? 0 : ParseNumber(args[3], "target", 0x7FFFFFFF);
        (args[2] == "ac" ? ac : dc) = target;
    }
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* adapter = machine.FindAdapter(index);
    if (!adapter)
        return Fail("no adapter " + std::to_string(index));
    const VyxSim::FrameRateCaps& fps = adapter->fps;
    // The flag separates two questions: false asks whether the adapter answers about targets at
    // all, true whether it lets them be set. An adapter can pass the first and fail the second,
    // and its targets can then still be shown.
    if (!VyxSim::AnswersFrameRate(*adapter, false))
        return Fail("adapter " + std::to_string(index) + " has no frame-rate targets");
    // This tests whether a side was given, not its number, so "off" with its target 0 still counts
    // as a change.
    if (ac || dc) {
        if (!VyxSim::AnswersFrameRate(*adapter, true))
            return Fail("adapter " + std::to_string(index) + " does not support frame-rate targets");
        switch (VyxSim::SetFrameRateTargets(*adapter, ac, dc)) {
        case VyxSim::FrameRateChange::Done:
            break;
        case VyxSim::FrameRateChange::OutOfRange: {
            // One side alone can be set here, so a filled ac means the ac range and an empty one
            // the dc range, in step with the args[2] of the message.
            const VyxSim::FrameRateSide& side = ac ? fps.ac : fps.dc;
            return Fail("target " + args[3] + " is outside " + args[2] + "'s range " + std::to_string(side.minimum) +
                        "-" + std::to_string(side.maximum));
        }
        case VyxSim::FrameRateChange::WriteFailed:
            return Fail("cannot write the frame-rate targets of adapter " + std::to_string(index));
        }
    }
    // The targets are read after any change, so the set form prints what is now in force and not
    // what was asked for.
    const VyxSim::FrameRateTargets targets = VyxSim::ReadFrameRateTargets(*adapter);
    std::cout << "adapter " << index << "  frame-rate targets " << (fps.supported ? "supported" : "not supported")
              << "  version " << fps.version << "\n";
    ShowFrameRateSide("ac", fps.ac, targets.acEnabled, targets.acTarget);
    ShowFrameRateSide("dc", fps.dc, targets.dcEnabled, targets.dcTarget);
    return kOk;
}

namespace {

// The stored value of a video feature, as the driver answers it.
std::string VideoValue(const VyxSim::StoredValues& stored, const char* name, const std::string& fallback)
{
    // A value that is not stored shows the fallback, which callers take from the adapter's facts.
    // The same lookup serves switches, ranges, the preset and the probe.
    const Platform::RegValue* value = VyxSim::FindStoredValue(stored, name);
    if (!value)
        return fallback;
    // The cast makes the number signed: a stored 0xFFFFFFFF is shown as -1.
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

} // namespace

// Lists an adapter's video presets, switches and ranges, each with its stored value or, where none
// is stored, the one from the adapter's facts. Nothing is written.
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
    // The order here is the order of the output, not that of the bits. A mask of 0x13 prints
    // Default, Cinema Classic and Enhanced, for 0x01, 0x10 and 0x02.
    static const struct {
        int bit;
        const char* name;
    } presets[] = {{0x01, "Default"}, {0x10, "Cinema Classic"}, {0x02, "Enhanced"}, {0x20, "Home Video"},
                   {0x40, "Outdoor"},  {0x04, "Sports"},         {0x08, "Vivid"},    {0x80, "Custom"}};
    // The key is read once and the lookups below share the result, so all lines describe the same
    // moment.
    const VyxSim::StoredValues stored =
        Platform::Registry::EnumValues(Platform::Hive::LocalMachine, VyxSim::MultimediaKey(*adapter));
    std::cout << "adapter " << index << "  video presets";
    for (const auto& p : presets)
        if (video.presetMask & p.bit)
            std::cout << "  " << p.name;
    // The preset is shown as its bit in decimal, not as a name: a current bit of 0x20 appears as
    // 32, which is Home Video in the table above.
    std::cout << "\n  Preset " << VideoValue(stored, VYX_MMD_PRESET, std::to_string(video.currentPresetBit))
              << "  default " << video.defaultPresetBit << (video.needsLoader ? "  (answers after a loader ran)" : "")
              << "\n";
    const struct {
        const char* name;
        bool supported;
        bool defaultOn;
    } toggles[] = {{VYX_MMD_DEMO_MODE, video.demoMode.supported, video.demoMode.defaultOn},
                   {VYX_MMD_STABILO, video.stabilo.supported, video.stabilo.defaultOn},
                   {VYX_MMD_SMOOTHRA, video.smoothra.supported, video.smoothra.defaultOn},
                   {VYX_MMD_BATTERY_ALL_VQ, video.batteryAllVQSupported, video.batteryAllVQDefault}};
    // A switch the adapter does not support keeps its line and is marked, so the output has the
    // same lines for each adapter.
    for (const auto& t : toggles)
        std::cout << "  " << t.name << " " << VideoValue(stored, t.name, t.defaultOn ? "1" : "0")
                  << (t.supported ? "" : "  not supported") << "  default " << (t.defaultOn ? 1 : 0) << "\n";
    // The entries point into this adapter's video facts and are valid as long as the machine
    // loaded above lives.
    const struct {
        const char* name;
        const VyxSim::VideoRange* range;
    } ranges[] = {{VYX_MMD_COLOR, &video.color}, {VYX_MMD_SHARPNESS, &video.sharpness}, {VYX_MMD_BRIGHTNESS, &video.brightness}};
    // The fallback goes through Number like the limits beside it, so an unset value reads exactly
    // as its default does.
    for (const auto& r : ranges)
        std::cout << "  " << r.name << " " << VideoValue(stored, r.name, Number(r.range->defaultValue))
                  << (r.range->supported ? "" : "  not supported") << "  range " << Number(r.range->minimum) << ".."
                  << Number(r.range->maximum) << " step " << Number(r.range->step) << "  default "
                  << Number(r.range->defaultValue) << "\n";
    std::cout << "  VideoProbe " << VideoValue(stored, VyxSim::VideoProbe::kName, "0") << "\n";
    return kOk;
}

namespace {

// Clocks are held in hundredths of a MHz. The division drops the rest: 85050 gives "850 MHz" and
// 99 gives "0 MHz".
std::string Mhz(int clock)
{
    return std::to_string(clock / 100) + " MHz";
}

// A value with its range: "NAME VALUE UNIT  range MIN..MAX step STEP  default D".
void ShowTuningValue(const char* name, const VyxSim::TuningValue& fact, int value, const char* unit)
{
    // A fact the adapter does not have gets no line at all, so callers can pass it without asking
    // first.
    if (!fact.present)
        return;
    std::cout << "  " << name << " " << value << unit << "  range " << fact.minimum << ".." << fact.maximum
              << " step " << fact.step << "  default " << fact.defaultValue << unit << "\n";
}

// Unlike ShowTuningValue this does not ask whether the range is present, and it converts the three
// numbers with Mhz.
void ShowClockRange(const char* name, const VyxSim::TuningValue& range)
{
    std::cout << "  " << name << " range " << Mhz(range.minimum) << ".." << Mhz(range.maximum) << " step "
              << Mhz(range.step) << "\n";
}

// Sets two sources side by side: t holds the adapter's facts, with limits, defaults and
// measurements, and s the state in force now.
void ShowTuning(int index, const VyxSim::Adapter& adapter)
{
    const VyxSim::Tuning& t = adapter.tuning;
    const VyxSim::TuningState s = VyxSim::ReadTuningState(adapter);
    std::cout << "adapter " << index << "  tuning version " << t.version << "  "
              << (t.supported ? "supported" : "not supported") << "  " << (t.enabled ? "enabled" : "not enabled")
              << "\n";
    std::cout << "  levels " << t.levelCount << " reported\n";
    // The lines follow the levels of the current state, while the count printed above is the
    // adapter's own fact. The defaults are indexed with the same i, so they must have at least as
    // many entries as the state.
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
    // Bit 0x20 admits the three relative values as a group. Each one must still be present to be
    // printed.
    if (t.capabilitiesEx & 0x20) {
        ShowTuningValue("relative engine clock", t.relativeEngineClock, s.relativeEngineClock, "");
        ShowTuningValue("relative memory clock", t.relativeMemoryClock, s.relativeMemoryClock, "");
        ShowTuningValue("relative power control", t.relativePowerControl, s.relativePowerControl, " %");
    }
    ShowTuningValue("power control", t.powerControl, s.powerControl, " %");
    ShowTuningValue("target temperature", t.targetTemperature, s.targetTemperature, " degrees");
    ShowTuningValue("fan controller limit", t.fanLimit, s.fanLimit, " %");
    // This line is left open without a newline; both branches of the test below finish it.
    std::cout << "  fan flags " << t.fanFlags << "  speed type " << t.fanSpeedType << "  range " << t.fanMinPercent
              << ".." << t.fanMaxPercent << " %  " << t.fanMinRpm << ".." << t.fanMaxRpm << " RPM  ";
    // The speed type picks the unit for a speed that was set: 2 means RPM, anything else percent.
    if (s.fanUser)
        std::cout << "set by the host " << s.fanSpeed << (s.fanSpeedType == 2 ? " RPM" : " %") << "\n";
    else
        std::cout << "automatic\n";
    // The temperature is held in thousandths of a degree and cut to whole degrees, so 67500 shows
    // as 67.
    std::cout << "  measured  activity " << t.activity << " %  engine " << Mhz(t.engineClockNow) << "  memory "
              << Mhz(t.memoryClockNow) << "  level " << t.levelNow << "  temperature " << t.temperature / 1000
              << " degrees  fan " << t.fanPercent << " % " << t.fanRpm << " RPM\n";
}

} // namespace

// Shows an adapter's tuning, after setting one fact when "set NAME VALUE" is given. The set form
// also ends in the full listing.
int TuningCommand(const std::vector<std::string>& args)
{
    if (args.size() != 2 && !(args.size() == 5 && args[2] == "set"))
        throw UsageError{"tuning needs ADAPTER, or ADAPTER set NAME VALUE"};
    const int index = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    if (args.size() == 5) {
        // The name is checked before anything is changed, and a wrong one is answered as bad usage
        // with the known names listed.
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
    // The machine is loaded after the change, so the listing already contains the fact just set.
    // Loading it earlier would show the old one.
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* adapter = machine.FindAdapter(index);
    if (!adapter)
        return Fail("no adapter " + std::to_string(index));
    if (!adapter->tuning.supported)
        return Fail("adapter " + std::to_string(index) + " has no tuning");
    ShowTuning(index, *adapter);
    return kOk;
}

} // namespace KxDriver
