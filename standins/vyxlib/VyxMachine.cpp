/*
 * Turns a JSON description of a simulated machine into adapter, display and tuning structs, edits
 * that JSON in place, and builds registry key paths for an adapter's driver values. Loading runs
 * from LoadMachine through ParseMachineOnce and ParseMachine to ParseAdapter and the parsers of
 * its parts. The setters work on the raw JSON instead: EditMachine locks, reads, edits and writes
 * back, and EditAdapter and EditDisplay narrow the edit to one entry. The machine file is what
 * links both sides, since a setter leaves the kept parse alone and the next load notices the
 * changed text.
 */
#include "standins/vyxlib/VyxMachine.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/MachineRoot.h"
#include "platform/TextUtil.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VyxSim {

namespace fs = std::filesystem;

namespace {

// Takes the member only when it is a JSON number; a missing member, a boolean or a quoted number
// gives the fallback. Callers pass either a fixed default or a value they have just read, which
// makes the order of reads matter in several parsers below.
int IntField(const Platform::JsonValue& o, const char* name, int fallback)
{
    const Platform::JsonValue& v = o[name];
    return v.IsNumber() ? v.ToInt(fallback) : fallback;
}

// A non-negative count (bytes, MB/s); anything else gives 0.
long long CountField(const Platform::JsonValue& o, const char* name)
{
    // The upper bound lies just under 2^63, about 9.22e18, because converting a double that a long
    // long cannot hold is undefined. NaN fails the comparison and ends as 0, and a fraction is cut
    // off, so 12.7 gives 12.
    const double v = o[name].ToNumber();
    return v >= 0 && v < 9.0e18 ? static_cast<long long>(v) : 0;
}

// Any whole number a 64-bit field holds (a faulty driver's memory size).
long long WideField(const Platform::JsonValue& o, const char* name)
{
    const double v = o[name].ToNumber();
    // The comparison is negated so that NaN enters this branch too. NaN is not below 0 and gives
    // 0, while -1e19 gives the smallest long long.
    if (!(v > -9.2e18))
        return v < 0 ? std::numeric_limits<long long>::min() : 0;
    // From 9.2e18 up the result is clamped instead of cast, as the cast is undefined once the
    // value reaches 2^63; 1e19 gives the largest long long.
    return v < 9.2e18 ? static_cast<long long>(v) : std::numeric_limits<long long>::max();
}

// Accepts only JSON true and false. A 0 or 1 is a number here and leaves the fallback in place.
bool BoolField(const Platform::JsonValue& o, const char* name, bool fallback)
{
    const Platform::JsonValue& v = o[name];
    return v.IsBool() ? v.ToBool() : fallback;
}

// Numbers are not turned into text: a version written without quotes gives the fallback, which is
// an empty string unless the caller names another.
std::string TextField(const Platform::JsonValue& o, const char* name, const std::string& fallback = {})
{
    const Platform::JsonValue& v = o[name];
    return v.IsString() ? v.ToString() : fallback;
}

// An absent timing and an empty one differ: without an object the result is nullopt, while {}
// gives a timing whose fields are all 0.
std::optional<Timing> ParseTiming(const Platform::JsonValue& v)
{
    if (!v.IsObject())
        return std::nullopt;
    const Platform::JsonValue& o = v;
    Timing t;
    t.hActive = IntField(o, "hActive", 0);
    t.vActive = IntField(o, "vActive", 0);
    t.hTotal = IntField(o, "hTotal", 0);
    t.vTotal = IntField(o, "vTotal", 0);
    t.pixelClock = IntField(o, "pixelClock", 0);
    // The view falls back to the active size, so these reads must follow hActive and vActive. A
    // 1920 by 1080 timing without hView and vView gets a view of 1920 by 1080.
    t.hView = IntField(o, "hView", t.hActive);
    t.vView = IntField(o, "vView", t.vActive);
    return t;
}

// Writes the same seven names that ParseTiming reads, so a timing stored by SetDisplayTiming loads
// with the same numbers. A field added to Timing has to be added in both functions, or it is lost
// on the way through the file.
Platform::JsonValue TimingObject(const Timing& t)
{
    return Platform::JsonValue::Object{{"hActive", t.hActive}, {"vActive", t.vActive},       {"hTotal", t.hTotal},
                                       {"vTotal", t.vTotal},   {"pixelClock", t.pixelClock}, {"hView", t.hView},
                                       {"vView", t.vView}};
}

FeatureSwitch ParseFeatureSwitch(const Platform::JsonValue& o)
{
    FeatureSwitch feature;
    feature.supported = BoolField(o, "supported", false);
    feature.current = IntField(o, "current", 0);
    // Uses the current value just read as the fallback, so a switch given only as current 1 also
    // has the default 1.
    feature.defaultValue = IntField(o, "default", feature.current);
    return feature;
}

// The position in the adapter's list and the adapter's own index fill in for identifiers the file
// leaves out. A fallback such as d.type keeps what a new Display starts with, so those defaults
// are changed in the struct, not here.
Display ParseDisplay(const Platform::JsonValue& o, int position, int adapterIndex)
{
    Display d;
    d.logicalIndex = IntField(o, "logicalIndex", position);
    // Falls back to the logical index rather than the position: a display with only logicalIndex 4
    // has the physical index 4 as well, wherever it stands in the list.
    d.physicalIndex = IntField(o, "physicalIndex", d.logicalIndex);
    d.logicalAdapterIndex = IntField(o, "logicalAdapterIndex", adapterIndex);
    d.physicalAdapterIndex = IntField(o, "physicalAdapterIndex", adapterIndex);
    d.name = TextField(o, "name");
    d.manufacturer = TextField(o, "manufacturer");
    d.type = IntField(o, "type", d.type);
    d.outputType = IntField(o, "outputType", d.outputType);
    d.connector = IntField(o, "connector", d.connector);
    d.connected = BoolField(o, "connected", d.connected);
    d.timing = ParseTiming(o["timing"]);
    const Platform::JsonValue& glidra = o["glidra"];
    d.glidraSupported = BoolField(glidra, "supported", false);
    d.glidraCurrent = IntField(glidra, "current", 0);
    d.glidraDefault = IntField(glidra, "default", 0);
    d.glidraMinimumRefresh = IntField(glidra, "minimumRefresh", 0);
    d.glidraMaximumRefresh = IntField(glidra, "maximumRefresh", 0);
    const Platform::JsonValue& virtualResolution = o["virtualResolution"];
    d.virtualResolutionSupported = BoolField(virtualResolution, "supported", false);
    d.virtualResolutionCurrent = IntField(virtualResolution, "current", 0);
    d.virtualResolutionDefault = IntField(virtualResolution, "default", 0);
    d.gpuScaling = ParseFeatureSwitch(o["gpuScaling"]);
    d.preservedAspectRatio = ParseFeatureSwitch(o["preservedAspectRatio"]);
    d.imageExpansion = ParseFeatureSwitch(o["imageExpansion"]);
    d.underscanSupported = BoolField(o, "underscan", false);
    const Platform::JsonValue& mode = o["mode"];
    d.modeWidth = IntField(mode, "width", d.modeWidth);
    d.modeHeight = IntField(mode, "height", d.modeHeight);
    d.orientation = IntField(mode, "orientation", d.orientation);
    // x and y are assigned only from a number. Without one they keep the value a new Display
    // starts with, which a plain IntField with the fallback 0 would overwrite.
    if (mode["x"].IsNumber())
        d.x = IntField(mode, "x", 0);
    if (mode["y"].IsNumber())
        d.y = IntField(mode, "y", 0);
    const Platform::JsonValue& preferred = o["preferred"];
    // The preferred size falls back to the mode's size and therefore has to be read after it.
    d.preferredWidth = IntField(preferred, "width", d.modeWidth);
    d.preferredHeight = IntField(preferred, "height", d.modeHeight);
    d.cloneOf = IntField(o, "cloneOf", -1);
    return d;
}

FrameRateSide ParseFrameRateSide(const Platform::JsonValue& o)
{
    FrameRateSide side;
    side.minimum = IntField(o, "minimum", 0);
    side.maximum = IntField(o, "maximum", 0);
    side.target = IntField(o, "target", 0);
    side.enabled = BoolField(o, "enabled", false);
    return side;
}

// Any object, even an empty one, counts as reported; its missing members become 0 or false.
// Anything else returns the struct as constructed, with reported left untouched.
FrameRateCaps ParseFrameRate(const Platform::JsonValue& v)
{
    FrameRateCaps fps;
    if (!v.IsObject())
        return fps;
    const Platform::JsonValue& o = v;
    fps.reported = true;
    fps.supported = BoolField(o, "supported", false);
    fps.version = IntField(o, "version", 0);
    fps.ac = ParseFrameRateSide(o["ac"]);
    fps.dc = ParseFrameRateSide(o["dc"]);
    return fps;
}

// Sets present for any object, so that a range of all zeros can be told from a value the file does
// not describe.
TuningValue ParseTuningValue(const Platform::JsonValue& v)
{
    TuningValue t;
    if (!v.IsObject())
        return t;
    const Platform::JsonValue& o = v;
    t.present = true;
    t.minimum = IntField(o, "min", 0);
    t.maximum = IntField(o, "max", 0);
    t.step = IntField(o, "step", 0);
    // Without a default: 0 where the range holds it (no offset), else the lowest.
    t.defaultValue = IntField(o, "default", t.minimum <= 0 && 0 <= t.maximum ? 0 : t.minimum);
    // The current value follows the default. With neither in the file, a range of -50 to 20 gives
    // 0 for both, and a range of 800 to 2000 gives 800 for both.
    t.current = IntField(o, "current", t.defaultValue);
    return t;
}

// Keeps the file's order and adds one level per entry; an entry without some member gets 0 there.
// ParseTuning takes the last level as the top one, so the order in the file matters.
std::vector<TuningLevel> ParseTuningLevels(const Platform::JsonValue& v)
{
    std::vector<TuningLevel> levels;
    for (const Platform::JsonValue& level : v.Items()) {
        const Platform::JsonValue& l = level;
        levels.push_back(TuningLevel{IntField(l, "engine", 0), IntField(l, "memory", 0), IntField(l, "vddc", 0)});
    }
    return levels;
}

Tuning ParseTuning(const Platform::JsonValue& o)
{
    Tuning t;
    t.supported = BoolField(o, "supported", false);
    t.enabled = BoolField(o, "enabled", false);
    t.version = IntField(o, "version", 0);
    t.capabilities = IntField(o, "capabilities", 0);
    t.defaultLevels = ParseTuningLevels(o["levels"]);
    const Platform::JsonValue& start = o["currentLevels"];
    // An empty currentLevels array is still an array and gives no start levels. Only when the
    // member is missing or of another kind do the default levels serve as the start.
    t.startLevels = start.IsArray() ? ParseTuningLevels(start) : t.defaultLevels;
    // The count can be stated apart from the list, so it may differ from the number of levels
    // parsed. Code that walks the levels has to go by the vector's size, not by this number.
    t.levelCount = IntField(o, "levelCount", static_cast<int>(t.defaultLevels.size()));
    t.engineClock = ParseTuningValue(o["engineClock"]);
    t.memoryClock = ParseTuningValue(o["memoryClock"]);
    t.vddc = ParseTuningValue(o["vddc"]);
    const Platform::JsonValue& relative = o["relative"];
    // Only with this object are the relative ranges read and the fallback 0x20 applied; otherwise
    // capabilitiesEx keeps its initial value.
    if (relative.IsObject()) {
        const Platform::JsonValue& r = relative;
        t.capabilitiesEx = IntField(r, "capabilities", 0x20);
        t.relativeEngineClock = ParseTuningValue(r["engineClock"]);
        t.relativeMemoryClock = ParseTuningValue(r["memoryClock"]);
        t.relativePowerControl = ParseTuningValue(r["powerControl"]);
    }
    t.powerControl = ParseTuningValue(o["powerControl"]);
    t.targetTemperature = ParseTuningValue(o["targetTemperature"]);
    t.fanLimit = ParseTuningValue(o["fanController"]);
    const Platform::JsonValue& fanValue = o["fan"];
    if (fanValue.IsObject()) {
        const Platform::JsonValue& fan = fanValue;
        // Without flags: read and set in percent.
        t.fanFlags = IntField(fan, "flags", t.version == 6 ? 0x301 : 0x3);
        t.fanMinPercent = IntField(fan, "minPercent", t.fanMinPercent);
        t.fanMaxPercent = IntField(fan, "maxPercent", t.fanMaxPercent);
        t.fanMinRpm = IntField(fan, "minRpm", t.fanMinRpm);
        t.fanMaxRpm = IntField(fan, "maxRpm", t.fanMaxRpm);
        // Derives the fallback for speedType from the flags, whose bits sit elsewhere in version
        // 6: 0x100 gives 1 and 0x400 gives 2 there, 0x1 gives 1 and 0x4 gives 2 otherwise. Version
        // 6 with 0x500 gives 3, and both default flag values, 0x301 and 0x3, give 1. The version
        // and the flags must be read before this.
        const int units = t.version == 6 ? ((t.fanFlags & 0x100) ? 1 : 0) | ((t.fanFlags & 0x400) ? 2 : 0)
                                         : ((t.fanFlags & 0x1) ? 1 : 0) | ((t.fanFlags & 0x4) ? 2 : 0);
        t.fanSpeedType = IntField(fan, "speedType", units);
        t.fanPercent = IntField(fan, "percent", t.fanMinPercent);
        t.fanRpm = IntField(fan, "rpm", t.fanMinRpm);
    }
    const Platform::JsonValue& measured = o["measured"];
    // Readings the file leaves out are taken from the last start level: with engine clocks 300 and
    // 1200, engineClockNow becomes 1200. Without levels an empty TuningLevel is used, because
    // back() on an empty vector is undefined.
    const TuningLevel top = t.startLevels.empty() ? TuningLevel{} : t.startLevels.back();
    t.activity = IntField(measured, "activity", 0);
    t.engineClockNow = IntField(measured, "engineClock", top.engineClock);
    t.memoryClockNow = IntField(measured, "memoryClock", top.memoryClock);
    t.vddcNow = IntField(measured, "vddc", top.vddc);
    t.temperature = IntField(measured, "temperature", 0);
    t.levelNow = IntField(measured, "level", 0);
    return t;
}

// JSON has no literals for NaN and the infinities, so these are written as the strings nan, inf
// and -inf in upper or lower case. They let a machine describe a driver that reports such values;
// other text gives the fallback.
double NumberField(const Platform::JsonValue& o, const char* name, double fallback)
{
    const Platform::JsonValue& v = o[name];
    if (v.IsNumber())
        return v.ToNumber();
    std::string text = v.ToString();
    // The cast to unsigned char is required: tolower is undefined for a negative char, which bytes
    // of non-ASCII text can be.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "inf")
        return std::numeric_limits<double>::infinity();
    if (text == "-inf")
        return -std::numeric_limits<double>::infinity();
    return fallback;
}

// Takes the toggle by value with its defaults and overwrites only what the file states. ParseVideo
// passes in the member of a new VideoFeatures, so each feature keeps its own defaults.
VideoToggle ParseVideoToggle(const Platform::JsonValue& o, VideoToggle t)
{
    t.supported = BoolField(o, "supported", t.supported);
    t.defaultOn = BoolField(o, "default", t.defaultOn);
    return t;
}

// Works as ParseVideoToggle does, but reads the limits with NumberField, so the range may hold NaN
// or an infinity. Code that checks a value against it cannot count on finite limits.
VideoRange ParseVideoRange(const Platform::JsonValue& o, VideoRange r)
{
    r.supported = BoolField(o, "supported", r.supported);
    r.minimum = NumberField(o, "min", r.minimum);
    r.maximum = NumberField(o, "max", r.maximum);
    r.step = NumberField(o, "step", r.step);
    r.defaultValue = NumberField(o, "default", r.defaultValue);
    return r;
}

VideoFeatures ParseVideo(const Platform::JsonValue& video)
{
    VideoFeatures v;
    // An empty video object counts as not reported here, unlike the fps object in ParseFrameRate,
    // where {} is enough.
    v.reported = !video.Members().empty();
    v.presetMask = IntField(video, "presetMask", 0);
    v.defaultPresetBit = IntField(video, "defaultPresetBit", v.defaultPresetBit);
    v.currentPresetBit = IntField(video, "currentPresetBit", v.currentPresetBit);
    v.batteryAllVQSupported = BoolField(video, "batteryAllVQSupported", false);
    v.batteryAllVQDefault = BoolField(video, "batteryAllVQDefault", true);
    // Returns a copy of the member. The temporary lasts until the end of the statement that parses
    // it, and the parsers return values, so nothing refers to it afterwards.
    const auto member = [&video](const char* name) { return video[name]; };
    v.demoMode = ParseVideoToggle(member("demoMode"), v.demoMode);
    v.stabilo = ParseVideoToggle(member("stabilo"), v.stabilo);
    v.smoothra = ParseVideoToggle(member("smoothra"), v.smoothra);
    v.color = ParseVideoRange(member("color"), v.color);
    v.sharpness = ParseVideoRange(member("sharpness"), v.sharpness);
    v.brightness = ParseVideoRange(member("brightness"), v.brightness);
    v.needsLoader = BoolField(video, "needsLoader", false);
    v.capsCount = IntField(video, "capsCount", 0);
    return v;
}

// A grid list's key: the number of displays, as a decimal number.
std::optional<int> GridKey(const std::string& key)
{
    int value = 0;
    // from_chars stops at the first character that is no digit, so the end has to be compared too:
    // "3x" would otherwise pass as 3. A leading space or plus sign and a number too large for int
    // are refused as well, while "-2" is accepted.
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (key.empty() || ec != std::errc() || end != key.data() + key.size())
        return std::nullopt;
    return value;
}

// Memory, BIOS, clocks and bus of one adapter; a part the file leaves out stays unset.
void ParseAdapterHardware(const Platform::JsonValue& o, Adapter& a)
{
    const Platform::JsonValue& memory = o["memory"];
    // An empty memory object still sets the memory, with size and bandwidth 0. The bios, clocks
    // and chipset below need at least one member to be set.
    if (memory.IsObject()) {
        const Platform::JsonValue& m = memory;
        a.memory = Memory{TextField(m, "type"), WideField(m, "size"), CountField(m, "bandwidth")};
    }
    if (const Platform::JsonValue& b = o["bios"]; !b.Members().empty())
        a.bios = Bios{TextField(b, "partNumber"), TextField(b, "version"), TextField(b, "date")};
    // Without members in clocks, coreClock and memoryClock of the adapter itself are tried. They
    // count only if one of them is not 0, so clocks of 0 and 0 can be reported only through the
    // clocks object.
    if (const Platform::JsonValue& c = o["clocks"]; !c.Members().empty())
        a.clocks = Clocks{IntField(c, "core", 0), IntField(c, "memory", 0)};
    else if (const Clocks c{IntField(o, "coreClock", 0), IntField(o, "memoryClock", 0)}; c.core != 0 || c.memory != 0)
        a.clocks = c;
    if (const Platform::JsonValue& c = o["chipset"]; !c.Members().empty())
        a.chipset = ChipSet{IntField(c, "busType", 0), IntField(c, "speedType", 0), IntField(c, "maxLanes", 0),
                            IntField(c, "currentLanes", 0), IntField(c, "agpSpeed", 0)};
}

// The multi-GPU object: whether it is offered and on, and the combinations offered (at most three GPUs each).
void ParseMultiGpu(const Platform::JsonValue& multiGpu, Adapter& a)
{
    a.multiGpuSupported = BoolField(multiGpu, "supported", false);
    a.multiGpuEnabled = BoolField(multiGpu, "enabled", false);
    // Indices after the third are dropped without an error, so a combination of 0, 1, 2, 3 is kept
    // as 0, 1, 2. An empty combination is still added and counts as an entry.
    for (const Platform::JsonValue& c : multiGpu["combinations"].Items()) {
        std::vector<int> indices;
        for (const Platform::JsonValue& i : c.Items())
            if (indices.size() < 3)
                indices.push_back(i.ToInt(-1));
        a.combinations.push_back(indices);
    }
    // This count is independent of the list above, so a machine can report a number that differs
    // from the combinations it holds. Without a number the member stays as constructed.
    if (multiGpu["reportedCount"].IsNumber())
        a.reportedCombinationCount = multiGpu["reportedCount"].ToInt();
}

// The grid types offered per number of displays; a key that is not a number is skipped.
void ParseGridTypes(const Platform::JsonValue& grids, Adapter& a)
{
    for (const auto& [key, offered] : grids.Members()) {
        const std::optional<int> displays = GridKey(key);
        if (!displays)
            continue;
        // Creates the entry even when no grid follows, so a number of displays can be present with
        // an empty list. Keys that spell the same number, such as "3" and "03", add to one list.
        std::vector<OfferedGridType>& list = a.gridTypes[*displays];
        for (const Platform::JsonValue& g : offered.Items()) {
            const Platform::JsonValue& grid = g;
            list.push_back(OfferedGridType{IntField(grid, "rows", 0), IntField(grid, "columns", 0),
                                        IntField(grid, "flags", 0)});
        }
    }
}

// The display groups the driver keeps from an earlier session.
void ParseGroupSeeds(const Platform::JsonValue& stored, Adapter& a)
{
    for (const Platform::JsonValue& v : stored.Items()) {
        const Platform::JsonValue& g = v;
        GroupSeed seed;
        // Each entry adds one seed, so the number of seeds so far is the entry's position: the
        // third entry without an index gets 2.
        seed.index = IntField(g, "index", static_cast<int>(a.groupSeeds.size()));
        seed.rows = IntField(g, "rows", seed.rows);
        seed.columns = IntField(g, "columns", seed.columns);
        seed.orientation = IntField(g, "orientation", seed.orientation);
        seed.layout = IntField(g, "layout", seed.layout);
        seed.enabled = BoolField(g, "enabled", seed.enabled);
        for (const Platform::JsonValue& d : g["displays"].Items())
            seed.displays.push_back(d.ToInt(-1));
        a.groupSeeds.push_back(seed);
    }
}

Adapter ParseAdapter(const Platform::JsonValue& o, int position)
{
    Adapter a;
    // Read before the displays, which take this index as the fallback for their adapter indices.
    // Without it the position in the file is used, the same rule EditAdapter follows to find the
    // entry again.
    a.index = IntField(o, "index", position);
    a.bus = IntField(o, "bus", a.bus);
    a.device = IntField(o, "device", a.device);
    a.function = IntField(o, "function", a.function);
    a.vendorId = IntField(o, "vendorId", a.vendorId);
    a.name = TextField(o, "name");
    a.udid = TextField(o, "udid");
    a.driverPath = TextField(o, "driverPath");
    a.pnp = TextField(o, "pnp");
    a.present = IntField(o, "present", a.present);
    a.aspects = TextField(o, "aspects");
    a.asicType = IntField(o, "asicType", a.asicType);
    a.asicValid = IntField(o, "asicValid", a.asicValid);
    a.tuning = ParseTuning(o["tuning"]);
    for (const Platform::JsonValue& v : o["ancillaryDevices"].Items()) {
        const Platform::JsonValue& d = v;
        a.ancillaryDevices.push_back(AncillaryDevice{IntField(d, "bus", 0), IntField(d, "device", 0),
                                                     IntField(d, "function", 0), IntField(d, "vendorId", 0)});
    }
    // Values that are not strings are skipped, so a number has to be quoted in the file to appear
    // among umdValues.
    for (const auto& [name, value] : o["umd"].Members())
        if (value.IsString())
            a.umdValues[name] = value.ToString();
    a.umdUtf16 = TextField(o, "umdText", "8bit") == "utf16";
    ParseAdapterHardware(o, a);
    // Set only by an array of exactly two entries; any other length leaves the state unset instead
    // of half filled.
    if (const Platform::JsonValue::Array& state = o["configureState"].Items(); state.size() == 2)
        a.configureState = std::pair{state[0].ToInt(), state[1].ToInt()};
    ParseMultiGpu(o["multiGpu"], a);
    a.video = ParseVideo(o["video"]);
    a.fps = ParseFrameRate(o["fps"]);
    a.canGroup = BoolField(o, "canGroup", false);
    a.desktopCaps = IntField(o, "desktopCaps", 0);
    a.clonedWithOtherVendor = BoolField(o, "clonedWithOtherVendor", false);
    ParseGridTypes(o["gridTypes"], a);
    for (const Platform::JsonValue& v : o["refusedLayouts"].Items())
        if (v.IsNumber())
            a.refusedLayouts.push_back(v.ToInt());
    ParseGroupSeeds(o["storedGroups"], a);
    const Platform::JsonValue::Array& displays = o["displays"].Items();
    for (int i = 0; i < static_cast<int>(displays.size()); ++i)
        a.displays.push_back(ParseDisplay(displays[static_cast<std::size_t>(i)], i, a.index));
    return a;
}

// Reads the raw JSON for an edit rather than the parsed Machine, so members the parsers do not
// know are still there when the file is written back. The error pointer must not be null, because
// each failure writes to it.
std::optional<Platform::JsonValue> ReadMachineObject(std::string* error)
{
    const Platform::FileRead file = Platform::ReadRegularFile(MachineFile(), Platform::kMaxMachineFileBytes);
    if (!file.Ok()) {
        *error = "cannot read " + MachineFile().string() + ": " + file.why;
        return std::nullopt;
    }
    std::string parseError;
    std::optional<Platform::JsonValue> root = Platform::ParseJson(file.bytes, &parseError);
    if (!root || !root->IsObject()) {
        *error = "malformed " + MachineFile().string() + ": " + (root ? std::string("not an object") : parseError);
        return std::nullopt;
    }
    return root;
}

// Rewrites the machine file atomically under the driver's lock file after
// edit changed its object; edit says why it cannot, and then nothing is written.
bool EditMachine(const std::function<bool(Platform::JsonValue&, std::string*)>& edit, std::string* error)
{
    // Taken before the read and held until the write is done. With a lock around the write alone,
    // two editors could start from the same text and the later one would undo the earlier one's
    // change.
    Platform::FileLock lock(DriverDir() / ".lock");
    auto root = ReadMachineObject(error);
    // The edit works on the object in memory, so one that fails halfway leaves the file as it was.
    if (!root || !edit(*root, error))
        return false;
    if (!Platform::WriteFileAtomic(MachineFile(), Platform::FormatJson(*root))) {
        *error = "cannot write " + MachineFile().string();
        return false;
    }
    return true;
}

// Edits the adapter with that index.
bool EditAdapter(int adapterIndex, const std::function<bool(Platform::JsonValue&, std::string*)>& edit,
                 std::string* error)
{
    return EditMachine(
        [&](Platform::JsonValue& root, std::string* why) {
            // Works on a copy of the list and puts it back only after the edit succeeded.
            Platform::JsonValue::Array adapters = root["adapters"].Items();
            for (std::size_t i = 0; i < adapters.size(); ++i) {
                // An entry that is no object is edited as an empty one.
                Platform::JsonValue adapter = adapters[i].IsObject() ? adapters[i] : Platform::JsonValue::Object{};
                // Matches by the index member, with the position as the fallback. In a list with
                // the indices 5 and none, adapter 5 is the first entry and adapter 1 the second.
                // With duplicate indices the first entry is edited, which is also the one
                // FindAdapter returns.
                if (IntField(adapter, "index", static_cast<int>(i)) != adapterIndex)
                    continue;
                if (!edit(adapter, why))
                    return false;
                adapters[i] = adapter;
                root.MutableMembers()["adapters"] = std::move(adapters);
                return true;
            }
            *why = "no adapter " + std::to_string(adapterIndex);
            return false;
        },
        error);
}

// The tuning facts kxdriver sets: name, the object below "tuning" (none: the
// block itself), the member.
struct TuningFact {
    const char* name;
    const char* object;
    const char* member;
};
// The object and member names must match those ParseTuning reads, or a fact is stored without
// showing in the loaded machine. The fact fanRpm, for example, goes to rpm below fan, from where
// ParseTuning fills the member fanRpm.
constexpr TuningFact kTuningFacts[] = {
    {"activity", "measured", "activity"},
    {"engineClock", "measured", "engineClock"},
    {"memoryClock", "measured", "memoryClock"},
    {"vddc", "measured", "vddc"},
    {"temperature", "measured", "temperature"},
    {"level", "measured", "level"},
    {"fanPercent", "fan", "percent"},
    {"fanRpm", "fan", "rpm"},
    {"fanFlags", "fan", "flags"},
    {"fanSpeedType", "fan", "speedType"},
    {"levelCount", nullptr, "levelCount"},
};

// Edits the display at that position of the adapter with that index.
bool EditDisplay(int adapterIndex, int displayPosition, const std::function<void(Platform::JsonValue&)>& edit,
                 std::string* error)
{
    return EditAdapter(
        adapterIndex,
        [&](Platform::JsonValue& adapter, std::string* why) {
            // The display is chosen by its place in this list, not by its logicalIndex, so the two
            // differ where the file gives its own indices.
            Platform::JsonValue::Array displays = adapter["displays"].Items();
            if (displayPosition < 0 || displayPosition >= static_cast<int>(displays.size())) {
                *why = "adapter " + std::to_string(adapterIndex) + " has no display " + std::to_string(displayPosition);
                return false;
            }
            Platform::JsonValue& display = displays[static_cast<std::size_t>(displayPosition)];
            // An entry that is no object is replaced by an empty one, so that the edit has members
            // to write to.
            if (!display.IsObject())
                display = Platform::JsonValue::Object{};
            edit(display);
            adapter.MutableMembers()["displays"] = std::move(displays);
            return true;
        },
        error);
}

} // namespace

