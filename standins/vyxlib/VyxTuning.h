#pragma once
// The tuning state the simulated driver holds for an adapter: the fixture's
// start values until the host writes, then the values kept below the
// adapter's driver key (TuningKey), written in one step under a lock. The
// library's tuning calls and kxdriver share this.
#include "standins/vyxlib/VyxMachine.h"

#include <functional>
#include <vector>

namespace VyxSim {

struct TuningState {
    std::vector<TuningLevel> levels; // in force
    int powerControl = 0;
    int targetTemperature = 0;
    int fanLimit = 0;
    bool fanUser = false; // the host set the fan's speed
    int fanSpeedType = 0; // VYX_FAN_SPEED_PERCENT or VYX_FAN_SPEED_RPM, while fanUser
    int fanSpeed = 0;
    int relativeEngineClock = 0;
    int relativeMemoryClock = 0;
    int relativePowerControl = 0;
    bool operator==(const TuningState&) const = default;
};

// Whether the driver answers the adapter's calls of that interface version.
bool AnswersTuning(const Adapter& adapter, int version);

// Whether value is one the driver accepts for the range: within it, and on
// its step counted from the lowest (a step of 0 or less checks no step).
bool InTuningRange(const TuningValue& range, int value);

// The state as the fixture starts it; the fixture's defaults (levels,
// values, automatic fan).
TuningState StartTuningState(const Tuning& tuning);
TuningState DefaultTuningState(const Tuning& tuning);
// The state the driver holds now.
TuningState ReadTuningState(const Adapter& adapter);

// Changes the state under the lock: change answers a library result; on
// VYX_OK the state it left is written, otherwise nothing. VYX_ERR when the
// write fails.
int ChangeTuningState(const Adapter& adapter, const std::function<int(TuningState&)>& change);

// The fan under the host's control at that speed (type VYX_FAN_SPEED_*), or
// back under the driver's.
int SetTuningFan(const Adapter& adapter, int speedType, int speed);
int ResetTuningFan(const Adapter& adapter);

// The fixture's measured values as they are now: the machine file read again,
// so a change made while the host runs is seen; the adapter's own when the
// file no longer has it.
Tuning MeasuredTuning(const Adapter& adapter);

} // namespace VyxSim
