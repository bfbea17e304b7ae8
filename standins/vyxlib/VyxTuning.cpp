/*
 * Keeps an adapter's tuning state in the registry below its driver key, with the fixture's start
 * values standing in until something is stored. ReadTuningState builds the whole state from one
 * enumeration of the key. ChangeTuningState holds a lock file while it reads that state, lets a
 * callback edit the copy and writes all of it back; the two fan setters are such callbacks, so the
 * fields they do not name keep their values. InTuningRange is not applied on the way to the
 * registry: a caller that wants the check makes it first.
 */
#include "standins/vyxlib/VyxTuning.h"

#include "interfaces/VyxLib.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace VyxSim {

namespace {

using Platform::Hive;
using Platform::RegValue;
namespace Registry = Platform::Registry;

constexpr const char* kLevels = "Levels";
constexpr const char* kPowerControl = "PowerControl";
constexpr const char* kTargetTemperature = "TargetTemperature";
constexpr const char* kFanLimit = "FanLimit";
constexpr const char* kFanUser = "FanUser";
constexpr const char* kFanSpeedType = "FanSpeedType";
constexpr const char* kFanSpeed = "FanSpeed";
constexpr const char* kRelativeEngine = "RelativeEngineClock";
constexpr const char* kRelativeMemory = "RelativeMemoryClock";
constexpr const char* kRelativePower = "RelativePowerControl";

using Values = std::vector<std::pair<std::string, RegValue>>;

// Names are compared exactly, case included. The pointer leads into values and is good only as
// long as that is; null means either no key or no such name.
const RegValue* Find(const std::optional<Values>& values, const char* name)
{
    if (values)
        for (const auto& [valueName, value] : *values)
            if (valueName == name)
                return &value;
    return nullptr;
}

// Levels as 12 bytes each: engine, memory, voltage (little-endian ints).
std::vector<std::uint8_t> LevelBytes(const std::vector<TuningLevel>& levels)
{
    // Two levels give 24 bytes, the second from offset 12. memcpy keeps the host's byte order.
    std::vector<std::uint8_t> bytes(levels.size() * 12);
    for (size_t i = 0; i < levels.size(); ++i) {
        const int fields[3] = {levels[i].engineClock, levels[i].memoryClock, levels[i].vddc};
        std::memcpy(bytes.data() + i * 12, fields, sizeof fields);
    }
    return bytes;
}

// The stored levels; the fallback when there are none or their count is not
// the fixture's (the fixture changed since).
std::vector<TuningLevel> StoredLevels(const std::optional<Values>& values, const std::vector<TuningLevel>& fallback)
{
    const RegValue* v = Find(values, kLevels);
    // The size test also keeps the copying below within the stored bytes: with 2 fixture levels
    // only 24 bytes pass, and 36 bytes kept from a 3-level fixture give the fallback.
    if (!v || v->type != Platform::RegType::Binary || v->bytes.size() != fallback.size() * 12)
        return fallback;
    std::vector<TuningLevel> levels(fallback.size());
    for (size_t i = 0; i < levels.size(); ++i) {
        int fields[3];
        std::memcpy(fields, v->bytes.data() + i * 12, sizeof fields);
        levels[i] = TuningLevel{fields[0], fields[1], fields[2]};
    }
    return levels;
}

Platform::FileLock LockTuning()
{
    // One lock file serves all adapters, so changes to different adapters wait for each other too.
    return Platform::FileLock(DriverDir() / ".tunara.lock");
}

} // namespace

bool AnswersTuning(const Adapter& adapter, int version)
{
    return adapter.tuning.supported && adapter.tuning.version == version && !adapter.driverPath.empty();
}

bool InTuningRange(const TuningValue& range, int value)
{
    if (value < range.minimum || value > range.maximum)
        return false;
    // The subtraction is widened because two ints can lie further apart than an int holds. With
    // minimum 50 and step 5, 65 passes (15 % 5 is 0) and 67 does not.
    return range.step <= 0 || (static_cast<long long>(value) - range.minimum) % range.step == 0;
}