// Searches by the adapter's index, not its position, and gives null when none has it. The pointer
// leads into this machine's vector: it ends with the machine, so one taken from a temporary
// LoadMachine result must not be kept.
const Adapter* Machine::FindAdapter(int index) const
{
    for (const Adapter& a : adapters)
        if (a.index == index)
            return &a;
    return nullptr;
}

fs::path DriverDir()
{
    return Platform::MachineRoot() / "driver";
}

fs::path MachineFile()
{
    return DriverDir() / "vyxlib.json";
}

fs::path EventFile()
{
    return DriverDir() / "events";
}

// Accepts a null error, unlike the setters. Wrong or missing members fall back to defaults; only
// text that does not parse, a root that is no object and an adapter that is no object refuse the
// machine.
std::optional<Machine> ParseMachine(const std::string& json, std::string* error)
{
    std::string parseError;
    const std::optional<Platform::JsonValue> document = Platform::ParseJson(json, &parseError);
    if (!document || !document->IsObject()) {
        if (error)
            *error = document ? std::string("not an object") : parseError;
        return std::nullopt;
    }
    const Platform::JsonValue& root = *document;
    Machine m;
    m.primaryAdapter = IntField(root, "primaryAdapter", 0);
    const Platform::JsonValue& versions = root["versions"];
    m.driverVersion = TextField(versions, "driver");
    m.releaseVersion = TextField(versions, "release");
    m.packagingVersion = TextField(versions, "packaging");
    if (root["ombrelVersion"].IsNumber())
        m.ombrelVersion = root["ombrelVersion"].ToInt();
    const Platform::JsonValue& failures = root["failures"];
    // Entries whose value is not a number are skipped, so the call they name is not listed as
    // failing.
    for (const auto& [name, value] : failures.Members())
        if (value.IsNumber())
            m.failures[name] = value.ToInt();
    const Platform::JsonValue::Array& adapters = root["adapters"].Items();
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        // One bad entry refuses the whole machine. Skipping it would leave the adapters after it
        // in place but hide the mistake in the file.
        if (!adapters[i].IsObject()) {
            if (error)
                *error = "adapter " + std::to_string(i) + " is not an object";
            return std::nullopt;
        }
        m.adapters.push_back(ParseAdapter(adapters[i], static_cast<int>(i)));
    }
    // Runs last because it works on the whole machine and so needs the adapters and their displays
    // to be complete.
    PlaceAdapterDesktops(m);
    return m;
}

