// Tuning interface version 6: absolute or relative clocks, power control, a
// target temperature, the thermal controller's fan and the driver's automatic
// fan controller with its fan limit. Every record handed to the library is
// zeroed first. A read that fails leaves the features it feeds out of the
// map, so a page never offers a range that came from nothing; a failed read
// before a write skips that write. Values come held to the GPU's ranges by
// the runtime; a clock is checked again against the levels its write reads.
#include "areas/gaming/runtime/TunaraBackends.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/VyxApi.h"

#include <cstdint>
#include <vector>

namespace Runtime::Tunara {

namespace {

constexpr int kV6Log = ComponentId::GpuTnRuntime;
// The state type of the state calls and of the thermal-limit unlock.
constexpr int kV6StateType = 1;
constexpr int kV6FanUnitBits = VYX_FAN_SPEED_PERCENT | VYX_FAN_SPEED_RPM;
constexpr int kV6FanKnownBits = kV6FanUnitBits | VYX_FAN6_SPEED_USER_DEFINED;

using V6Entries = VyxEntryPoints;

TunaraSetting V6Feature(int id, int min, int max, int step, int current, int defaultValue, int actual)
{
    TunaraSetting s;
    s.featureId = id;
    s.min = min;
    s.max = max;
    s.step = step;
    s.current = current;
    s.defaultValue = defaultValue;
    s.actual = actual;
    return s;
}

// A setting the driver gives with its range, current and default values.
TunaraSetting V6RangeFeature(int id, const VyxTunaraRange& range, int current, int defaultValue)
{
    TunaraSetting s = V6Feature(id, range.iMin, range.iMax, range.iStep, current, defaultValue, 0);
    s.rangeVisible = true;
    return s;
}

using V6Levels = LevelList<VyxTunara6StateInfo, VyxTunara6Level>;

// The levels of the kind (VYX_TUNARA6_STATE_CURRENT or _DEFAULT) of a list
// made for the count the capabilities report.
bool V6ReadLevels(int adapter, int kind, V6Levels& levels)
{
    levels.Data()->iNumberOfPerformanceLevels = levels.Count();
    return levels.Read(adapter, kind, [adapter, kind](VyxTunara6StateInfo* info) {
        return VyxApi::Call(&V6Entries::Vyx2_Tunara6_StateInfo_Get, adapter, kind, info);
    });
}

struct V6Relative {
    bool on = false;
    VyxTunara6CapabilitiesEx caps{};
};

V6Relative V6ReadRelative(int adapter, TunaraFeatureMap& out)
{
    V6Relative relative;
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_CapabilitiesEx_Get, adapter, &relative.caps) != VYX_OK ||
        !(relative.caps.iCapabilities & VYX_TUNARA6_RELATIVE))
        return relative;
    relative.on = true;
    VyxTunara6StateEx state{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_StateEx_Get, adapter, kV6StateType, &state) != VYX_OK) {
        Log::ErrorF(kV6Log, "TN6 adapter %d: relative state not read", adapter);
        return relative;
    }
    if (RangeUsable(adapter, "relative GPU clock", relative.caps.sEngineClock))
        out[GPU_CLOCK_PERCENTAGE] =
            V6RangeFeature(GPU_CLOCK_PERCENTAGE, relative.caps.sEngineClock, state.iEngineClock, state.iEngineClock);
    if (RangeUsable(adapter, "relative power", relative.caps.sPowerControl))
        out[POWER_CONTROL_PERCENTAGE] = V6RangeFeature(POWER_CONTROL_PERCENTAGE, relative.caps.sPowerControl,
                                                       state.iPowerControl, state.iPowerControl);
    return relative;
}

