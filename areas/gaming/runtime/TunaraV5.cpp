// Tuning interface version 5 and the helpers both versions share: clocks as
// a list of performance levels of which only the highest is tuned, a
// power-control value, one fan (thermal controller 0) in percent or in RPM,
// the temperature, and the main switch kept in the registry.
#include "areas/gaming/runtime/TunaraBackends.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/VyxApi.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace Runtime::Tunara {

namespace {

// Turns driver answers into a map of features a page can show, and turns edited values back into
// driver writes. ReadV5 fills the map group by group, and a group that cannot be read is simply
// absent. WriteValuesV5, WriteSwitchesV5 and ResetV5 mostly read the driver's record first, change
// a few fields and hand the whole record back, so that the rest keeps its values. Clocks cross the
// border between MHz in the map and hundredths of that in the driver through ClockToMHz and
// MHzToClock. The range checks, refusal helpers and main switch serve version 6 as well.
constexpr int kV5Component = ComponentId::GpuTnRuntime;
constexpr const char* kV5MainSwitchValue = "OverclockEnabled";
constexpr int kV5ThermalController = 0;
// Both the size of the text buffer and the length told to the driver in IsMemoryClockWritable, so
// the two cannot drift apart.
constexpr int kV5RegValueSize = 1024;
// More levels than any GPU has: a count above it is a faulty answer.
constexpr int kTunaraMaxLevels = 256;

using V5Levels = LevelList<VyxTunara5PerformanceLevels, VyxTunara5Level>;

// Whether a read of the driver succeeded; a failed one leaves its features
// out, logged.
bool V5Read(int adapter, const char* what, int result)
{
    // Exactly 0 is success here; a positive result counts as a failure too, unlike in
    // IsMemoryClockWritable, which turns away only negative ones.
    if (result == 0)
        return true;
    // A feature the GPU does not offer is left out as a matter of course.
    if (result == VYX_ERR_NOT_SUPPORTED)
        Log::DebugF(kV5Component, "adapter %d: %s not offered, left out", adapter, what);
    else
        Log::ErrorF(kV5Component, "adapter %d: %s not read (%d), left out", adapter, what, result);
    return false;
}

// Level list `selector` (0 current, 1 default); false when it cannot be had.
// The list's size goes in with it, and a driver that answers another size is
// not believed either (logged).
bool V5ReadLevels(int adapter, int selector, V5Levels& levels)
{
    const int size = static_cast<int>(levels.Bytes());
    // Must be set before the call: the same field is compared with this size after it, to see
    // whether the driver worked with another one.
    levels.Data()->iSize = size;
    // V5Read is called for its log line alone; the raw result goes back to Read, which decides
    // whether the list can be used.
    const bool read = levels.Read(adapter, selector, [adapter, selector](VyxTunara5PerformanceLevels* list) {
        const int result = VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Get, adapter, selector, list);
        V5Read(adapter, "level list", result);
        return result;
    });
    if (!read)
        return false;
    if (levels.Data()->iSize != size) {
        Log::ErrorF(kV5Component, "adapter %d: level list %d of %d bytes, %d handed in, clocks left out", adapter,
                    selector, levels.Data()->iSize, size);
        return false;
    }
    return true;
}

// Writes the whole list, not one level, so it expects a list that V5ReadLevels has filled: the
// size field and the levels that are not being changed come from that read.
int V5WriteLevels(int adapter, const V5Levels& levels)
{
    return Refused(kV5Component, adapter, "the performance levels",
                   VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Set, adapter, levels.Data()));
}

int V5SetPower(int adapter, int value)
{
    return Refused(kV5Component, adapter, "the power control",
                   VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_PowerControl_Set, adapter, value));
}

int V5SetFanSpeed(int adapter, const VyxTunara5FanSpeedValue& speed)
{
    return Refused(kV5Component, adapter, "the fan speed",
                   VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeed_Set, adapter, kV5ThermalController, &speed));
}

