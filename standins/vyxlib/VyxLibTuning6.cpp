// Tuning, version 6: absolute levels, or relative clock and power settings
// (extended capabilities 0x20); target temperature, power control, the
// thermal controller's fan and the automatic fan controller's limit.
// Ranges and measured values come from the adapter's "tuning" fixture; what
// the host writes persists below the driver key.
#include "standins/vyxlib/VyxLibTuningCalls.h"

#include <cstring>

using namespace VyxLib;

namespace {

// A memory clock with this value means "leave it alone". The cast to int lets it be compared
// directly with the int field of the caller's state.
constexpr int kUnchanged = static_cast<int>(VYX_TUNARA6_UNCHANGED);

Call Served6(Call call)
{
    return ServedTuning(call, 6);
}

// This bit gates the two StateEx calls. The level calls, the reset and CapabilitiesEx_Get do not
// test it.
bool Relative(const VyxSim::Tuning& t)
{
    return (t.capabilitiesEx & VYX_TUNARA6_RELATIVE) != 0;
}

} // namespace

VYX_EXPORT int Vyx2_Tunara6_CurrentStatus_Get(VyxContext context, int adapterIndex, VyxTunara6CurrentStatus* status)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(status)));
    if (call.result)
        return call.result;
    if (!status)
        return VYX_ERR_NULL_POINTER;
    // Every measured field is taken from one local copy, so clocks, load, level and voltage
    // describe the same moment. The remaining fields are answered as 0.
    const VyxSim::Tuning now = VyxSim::MeasuredTuning(*call.adapter);
    *status = VyxTunara6CurrentStatus{
        now.engineClockNow, now.memoryClockNow, now.activity, now.levelNow, 0, 0, 0, now.vddcNow, 0};
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara6_CapabilitiesEx_Get(VyxContext context, int adapterIndex, VyxTunara6CapabilitiesEx* caps)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(caps)));
    if (call.result)
        return call.result;
    if (!caps)
        return VYX_ERR_NULL_POINTER;
    // There is no test of Relative here: the host reads capabilitiesEx from this answer to learn
    // whether the StateEx calls will be served.
    const VyxSim::Tuning& t = call.adapter->tuning;
    // Only the three range numbers are carried over. The present flag is dropped, so an absent
    // setting shows up as whatever numbers the fixture holds and not as an error.
    const auto range = [](const VyxSim::TuningValue& v) { return VyxTunaraRange{v.minimum, v.maximum, v.step}; };
    *caps = VyxTunara6CapabilitiesEx{t.capabilitiesEx,
                                     0,
                                     range(t.relativeEngineClock),
                                     range(t.relativeMemoryClock),
                                     range(t.relativePowerControl),
                                     {0, 0}};
    return VYX_OK;
}

