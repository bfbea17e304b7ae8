// Tuning, version 5: performance levels of which the host tunes the highest,
// power control, one fan (thermal controller 0), activity and temperature.
// Levels, ranges and measured values come from the adapter's "tuning"
// fixture; what the host writes persists below the driver key.
#include "standins/vyxlib/VyxLibTuningCalls.h"

#include <cstring>

using namespace VyxLib;

namespace {

// A caller's iSize covers this header plus its levels, so three levels take kLevelsHeader + 3 *
// kLevelSize bytes. Both level calls derive the level count from that difference.
constexpr int kLevelsHeader = static_cast<int>(sizeof(VyxTunara5PerformanceLevels));
constexpr int kLevelSize = static_cast<int>(sizeof(VyxTunara5Level));

Call Served5(Call call)
{
    return ServedTuning(call, 5);
}

// Both clocks must be in range. The voltage is checked only if the fixture has a vddc range;
// without one, whatever value the host sent is accepted and stored with the level.
bool LevelAccepted(const VyxSim::Tuning& t, const VyxTunara5Level& level)
{
    return VyxSim::InTuningRange(t.engineClock, level.iEngineClock) &&
           VyxSim::InTuningRange(t.memoryClock, level.iMemoryClock) &&
           (!t.vddc.present || VyxSim::InTuningRange(t.vddc, level.iVddc));
}

// The fan's info flags hold the bit for the speed type (percent or RPM).
bool FanHas(const VyxSim::Tuning& t, int speedType, int percentBit, int rpmBit)
{
    // A speed type other than percent or RPM matches neither half and gives false, so callers need
    // no separate check of the type.
    return (speedType == VYX_FAN_SPEED_PERCENT && (t.fanFlags & percentBit)) ||
           (speedType == VYX_FAN_SPEED_RPM && (t.fanFlags & rpmBit));
}

} // namespace