int V5SetFanAutomatic(int adapter, int thermalController)
{
    return Refused(kV5Component, adapter, "the automatic fan",
                   VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeedToDefault_Set, adapter, thermalController));
}

// The clock description of a GPU: its parameters and both level lists.
struct V5Clocks {
    VyxTunara5Parameters parameters{};
    // Optional because a list is made for a level count, which is known only after the parameters
    // are read. In a V5Clocks that V5ReadClocks returns both lists are present, so callers
    // dereference them unchecked.
    std::optional<V5Levels> current;
    std::optional<V5Levels> defaults;
};

// The parameters with a sane level count and both lists; none, logged, when
// any of it cannot be had.
std::optional<V5Clocks> V5ReadClocks(int adapter)
{
    V5Clocks clocks;
    clocks.parameters.iSize = sizeof clocks.parameters;
    if (!V5Read(adapter, "clock parameters",
                VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNParameters_Get, adapter, &clocks.parameters)))
        return std::nullopt;
    const int n = clocks.parameters.iNumberOfPerformanceLevels;
    // Checked before the lists are made, as the count decides their size; 0, a negative count or
    // 257 ends the read here.
    if (!LevelCountUsable(adapter, n))
        return std::nullopt;
    clocks.current.emplace(n);
    clocks.defaults.emplace(n);
    // The default list is not asked for once the current one has failed.
    if (!V5ReadLevels(adapter, 0, *clocks.current) || !V5ReadLevels(adapter, 1, *clocks.defaults))
        return std::nullopt;
    return clocks;
}

TunaraSetting V5Feature(int id)
{
    TunaraSetting feature;
    feature.featureId = id;
    return feature;
}

// Features 4, 5 and 1: the highest level's clocks, bounded below by the level
// under it, and the measured activity.
void V5ReadClockGroup(int adapter, TunaraFeatureMap& map)
{
    const std::optional<V5Clocks> clocks = V5ReadClocks(adapter);
    if (!clocks)
        return;
    const VyxTunara5Parameters& p = clocks->parameters;
    // Both clocks or neither: they come from one list.
    if (!RangeUsable(adapter, "GPU clock", p.sEngineClock) || !RangeUsable(adapter, "memory clock", p.sMemoryClock))
        return;
    VyxTunara5Activity activity{};
    activity.iSize = sizeof activity;
    // Without the activity the whole group is dropped, clocks included, since each of the three
    // features shows a measured value. Version 6 differs: it still shows the clocks, without their
    // measured values.
    if (!V5Read(adapter, "activity",
                VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_CurrentActivity_Get, adapter, &activity)))
        return;
    const VyxTunara5Level cur = clocks->current->Highest();
    const VyxTunara5Level def = clocks->defaults->Highest();

    const TunaraSetting gpu =
        ClockFeature(GPU_CLOCK_ABS, clocks->current->LowerBound(&VyxTunara5Level::iEngineClock, p.sEngineClock),
                     p.sEngineClock.iMax, p.sEngineClock.iStep, cur.iEngineClock, def.iEngineClock,
                     activity.iEngineClock);
    const TunaraSetting memory =
        ClockFeature(MEMORY_CLOCK_ABS, clocks->current->LowerBound(&VyxTunara5Level::iMemoryClock, p.sMemoryClock),
                     p.sMemoryClock.iMax, p.sMemoryClock.iStep, cur.iMemoryClock, def.iMemoryClock,
                     activity.iMemoryClock);

    TunaraSetting busy = V5Feature(GPU_ACTIVILITY_PERCENTAGE);
    busy.max = 100;
    busy.actual = activity.iActivityPercent;
    busy.actualValueVisible = true;

    // The map is touched only after every read and check has passed, so the three features appear
    // together or not at all.
    map[GPU_CLOCK_ABS] = gpu;
    map[MEMORY_CLOCK_ABS] = memory;
    map[GPU_ACTIVILITY_PERCENTAGE] = busy;
}

// The power-control range, current value and default; none when a call fails.
struct V5Power {
    VyxTunaraRange range{};
    int current = 0;
    int defaultValue = 0;
};

