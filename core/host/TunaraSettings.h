#pragma once
// The tuning state of the GPUs: per GPU a version and a map of features
// (clocks, power, temperature, fan), each with its range, value, default,
// measured value and what a page offers of it. The tuning runtime keeps one
// per GPU; the tuning page works on a copy; a game keeps its own. Plain
// values: copying copies everything.
#include <unordered_map>

// The features a GPU's tuning may offer; the ids are stored in game files.
enum TunaraFeatureIDs : int {
    TUNARA_ENABLE_DISABLE_SWITCH = 0, // main switch, on/off only
    GPU_ACTIVILITY_PERCENTAGE = 1,    // activity, read only
    GPU_CLOCK_PERCENTAGE = 2,         // relative GPU clock
    POWER_CONTROL_PERCENTAGE = 3,     // relative power limit
    GPU_CLOCK_ABS = 4,                // MHz
    MEMORY_CLOCK_ABS = 5,             // MHz
    POWER_CONTROL_ABS = 6,
    FAN_SPEEND_ATUOMANUAL_SWITCH = 7, // fan automatic/manual
    GPU_TEMPERATURE_ABS = 8,          // measured: degrees Celsius; target as the driver gives it
    FAN_SPEED_ABS = 9,                // RPM
    FAN_SPEED_PERCENTAGE = 10,        // percent
    FAN_SPEED_FUZZY_ABS = 11,         // fan limit of the automatic fan controller
};

struct TunaraSetting {
    int featureId = 0;
    int min = 0;
    int max = 0;
    int step = 0;
    int current = 0;      // the value set
    int defaultValue = 0; // the driver's default
    int actual = 0;       // the value measured now
    bool enableDisableValue = false;
    bool actualValueVisible = false;
    bool rangeVisible = false;
    bool enableDisableVisible = false;

    bool operator==(const TunaraSetting&) const = default;
};

// Feature id -> feature.
using TunaraFeatureMap = std::unordered_map<int, TunaraSetting>;

struct TunaraGpuSettings {
    int version = 0; // the interface version that read it, 5 or 6; 0 when not read from a GPU
    TunaraFeatureMap settings;

    bool operator==(const TunaraGpuSettings&) const = default;
};

// GPU (BDF) -> its tuning state.
using TunaraSettingsByGpu = std::unordered_map<int, TunaraGpuSettings>;