// GPU clock, memory clock and activity from the levels in force and the
// default ones. Without the current status the measured clocks are not shown
// and the activity is left out.
void V6ReadClocks(int adapter, bool relative, bool statusRead, const VyxTunara6CurrentStatus& status,
                  TunaraFeatureMap& out)
{
    VyxTunara6Capabilities caps{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_Capabilities_Get, adapter, &caps) != VYX_OK)
        return;
    const int n = caps.iNumberOfPerformanceLevels;
    if (!LevelCountUsable(adapter, n))
        return;
    V6Levels cur(n);
    V6Levels def(n);
    if (!V6ReadLevels(adapter, VYX_TUNARA6_STATE_CURRENT, cur) ||
        !V6ReadLevels(adapter, VYX_TUNARA6_STATE_DEFAULT, def))
        return;

    const int engineLow = cur.LowerBound(&VyxTunara6Level::iEngineClock, caps.sEngineClock);
    if (RangeUsable(adapter, "GPU clock", engineLow, caps.sEngineClock.iMax, caps.sEngineClock.iStep)) {
        TunaraSetting s = ClockFeature(GPU_CLOCK_ABS, engineLow, caps.sEngineClock.iMax, caps.sEngineClock.iStep,
                                       cur.Highest().iEngineClock, def.Highest().iEngineClock, status.iEngineClock);
        s.actualValueVisible = statusRead;
        s.rangeVisible = !relative;
        out[GPU_CLOCK_ABS] = s;
    }
    // A memory clock without room below its maximum needs no step: it is shown without a range.
    const int memoryLow = cur.LowerBound(&VyxTunara6Level::iMemoryClock, caps.sMemoryClock);
    const bool memoryFixed = memoryLow == caps.sMemoryClock.iMax;
    if (memoryFixed ||
        RangeUsable(adapter, "memory clock", memoryLow, caps.sMemoryClock.iMax, caps.sMemoryClock.iStep)) {
        TunaraSetting s = ClockFeature(MEMORY_CLOCK_ABS, memoryLow, caps.sMemoryClock.iMax, caps.sMemoryClock.iStep,
                                       cur.Highest().iMemoryClock, def.Highest().iMemoryClock, status.iMemoryClock);
        s.actualValueVisible = statusRead;
        s.rangeVisible = !memoryFixed;
        out[MEMORY_CLOCK_ABS] = s;
    }
    if (statusRead) {
        TunaraSetting s = V6Feature(GPU_ACTIVILITY_PERCENTAGE, 0, 100, 0, 0, 0, status.iActivityPercent);
        s.actualValueVisible = true;
        out[GPU_ACTIVILITY_PERCENTAGE] = s;
    }
}

// The measured temperature and the target temperature. Without a usable
// target only the temperature is shown; with neither the feature is left out.
void V6ReadTemperature(int adapter, TunaraFeatureMap& out)
{
    int temperature = 0;
    const bool measured = VyxApi::Call(&V6Entries::Vyx2_Tunara6_Temperature_Get, adapter, &temperature) == VYX_OK;
    VyxTunaraRange range{};
    int current = 0;
    int defaultValue = 0;
    const bool target =
        VyxApi::Call(&V6Entries::Vyx2_Tunara6_TargetTemperatureRangeInfo_Get, adapter, &range) == VYX_OK &&
        VyxApi::Call(&V6Entries::Vyx2_Tunara6_TargetTemperatureData_Get, adapter, &current, &defaultValue) ==
            VYX_OK &&
        RangeUsable(adapter, "target temperature", range);
    if (!measured && !target) {
        Log::ErrorF(kV6Log, "TN6 adapter %d: neither temperature nor target read", adapter);
        return;
    }
    // Thousandths of a degree, truncated toward zero.
    TunaraSetting s = target ? V6RangeFeature(GPU_TEMPERATURE_ABS, range, current, defaultValue)
                             : V6Feature(GPU_TEMPERATURE_ABS, 0, 0, 0, 0, 0, 0);
    s.actual = measured ? temperature / 1000 : 0;
    s.actualValueVisible = measured;
    out[GPU_TEMPERATURE_ABS] = s;
}

// A range and its current and default values, all read or the feature left out.
template <class RangeGet, class DataGet>
void V6ReadSetting(int adapter, int id, const char* what, RangeGet rangeGet, DataGet dataGet, TunaraFeatureMap& out)
{
    VyxTunaraRange range{};
    int current = 0;
    int defaultValue = 0;
    int result = VyxApi::Call(rangeGet, adapter, &range);
    if (result == VYX_OK)
        result = VyxApi::Call(dataGet, adapter, &current, &defaultValue);
    if (result != VYX_OK) {
        // A feature the GPU does not offer is left out as a matter of course.
        if (result == VYX_ERR_NOT_SUPPORTED)
            Log::DebugF(kV6Log, "TN6 adapter %d: %s not offered", adapter, what);
        else
            Log::ErrorF(kV6Log, "TN6 adapter %d: %s not read", adapter, what);
        return;
    }
    if (RangeUsable(adapter, what, range))
        out[id] = V6RangeFeature(id, range, current, defaultValue);
}

