#pragma once
// The graphics hardware of the simulated machine as the display-control
// library sees it: adapters, their displays and driver facts, described by
// the JSON file "<root>/driver/vyxlib.json". The library reads it when a
// context is created and at every refresh; kxdriver reads it and changes what
// is connected. Driver values live in the machine's registry below each
// adapter's driver key, as a real driver keeps them.
//
// Driver events reach a running library through "<root>/driver/events": each
// line is one event number, appended by kxdriver; every library instance
// watches the file (inotify) and signals the handles registered for it.
#include "interfaces/VyxDriverNames.h"
#include "interfaces/VyxLib.h"
#include "platform/Registry.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace VyxSim {

// A timing forced on a display, in the driver's units (pixel clock in 10 kHz).
struct Timing {
    int hActive = 0;
    int vActive = 0;
    int hTotal = 0;
    int vTotal = 0;
    int pixelClock = 0;
    int hView = 0; // default: hActive
    int vView = 0; // default: vActive
};

// A display feature the driver can switch: whether it can, and the state it
// starts with and resets to.
struct FeatureSwitch {
    bool supported = false;
    int current = 0;
    int defaultValue = 0;
};

struct Display {
    int logicalIndex = -1;         // default: its position in the adapter's list
    int physicalIndex = -1;        // default: the logical index
    int logicalAdapterIndex = -1;  // default: the adapter's index
    int physicalAdapterIndex = -1; // default: the adapter's index
    std::string name;
    std::string manufacturer;
    int type = 3;       // 0-4
    int outputType = 0;
    int connector = 15;
    bool connected = true;
    // The remote-display connector (17) drives the timing of the sink's EDID
    // unless one is forced here.
    std::optional<Timing> timing;
    // Variable refresh ("glidra"): answered only when the display has it.
    bool glidraSupported = false;
    int glidraCurrent = 0;
    int glidraDefault = 0;
    int glidraMinimumRefresh = 0; // millionths of a hertz
    int glidraMaximumRefresh = 0;
    // Rendering above the native resolution ("virtualResolution").
    bool virtualResolutionSupported = false;
    int virtualResolutionCurrent = 0;
    int virtualResolutionDefault = 0;
    // GPU scaling ("gpuScaling") and the two switches of the scaling mode
    // ("preservedAspectRatio", "imageExpansion"), each as the driver starts
    // out; what the host sets lives in the registry (DisplayFeatureKey).
    FeatureSwitch gpuScaling;
    FeatureSwitch preservedAspectRatio;
    FeatureSwitch imageExpansion;
    // HDMI underscan can be set for the display ("underscan").
    bool underscanSupported = false;
    // The display's mode ("mode"): its resolution as the panel shows it (not
    // swapped for a rotation) and orientation; its desktop position when the
    // fixture gives one, else to the right of the desktops before it.
    int modeWidth = 1920;
    int modeHeight = 1080;
    int orientation = 0;
    std::optional<int> x;
    std::optional<int> y;
    // The size it prefers over DDC ("preferred"; default: the mode's).
    int preferredWidth = 1920;
    int preferredHeight = 1080;
    // The position of the display of the same adapter whose desktop it
    // clones ("cloneOf"), -1 for a desktop of its own.
    int cloneOf = -1;
};

// A multimedia toggle ("DemoMode", "Stabilo", "Smoothra") as the driver
// reports it.
struct VideoToggle {
    bool supported = true;
    bool defaultOn = false;
};

// A multimedia range ("Color", "Sharpness" in integers, "Brightness" in
// floats, which the fixture may give as "nan" or "inf").
struct VideoRange {
    bool supported = true;
    double minimum = 0;
    double maximum = 3;
    double step = 1;
    double defaultValue = 2;
};

