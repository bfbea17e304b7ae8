#pragma once
// The two tuning interface versions behind the tuning runtime: each reads a
// GPU into a feature map, writes values and switches, and resets the GPU to
// its defaults, through the display-control library with the GPU's adapter
// index. Both share the main switch, kept in the registry value
// OverclockEnabled.
#include "core/host/TunaraSettings.h"

#include <unordered_map>
#include <vector>

namespace Runtime::Tunara {

// Driver clocks are MHz x 100: MHz as the page shows them, truncated toward zero.
int ClockToMHz(int driverClock);
int MHzToClock(int mhz);
// A clock feature (GPU_CLOCK_ABS, MEMORY_CLOCK_ABS) from the driver's clocks:
// the highest level's current and default clock, its lowest settable clock,
// the driver's maximum and step, and the clock measured now; in MHz, with a
// range and the measured clock shown.
TunaraSetting ClockFeature(int id, int lowest, int max, int step, int current, int defaultValue, int actual);

// The main switch (feature 0): on when OverclockEnabled reads 1.
bool MainSwitchOn();
bool SetMainSwitch(bool on);
// Writes the switch of feature 0 when switches holds it and it differs from
// the stored one.
void ApplyMainSwitch(const std::unordered_map<int, bool>& switches);
// Feature 0 as every read gives it.
TunaraSetting MainSwitchFeature();

// Version 5.
TunaraGpuSettings ReadV5(int adapter);
// Whether a new memory clock goes to every performance level: GDDR5 memory
// whose default levels share one memory clock, or the driver asks for it.
// defaultMemoryClocks: the default list's memory clocks, lowest level first.
bool IsMemoryClockWritable(int adapter, const std::vector<int>& defaultMemoryClocks);
void WriteValuesV5(int adapter, const std::unordered_map<int, int>& values);
void WriteSwitchesV5(int adapter, const std::unordered_map<int, bool>& switches);
void ResetV5(int adapter);

// Version 6.
TunaraGpuSettings ReadV6(int adapter);
void WriteValuesV6(int adapter, const std::unordered_map<int, int>& values);
void WriteSwitchesV6(int adapter, const std::unordered_map<int, bool>& switches);
void ResetV6(int adapter);

} // namespace Runtime::Tunara