// The fan of the thermal controller, in percent (10) or RPM (9). With the
// automatic fan controller ("fuzzy") the speed is only shown.
void V6ReadFan(int adapter, int fuzzy, TunaraFeatureMap& out)
{
    VyxTunara6ThermalControllerCaps caps{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_ThermalController_Caps, adapter, &caps) != VYX_OK ||
        !(caps.iFlags & VYX_THERMAL_FAN_PRESENT))
        return;
    VyxTunara6FanSpeed speed{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanSpeed_Get, adapter, &speed) != VYX_OK)
        return;
    if ((speed.iSpeedType & ~kV6FanKnownBits) || !(speed.iSpeedType & kV6FanUnitBits)) {
        Log::ErrorF(kV6Log, "TN6 adapter %d: fan speed type 0x%x has no known unit, fan left out", adapter,
                    static_cast<unsigned>(speed.iSpeedType));
        return;
    }
    TunaraSetting s;
    if (caps.iFlags & VYX_THERMAL_FAN_PERCENT) {
        if (!RangeUsable(adapter, "fan percent", caps.iFanMinPercent, caps.iFanMaxPercent, 1))
            return;
        s = V6Feature(FAN_SPEED_PERCENTAGE, caps.iFanMinPercent, caps.iFanMaxPercent, 1, speed.iFanSpeedPercent,
                      speed.iFanSpeedPercent, speed.iFanSpeedPercent);
    } else if (caps.iFlags & VYX_THERMAL_FAN_RPM) {
        if (!RangeUsable(adapter, "fan RPM", caps.iFanMinRPM, caps.iFanMaxRPM, 1))
            return;
        s = V6Feature(FAN_SPEED_ABS, caps.iFanMinRPM, caps.iFanMaxRPM, 1, speed.iFanSpeedRPM, speed.iFanSpeedRPM,
                      speed.iFanSpeedRPM);
    } else {
        return;
    }
    s.enableDisableValue = (speed.iSpeedType & VYX_FAN6_SPEED_USER_DEFINED) != 0;
    s.actualValueVisible = true;
    s.rangeVisible = fuzzy == 0 && (caps.iFlags & VYX_THERMAL_FAN_RANGE);
    s.enableDisableVisible = fuzzy == 0;
    out[s.featureId] = s;
}

// A clock to write within the bounds the levels read for the write give.
bool V6InRange(int adapter, const char* what, std::int64_t value, int min, int max)
{
    if (value >= min && value <= max)
        return true;
    Log::ErrorF(kV6Log, "TN6 adapter %d: %s %lld outside %d..%d, not written", adapter, what,
                static_cast<long long>(value), min, max);
    return false;
}

const int* V6Find(const std::unordered_map<int, int>& values, int id)
{
    const auto it = values.find(id);
    return it == values.end() ? nullptr : &it->second;
}

// The relative GPU clock (2) and power (3); the memory clock left as it is.
void V6WriteRelative(int adapter, const std::unordered_map<int, int>& values)
{
    const int* engine = V6Find(values, GPU_CLOCK_PERCENTAGE);
    const int* power = V6Find(values, POWER_CONTROL_PERCENTAGE);
    if (!engine && !power)
        return;
    VyxTunara6StateEx state{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_StateEx_Get, adapter, kV6StateType, &state) != VYX_OK)
        return;
    bool changed = false;
    if (engine && *engine != state.iEngineClock) {
        state.iEngineClock = *engine;
        changed = true;
    }
    if (power && *power != state.iPowerControl) {
        state.iPowerControl = *power;
        changed = true;
    }
    if (!changed)
        return;
    state.iMemoryClock = static_cast<int>(VYX_TUNARA6_UNCHANGED);
    VyxApi::Call(&V6Entries::Vyx2_Tunara6_StateEx_Set, adapter, kV6StateType, &state);
}

// A clock in MHz as the driver's value when it lies between the lower bound
// the read reports (the level below the highest) and the driver's maximum.
bool V6ClockInRange(int adapter, const char* what, int mhz, int low, int max, int& clock)
{
    if (!V6InRange(adapter, what, static_cast<std::int64_t>(mhz) * 100, low, max))
        return false;
    clock = MHzToClock(mhz);
    return true;
}