// The adapter's video features as its multimedia driver reports them; the
// values the host writes live in the registry below MultimediaKey.
struct VideoFeatures {
    bool reported = false; // the adapter answers the multimedia calls at all
    int presetMask = 0;    // driver bits of the offered presets
    int defaultPresetBit = 0x01;
    int currentPresetBit = 0x01;
    bool batteryAllVQSupported = false;
    bool batteryAllVQDefault = true;
    VideoToggle demoMode;
    VideoToggle stabilo;
    VideoToggle smoothra;
    VideoRange color;
    VideoRange sharpness;
    VideoRange brightness{true, -20, 20, 1, 0};
    // The caps call fails until one of the multimedia loaders ("Pendrel",
    // "PendrelSwapraDiscrete") recorded a start in "<root>/programs".
    bool needsLoader = false;
    // A count the caps call reports instead of its records' (0: its own);
    // the list then holds that many records, the ones beyond its own zero.
    int capsCount = 0;
};

// Frame-rate targets of one power source, as the driver starts out: the
// range it accepts, and the target and switch it has until the host sets them.
struct FrameRateSide {
    int minimum = 0;
    int maximum = 0;
    int target = 0;
    bool enabled = false;
};

// The adapter's frame-rate caps ("fps"); the targets the host sets live in
// the registry below the driver key (FrameRateKey).
struct FrameRateCaps {
    bool reported = false; // the adapter answers the frame-rate calls at all
    bool supported = false;
    int version = 0;
    FrameRateSide ac; // mains power
    FrameRateSide dc; // battery
};

// A value the driver reports with its settable range: lowest, highest, step,
// and the value it starts with and resets to. Clocks are MHz x 100.
struct TuningValue {
    bool present = false; // the driver reports it at all
    int minimum = 0;
    int maximum = 0;
    int step = 0;
    int current = 0;      // until the host writes one
    int defaultValue = 0;
};

// One performance level: engine and memory clock (MHz x 100), voltage.
struct TuningLevel {
    int engineClock = 0;
    int memoryClock = 0;
    int vddc = 0;
    bool operator==(const TuningLevel&) const = default;
};

// The adapter's tuning ("tuning"), versions 5 and 6. What the host writes
// lives in the registry below the driver key (TuningKey); the measured values
// are the fixture's, changed by kxdriver while the host runs.
struct Tuning {
    bool supported = false;
    bool enabled = false;
    int version = 0;
    int capabilities = 0;   // version 6: the capabilities' bits
    int levelCount = 0;     // the count reported; default: the default list's
    std::vector<TuningLevel> defaultLevels;
    std::vector<TuningLevel> startLevels; // in force until the host writes; default: the defaults
    TuningValue engineClock;  // ranges of the levels' clocks and voltage
    TuningValue memoryClock;
    TuningValue vddc;
    // Version 6, relative mode (extended capabilities 0x20): relative ranges
    // and the relative state the driver starts with.
    int capabilitiesEx = 0;
    TuningValue relativeEngineClock;
    TuningValue relativeMemoryClock;
    TuningValue relativePowerControl;
    TuningValue powerControl;
    TuningValue targetTemperature; // degrees Celsius, version 6
    TuningValue fanLimit;          // the automatic fan controller's PWM limit, version 6
    // Fan: version 5 info flags (VYX_FAN_INFO_*) or version 6 thermal
    // controller bits (VYX_THERMAL_*); ranges; the speed-type bits version 6
    // reports; the speeds measured while the driver runs the fan.
    int fanFlags = 0;
    int fanMinPercent = 0;
    int fanMaxPercent = 100;
    int fanMinRpm = 0;
    int fanMaxRpm = 0;
    int fanSpeedType = 0;
    int fanPercent = 0;
    int fanRpm = 0;
    // Measured: activity in percent, clocks (MHz x 100), voltage, temperature
    // in thousandths of a degree Celsius, the level in use.
    int activity = 0;
    int engineClockNow = 0;
    int memoryClockNow = 0;
    int vddcNow = 0;
    int temperature = 0;
    int levelNow = 0;
};

struct AncillaryDevice {
    int bus = 0;
    int device = 0;
    int function = 0;
    int vendorId = 0;
};

// The adapter's memory as the driver reports it ("memory").
struct Memory {
    std::string type; // such as "GDDR5"
    long long size = 0;      // bytes
    long long bandwidth = 0; // MB/s
};

// A grid the adapter offers for a number of displays ("gridTypes").
struct OfferedGridType {
    int rows = 0;
    int columns = 0;
    int flags = 0;
};