// The calls are chained, so the first failure ends the read and leaves one log line. ResetV5 uses
// this as well and therefore writes the default only when the caps and the range could be read
// too.
std::optional<V5Power> V5ReadPower(int adapter)
{
    V5Power power;
    int supported = 0;
    if (!V5Read(adapter, "power control caps",
                VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_PowerControl_Caps, adapter, &supported)) ||
        !V5Read(adapter, "power control range",
                VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_PowerControlInfo_Get, adapter, &power.range)) ||
        !V5Read(adapter, "power control",
                VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_PowerControl_Get, adapter, &power.current,
                             &power.defaultValue)))
        return std::nullopt;
    return power;
}

void V5ReadPowerGroup(int adapter, TunaraFeatureMap& map)
{
    const std::optional<V5Power> power = V5ReadPower(adapter);
    if (!power)
        return;
    if (!RangeUsable(adapter, "power", power->range))
        return;
    // Power values go into the map in the driver's own unit, without the division by 100 that
    // clocks get, and V5WritePower hands them back just as they are.
    TunaraSetting feature = V5Feature(POWER_CONTROL_ABS);
    feature.min = power->range.iMin;
    feature.max = power->range.iMax;
    feature.step = power->range.iStep;
    feature.current = power->current;
    feature.defaultValue = power->defaultValue;
    feature.rangeVisible = true;
    map[POWER_CONTROL_ABS] = feature;
}

// The fan's speed of one unit; none when the call fails or the driver
// answers in another unit.
std::optional<VyxTunara5FanSpeedValue> V5ReadFanSpeed(int adapter, int speedType)
{
    VyxTunara5FanSpeedValue speed{};
    // The wanted unit goes in through the same field the driver answers in, which is why it is
    // compared again after the call.
    speed.iSpeedType = speedType;
    if (!V5Read(adapter, "fan speed",
                VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeed_Get, adapter, kV5ThermalController, &speed)))
        return std::nullopt;
    if (speed.iSpeedType != speedType) {
        Log::ErrorF(kV5Component, "adapter %d: fan speed of type %d, %d asked, left out", adapter,
                    speed.iSpeedType, speedType);
        return std::nullopt;
    }
    return speed;
}

// Feature 10 (percent) when the fan reads in percent, else 9 (RPM) when the
// user can set its speed.
void V5ReadFanGroup(int adapter, TunaraFeatureMap& map)
{
    VyxTunara5FanSpeedInfo info{};
    info.iSize = sizeof info;
    if (!V5Read(adapter, "fan",
                VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeedInfo_Get, adapter, kV5ThermalController, &info)))
        return;
    const bool percent = (info.iFlags & VYX_FAN_INFO_PERCENT_READ) != 0;
    // A fan that reads in percent is shown even if the user cannot set it; one without percent
    // needs user control to be shown at all.
    if (!percent && (info.iFlags & VYX_FAN_INFO_USER_CONTROL) == 0)
        return;
    const int speedType = percent ? VYX_FAN_SPEED_PERCENT : VYX_FAN_SPEED_RPM;
    const int min = percent ? info.iMinPercent : info.iMinRPM;
    const int max = percent ? info.iMaxPercent : info.iMaxRPM;
    // Equal bounds pass. The step is fixed at 1 further down, so only the order of the bounds has
    // to be checked.
    if (min > max) {
        Log::ErrorF(kV5Component, "adapter %d: fan range %d..%d refused, fan left out", adapter, min, max);
        return;
    }
    const std::optional<VyxTunara5FanSpeedValue> speed = V5ReadFanSpeed(adapter, speedType);
    if (!speed)
        return;
    TunaraSetting fan = V5Feature(percent ? FAN_SPEED_PERCENTAGE : FAN_SPEED_ABS);
    fan.min = min;
    fan.max = max;
    fan.step = 1;
    fan.current = speed->iFanSpeed;
    // The current speed stands in as the default; ResetV5 does not write it but returns the fan to
    // automatic.
    fan.defaultValue = speed->iFanSpeed;
    fan.actual = speed->iFanSpeed;
    // True means the user holds the speed, the same sense as the `user` argument of V5SwitchFan.
    fan.enableDisableValue = (speed->iFlags & VYX_FAN_SPEED_USER_DEFINED) != 0;
    fan.actualValueVisible = true;
    // The flag that allows setting depends on the unit: user control for percent, RPM write for
    // RPM. A percent fan without user control thus shows its speed but no range.
    fan.rangeVisible = (info.iFlags & (percent ? VYX_FAN_INFO_USER_CONTROL : VYX_FAN_INFO_RPM_WRITE)) != 0;
    fan.enableDisableVisible = true;
    map[fan.featureId] = fan;
}