// Returns the stored relative settings, not measured values. What StateEx_Set wrote comes back
// here, and State_Reset returns it to the defaults.
VYX_EXPORT int Vyx2_Tunara6_StateEx_Get(VyxContext context, int adapterIndex, int stateType, VyxTunara6StateEx* state)
{
    const Call call =
        Served6(EnterAdapter(__func__, context, adapterIndex, stateType, static_cast<const void*>(state)));
    if (call.result)
        return call.result;
    if (!state)
        return VYX_ERR_NULL_POINTER;
    // Missing relative support is reported before the state type is looked at, so on such an
    // adapter any type gives VYX_ERR_NOT_SUPPORTED.
    if (!Relative(call.adapter->tuning))
        return VYX_ERR_NOT_SUPPORTED;
    if (stateType != 1)
        return VYX_ERR_INVALID_PARAM;
    const VyxSim::TuningState s = VyxSim::ReadTuningState(*call.adapter);
    *state = VyxTunara6StateEx{s.relativeEngineClock, s.relativeMemoryClock, s.relativePowerControl, {0, 0}};
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara6_StateEx_Set(VyxContext context, int adapterIndex, int stateType,
                                        const VyxTunara6StateEx* state)
{
    // The three settings are passed on only when state is non-null; a null pointer is entered as
    // such and refused after the result check.
    const Call call = FailableWrite(
        __func__,
        Served6(state ? EnterAdapter(__func__, context, adapterIndex, stateType, state->iEngineClock,
                                     state->iMemoryClock, state->iPowerControl)
                      : EnterAdapter(__func__, context, adapterIndex, stateType, static_cast<const void*>(nullptr))));
    if (call.result)
        return call.result;
    if (!state)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Tuning& t = call.adapter->tuning;
    if (!Relative(t))
        return VYX_ERR_NOT_SUPPORTED;
    // All settings are checked before any is stored, so the call takes effect as a whole or not at
    // all. Only the memory clock may be kUnchanged, which skips its range test; the engine clock
    // and power setting must be in range on every call.
    if (stateType != 1 || !VyxSim::InTuningRange(t.relativeEngineClock, state->iEngineClock) ||
        !VyxSim::InTuningRange(t.relativePowerControl, state->iPowerControl) ||
        (state->iMemoryClock != kUnchanged && !VyxSim::InTuningRange(t.relativeMemoryClock, state->iMemoryClock)))
        return VYX_ERR_INVALID_PARAM;
    return VyxSim::ChangeTuningState(*call.adapter, [&](VyxSim::TuningState& s) {
        s.relativeEngineClock = state->iEngineClock;
        // The marker must be tested again here, or it would be stored as if it were a clock. With
        // kUnchanged, the engine clock and power setting change while the earlier relative memory
        // clock stays.
        if (state->iMemoryClock != kUnchanged)
            s.relativeMemoryClock = state->iMemoryClock;
        s.relativePowerControl = state->iPowerControl;
        return VYX_OK;
    });
}

// Version 6 describes a level by its two clocks, so no voltage range is reported. The level count
// comes from MeasuredTuning and tells the host how many entries to provide to StateInfo_Get.
VYX_EXPORT int Vyx2_Tunara6_Capabilities_Get(VyxContext context, int adapterIndex, VyxTunara6Capabilities* caps)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(caps)));
    if (call.result)
        return call.result;
    if (!caps)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Tuning& t = call.adapter->tuning;
    *caps = VyxTunara6Capabilities{t.capabilities,
                                   0,
                                   VyxSim::MeasuredTuning(*call.adapter).levelCount,
                                   {t.engineClock.minimum, t.engineClock.maximum, t.engineClock.step},
                                   {t.memoryClock.minimum, t.memoryClock.maximum, t.memoryClock.step},
                                   {0, 0}};
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara6_StateInfo_Get(VyxContext context, int adapterIndex, int kind, VyxTunara6StateInfo* state)
{
    // iNumberOfPerformanceLevels is an input: the caller sets it to the room behind the struct. It
    // is read conditionally because the null test only follows below.
    const Call call =
        Served6(EnterAdapter(__func__, context, adapterIndex, kind, state ? state->iNumberOfPerformanceLevels : 0));
    if (call.result)
        return call.result;
    if (!state)
        return VYX_ERR_NULL_POINTER;
    if (kind != VYX_TUNARA6_STATE_CURRENT && kind != VYX_TUNARA6_STATE_DEFAULT)
        return VYX_ERR_INVALID_PARAM;
    // The current list is the persisted one, including what a host has written; the default list
    // is the fixture's and is not affected by writes.
    const std::vector<VyxSim::TuningLevel> list = kind == VYX_TUNARA6_STATE_CURRENT
                                                      ? VyxSim::ReadTuningState(*call.adapter).levels
                                                      : call.adapter->tuning.defaultLevels;
    // The count the caller set bounds what is written: a list that does not fit is refused.
    if (state->iNumberOfPerformanceLevels < 0 || static_cast<size_t>(state->iNumberOfPerformanceLevels) < list.size())
        return VYX_ERR_INVALID_PARAM;
    // A count larger than the list is fine. With room for four and a list of three, three entries
    // are written, the fourth is left alone and the caller's count stays 4, so it does not tell
    // how many were filled.
    for (size_t i = 0; i < list.size(); ++i) {
        // The level's vddc is left out, since this version's level struct carries the two clocks
        // only.
        const VyxTunara6Level level{list[i].engineClock, list[i].memoryClock};
        // The entry is copied as bytes, so the caller's buffer need not be aligned for a
        // VyxTunara6Level.
        std::memcpy(LevelAt<VyxTunara6Level>(state, i), &level, sizeof level);
    }
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara6_State_Set(VyxContext context, int adapterIndex, int stateType,
                                      const VyxTunara6StateInfo* state)
{
    // Journaled with the count only: the levels are read once the count is
    // known to match the driver's list.
    const Call call = FailableWrite(__func__, Served6(EnterAdapter(__func__, context, adapterIndex, stateType,
                                                                   state ? state->iNumberOfPerformanceLevels : 0)));
    if (call.result)
        return call.result;
    if (!state)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Tuning& t = call.adapter->tuning;
    // The count must equal the fixture's default list, where the getter accepts a larger one. The
    // negative test stands before the cast, since -1 would otherwise become a very large size_t.
    if (stateType != 1 || state->iNumberOfPerformanceLevels < 0 ||
        static_cast<size_t>(state->iNumberOfPerformanceLevels) != t.defaultLevels.size())
        return VYX_ERR_INVALID_PARAM;
    // Levels are collected in a local list and checked one by one. An out-of-range clock in the
    // last level still rejects the whole call, as the stored state has not been touched yet.
    std::vector<VyxTunara6Level> list(t.defaultLevels.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // The copy is taken before the check, so what is validated is exactly what gets stored,
        // even if the caller's memory changes in between.
        std::memcpy(&list[i], LevelAt<VyxTunara6Level>(state, i), sizeof list[i]);
        if (!VyxSim::InTuningRange(t.engineClock, list[i].iEngineClock) ||
            !VyxSim::InTuningRange(t.memoryClock, list[i].iMemoryClock))
            return VYX_ERR_INVALID_PARAM;
    }
    return VyxSim::ChangeTuningState(*call.adapter, [&](VyxSim::TuningState& s) {
        // Only the clocks are overwritten, so a voltage set through version 5 survives. Indexing
        // s.levels relies on the stored list being as long as defaultLevels; both level setters
        // keep that length, and any new writer of levels must do so too.
        for (size_t i = 0; i < list.size(); ++i) {
            s.levels[i].engineClock = list[i].iEngineClock;
            s.levels[i].memoryClock = list[i].iMemoryClock;
        }
        return VYX_OK;
    });
}

// This is a partial reset. The fan, its limit, the target temperature and the power control value
// keep what the host has set; the fan has its own reset call.
VYX_EXPORT int Vyx2_Tunara6_State_Reset(VyxContext context, int adapterIndex, int stateType)
{
    const Call call = FailableWrite(__func__, Served6(EnterAdapter(__func__, context, adapterIndex, stateType)));
    if (call.result)
        return call.result;
    if (stateType != 1)
        return VYX_ERR_INVALID_PARAM;
    // The levels and the relative state go back to the fixture's defaults.
    const VyxSim::TuningState defaults = VyxSim::DefaultTuningState(call.adapter->tuning);
    // The four fields are assigned one by one on purpose of scope: assigning the whole default
    // state would also discard the fan and the other settings.
    return VyxSim::ChangeTuningState(*call.adapter, [&](VyxSim::TuningState& s) {
        s.levels = defaults.levels;
        s.relativeEngineClock = defaults.relativeEngineClock;
        s.relativeMemoryClock = defaults.relativeMemoryClock;
        s.relativePowerControl = defaults.relativePowerControl;
        return VYX_OK;
    });
}

// Answers the temperature from MeasuredTuning, the same source that version 5 uses, but as a plain
// int without a controller index or size field.
VYX_EXPORT int Vyx2_Tunara6_Temperature_Get(VyxContext context, int adapterIndex, int* temperature)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(temperature)));
    if (call.result)
        return call.result;
    if (!temperature)
        return VYX_ERR_NULL_POINTER;
    *temperature = VyxSim::MeasuredTuning(*call.adapter).temperature;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara6_TargetTemperatureRangeInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange* range)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(range)));
    // The adapter is read only after a successful entry. A null range is reported before an absent
    // target temperature, because AnswerTuningRange tests in that order.
    return call.result ? call.result : AnswerTuningRange(call.adapter->tuning.targetTemperature, range);
}