// A group the adapter holds until its store file is written ("storedGroups"):
// its displays by position, row by row.
struct GroupSeed {
    int index = 0;
    int rows = 1;
    int columns = 1;
    int orientation = 0;
    int layout = 256;
    bool enabled = false;
    std::vector<int> displays;
};

// A group as the driver keeps it: its records as the library hands them out.
// Native modes and native offsets describe the group's own size; bezel and
// transient modes take their offsets from the last list.
struct StoredGroup {
    int index = -1;
    bool enabled = false;
    VyxSLSMap map{};
    std::vector<VyxSLSTarget> targets;
    std::vector<VyxSLSMode> nativeModes;
    std::vector<VyxSLSOffset> nativeOffsets;
    std::vector<VyxSLSBezelMode> bezelModes;
    std::vector<VyxSLSBezelMode> transientModes;
    std::vector<VyxSLSOffset> offsets;
};

// What the adapter reports about itself to the system-information page:
// video BIOS texts, observed clocks (the "clocks" object, else the
// adapter's "coreClock" and "memoryClock" unless both are 0), bus
// ("chipset"), configuration state; each missing one makes its call fail.
struct Bios {
    std::string partNumber;
    std::string version;
    std::string date;
};
struct Clocks {
    int core = 0;
    int memory = 0;
};
struct ChipSet {
    int busType = 0;
    int speedType = 0;
    int maxLanes = 0;
    int currentLanes = 0;
    int agpSpeed = 0;
};

struct Adapter {
    int index = -1; // default: its position in the list
    int bus = 0;
    int device = 0;
    int function = 0;
    int vendorId = 1701;
    std::string name;
    std::string udid;
    std::string driverPath;
    std::string pnp;
    int present = 1;
    std::string aspects;
    int asicType = 0x1;
    int asicValid = 0x7F;
    bool multiGpuSupported = false;
    bool multiGpuEnabled = false;
    Tuning tuning;
    std::vector<AncillaryDevice> ancillaryDevices;
    std::vector<Display> displays;
    // Driver values of the "UMD" subkey that the driver holds until the host
    // writes its own (which then live in the registry).
    // Names ending "_NA" belong to the adapter's key itself.
    std::map<std::string, std::string> umdValues;
    // "umdText": "utf16" keeps these values as UTF-16LE bytes, not 8-bit text.
    bool umdUtf16 = false;
    std::optional<Memory> memory;
    std::optional<Bios> bios;
    std::optional<Clocks> clocks;
    std::optional<ChipSet> chipset;
    std::optional<std::pair<int, int>> configureState; // default, current
    // Multi-GPU combinations ("multiGpu.combinations"): the adapter indices of
    // each (at most three); the count the driver reports may be set apart
    // ("multiGpu.reportedCount") to play a faulty driver.
    std::vector<std::vector<int>> combinations;
    std::optional<int> reportedCombinationCount;
    VideoFeatures video;
    FrameRateCaps fps;
    // Display groups: capability bit 0x20 ("canGroup"), the desktop caps
    // (0x4, 0x80: each display keeps its rotation), a display cloned with
    // another vendor's GPU, the grids offered
    // per number of displays (none: every rows x columns of the number), the
    // layout values the adapter refuses, and the groups it starts with.
    bool canGroup = false;
    int desktopCaps = 0;
    // Where its desktops begin, for displays the fixture places not: to the
    // right of the desktops of the adapters before it (ParseMachine).
    long long desktopLeft = 0;
    bool clonedWithOtherVendor = false;
    std::map<int, std::vector<OfferedGridType>> gridTypes;
    std::vector<int> refusedLayouts;
    std::vector<GroupSeed> groupSeeds;
    // The groups held now: the store file's (VyxGroups.h), else the seeds'.
    std::vector<StoredGroup> groups;
};

struct Machine {
    std::vector<Adapter> adapters;
    int primaryAdapter = 0;
    std::string driverVersion;
    std::string releaseVersion;
    std::string packagingVersion;
    std::optional<int> ombrelVersion; // the compute API's version; none: the call fails
    // Calls of the server's remote-display family that answer a set result
    // ("failures": {"Vyx_RemoteDisplay_Display_Acquire": -1}).
    std::map<std::string, int> failures;