void V5ReadTemperature(int adapter, TunaraFeatureMap& map)
{
    VyxTunara5Temperature temperature{};
    temperature.iSize = sizeof temperature;
    if (!V5Read(adapter, "temperature",
                VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_Temperature_Get, adapter, kV5ThermalController,
                             &temperature)))
        return;
    TunaraSetting feature = V5Feature(GPU_TEMPERATURE_ABS);
    // The driver counts in thousandths of a degree and the division drops the rest: 65900 is shown
    // as 65.
    feature.actual = temperature.iTemperature / 1000;
    feature.actualValueVisible = true;
    map[GPU_TEMPERATURE_ABS] = feature;
}

int V5WriteClocks(int adapter, const std::unordered_map<int, int>& values)
{
    // From here on each iterator also says whether its clock is to be written: setting it to
    // values.end() drops that clock and leaves the other one alone.
    auto gpu = values.find(GPU_CLOCK_ABS);
    auto memory = values.find(MEMORY_CLOCK_ABS);
    if (gpu == values.end() && memory == values.end())
        return 0;
    // Read afresh because the set call takes the complete list. When the read fails the answer is
    // 0, so the caller sees no refusal and only the log tells of it.
    std::optional<V5Clocks> clocks = V5ReadClocks(adapter);
    if (!clocks) {
        Log::ErrorF(kV5Component, "adapter %d: clocks unreadable, not written", adapter);
        return 0;
    }
    // Within the driver's own range: the lower bound the page shows is the
    // level below, which a memory clock written to every level moves.
    const auto outside = [&](const char* what, int mhz, const VyxTunaraRange& range) {
        // Compared in the driver's unit: with a range of 30000..120000, 1000 MHz becomes 100000
        // and passes, while 1300 MHz becomes 130000 and is dropped.
        const long long clock = MHzToClock(mhz);
        if (clock >= range.iMin && clock <= range.iMax)
            return false;
        Log::ErrorF(kV5Component, "adapter %d: %s clock %d MHz outside the driver's range, not written", adapter, what,
                    mhz);
        return true;
    };
    if (gpu != values.end() && outside("GPU", gpu->second, clocks->parameters.sEngineClock))
        gpu = values.end();
    if (memory != values.end() && outside("memory", memory->second, clocks->parameters.sMemoryClock))
        memory = values.end();
    VyxTunara5Level highest = clocks->current->Highest();
    bool changed = false;
    // Compared after conversion, so a value equal to the one in force causes no driver write.
    if (gpu != values.end() && MHzToClock(gpu->second) != highest.iEngineClock) {
        highest.iEngineClock = MHzToClock(gpu->second);
        changed = true;
    }
    bool memoryChanged = false;
    if (memory != values.end() && MHzToClock(memory->second) != highest.iMemoryClock) {
        highest.iMemoryClock = MHzToClock(memory->second);
        memoryChanged = true;
    }
    if (!changed && !memoryChanged)
        return 0;
    // Puts back the edited copy; without this the list would still carry the old highest level.
    clocks->current->PutHighest(highest);
    if (memoryChanged) {
        // The default clocks are examined, not the current ones: an earlier write may have given
        // every current level the same memory clock, which would hide that the levels differ by
        // default.
        std::vector<int> defaults;
        for (int i = 0; i < clocks->defaults->Count(); ++i)
            defaults.push_back(clocks->defaults->At(i).iMemoryClock);
        if (IsMemoryClockWritable(adapter, defaults)) {
            // Stops before the last level, which already has its new values. With three levels, 0
            // and 1 receive the new memory clock and keep their other fields; with one level the
            // loop does nothing.
            for (int i = 0; i + 1 < clocks->current->Count(); ++i) {
                VyxTunara5Level level = clocks->current->At(i);
                level.iMemoryClock = highest.iMemoryClock;
                clocks->current->Put(i, level);
            }
        }
    }
    return V5WriteLevels(adapter, *clocks->current);
}