// The highest level's GPU clock (4) and memory clock (5).
void V6WriteClocks(int adapter, const std::unordered_map<int, int>& values)
{
    const int* engine = V6Find(values, GPU_CLOCK_ABS);
    const int* memory = V6Find(values, MEMORY_CLOCK_ABS);
    if (!engine && !memory)
        return;
    VyxTunara6Capabilities caps{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_Capabilities_Get, adapter, &caps) != VYX_OK ||
        !LevelCountUsable(adapter, caps.iNumberOfPerformanceLevels))
        return;
    V6Levels cur(caps.iNumberOfPerformanceLevels);
    if (!V6ReadLevels(adapter, VYX_TUNARA6_STATE_CURRENT, cur))
        return;
    VyxTunara6Level highest = cur.Highest();
    int clock = 0;
    bool engineChanged = false;
    const int engineLow = cur.LowerBound(&VyxTunara6Level::iEngineClock, caps.sEngineClock);
    if (engine && V6ClockInRange(adapter, "GPU clock", *engine, engineLow, caps.sEngineClock.iMax, clock) &&
        clock != highest.iEngineClock) {
        highest.iEngineClock = clock;
        engineChanged = true;
    }
    bool memoryChanged = false;
    const int memoryLow = cur.LowerBound(&VyxTunara6Level::iMemoryClock, caps.sMemoryClock);
    if (memory && V6ClockInRange(adapter, "memory clock", *memory, memoryLow, caps.sMemoryClock.iMax, clock) &&
        clock != highest.iMemoryClock) {
        highest.iMemoryClock = clock;
        memoryChanged = true;
    }
    if (!engineChanged && !memoryChanged)
        return;
    cur.PutHighest(highest);
    VyxApi::Call(&V6Entries::Vyx2_Tunara6_State_Set, adapter, kV6StateType, cur.Data());
    if (!memoryChanged)
        return;
    // The relative memory clock must not undo the new absolute one.
    VyxTunara6StateEx state{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_StateEx_Get, adapter, kV6StateType, &state) != VYX_OK)
        return;
    state.iMemoryClock = static_cast<int>(VYX_TUNARA6_UNCHANGED);
    VyxApi::Call(&V6Entries::Vyx2_Tunara6_StateEx_Set, adapter, kV6StateType, &state);
}

// A value with a current one: set when it differs.
template <class DataGet, class DataSet>
void V6WriteSetting(int adapter, int value, DataGet dataGet, DataSet dataSet)
{
    int current = 0;
    int defaultValue = 0;
    if (VyxApi::Call(dataGet, adapter, &current, &defaultValue) == VYX_OK && current != value)
        VyxApi::Call(dataSet, adapter, value);
}

// A fan speed (10 percent, 9 RPM), only while the fan is under user control.
void V6WriteFanSpeed(int adapter, int id, int value)
{
    const bool percent = id == FAN_SPEED_PERCENTAGE;
    VyxTunara6FanSpeed speed{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanSpeed_Get, adapter, &speed) != VYX_OK ||
        !(speed.iSpeedType & VYX_FAN6_SPEED_USER_DEFINED))
        return;
    if ((percent ? speed.iFanSpeedPercent : speed.iFanSpeedRPM) == value)
        return;
    VyxTunara6FanSpeedValue written{};
    written.iSpeedType = percent ? VYX_FAN_SPEED_PERCENT : VYX_FAN_SPEED_RPM;
    written.iFanSpeed = value;
    VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanSpeed_Set, adapter, &written);
}

void V6WriteFan(int adapter, const std::unordered_map<int, int>& values)
{
    if (const int* limit = V6Find(values, FAN_SPEED_FUZZY_ABS))
        V6WriteSetting(adapter, *limit, &V6Entries::Vyx2_Tunara6_FanPWMLimitData_Get,
                       &V6Entries::Vyx2_Tunara6_FanPWMLimitData_Set);
    else if (const int* percent = V6Find(values, FAN_SPEED_PERCENTAGE))
        V6WriteFanSpeed(adapter, FAN_SPEED_PERCENTAGE, *percent);
    else if (const int* rpm = V6Find(values, FAN_SPEED_ABS))
        V6WriteFanSpeed(adapter, FAN_SPEED_ABS, *rpm);
}

// Manual fan: the speed it runs at now, kept under user control.
void V6FanToManual(int adapter)
{
    VyxTunara6FanSpeed speed{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanSpeed_Get, adapter, &speed) != VYX_OK)
        return;
    VyxTunara6FanSpeedValue written{};
    if (speed.iSpeedType & VYX_FAN_SPEED_RPM) {
        written.iSpeedType = VYX_FAN_SPEED_RPM;
        written.iFanSpeed = speed.iFanSpeedRPM;
    } else if (speed.iSpeedType & VYX_FAN_SPEED_PERCENT) {
        written.iSpeedType = VYX_FAN_SPEED_PERCENT;
        written.iFanSpeed = speed.iFanSpeedPercent;
    } else {
        Log::ErrorF(kV6Log, "TN6 adapter %d: fan speed type 0x%x has no known unit, fan not switched", adapter,
                    static_cast<unsigned>(speed.iSpeedType));
        return;
    }
    VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanSpeed_Set, adapter, &written);
}

} // namespace