namespace {

// ParseMachine of the text, kept and reused while the machine file's text
// stays the same: parsing the whole machine for each value asked for was
// most of the time a call of the stand-in took. A malformed text is not
// kept, so that each load reports it.
std::optional<Machine> ParseMachineOnce(std::string text, std::string* error)
{
    static std::mutex mutex;
    static std::string lastText;
    static std::optional<Machine> lastParse;
    // The three statics are shared by all threads. The lock also covers the copy made by the
    // return, since the result is built before the guard is destroyed.
    const std::lock_guard<std::mutex> lock(mutex);
    // A failed parse leaves lastParse empty, so the same malformed text is parsed again and fills
    // error again. The text is moved into lastText only after ParseMachine has read it.
    if (!lastParse || lastText != text) {
        lastParse = ParseMachine(text, error);
        lastText = std::move(text);
    }
    // Returns a copy, so whatever LoadStoredGroups or a caller does to the machine does not reach
    // the kept parse.
    return lastParse;
}

} // namespace

// The machine file is read at each call, so that a change made from outside
// (kxdriver, a test) shows at once.
Machine LoadMachine()
{
    // A file that cannot be read gives an empty machine without a message; only malformed content
    // is reported. Callers see no adapters in either case.
    auto content = Platform::ReadFile(MachineFile());
    if (!content)
        return {};
    std::string error;
    auto machine = ParseMachineOnce(std::move(*content), &error);
    if (!machine) {
        Platform::ReportProblem("malformed " + MachineFile().string() + ": " + error + "; no adapter is reported");
        return {};
    }
    // Called at each load and on the caller's copy, because a change to the stored groups need not
    // change the machine file's text, on which the kept parse depends.
    LoadStoredGroups(*machine);
    // The move is needed to avoid copying the machine: the return type is Machine, not the
    // optional, and *machine is an lvalue that is not moved by itself.
    return std::move(*machine);
}