// The ranges come straight from the fixture, while the level count is taken from MeasuredTuning. A
// host needs that count to size the buffer for the performance level calls.
VYX_EXPORT int Vyx2_Tunara5_TNParameters_Get(VyxContext context, int adapterIndex, VyxTunara5Parameters* parameters)
{
    const Call call = Served5(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(parameters)));
    if (call.result)
        return call.result;
    if (!parameters)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Tuning& t = call.adapter->tuning;
    *parameters = VyxTunara5Parameters{static_cast<int>(sizeof(VyxTunara5Parameters)),
                                       VyxSim::MeasuredTuning(*call.adapter).levelCount,
                                       1,
                                       1,
                                       0,
                                       {t.engineClock.minimum, t.engineClock.maximum, t.engineClock.step},
                                       {t.memoryClock.minimum, t.memoryClock.maximum, t.memoryClock.step},
                                       {t.vddc.minimum, t.vddc.maximum, t.vddc.step}};
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara5_TNPerformanceLevels_Get(VyxContext context, int adapterIndex, int selector,
                                                    VyxTunara5PerformanceLevels* levels)
{
    // The null test on levels comes only after entry, so the size must be read conditionally here;
    // a null pointer is entered with size 0.
    const Call call = Served5(EnterAdapter(__func__, context, adapterIndex, selector, levels ? levels->iSize : 0));
    if (call.result)
        return call.result;
    if (!levels)
        return VYX_ERR_NULL_POINTER;
    // Selector 0 means the current levels and 1 the defaults. Refusing an iSize below the header
    // keeps the subtraction further down from going negative, which the cast to size_t would turn
    // into a huge capacity. Division rounds down: room for two and a half levels counts as two, so
    // a three-level list is refused.
    if ((selector != 0 && selector != 1) || levels->iSize < kLevelsHeader)
        return VYX_ERR_INVALID_PARAM;
    const std::vector<VyxSim::TuningLevel> list =
        selector == 0 ? VyxSim::ReadTuningState(*call.adapter).levels : call.adapter->tuning.defaultLevels;
    // The caller's size bounds what is written: a list that does not fit is refused.
    if (static_cast<size_t>((levels->iSize - kLevelsHeader) / kLevelSize) < list.size())
        return VYX_ERR_INVALID_PARAM;
    // iSize stays as the caller set it, even if the buffer had room for more levels than were
    // written; the bytes past the last level are untouched.
    for (size_t i = 0; i < list.size(); ++i) {
        const VyxTunara5Level level{list[i].engineClock, list[i].memoryClock, list[i].vddc};
        // Copying bytes from a local level avoids assuming that the caller's buffer is aligned
        // for, or really holds, a VyxTunara5Level at that position.
        std::memcpy(LevelAt<VyxTunara5Level>(levels, i), &level, sizeof level);
    }
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara5_TNPerformanceLevels_Set(VyxContext context, int adapterIndex,
                                                    const VyxTunara5PerformanceLevels* levels)
{
    // Journaled with the list's size only: the levels are read once the size
    // is known to match the driver's list.
    const Call call =
        FailableWrite(__func__, Served5(EnterAdapter(__func__, context, adapterIndex, levels ? levels->iSize : 0)));
    // One test covers entry, the version check and FailableWrite, since each hands its Call on to
    // the next. The adapter must not be used before it.
    if (call.result)
        return call.result;
    if (!levels)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Tuning& t = call.adapter->tuning;
    const int bytes = levels->iSize - kLevelsHeader;
    // Unlike the getter, the size must match exactly. With three default levels, header + 3 *
    // kLevelSize passes, one byte more fails on the remainder, and a fourth level fails on the
    // count. The negative test has to come first, before the quotient is cast to size_t.
    if (bytes < 0 || bytes % kLevelSize || static_cast<size_t>(bytes / kLevelSize) != t.defaultLevels.size())
        return VYX_ERR_INVALID_PARAM;
    // The complete list is checked before anything is stored, so one bad level rejects the call
    // and leaves the earlier levels in force.
    std::vector<VyxSim::TuningLevel> list;
    for (size_t i = 0; i < t.defaultLevels.size(); ++i) {
        // The level is copied out of the caller's memory first, so the values that are checked are
        // the same ones that are stored.
        VyxTunara5Level level;
        std::memcpy(&level, LevelAt<VyxTunara5Level>(levels, i), sizeof level);
        if (!LevelAccepted(t, level))
            return VYX_ERR_INVALID_PARAM;
        list.push_back(VyxSim::TuningLevel{level.iEngineClock, level.iMemoryClock, level.iVddc});
    }
    return VyxSim::ChangeTuningState(*call.adapter, [&](VyxSim::TuningState& s) {
        // The whole list is replaced, voltages included. The version 6 setter differs: it
        // overwrites the two clocks and keeps each level's vddc.
        s.levels = list;
        return VYX_OK;
    });
}

VYX_EXPORT int Vyx2_Tunara5_CurrentActivity_Get(VyxContext context, int adapterIndex, VyxTunara5Activity* activity)
{
    const Call call = Served5(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(activity)));
    if (call.result)
        return call.result;
    if (!activity)
        return VYX_ERR_NULL_POINTER;
    // One local snapshot supplies the clocks, voltage, activity and level, so they belong to the
    // same reading. The last four fields are answered as 0.
    const VyxSim::Tuning now = VyxSim::MeasuredTuning(*call.adapter);
    *activity = VyxTunara5Activity{static_cast<int>(sizeof(VyxTunara5Activity)),
                                   now.engineClockNow,
                                   now.memoryClockNow,
                                   now.vddcNow,
                                   now.activity,
                                   now.levelNow,
                                   0,
                                   0,
                                   0,
                                   0};
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara5_PowerControl_Caps(VyxContext context, int adapterIndex, int* supported)
{
    const Call call = Served5(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(supported)));
    if (call.result)
        return call.result;
    if (!supported)
        return VYX_ERR_NULL_POINTER;
    *supported = call.adapter->tuning.powerControl.present ? 1 : 0;
    // An adapter without power control gets both answers: *supported is written as 0 and the call
    // returns VYX_ERR_NOT_SUPPORTED. A caller that looks at either one reaches the same
    // conclusion.
    return *supported ? VYX_OK : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_PowerControlInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange* range)
{
    const Call call = Served5(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(range)));
    // The conditional also guards the adapter: it is dereferenced only once the call has
    // succeeded. AnswerTuningRange then deals with a null range and with an absent feature.
    return call.result ? call.result : AnswerTuningRange(call.adapter->tuning.powerControl, range);
}

