#pragma once
// System Restore on the simulated machine (SRSetRestorePoint). system.json
// "systemRestore" says "absent" (no srclient library), "off" (the service is
// disabled: 1058) or anything else (on). Points are recorded in
// "<root>/restore/points.log", one line "<sequence>\t<event>\t<description>".
#include <cstdint>
#include <string>

namespace Platform {

constexpr int BEGIN_SYSTEM_CHANGE = 100;
constexpr int END_SYSTEM_CHANGE = 101;
constexpr int APPLICATION_INSTALL = 0;
constexpr std::uint32_t ERROR_SERVICE_DISABLED = 1058;
// The point could not be written.
constexpr std::uint32_t ERROR_WRITE_FAULT = 29;

bool SystemRestorePresent();

struct RestorePointResult {
    std::uint32_t status = 0; // 0 on success
    std::int64_t sequence = 0;
};

// Begins (BEGIN_SYSTEM_CHANGE, sequence ignored) or ends (END_SYSTEM_CHANGE
// with the sequence the beginning gave) a restore point.
RestorePointResult SetRestorePoint(int event, int type, std::int64_t sequence, const std::string& description);

} // namespace Platform