bool SetDisplayConnected(int adapterIndex, int displayPosition, bool connected, std::string* error)
{
    return EditDisplay(
        adapterIndex, displayPosition,
        [&](Platform::JsonValue& display) { display.MutableMembers()["connected"] = connected; }, error);
}

// Without a timing the member is erased, not set to zeros: ParseTiming then finds no object and
// the display loads with no timing at all.
bool SetDisplayTiming(int adapterIndex, int displayPosition, const std::optional<Timing>& timing, std::string* error)
{
    return EditDisplay(
        adapterIndex, displayPosition,
        [&](Platform::JsonValue& display) {
            if (timing)
                display.MutableMembers()["timing"] = TimingObject(*timing);
            else
                display.MutableMembers().erase("timing");
        },
        error);
}

bool SetCallFailure(const std::string& name, int result, std::string* error)
{
    return EditMachine(
        [&](Platform::JsonValue& root, std::string*) {
            Platform::JsonValue::Object& failures = root.MutableMembers()["failures"].MutableMembers();
            // A result of 0 removes the entry, so the call is no longer listed as failing; other
            // results, negative ones included, are stored for ParseMachine to read.
            if (result == 0)
                failures.erase(name);
            else
                failures[name] = result;
            return true;
        },
        error);
}

// The list is built at the first call and lives until the program ends, so the reference can be
// kept.
const std::vector<std::string>& FailableCalls()
{
    static const std::vector<std::string> calls = {
        "Vyx_Main_Control_Create",          "Vyx_Adapter_NumberOfAdapters_Get",
        "Vyx_Adapter_AdapterInfo_Get",      "Vyx_Display_DisplayInfo_Get",
        "Vyx_RemoteDisplay_Display_Acquire", "Vyx_Display_TargetTiming_Get",
        "Vyx_RemoteDisplay_Display_Release", "Vyx_Main_Control_Destroy",
        // The names of acquire and release in older libraries.
        "Vyx_Wireless_Display_Acquire",     "Vyx_Wireless_Display_Release",
        // The writes of the 3D settings: driver values and application profiles.
        "Vyx2_Adapter_RegValueString_Set", "Vyx2_ApplicationProfiles_Profile_Create",
        "Vyx2_ApplicationProfiles_ProfileApplication_Assign", "Vyx2_ApplicationProfiles_RemoveApplication",
        // The writes of the frame-rate targets.
        "Vyx2_FPS_Settings_Set", "Vyx2_FPS_Settings_Reset",
        // The writes of tuning, interface version 5.
        "Vyx2_Tunara5_TNPerformanceLevels_Set", "Vyx2_Tunara5_PowerControl_Set", "Vyx2_Tunara5_FanSpeed_Set",
        "Vyx2_Tunara5_FanSpeedToDefault_Set",
        // The writes of tuning, interface version 6.
        "Vyx2_Tunara6_State_Set", "Vyx2_Tunara6_StateEx_Set", "Vyx2_Tunara6_State_Reset",
        "Vyx2_Tunara6_PowerControl_Set", "Vyx2_Tunara6_TargetTemperatureData_Set", "Vyx2_Tunara6_FanPWMLimitData_Set",
        "Vyx2_Tunara6_FanSpeed_Set", "Vyx2_Tunara6_FanSpeed_Reset", "Vyx2_Tunara6_ThermalLimitUnlock_Set",
        // The write of the video features.
        "Vyx2_MMD_FeatureValues_Set",
        // The writes of the display features: GPU scaling (and the state the
        // host keeps in the GPU's class key), the scaling mode, variable
        // refresh and virtual resolution.
        "Vyx2_DFP_GPUScalingEnable_Set", "Vyx2_Adapter_RegValueInt_Set", "Vyx2_Display_PreservedAspectRatio_Set",
        "Vyx2_Display_ImageExpansion_Set", "Vyx2_Display_GlidraState_Set", "Vyx2_Display_Property_Set",
        // The writes of the quick setup: a group made, enabled by its mode or
        // its state, disabled, rearranged or deleted.
        "Vyx2_Display_SLSMapConfig_Create", "Vyx2_Display_Modes_Set", "Vyx2_Display_SLSMapConfig_SetState",
        "Vyx2_Display_SLSMapConfig_Rearrange", "Vyx2_Display_SLSMapConfig_Delete",
        // The writes of the per-game switch: the reports of application
        // starts and ends switched, and the applications to report.
        "Vyx2_ApplicationProfiles_AppInterception_Set", "Vyx2_ApplicationProfiles_AppInterceptionList_Set"};
    return calls;
}