namespace {

// The state of the given levels with each value's which (start or default).
TuningState StateOf(const Tuning& tuning, std::vector<TuningLevel> levels, int TuningValue::*which)
{
    TuningState s;
    s.levels = std::move(levels);
    // Start levels may differ in number from the default ones; they are cut or padded to the
    // default count, which StoredLevels then expects of the registry's bytes.
    s.levels.resize(tuning.defaultLevels.size(), TuningLevel{});
    s.powerControl = tuning.powerControl.*which;
    s.targetTemperature = tuning.targetTemperature.*which;
    s.fanLimit = tuning.fanLimit.*which;
    s.relativeEngineClock = tuning.relativeEngineClock.*which;
    s.relativeMemoryClock = tuning.relativeMemoryClock.*which;
    s.relativePowerControl = tuning.relativePowerControl.*which;
    return s;
}

} // namespace

TuningState StartTuningState(const Tuning& tuning)
{
    return StateOf(tuning, tuning.startLevels, &TuningValue::current);
}

TuningState DefaultTuningState(const Tuning& tuning)
{
    return StateOf(tuning, tuning.defaultLevels, &TuningValue::defaultValue);
}

TuningState ReadTuningState(const Adapter& adapter)
{
    // One read of the key: its values were written together.
    const auto values = Registry::EnumValues(Hive::LocalMachine, TuningKey(adapter));
    const TuningState start = StartTuningState(adapter.tuning);
    TuningState s;
    s.levels = StoredLevels(values, start.levels);
    s.powerControl = StoredDword(values, kPowerControl, start.powerControl);
    s.targetTemperature = StoredDword(values, kTargetTemperature, start.targetTemperature);
    s.fanLimit = StoredDword(values, kFanLimit, start.fanLimit);
    // The fan falls back to 0 rather than to a fixture value: nothing stored means the driver runs
    // it.
    s.fanUser = StoredDword(values, kFanUser, 0) != 0;
    s.fanSpeedType = StoredDword(values, kFanSpeedType, 0);
    s.fanSpeed = StoredDword(values, kFanSpeed, 0);
    s.relativeEngineClock = StoredDword(values, kRelativeEngine, start.relativeEngineClock);
    s.relativeMemoryClock = StoredDword(values, kRelativeMemory, start.relativeMemoryClock);
    s.relativePowerControl = StoredDword(values, kRelativePower, start.relativePowerControl);
    return s;
}

int ChangeTuningState(const Adapter& adapter, const std::function<int(TuningState&)>& change)
{
    // Held until the function returns, so no other change made through here falls between the read
    // and the write and gets lost.
    const auto lock = LockTuning();
    TuningState s = ReadTuningState(adapter);
    // Relies on VYX_OK being 0: any other answer leaves before the write.
    if (const int result = change(s))
        return result;
    // A negative value is stored as its two's complement: -5 becomes 4294967291.
    const auto dword = [](int v) { return RegValue::Dword(static_cast<std::uint32_t>(v)); };
    // Writes all ten values, also those the callback left alone. After the first change the
    // fixture's start values therefore no longer show through.
    const bool written = Registry::SetValues(Hive::LocalMachine, TuningKey(adapter),
                                             {{kLevels, RegValue::Binary(LevelBytes(s.levels))},
                                              {kPowerControl, dword(s.powerControl)},
                                              {kTargetTemperature, dword(s.targetTemperature)},
                                              {kFanLimit, dword(s.fanLimit)},
                                              {kFanUser, dword(s.fanUser ? 1 : 0)},
                                              {kFanSpeedType, dword(s.fanSpeedType)},
                                              {kFanSpeed, dword(s.fanSpeed)},
                                              {kRelativeEngine, dword(s.relativeEngineClock)},
                                              {kRelativeMemory, dword(s.relativeMemoryClock)},
                                              {kRelativePower, dword(s.relativePowerControl)}});
    return written ? VYX_OK : VYX_ERR;
}

int SetTuningFan(const Adapter& adapter, int speedType, int speed)
{
    return ChangeTuningState(adapter, [&](TuningState& s) {
        s.fanUser = true;
        s.fanSpeedType = speedType;
        s.fanSpeed = speed;
        return VYX_OK;
    });
}

int ResetTuningFan(const Adapter& adapter)
{
    return ChangeTuningState(adapter, [](TuningState& s) {
        // Type and speed are cleared as well, so the state compares equal to one whose fan was
        // never set.
        s.fanUser = false;
        s.fanSpeedType = 0;
        s.fanSpeed = 0;
        return VYX_OK;
    });
}

Tuning MeasuredTuning(const Adapter& adapter)
{
    const Machine now = LoadMachine();
    const Adapter* fresh = now.FindAdapter(adapter.index);
    // fresh points into now, which ends with this function, so the tuning goes out as a copy.
    return fresh ? fresh->tuning : adapter.tuning;
}

} // namespace VyxSim