TunaraGpuSettings ReadV6(int adapter)
{
    TunaraGpuSettings record;
    record.version = 6;
    TunaraFeatureMap& out = record.settings;

    VyxTunara6CurrentStatus status{};
    const bool statusRead = VyxApi::Call(&V6Entries::Vyx2_Tunara6_CurrentStatus_Get, adapter, &status) == VYX_OK;
    if (!statusRead)
        Log::ErrorF(kV6Log, "TN6 adapter %d: current status not read", adapter);
    const V6Relative relative = V6ReadRelative(adapter, out);
    V6ReadClocks(adapter, relative.on, statusRead, status, out);
    V6ReadTemperature(adapter, out);
    if (!relative.on)
        V6ReadSetting(adapter, POWER_CONTROL_ABS, "power control", &V6Entries::Vyx2_Tunara6_PowerControlInfo_Get,
                      &V6Entries::Vyx2_Tunara6_PowerControl_Get, out);
    int fuzzy = 0;
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_FuzzyController_Caps, adapter, &fuzzy) == VYX_OK && fuzzy == 1)
        V6ReadSetting(adapter, FAN_SPEED_FUZZY_ABS, "fan limit", &V6Entries::Vyx2_Tunara6_FanPWMLimitRangeInfo_Get,
                      &V6Entries::Vyx2_Tunara6_FanPWMLimitData_Get, out);
    V6ReadFan(adapter, fuzzy, out);
    out[TUNARA_ENABLE_DISABLE_SWITCH] = MainSwitchFeature();
    return record;
}

// The main switch is the switch writer's alone: a value of feature 0 is not
// written here.
void WriteValuesV6(int adapter, const std::unordered_map<int, int>& values)
{
    V6WriteRelative(adapter, values);
    V6WriteClocks(adapter, values);
    V6WriteFan(adapter, values);
    if (const int* power = V6Find(values, POWER_CONTROL_ABS))
        V6WriteSetting(adapter, *power, &V6Entries::Vyx2_Tunara6_PowerControl_Get,
                       &V6Entries::Vyx2_Tunara6_PowerControl_Set);
    if (const int* target = V6Find(values, GPU_TEMPERATURE_ABS))
        V6WriteSetting(adapter, *target, &V6Entries::Vyx2_Tunara6_TargetTemperatureData_Get,
                       &V6Entries::Vyx2_Tunara6_TargetTemperatureData_Set);
}

void WriteSwitchesV6(int adapter, const std::unordered_map<int, bool>& switches)
{
    for (int id : {FAN_SPEEND_ATUOMANUAL_SWITCH, FAN_SPEED_PERCENTAGE, FAN_SPEED_ABS}) {
        const auto it = switches.find(id);
        if (it == switches.end())
            continue;
        if (it->second)
            V6FanToManual(adapter);
        else
            VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanSpeed_Reset, adapter);
        break;
    }
    ApplyMainSwitch(switches);
}

void ResetV6(int adapter)
{
    VyxApi::Call(&V6Entries::Vyx2_Tunara6_State_Reset, adapter, kV6StateType);
    int fuzzy = 0;
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_FuzzyController_Caps, adapter, &fuzzy) == VYX_OK && fuzzy == 1) {
        int current = 0;
        int defaultValue = 0;
        if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanPWMLimitData_Get, adapter, &current, &defaultValue) ==
                VYX_OK &&
            current != defaultValue)
            VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanPWMLimitData_Set, adapter, defaultValue);
    } else {
        VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanSpeed_Reset, adapter);
    }
    int current = 0;
    int defaultValue = 0;
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_PowerControl_Get, adapter, &current, &defaultValue) == VYX_OK)
        VyxApi::Call(&V6Entries::Vyx2_Tunara6_PowerControl_Set, adapter, defaultValue);
    VyxApi::Call(&V6Entries::Vyx2_Tunara6_ThermalLimitUnlock_Set, adapter, kV6StateType, 1);
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_TargetTemperatureData_Get, adapter, &current, &defaultValue) == VYX_OK)
        VyxApi::Call(&V6Entries::Vyx2_Tunara6_TargetTemperatureData_Set, adapter, defaultValue);
    SetMainSwitch(false);
}

} // namespace Runtime::Tunara