VYX_EXPORT int Vyx2_Tunara6_TargetTemperatureData_Get(VyxContext context, int adapterIndex, int* current,
                                                      int* defaultValue)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(current),
                                           static_cast<const void*>(defaultValue)));
    // Current is the persisted target and default is the fixture's, so the two are equal until a
    // host writes a different one, provided the stored state started from the defaults.
    return call.result ? call.result
                       : AnswerTuningValue(call, call.adapter->tuning.targetTemperature,
                                           &VyxSim::TuningState::targetTemperature, current, defaultValue);
}

VYX_EXPORT int Vyx2_Tunara6_TargetTemperatureData_Set(VyxContext context, int adapterIndex, int value)
{
    const Call call = FailableWrite(__func__, Served6(EnterAdapter(__func__, context, adapterIndex, value)));
    // ChangeTuningValue refuses an adapter without a target temperature first and an out-of-range
    // value second; in both cases nothing is stored.
    return call.result ? call.result
                       : ChangeTuningValue(call, call.adapter->tuning.targetTemperature,
                                           &VyxSim::TuningState::targetTemperature, value);
}

VYX_EXPORT int Vyx2_Tunara6_PowerControlInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange* range)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(range)));
    // This is the power control range proper, the same one version 5 reports. The relative power
    // range is a separate fixture entry, reported by CapabilitiesEx_Get.
    return call.result ? call.result : AnswerTuningRange(call.adapter->tuning.powerControl, range);
}