std::vector<std::string> TuningFactNames()
{
    std::vector<std::string> names;
    for (const TuningFact& fact : kTuningFacts)
        names.push_back(fact.name);
    return names;
}

// Looks the name up first, so an unknown fact fails before the file is locked or read. The value
// is stored as given, without a check against the adapter's ranges.
bool SetTuningFact(int adapterIndex, const std::string& name, int value, std::string* error)
{
    const TuningFact* fact = nullptr;
    for (const TuningFact& f : kTuningFacts)
        if (name == f.name)
            fact = &f;
    if (!fact) {
        *error = "unknown tuning fact '" + name + "'";
        return false;
    }
    return EditAdapter(
        adapterIndex,
        [&](Platform::JsonValue& adapter, std::string* why) {
            // Requires a tuning block with at least one member. Without this check, setting a
            // reading would itself create a block on an adapter described as having none.
            if (adapter["tuning"].Members().empty()) {
                *why = "adapter " + std::to_string(adapterIndex) + " has no tuning";
                return false;
            }
            Platform::JsonValue::Object& tuning = adapter.MutableMembers()["tuning"].MutableMembers();
            // A fact with an object goes one level down, as temperature does into measured;
            // levelCount has none and is written straight into the tuning block.
            if (fact->object)
                tuning[fact->object].MutableMembers()[fact->member] = value;
            else
                tuning[fact->member] = value;
            return true;
        },
        error);
}