// Writes only when the present value can be read and differs. The value is not checked against the
// range here, so it has to arrive within the one V5ReadPowerGroup reports.
int V5WritePower(int adapter, const std::unordered_map<int, int>& values)
{
    const auto power = values.find(POWER_CONTROL_ABS);
    if (power == values.end())
        return 0;
    int current = 0;
    int defaultValue = 0;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_PowerControl_Get, adapter, &current, &defaultValue) == 0 &&
        current != power->second)
        return V5SetPower(adapter, power->second);
    return 0;
}

int V5WriteFanSpeed(int adapter, int speedType, int value)
{
    std::optional<VyxTunara5FanSpeedValue> speed = V5ReadFanSpeed(adapter, speedType);
    if (!speed || speed->iFanSpeed == value)
        return 0;
    // Only the speed is replaced in the record just read, so the unit and the flags, user control
    // among them, go back as the driver gave them.
    speed->iFanSpeed = value;
    return V5SetFanSpeed(adapter, *speed);
}

// The fan back to automatic, or kept at its speed under the user's control.
int V5SwitchFan(int adapter, int speedType, bool user)
{
    if (!user)
        return V5SetFanAutomatic(adapter, kV5ThermalController);
    std::optional<VyxTunara5FanSpeedValue> speed = V5ReadFanSpeed(adapter, speedType);
    if (!speed)
        return 0;
    // The speed stays the one just read, so taking control does not by itself ask for a different
    // speed.
    speed->iFlags |= VYX_FAN_SPEED_USER_DEFINED;
    return V5SetFanSpeed(adapter, *speed);
}

} // namespace

// Logs a driver result under a readable name, such as "the fan speed of adapter 0", and passes on
// an int that callers treat as a refusal unless it is 0. `what` is read as Latin-1.
int Refused(int component, int adapter, const char* what, int result)
{
    return Log::DriverRefused(component, result, QStringLiteral("%1 of adapter %2").arg(QLatin1String(what)).arg(adapter));
}

// Answers the first result that is not 0, so the order of the list is the order of precedence: {0,
// -1, -3} gives -1. The calls have all been made by then; nothing is cut short.
int FirstRefusal(std::initializer_list<int> results)
{
    for (int result : results)
        if (result != 0)
            return result;
    return 0;
}

// Drops whatever is below a full MHz: 85050 gives 850.
int ClockToMHz(int driverClock)
{
    return driverClock / 100;
}

// Takes every clock in the driver's unit and converts it here, so callers must not convert
// beforehand. Both visibility flags start as true; version 6 overrides them afterwards where a
// clock is fixed or the status was not read.
TunaraSetting ClockFeature(int id, int lowest, int max, int step, int current, int defaultValue, int actual)
{
    TunaraSetting s;
    s.featureId = id;
    s.min = ClockToMHz(lowest);
    s.max = ClockToMHz(max);
    s.step = ClockToMHz(step);
    s.current = ClockToMHz(current);
    s.defaultValue = ClockToMHz(defaultValue);
    s.actual = ClockToMHz(actual);
    s.actualValueVisible = true;
    s.rangeVisible = true;
    return s;
}