VYX_EXPORT int Vyx2_Tunara6_PowerControl_Get(VyxContext context, int adapterIndex, int* current, int* defaultValue)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(current),
                                           static_cast<const void*>(defaultValue)));
    // It reads the powerControl field, which StateEx_Set does not touch: that call writes
    // relativePowerControl, so the two settings can hold different values.
    return call.result ? call.result
                       : AnswerTuningValue(call, call.adapter->tuning.powerControl, &VyxSim::TuningState::powerControl,
                                           current, defaultValue);
}

VYX_EXPORT int Vyx2_Tunara6_PowerControl_Set(VyxContext context, int adapterIndex, int value)
{
    // The value is entered first and validated later, so even a refused value has passed through
    // EnterAdapter and FailableWrite.
    const Call call = FailableWrite(__func__, Served6(EnterAdapter(__func__, context, adapterIndex, value)));
    return call.result
               ? call.result
               : ChangeTuningValue(call, call.adapter->tuning.powerControl, &VyxSim::TuningState::powerControl, value);
}

// Tells whether the fan limit calls below will be served, as they depend on the same
// fanLimit.present flag. Its absence is a normal answer: *supported is 0 and the result VYX_OK,
// unlike the version 5 power control query, which also returns an error.
VYX_EXPORT int Vyx2_Tunara6_FuzzyController_Caps(VyxContext context, int adapterIndex, int* supported)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(supported)));
    if (call.result)
        return call.result;
    if (!supported)
        return VYX_ERR_NULL_POINTER;
    *supported = call.adapter->tuning.fanLimit.present ? 1 : 0;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara6_FanPWMLimitRangeInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange* range)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(range)));
    // An adapter without a fan limit gives VYX_ERR_NOT_SUPPORTED here, and range is then left
    // unwritten.
    return call.result ? call.result : AnswerTuningRange(call.adapter->tuning.fanLimit, range);
}

VYX_EXPORT int Vyx2_Tunara6_FanPWMLimitData_Get(VyxContext context, int adapterIndex, int* current, int* defaultValue)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(current),
                                           static_cast<const void*>(defaultValue)));
    // Both outputs must be non-null; a caller interested in just one of them still has to pass the
    // other.
    return call.result ? call.result
                       : AnswerTuningValue(call, call.adapter->tuning.fanLimit, &VyxSim::TuningState::fanLimit, current,
                                           defaultValue);
}

VYX_EXPORT int Vyx2_Tunara6_FanPWMLimitData_Set(VyxContext context, int adapterIndex, int value)
{
    const Call call = FailableWrite(__func__, Served6(EnterAdapter(__func__, context, adapterIndex, value)));
    // The limit is stored apart from the fan speed, so setting it does not change fanUser or a
    // speed the host has chosen.
    return call.result ? call.result
                       : ChangeTuningValue(call, call.adapter->tuning.fanLimit, &VyxSim::TuningState::fanLimit, value);
}

