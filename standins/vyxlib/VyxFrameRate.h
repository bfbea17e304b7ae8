#pragma once
// The frame-rate targets the simulated driver holds for an adapter: the
// fixture's defaults until they are set, then the values kept below the
// adapter's driver key (FrameRateKey), written in one step. The library's
// frame-rate calls and kxdriver share this.
#include "standins/vyxlib/VyxMachine.h"

#include <optional>

namespace VyxSim {

struct FrameRateTargets {
    bool acEnabled = false;
    int acTarget = 0;
    bool dcEnabled = false;
    int dcTarget = 0;
    bool operator==(const FrameRateTargets&) const = default;
};

// Whether the driver answers the adapter's frame-rate calls: it has the
// "fps" fixture and a driver key (supportedOnly: and supports the feature).
bool AnswersFrameRate(const Adapter& adapter, bool supportedOnly);

// The targets as the fixture starts them.
FrameRateTargets DefaultFrameRateTargets(const Adapter& adapter);
// The targets the driver holds now.
FrameRateTargets ReadFrameRateTargets(const Adapter& adapter);

enum class FrameRateChange { Done, OutOfRange, WriteFailed };

// Sets the targets of the sides given: 0 switches a side off and keeps its
// last target, so switching it on again restores it; a target within the
// side's range switches it on at that target. A target outside its range
// changes nothing at all.
FrameRateChange SetFrameRateTargets(const Adapter& adapter, std::optional<int> ac, std::optional<int> dc);

// Back to the fixture's defaults; false when the values cannot be removed.
bool ResetFrameRateTargets(const Adapter& adapter);

} // namespace VyxSim