// Current comes from the persisted state and default from the fixture. Version 6 uses the same
// state field, so both interfaces work on a single power setting.
VYX_EXPORT int Vyx2_Tunara5_PowerControl_Get(VyxContext context, int adapterIndex, int* current, int* defaultValue)
{
    const Call call = Served5(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(current),
                                           static_cast<const void*>(defaultValue)));
    return call.result ? call.result
                       : AnswerTuningValue(call, call.adapter->tuning.powerControl, &VyxSim::TuningState::powerControl,
                                           current, defaultValue);
}

VYX_EXPORT int Vyx2_Tunara5_PowerControl_Set(VyxContext context, int adapterIndex, int value)
{
    // The value is entered before it is judged, so a call that is later refused for its range has
    // still gone through EnterAdapter and FailableWrite.
    const Call call = FailableWrite(__func__, Served5(EnterAdapter(__func__, context, adapterIndex, value)));
    return call.result
               ? call.result
               : ChangeTuningValue(call, call.adapter->tuning.powerControl, &VyxSim::TuningState::powerControl, value);
}

VYX_EXPORT int Vyx2_Tunara5_FanSpeedInfo_Get(VyxContext context, int adapterIndex, int thermalController,
                                             VyxTunara5FanSpeedInfo* info)
{
    const Call call =
        Served5(EnterAdapter(__func__, context, adapterIndex, thermalController, static_cast<const void*>(info)));
    if (call.result)
        return call.result;
    if (!info)
        return VYX_ERR_NULL_POINTER;
    // Just one controller is served, so any index but 0 is refused. The null test comes first,
    // which means a null info with a bad index reports the null pointer.
    if (thermalController != 0)
        return VYX_ERR_INVALID_PARAM;
    const VyxSim::Tuning now = VyxSim::MeasuredTuning(*call.adapter);
    *info = VyxTunara5FanSpeedInfo{static_cast<int>(sizeof(VyxTunara5FanSpeedInfo)),
                                   now.fanFlags,
                                   now.fanMinPercent,
                                   now.fanMaxPercent,
                                   now.fanMinRpm,
                                   now.fanMaxRpm};
    return VYX_OK;
}