bool RangeUsable(int adapter, const char* what, int min, int max, int step)
{
    // A single-value range is fine, but the step must be positive. A record still all zero, 0..0
    // with step 0, is therefore refused.
    if (min <= max && step > 0)
        return true;
    Log::ErrorF(kV5Component, "adapter %d: %s range %d..%d/%d refused, left out", adapter, what, min, max, step);
    return false;
}

bool RangeUsable(int adapter, const char* what, const VyxTunaraRange& range)
{
    return RangeUsable(adapter, what, range.iMin, range.iMax, range.iStep);
}

// Guards the list sizes of both versions: counts from 1 to kTunaraMaxLevels pass. At least one
// level is needed because the callers go on to ask for the highest.
bool LevelCountUsable(int adapter, int n)
{
    if (n >= 1 && n <= kTunaraMaxLevels)
        return true;
    Log::ErrorF(kV5Component, "adapter %d: %d performance levels refused, clocks left out", adapter, n);
    return false;
}

void LogShortLevelList(int adapter, int kind, int filled, int n)
{
    Log::ErrorF(kV5Component, "adapter %d: level list %d holds %d levels, %d reported, clocks left out", adapter, kind,
                filled, n);
}

int MHzToClock(int mhz)
{
    // Widened before multiplying, as the product may not fit an int: 30000000 MHz would be
    // 3000000000, above 2147483647, and is held to that maximum instead of overflowing.
    const long long clock = static_cast<long long>(mhz) * 100;
    if (clock > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (clock < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(clock);
}

bool MainSwitchOn()
{
    std::uint32_t value = 0;
    // Only a stored 1 means on; a value that is missing or unreadable, or any other number, counts
    // as off.
    return RegistryAccess::ReadDword(RegistryAccess::kHostKey, kV5MainSwitchValue, &value) && value == 1;
}

bool SetMainSwitch(bool on)
{
    const std::uint32_t value = on ? 1 : 0;
    return RegistryAccess::WriteDword(RegistryAccess::kHostKey, kV5MainSwitchValue, &value);
}

// Stores the switch only if the map holds it and it differs from the stored state. Turning it off
// while no value exists writes nothing, because a missing value already reads as off. A failed
// store is logged and not reported to the caller.
void ApplyMainSwitch(const std::unordered_map<int, bool>& switches)
{
    const auto main = switches.find(TUNARA_ENABLE_DISABLE_SWITCH);
    if (main != switches.end() && main->second != MainSwitchOn() && !SetMainSwitch(main->second))
        Log::ErrorF(kV5Component, "The tuning switch %s could not be stored", kV5MainSwitchValue);
}

TunaraSetting MainSwitchFeature()
{
    TunaraSetting feature = V5Feature(TUNARA_ENABLE_DISABLE_SWITCH);
    feature.enableDisableValue = MainSwitchOn();
    feature.enableDisableVisible = true;
    return feature;
}

TunaraGpuSettings ReadV5(int adapter)
{
    TunaraGpuSettings record;
    record.version = 5;
    V5ReadClockGroup(adapter, record.settings);
    V5ReadPowerGroup(adapter, record.settings);
    V5ReadFanGroup(adapter, record.settings);
    V5ReadTemperature(adapter, record.settings);
    // Added whatever the driver answered, so even an adapter whose reads all failed yields a
    // record with the main switch in it.
    record.settings[TUNARA_ENABLE_DISABLE_SWITCH] = MainSwitchFeature();
    return record;
}

// Tells whether a changed memory clock may go to every level, not just the highest. It requires
// GDDR5 memory and then either equal default clocks on all levels or a driver setting that allows
// it.
bool IsMemoryClockWritable(int adapter, const std::vector<int>& defaultMemoryClocks)
{
    VyxMemoryInfo2 memory{};
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_MemoryInfo2_Get, adapter, &memory) < 0)
        return false;
    // The bound keeps the comparison inside the array, and the terminator is compared too, so a
    // longer name that merely starts with GDDR5 does not match.
    if (std::strncmp(memory.strMemoryType, "GDDR5", sizeof memory.strMemoryType) != 0)
        return false;
    // Has to come before the loop below, whose call to back() needs at least one element; an empty
    // list would otherwise also count as shared.
    if (defaultMemoryClocks.empty())
        return false;
    bool shared = true;
    // Every clock is compared with the last: 125000, 125000, 125000 is shared, while 15000, 80000,
    // 125000 is not and leaves the answer to the driver setting.
    for (int clock : defaultMemoryClocks)
        shared = shared && clock == defaultMemoryClocks.back();
    if (shared)
        return true;
    char text[kV5RegValueSize] = {};
    // The text counts only if the call did not fail, and only its first character matters: "1"
    // allows the write, while "0" or a buffer left empty does not.
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Get, adapter, 1,
                        static_cast<const char*>(nullptr), "PP_EnableDualACTemplateForTN", kV5RegValueSize,
                        text) >= 0 &&
           text[0] == '1';
}

