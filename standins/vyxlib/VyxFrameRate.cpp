/*
 * Keeps an adapter's two frame-rate targets, AC and DC, in the registry over the fixture's
 * defaults. A change takes the file lock, reads the present state, works out both sides in a local
 * copy and writes all four values together; a reset takes the same lock and deletes the key, after
 * which reads fall back to the defaults. Plain reads take no lock and rely on the values being
 * written in one step.
 */
#include "standins/vyxlib/VyxFrameRate.h"

#include "platform/FileUtil.h"
#include "platform/Registry.h"

#include <string>
#include <utility>
#include <vector>

namespace VyxSim {

namespace {

using Platform::Hive;
using Platform::RegValue;
namespace Registry = Platform::Registry;

// Switch and target are separate values, so a side that is off still has its last target stored.
constexpr const char* kFpsAcEnabled = "ACEnabled";
constexpr const char* kFpsAcTarget = "ACTarget";
constexpr const char* kFpsDcEnabled = "DCEnabled";
constexpr const char* kFpsDcTarget = "DCTarget";

bool FpsInRange(const FrameRateSide& side, int target)
{
    return target >= side.minimum && target <= side.maximum;
}

// One side's new state; false for a target outside the range.
bool ChangeFpsSide(const FrameRateSide& range, std::optional<int> target, bool& enabled, int& current)
{
    // No target given leaves the side as it is, which counts as success.
    if (!target)
        return true;
    // Zero is handled before the range check, so a side can be switched off although its minimum
    // is above 0.
    if (*target == 0) {
        enabled = false;
        return true;
    }
    if (!FpsInRange(range, *target))
        return false;
    enabled = true;
    current = *target;
    return true;
}

// Serialises the read-modify-write of a change between the library's
// threads and other processes.
Platform::FileLock LockFpsTargets()
{
    return Platform::FileLock(DriverDir() / ".fps.lock");
}

} // namespace

bool AnswersFrameRate(const Adapter& adapter, bool supportedOnly)
{
    return adapter.fps.reported && (!supportedOnly || adapter.fps.supported) && !adapter.driverPath.empty();
}

FrameRateTargets DefaultFrameRateTargets(const Adapter& adapter)
{
    const FrameRateCaps& fps = adapter.fps;
    return {fps.ac.enabled, fps.ac.target, fps.dc.enabled, fps.dc.target};
}

FrameRateTargets ReadFrameRateTargets(const Adapter& adapter)
{
    // One read of the key: its values were written together.
    const auto values = Registry::EnumValues(Hive::LocalMachine, FrameRateKey(adapter));
    // The defaults stand in value by value, so a key that holds only some of the values still
    // gives a full state.
    const FrameRateTargets defaults = DefaultFrameRateTargets(adapter);
    return {
        StoredDword(values, kFpsAcEnabled, defaults.acEnabled) != 0,
        StoredDword(values, kFpsAcTarget, defaults.acTarget),
        StoredDword(values, kFpsDcEnabled, defaults.dcEnabled) != 0,
        StoredDword(values, kFpsDcTarget, defaults.dcTarget)};
}

FrameRateChange SetFrameRateTargets(const Adapter& adapter, std::optional<int> ac, std::optional<int> dc)
{
    // Held until the return, so no other change can slip in between the read and the write.
    const auto lock = LockFpsTargets();
    FrameRateTargets t = ReadFrameRateTargets(adapter);
    // Both sides change only the local copy: a good AC target with a bad DC target returns here
    // with nothing written.
    if (!ChangeFpsSide(adapter.fps.ac, ac, t.acEnabled, t.acTarget) ||
        !ChangeFpsSide(adapter.fps.dc, dc, t.dcEnabled, t.dcTarget))
        return FrameRateChange::OutOfRange;
    const bool written = Registry::SetValues(Hive::LocalMachine, FrameRateKey(adapter),
                                             {{kFpsAcEnabled, RegValue::Dword(t.acEnabled ? 1 : 0)},
                                              {kFpsAcTarget, RegValue::Dword(t.acTarget)},
                                              {kFpsDcEnabled, RegValue::Dword(t.dcEnabled ? 1 : 0)},
                                              {kFpsDcTarget, RegValue::Dword(t.dcTarget)}});
    return written ? FrameRateChange::Done : FrameRateChange::WriteFailed;
}

bool ResetFrameRateTargets(const Adapter& adapter)
{
    const auto lock = LockFpsTargets();
    const std::string key = FrameRateKey(adapter);
    // A missing key already means the defaults, so it counts as a successful reset.
    return !Registry::KeyExists(Hive::LocalMachine, key) || Registry::DeleteKey(Hive::LocalMachine, key);
}

} // namespace VyxSim