bool AppendDriverEvent(int eventNumber)
{
    // O_CREAT makes the file but not its folder, so the folder has to come first.
    Platform::CreateFolders(DriverDir());
    // One write with O_APPEND keeps the lines of concurrent writers whole.
    // Never waits for a reader of a FIFO in the file's place, nor writes to
    // a device or through a link.
    const Platform::RegularFile file = Platform::OpenRegularFileForWriting(EventFile(), O_WRONLY | O_CREAT | O_APPEND);
    if (file.fd < 0) {
        Platform::ReportProblem("vyxlib: " + EventFile().string() + " cannot be written: " + file.why +
                                "; the event is not sent");
        return false;
    }
    const int fd = file.fd;
    const std::string line = std::to_string(eventNumber) + "\n";
    // A partial write counts as a failure: event 12 is sent only if all 3 bytes of "12" and the
    // newline were written. The result is taken before the descriptor is closed.
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

// The other key functions build on this path. An empty driverPath still gives a path that is not
// empty, ending in a backslash, so a missing driver key shows only in driverPath itself.
std::string DriverKey(const Adapter& adapter)
{
    return "SYSTEM\\ControlSet001\\Control\\Class\\" + adapter.driverPath;
}

// An empty subKey means the driver key itself; it is handled apart so that the path gets no
// trailing backslash.
std::string DriverValueKey(const Adapter& adapter, const std::string& subKey)
{
    return subKey.empty() ? DriverKey(adapter) : DriverKey(adapter) + "\\" + subKey;
}

// Compares the name in its exact spelling and stops at the first match: a value of that name with
// another type gives the fallback. The number passes through 32 unsigned bits, so a stored
// 0xFFFFFFFF comes back as -1 and negative settings survive.
int StoredDword(const StoredValues& values, const char* name, int fallback)
{
    if (values)
        for (const auto& [valueName, value] : *values)
            if (valueName == name)
                return value.type == Platform::RegType::Dword ? static_cast<int>(static_cast<std::uint32_t>(value.number))
                                                              : fallback;
    return fallback;
}

// Ignores case, as registry value names do, and leaves the type to the caller. The pointer leads
// into the given values and is valid only as long as they are; null means no values or no such
// name.
const Platform::RegValue* FindStoredValue(const StoredValues& values, const char* name)
{
    if (values)
        for (const auto& [valueName, value] : *values)
            if (Platform::EqualsNoCase(valueName, name))
                return &value;
    return nullptr;
}

std::string MultimediaKey(const Adapter& adapter)
{
    return DriverKey(adapter) + "\\MMD";
}

// Takes the display's logical index, not its position in the list that EditDisplay uses: logical
// index 2 gives a path ending in \Displays\2.
std::string DisplayFeatureKey(const Adapter& adapter, int displayLogicalIndex)
{
    return DriverKey(adapter) + "\\Displays\\" + std::to_string(displayLogicalIndex);
}

std::string FrameRateKey(const Adapter& adapter)
{
    return DriverKey(adapter) + "\\FPS";
}

std::string TuningKey(const Adapter& adapter)
{
    return DriverKey(adapter) + "\\Tunara";
}

} // namespace VyxSim