    const Adapter* FindAdapter(int index) const;
};

// "<root>/driver", its machine file and its event file.
std::filesystem::path DriverDir();
std::filesystem::path MachineFile();
std::filesystem::path EventFile();

// Parses a machine description. A malformed text gives nullopt and the
// reason; missing fields take their defaults.
std::optional<Machine> ParseMachine(const std::string& json, std::string* error);
// Reads the machine file. A missing file is a machine without adapters; a
// malformed one is reported (Platform::ReportProblem) and also read as a
// machine without adapters.
Machine LoadMachine();
// Fills every adapter's groups from its store file, else from its seeds
// (VyxGroups.cpp); LoadMachine does it.
void LoadStoredGroups(Machine& machine);
// Places each adapter's desktops to the right of those of the adapters
// before it, as Windows lays out the desktops of several GPUs side by side
// (VyxGroups.cpp); ParseMachine does it.
void PlaceAdapterDesktops(Machine& machine);

// Connects or disconnects the display at position displayPosition of the
// adapter with that index, rewriting the machine file atomically under the
// driver's lock file. False with a reason when there is no such display or
// the file cannot be read or written.
bool SetDisplayConnected(int adapterIndex, int displayPosition, bool connected, std::string* error);

// Forces a timing on the display at that position (nullopt: drives its
// sink's EDID timing again), the same way as SetDisplayConnected.
bool SetDisplayTiming(int adapterIndex, int displayPosition, const std::optional<Timing>& timing, std::string* error);

// Makes a call of FailableCalls() answer result (0: work again).
bool SetCallFailure(const std::string& name, int result, std::string* error);
// The calls that the machine file's failures make fail: the server's
// remote-display family, in the order the server meets them, then the
// writes of the 3D settings (driver values, application profiles), of the
// frame-rate targets, of tuning (versions 5 and 6), of the video features, of
// the display features, of the quick setup's groups and of the per-game
// switch's interception.
const std::vector<std::string>& FailableCalls();

// Sets one fact of the adapter's tuning fixture (kxdriver tuning ... set):
// name is one of TuningFactNames(). False with a reason for an unknown name
// or adapter, or a file that cannot be read or written.
bool SetTuningFact(int adapterIndex, const std::string& name, int value, std::string* error);
// The names SetTuningFact knows.
std::vector<std::string> TuningFactNames();

// Appends one driver event number to the event file.
bool AppendDriverEvent(int eventNumber);

// The registry key that holds an adapter's driver values, below HKLM.
std::string DriverKey(const Adapter& adapter);
// The key of a driver value below it: the driver key itself for an empty
// subKey, else the subkey below it.
std::string DriverValueKey(const Adapter& adapter, const std::string& subKey);
// A key's values as Platform::Registry::EnumValues gives them, read once.
using StoredValues = std::optional<std::vector<std::pair<std::string, Platform::RegValue>>>;
// A DWORD among them, its name matched exactly; the fallback when it is
// missing or of another type.
int StoredDword(const StoredValues& values, const char* name, int fallback);
// The value of that name among them, compared case-blind as the registry
// compares names; null when it is missing.
const Platform::RegValue* FindStoredValue(const StoredValues& values, const char* name);
// Below it, the key of the adapter's multimedia feature values.
std::string MultimediaKey(const Adapter& adapter);
// Below it, the key of the feature values the host set on the display with
// that logical index.
std::string DisplayFeatureKey(const Adapter& adapter, int displayLogicalIndex);
// Below it, the key of the adapter's frame-rate targets.
std::string FrameRateKey(const Adapter& adapter);
// Below it, the key of what the host wrote to the adapter's tuning.
std::string TuningKey(const Adapter& adapter);

// The video probe's values: idle, armed by the program, and video played
// while armed (the driver's report).
namespace VideoProbe {
constexpr const char* kName = VYX_MMD_VIDEO_PROBE;
constexpr std::uint32_t kIdle = VYX_MMD_PROBE_IDLE;
constexpr std::uint32_t kArmed = VYX_MMD_PROBE_ARMED;
constexpr std::uint32_t kReported = VYX_MMD_PROBE_REPORTED;
} // namespace VideoProbe

} // namespace VyxSim