// iSpeedType is an input here: the caller fills it in to choose percent or RPM, and only iFanSpeed
// and iFlags are written back.
VYX_EXPORT int Vyx2_Tunara5_FanSpeed_Get(VyxContext context, int adapterIndex, int thermalController,
                                         VyxTunara5FanSpeedValue* speed)
{
    const Call call =
        Served5(EnterAdapter(__func__, context, adapterIndex, thermalController, speed ? speed->iSpeedType : 0));
    if (call.result)
        return call.result;
    if (!speed)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Tuning now = VyxSim::MeasuredTuning(*call.adapter);
    // The requested unit must be one the fan reports as readable; otherwise the struct is left as
    // the caller passed it.
    if (thermalController != 0 || !FanHas(now, speed->iSpeedType, VYX_FAN_INFO_PERCENT_READ, VYX_FAN_INFO_RPM_READ))
        return VYX_ERR_INVALID_PARAM;
    const VyxSim::TuningState s = VyxSim::ReadTuningState(*call.adapter);
    // The stored speed answers only in the unit it was set in. After a host sets 60 percent, a
    // percent query returns 60, while an RPM query returns the measured fanRpm.
    const bool set = s.fanUser && s.fanSpeedType == speed->iSpeedType;
    speed->iFanSpeed = set ? s.fanSpeed : speed->iSpeedType == VYX_FAN_SPEED_PERCENT ? now.fanPercent : now.fanRpm;
    // The flag follows fanUser alone, so in that example the RPM query is marked user defined too,
    // although its number is a measured one.
    speed->iFlags = s.fanUser ? VYX_FAN_SPEED_USER_DEFINED : 0;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara5_FanSpeed_Set(VyxContext context, int adapterIndex, int thermalController,
                                         const VyxTunara5FanSpeedValue* speed)
{
    // A null speed takes the other EnterAdapter call, which passes a null pointer in place of the
    // two fields. The call is thus still entered, and the null is reported afterwards.
    const Call call =
        FailableWrite(__func__, Served5(speed ? EnterAdapter(__func__, context, adapterIndex, thermalController,
                                                             speed->iSpeedType, speed->iFanSpeed)
                                              : EnterAdapter(__func__, context, adapterIndex, thermalController,
                                                             static_cast<const void*>(nullptr))));
    if (call.result)
        return call.result;
    if (!speed)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Tuning t = VyxSim::MeasuredTuning(*call.adapter);
    // The fan must allow user control at all before the unit is considered. Each of these refusals
    // gives VYX_ERR_INVALID_PARAM, not VYX_ERR_NOT_SUPPORTED.
    if (thermalController != 0 || !(t.fanFlags & VYX_FAN_INFO_USER_CONTROL) ||
        !FanHas(t, speed->iSpeedType, VYX_FAN_INFO_PERCENT_READ, VYX_FAN_INFO_RPM_WRITE))
        return VYX_ERR_INVALID_PARAM;
    const bool percent = speed->iSpeedType == VYX_FAN_SPEED_PERCENT;
    // The fan limits are separate minimum and maximum fields, so a temporary TuningValue with step
    // 1 is built to reuse the common range check. FanHas has already ruled out other types, so
    // "not percent" means RPM here.
    const VyxSim::TuningValue range{true, percent ? t.fanMinPercent : t.fanMinRpm,
                                    percent ? t.fanMaxPercent : t.fanMaxRpm, 1};
    if (!VyxSim::InTuningRange(range, speed->iFanSpeed))
        return VYX_ERR_INVALID_PARAM;
    // The type is stored together with the speed, because FanSpeed_Get compares it to decide
    // whether the stored number answers a query.
    return VyxSim::SetTuningFan(*call.adapter, speed->iSpeedType, speed->iFanSpeed);
}

VYX_EXPORT int Vyx2_Tunara5_FanSpeedToDefault_Set(VyxContext context, int adapterIndex, int thermalController)
{
    const Call call =
        FailableWrite(__func__, Served5(EnterAdapter(__func__, context, adapterIndex, thermalController)));
    if (call.result)
        return call.result;
    if (thermalController != 0)
        return VYX_ERR_INVALID_PARAM;
    // The same helper serves the version 6 reset, so a change to how the fan is released affects
    // both interfaces.
    return VyxSim::ResetTuningFan(*call.adapter);
}

VYX_EXPORT int Vyx2_Tunara5_Temperature_Get(VyxContext context, int adapterIndex, int thermalController,
                                            VyxTunara5Temperature* temperature)
{
    const Call call = Served5(
        EnterAdapter(__func__, context, adapterIndex, thermalController, static_cast<const void*>(temperature)));
    if (call.result)
        return call.result;
    if (!temperature)
        return VYX_ERR_NULL_POINTER;
    // The index is checked before the output is written, so a refused controller leaves
    // *temperature unchanged.
    if (thermalController != 0)
        return VYX_ERR_INVALID_PARAM;
    *temperature = VyxTunara5Temperature{static_cast<int>(sizeof(VyxTunara5Temperature)),
                                         VyxSim::MeasuredTuning(*call.adapter).temperature};
    return VYX_OK;
}
