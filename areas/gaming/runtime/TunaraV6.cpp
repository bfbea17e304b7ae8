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
int V6WriteRelative(int adapter, const std::unordered_map<int, int>& values)
{
    const int* engine = V6Find(values, GPU_CLOCK_PERCENTAGE);
    const int* power = V6Find(values, POWER_CONTROL_PERCENTAGE);
    if (!engine && !power)
        return 0;
    VyxTunara6StateEx state{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_StateEx_Get, adapter, kV6StateType, &state) != VYX_OK)
        return 0;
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
        return 0;
    state.iMemoryClock = static_cast<int>(VYX_TUNARA6_UNCHANGED);
    return Refused(kV6Log, adapter, "the relative state",
                   VyxApi::Call(&V6Entries::Vyx2_Tunara6_StateEx_Set, adapter, kV6StateType, &state));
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
int V6WriteClocks(int adapter, const std::unordered_map<int, int>& values)
{
    const int* engine = V6Find(values, GPU_CLOCK_ABS);
    const int* memory = V6Find(values, MEMORY_CLOCK_ABS);
    if (!engine && !memory)
        return 0;
    VyxTunara6Capabilities caps{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_Capabilities_Get, adapter, &caps) != VYX_OK ||
        !LevelCountUsable(adapter, caps.iNumberOfPerformanceLevels))
        return 0;
    V6Levels cur(caps.iNumberOfPerformanceLevels);
    if (!V6ReadLevels(adapter, VYX_TUNARA6_STATE_CURRENT, cur))
        return 0;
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
        return 0;
    cur.PutHighest(highest);
    if (const int refused =
            Refused(kV6Log, adapter, "the performance levels",
                    VyxApi::Call(&V6Entries::Vyx2_Tunara6_State_Set, adapter, kV6StateType, cur.Data())))
        return refused;
    if (!memoryChanged)
        return 0;
    // The relative memory clock must not undo the new absolute one.
    VyxTunara6StateEx state{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_StateEx_Get, adapter, kV6StateType, &state) != VYX_OK)
        return 0;
    state.iMemoryClock = static_cast<int>(VYX_TUNARA6_UNCHANGED);
    return Refused(kV6Log, adapter, "the relative state",
                   VyxApi::Call(&V6Entries::Vyx2_Tunara6_StateEx_Set, adapter, kV6StateType, &state));
}

// A value with a current one: set when it differs.
template <class DataGet, class DataSet>
int V6WriteSetting(int adapter, const char* what, int value, DataGet dataGet, DataSet dataSet)
{
    int current = 0;
    int defaultValue = 0;
    if (VyxApi::Call(dataGet, adapter, &current, &defaultValue) == VYX_OK && current != value)
        return Refused(kV6Log, adapter, what, VyxApi::Call(dataSet, adapter, value));
    return 0;
}

int V6SetFanSpeed(int adapter, const VyxTunara6FanSpeedValue& speed)
{
    return Refused(kV6Log, adapter, "the fan speed",
                   VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanSpeed_Set, adapter, &speed));
}

int V6FanToAutomatic(int adapter)
{
    return Refused(kV6Log, adapter, "the automatic fan",
                   VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanSpeed_Reset, adapter));
}

// A fan speed (10 percent, 9 RPM), only while the fan is under user control.
int V6WriteFanSpeed(int adapter, int id, int value)
{
    const bool percent = id == FAN_SPEED_PERCENTAGE;
    VyxTunara6FanSpeed speed{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanSpeed_Get, adapter, &speed) != VYX_OK ||
        !(speed.iSpeedType & VYX_FAN6_SPEED_USER_DEFINED))
        return 0;
    if ((percent ? speed.iFanSpeedPercent : speed.iFanSpeedRPM) == value)
        return 0;
    VyxTunara6FanSpeedValue written{};
    written.iSpeedType = percent ? VYX_FAN_SPEED_PERCENT : VYX_FAN_SPEED_RPM;
    written.iFanSpeed = value;
    return V6SetFanSpeed(adapter, written);
}