int WriteValuesV5(int adapter, const std::unordered_map<int, int>& values)
{
    // Every write is tried; a refused one is logged and the first refusal answered.
    const int clocks = V5WriteClocks(adapter, values);
    const int power = V5WritePower(adapter, values);
    int fan = 0;
    // At most one fan write is made per call, and percent wins when the map holds both units.
    if (const auto percent = values.find(FAN_SPEED_PERCENTAGE); percent != values.end())
        fan = V5WriteFanSpeed(adapter, VYX_FAN_SPEED_PERCENT, percent->second);
    else if (const auto rpm = values.find(FAN_SPEED_ABS); rpm != values.end())
        fan = V5WriteFanSpeed(adapter, VYX_FAN_SPEED_RPM, rpm->second);
    else if (const auto automatic = values.find(FAN_SPEEND_ATUOMANUAL_SWITCH); automatic != values.end())
        fan = V5SetFanAutomatic(adapter, automatic->second);
    return FirstRefusal({clocks, power, fan});
}

int WriteSwitchesV5(int adapter, const std::unordered_map<int, bool>& switches)
{
    // The fan in percent or in RPM: whichever the GPU offers, the switch acts alike.
    int fan = 0;
    if (const auto percent = switches.find(FAN_SPEED_PERCENTAGE); percent != switches.end())
        fan = V5SwitchFan(adapter, VYX_FAN_SPEED_PERCENT, percent->second);
    else if (const auto rpm = switches.find(FAN_SPEED_ABS); rpm != switches.end())
        fan = V5SwitchFan(adapter, VYX_FAN_SPEED_RPM, rpm->second);
    // Runs whatever became of the fan, and its failure is only logged: the result returned speaks
    // of the fan alone.
    ApplyMainSwitch(switches);
    return fan;
}

int ResetV5(int adapter)
{
    int clocks = 0;
    // If the clocks cannot be read this step is skipped with 0, and power, fan and switch are
    // still reset.
    if (std::optional<V5Clocks> current = V5ReadClocks(adapter)) {
        VyxTunara5Level highest = current->current->Highest();
        const VyxTunara5Level defaults = current->defaults->Highest();
        // The two clocks are copied into the current highest level, so any other field of that
        // level keeps its present value.
        highest.iEngineClock = defaults.iEngineClock;
        highest.iMemoryClock = defaults.iMemoryClock;
        current->current->PutHighest(highest);
        clocks = V5WriteLevels(adapter, *current->current);
    }
    int power = 0;
    // Written even if the default is already in force; unlike V5WritePower there is no comparison
    // first.
    if (const std::optional<V5Power> read = V5ReadPower(adapter))
        power = V5SetPower(adapter, read->defaultValue);
    const int fan = V5SetFanAutomatic(adapter, kV5ThermalController);
    // A reset also leaves tuning switched off. A failure here is logged but does not appear in the
    // result, which covers only the three driver writes.
    if (!SetMainSwitch(false))
        Log::ErrorF(kV5Component, "The tuning switch %s could not be stored", kV5MainSwitchValue);
    return FirstRefusal({clocks, power, fan});
}

} // namespace Runtime::Tunara