VYX_EXPORT int Vyx2_Tunara6_ThermalController_Caps(VyxContext context, int adapterIndex,
                                                   VyxTunara6ThermalControllerCaps* caps)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(caps)));
    if (call.result)
        return call.result;
    if (!caps)
        return VYX_ERR_NULL_POINTER;
    // No fan is required here: the flags are handed over as they are, and the host finds out from
    // them whether there is a fan. The same fanFlags field is tested with the VYX_THERMAL_FAN bits
    // in this version and with the VYX_FAN_INFO bits in version 5, so a fixture's flags must suit
    // the version it serves.
    const VyxSim::Tuning now = VyxSim::MeasuredTuning(*call.adapter);
    *caps = VyxTunara6ThermalControllerCaps{now.fanFlags,  now.fanMinPercent, now.fanMaxPercent,
                                            now.fanMinRpm, now.fanMaxRpm,     {0, 0}};
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara6_FanSpeed_Get(VyxContext context, int adapterIndex, VyxTunara6FanSpeed* speed)
{
    const Call call = Served6(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(speed)));
    if (call.result)
        return call.result;
    if (!speed)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Tuning now = VyxSim::MeasuredTuning(*call.adapter);
    // Without a fan the measured speeds would mean nothing, so the call is refused before the
    // stored state is read.
    if (!(now.fanFlags & VYX_THERMAL_FAN_PRESENT))
        return VYX_ERR_NOT_SUPPORTED;
    const VyxSim::TuningState s = VyxSim::ReadTuningState(*call.adapter);
    // Both units are answered at once, and the stored speed replaces the measured one only in the
    // unit it was set in. After a host sets 1500 RPM, the RPM field gives 1500 and the percent
    // field still gives the measured fanPercent.
    const auto speedIn = [&](int type, int measured) {
        return s.fanUser && s.fanSpeedType == type ? s.fanSpeed : measured;
    };
    // The speed-type bits are the fixture's, unknown ones included.
    *speed = VyxTunara6FanSpeed{now.fanSpeedType | (s.fanUser ? VYX_FAN6_SPEED_USER_DEFINED : 0),
                                speedIn(VYX_FAN_SPEED_PERCENT, now.fanPercent),
                                speedIn(VYX_FAN_SPEED_RPM, now.fanRpm),
                                {0, 0}};
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara6_FanSpeed_Set(VyxContext context, int adapterIndex, const VyxTunara6FanSpeedValue* speed)
{
    const Call call = FailableWrite(
        __func__, Served6(speed ? EnterAdapter(__func__, context, adapterIndex, speed->iSpeedType, speed->iFanSpeed)
                                : EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(nullptr))));
    if (call.result)
        return call.result;
    if (!speed)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Tuning t = VyxSim::MeasuredTuning(*call.adapter);
    // Each flag needs both the requested type and the fan's matching capability bit, so an unknown
    // type, or a unit the fan lacks, leaves both false and is refused below.
    const bool percent = speed->iSpeedType == VYX_FAN_SPEED_PERCENT && (t.fanFlags & VYX_THERMAL_FAN_PERCENT);
    const bool rpm = speed->iSpeedType == VYX_FAN_SPEED_RPM && (t.fanFlags & VYX_THERMAL_FAN_RPM);
    // A missing fan is an invalid parameter here, whereas FanSpeed_Get answers
    // VYX_ERR_NOT_SUPPORTED for it.
    if (!(t.fanFlags & VYX_THERMAL_FAN_PRESENT) || (!percent && !rpm))
        return VYX_ERR_INVALID_PARAM;
    // Past the test above, a request that is not percent must be RPM, so one flag is enough to
    // choose the limits. The temporary value with step 1 lets the common range check handle them.
    const VyxSim::TuningValue range{true, percent ? t.fanMinPercent : t.fanMinRpm,
                                    percent ? t.fanMaxPercent : t.fanMaxRpm, 1};
    if (!VyxSim::InTuningRange(range, speed->iFanSpeed))
        return VYX_ERR_INVALID_PARAM;
    // The type goes along with the speed, since the getters of both versions use it to tell which
    // unit the stored number belongs to.
    return VyxSim::SetTuningFan(*call.adapter, speed->iSpeedType, speed->iFanSpeed);
}

VYX_EXPORT int Vyx2_Tunara6_FanSpeed_Reset(VyxContext context, int adapterIndex)
{
    const Call call = FailableWrite(__func__, Served6(EnterAdapter(__func__, context, adapterIndex)));
    if (call.result)
        return call.result;
    // There is no controller index to check in this version, so once the call is accepted the
    // result is whatever ResetTuningFan returns.
    return VyxSim::ResetTuningFan(*call.adapter);
}

VYX_EXPORT int Vyx2_Tunara6_ThermalLimitUnlock_Set(VyxContext context, int adapterIndex, int stateType, int unlock)
{
    const Call call =
        FailableWrite(__func__, Served6(EnterAdapter(__func__, context, adapterIndex, stateType, unlock)));
    if (call.result)
        return call.result;
    // No tuning state is changed: unlock is passed to EnterAdapter and not used afterwards, so the
    // result depends on the state type alone, which must be 1 as in the other version 6 setters
    // that take one.
    return stateType == 1 ? VYX_OK : VYX_ERR_INVALID_PARAM;
}