int V6WriteFan(int adapter, const std::unordered_map<int, int>& values)
{
    if (const int* limit = V6Find(values, FAN_SPEED_FUZZY_ABS))
        return V6WriteSetting(adapter, "the fan limit", *limit, &V6Entries::Vyx2_Tunara6_FanPWMLimitData_Get,
                              &V6Entries::Vyx2_Tunara6_FanPWMLimitData_Set);
    if (const int* percent = V6Find(values, FAN_SPEED_PERCENTAGE))
        return V6WriteFanSpeed(adapter, FAN_SPEED_PERCENTAGE, *percent);
    if (const int* rpm = V6Find(values, FAN_SPEED_ABS))
        return V6WriteFanSpeed(adapter, FAN_SPEED_ABS, *rpm);
    return 0;
}

// Manual fan: the speed it runs at now, kept under user control.
int V6FanToManual(int adapter)
{
    VyxTunara6FanSpeed speed{};
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanSpeed_Get, adapter, &speed) != VYX_OK)
        return 0;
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
        return 0;
    }
    return V6SetFanSpeed(adapter, written);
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
int WriteValuesV6(int adapter, const std::unordered_map<int, int>& values)
{
    // Every write is tried; a refused one is logged and the first refusal answered.
    const int relative = V6WriteRelative(adapter, values);
    const int clocks = V6WriteClocks(adapter, values);
    const int fan = V6WriteFan(adapter, values);
    int power = 0;
    if (const int* value = V6Find(values, POWER_CONTROL_ABS))
        power = V6WriteSetting(adapter, "the power control", *value, &V6Entries::Vyx2_Tunara6_PowerControl_Get,
                               &V6Entries::Vyx2_Tunara6_PowerControl_Set);
    int target = 0;
    if (const int* value = V6Find(values, GPU_TEMPERATURE_ABS))
        target = V6WriteSetting(adapter, "the target temperature", *value,
                                &V6Entries::Vyx2_Tunara6_TargetTemperatureData_Get,
                                &V6Entries::Vyx2_Tunara6_TargetTemperatureData_Set);
    return FirstRefusal({relative, clocks, fan, power, target});
}

int WriteSwitchesV6(int adapter, const std::unordered_map<int, bool>& switches)
{
    int fan = 0;
    for (int id : {FAN_SPEEND_ATUOMANUAL_SWITCH, FAN_SPEED_PERCENTAGE, FAN_SPEED_ABS}) {
        const auto it = switches.find(id);
        if (it == switches.end())
            continue;
        fan = it->second ? V6FanToManual(adapter) : V6FanToAutomatic(adapter);
        break;
    }
    ApplyMainSwitch(switches);
    return fan;
}

int ResetV6(int adapter)
{
    const int levels = Refused(kV6Log, adapter, "the default state",
                               VyxApi::Call(&V6Entries::Vyx2_Tunara6_State_Reset, adapter, kV6StateType));
    int fan = 0;
    int fuzzy = 0;
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_FuzzyController_Caps, adapter, &fuzzy) == VYX_OK && fuzzy == 1) {
        int current = 0;
        int defaultValue = 0;
        if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanPWMLimitData_Get, adapter, &current, &defaultValue) ==
                VYX_OK &&
            current != defaultValue)
            fan = Refused(kV6Log, adapter, "the fan limit",
                          VyxApi::Call(&V6Entries::Vyx2_Tunara6_FanPWMLimitData_Set, adapter, defaultValue));
    } else {
        fan = V6FanToAutomatic(adapter);
    }
    int current = 0;
    int defaultValue = 0;
    int power = 0;
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_PowerControl_Get, adapter, &current, &defaultValue) == VYX_OK)
        power = Refused(kV6Log, adapter, "the power control",
                        VyxApi::Call(&V6Entries::Vyx2_Tunara6_PowerControl_Set, adapter, defaultValue));
    const int unlock =
        Refused(kV6Log, adapter, "the thermal limit",
                VyxApi::Call(&V6Entries::Vyx2_Tunara6_ThermalLimitUnlock_Set, adapter, kV6StateType, 1));
    int target = 0;
    if (VyxApi::Call(&V6Entries::Vyx2_Tunara6_TargetTemperatureData_Get, adapter, &current, &defaultValue) == VYX_OK)
        target = Refused(kV6Log, adapter, "the target temperature",
                         VyxApi::Call(&V6Entries::Vyx2_Tunara6_TargetTemperatureData_Set, adapter, defaultValue));
    if (!SetMainSwitch(false))
        Log::ErrorF(kV6Log, "The tuning switch could not be stored");
    return FirstRefusal({levels, fan, power, unlock, target});
}

} // namespace Runtime::Tunara
