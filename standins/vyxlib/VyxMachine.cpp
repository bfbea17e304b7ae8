#include "standins/vyxlib/VyxMachine.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <functional>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace VyxSim {

namespace fs = std::filesystem;

namespace {

int IntField(const QJsonObject& o, const char* name, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isDouble() ? v.toInt(fallback) : fallback;
}

// A non-negative count (bytes, MB/s); anything else gives 0.
long long CountField(const QJsonObject& o, const char* name)
{
    const double v = o.value(QLatin1String(name)).toDouble();
    return v >= 0 && v < 9.0e18 ? static_cast<long long>(v) : 0;
}

// Any whole number a 64-bit field holds (a faulty driver's memory size).
long long WideField(const QJsonObject& o, const char* name)
{
    const double v = o.value(QLatin1String(name)).toDouble();
    if (!(v > -9.2e18))
        return v < 0 ? std::numeric_limits<long long>::min() : 0;
    return v < 9.2e18 ? static_cast<long long>(v) : std::numeric_limits<long long>::max();
}

bool BoolField(const QJsonObject& o, const char* name, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isBool() ? v.toBool() : fallback;
}

std::string TextField(const QJsonObject& o, const char* name, const std::string& fallback = {})
{
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isString() ? v.toString().toStdString() : fallback;
}

std::optional<Timing> ParseTiming(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    Timing t;
    t.hActive = IntField(o, "hActive", 0);
    t.vActive = IntField(o, "vActive", 0);
    t.hTotal = IntField(o, "hTotal", 0);
    t.vTotal = IntField(o, "vTotal", 0);
    t.pixelClock = IntField(o, "pixelClock", 0);
    t.hView = IntField(o, "hView", t.hActive);
    t.vView = IntField(o, "vView", t.vActive);
    return t;
}

QJsonObject TimingObject(const Timing& t)
{
    QJsonObject o;
    o.insert(QLatin1String("hActive"), t.hActive);
    o.insert(QLatin1String("vActive"), t.vActive);
    o.insert(QLatin1String("hTotal"), t.hTotal);
    o.insert(QLatin1String("vTotal"), t.vTotal);
    o.insert(QLatin1String("pixelClock"), t.pixelClock);
    o.insert(QLatin1String("hView"), t.hView);
    o.insert(QLatin1String("vView"), t.vView);
    return o;
}

FeatureSwitch ParseFeatureSwitch(const QJsonObject& o)
{
    FeatureSwitch feature;
    feature.supported = BoolField(o, "supported", false);
    feature.current = IntField(o, "current", 0);
    feature.defaultValue = IntField(o, "default", feature.current);
    return feature;
}

Display ParseDisplay(const QJsonObject& o, int position, int adapterIndex)
{
    Display d;
    d.logicalIndex = IntField(o, "logicalIndex", position);
    d.physicalIndex = IntField(o, "physicalIndex", d.logicalIndex);
    d.logicalAdapterIndex = IntField(o, "logicalAdapterIndex", adapterIndex);
    d.physicalAdapterIndex = IntField(o, "physicalAdapterIndex", adapterIndex);
    d.name = TextField(o, "name");
    d.manufacturer = TextField(o, "manufacturer");
    d.type = IntField(o, "type", d.type);
    d.outputType = IntField(o, "outputType", d.outputType);
    d.connector = IntField(o, "connector", d.connector);
    d.connected = BoolField(o, "connected", d.connected);
    d.timing = ParseTiming(o.value(QLatin1String("timing")));
    const QJsonObject glidra = o.value(QLatin1String("glidra")).toObject();
    d.glidraSupported = BoolField(glidra, "supported", false);
    d.glidraCurrent = IntField(glidra, "current", 0);
    d.glidraDefault = IntField(glidra, "default", 0);
    d.glidraMinimumRefresh = IntField(glidra, "minimumRefresh", 0);
    d.glidraMaximumRefresh = IntField(glidra, "maximumRefresh", 0);
    const QJsonObject virtualResolution = o.value(QLatin1String("virtualResolution")).toObject();
    d.virtualResolutionSupported = BoolField(virtualResolution, "supported", false);
    d.virtualResolutionCurrent = IntField(virtualResolution, "current", 0);
    d.virtualResolutionDefault = IntField(virtualResolution, "default", 0);
    d.gpuScaling = ParseFeatureSwitch(o.value(QLatin1String("gpuScaling")).toObject());
    d.preservedAspectRatio = ParseFeatureSwitch(o.value(QLatin1String("preservedAspectRatio")).toObject());
    d.imageExpansion = ParseFeatureSwitch(o.value(QLatin1String("imageExpansion")).toObject());
    d.underscanSupported = BoolField(o, "underscan", false);
    const QJsonObject mode = o.value(QLatin1String("mode")).toObject();
    d.modeWidth = IntField(mode, "width", d.modeWidth);
    d.modeHeight = IntField(mode, "height", d.modeHeight);
    d.orientation = IntField(mode, "orientation", d.orientation);
    if (mode.value(QLatin1String("x")).isDouble())
        d.x = IntField(mode, "x", 0);
    if (mode.value(QLatin1String("y")).isDouble())
        d.y = IntField(mode, "y", 0);
    const QJsonObject preferred = o.value(QLatin1String("preferred")).toObject();
    d.preferredWidth = IntField(preferred, "width", d.modeWidth);
    d.preferredHeight = IntField(preferred, "height", d.modeHeight);
    d.cloneOf = IntField(o, "cloneOf", -1);
    return d;
}

FrameRateSide ParseFrameRateSide(const QJsonObject& o)
{
    FrameRateSide side;
    side.minimum = IntField(o, "minimum", 0);
    side.maximum = IntField(o, "maximum", 0);
    side.target = IntField(o, "target", 0);
    side.enabled = BoolField(o, "enabled", false);
    return side;
}

FrameRateCaps ParseFrameRate(const QJsonValue& v)
{
    FrameRateCaps fps;
    if (!v.isObject())
        return fps;
    const QJsonObject o = v.toObject();
    fps.reported = true;
    fps.supported = BoolField(o, "supported", false);
    fps.version = IntField(o, "version", 0);
    fps.ac = ParseFrameRateSide(o.value(QLatin1String("ac")).toObject());
    fps.dc = ParseFrameRateSide(o.value(QLatin1String("dc")).toObject());
    return fps;
}

TuningValue ParseTuningValue(const QJsonValue& v)
{
    TuningValue t;
    if (!v.isObject())
        return t;
    const QJsonObject o = v.toObject();
    t.present = true;
    t.minimum = IntField(o, "min", 0);
    t.maximum = IntField(o, "max", 0);
    t.step = IntField(o, "step", 0);
    // Without a default: 0 where the range holds it (no offset), else the lowest.
    t.defaultValue = IntField(o, "default", t.minimum <= 0 && 0 <= t.maximum ? 0 : t.minimum);
    t.current = IntField(o, "current", t.defaultValue);
    return t;
}

std::vector<TuningLevel> ParseTuningLevels(const QJsonValue& v)
{
    std::vector<TuningLevel> levels;
    for (const QJsonValue& level : v.toArray()) {
        const QJsonObject l = level.toObject();
        levels.push_back(TuningLevel{IntField(l, "engine", 0), IntField(l, "memory", 0), IntField(l, "vddc", 0)});
    }
    return levels;
}

Tuning ParseTuning(const QJsonObject& o)
{
    Tuning t;
    t.supported = BoolField(o, "supported", false);
    t.enabled = BoolField(o, "enabled", false);
    t.version = IntField(o, "version", 0);
    t.capabilities = IntField(o, "capabilities", 0);
    t.defaultLevels = ParseTuningLevels(o.value(QLatin1String("levels")));
    const QJsonValue start = o.value(QLatin1String("currentLevels"));
    t.startLevels = start.isArray() ? ParseTuningLevels(start) : t.defaultLevels;
    t.levelCount = IntField(o, "levelCount", static_cast<int>(t.defaultLevels.size()));
    t.engineClock = ParseTuningValue(o.value(QLatin1String("engineClock")));
    t.memoryClock = ParseTuningValue(o.value(QLatin1String("memoryClock")));
    t.vddc = ParseTuningValue(o.value(QLatin1String("vddc")));
    const QJsonValue relative = o.value(QLatin1String("relative"));
    if (relative.isObject()) {
        const QJsonObject r = relative.toObject();
        t.capabilitiesEx = IntField(r, "capabilities", 0x20);
        t.relativeEngineClock = ParseTuningValue(r.value(QLatin1String("engineClock")));
        t.relativeMemoryClock = ParseTuningValue(r.value(QLatin1String("memoryClock")));
        t.relativePowerControl = ParseTuningValue(r.value(QLatin1String("powerControl")));
    }
    t.powerControl = ParseTuningValue(o.value(QLatin1String("powerControl")));
    t.targetTemperature = ParseTuningValue(o.value(QLatin1String("targetTemperature")));
    t.fanLimit = ParseTuningValue(o.value(QLatin1String("fanController")));
    const QJsonValue fanValue = o.value(QLatin1String("fan"));
    if (fanValue.isObject()) {
        const QJsonObject fan = fanValue.toObject();
        // Without flags: read and set in percent.
        t.fanFlags = IntField(fan, "flags", t.version == 6 ? 0x301 : 0x3);
        t.fanMinPercent = IntField(fan, "minPercent", t.fanMinPercent);
        t.fanMaxPercent = IntField(fan, "maxPercent", t.fanMaxPercent);
        t.fanMinRpm = IntField(fan, "minRpm", t.fanMinRpm);
        t.fanMaxRpm = IntField(fan, "maxRpm", t.fanMaxRpm);
        const int units = t.version == 6 ? ((t.fanFlags & 0x100) ? 1 : 0) | ((t.fanFlags & 0x400) ? 2 : 0)
                                         : ((t.fanFlags & 0x1) ? 1 : 0) | ((t.fanFlags & 0x4) ? 2 : 0);
        t.fanSpeedType = IntField(fan, "speedType", units);
        t.fanPercent = IntField(fan, "percent", t.fanMinPercent);
        t.fanRpm = IntField(fan, "rpm", t.fanMinRpm);
    }
    const QJsonObject measured = o.value(QLatin1String("measured")).toObject();
    const TuningLevel top = t.startLevels.empty() ? TuningLevel{} : t.startLevels.back();
    t.activity = IntField(measured, "activity", 0);
    t.engineClockNow = IntField(measured, "engineClock", top.engineClock);
    t.memoryClockNow = IntField(measured, "memoryClock", top.memoryClock);
    t.vddcNow = IntField(measured, "vddc", top.vddc);
    t.temperature = IntField(measured, "temperature", 0);
    t.levelNow = IntField(measured, "level", 0);
    return t;
}

double NumberField(const QJsonObject& o, const char* name, double fallback)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isDouble())
        return v.toDouble();
    const QString text = v.toString().toLower();
    if (text == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    return fallback;
}

VideoToggle ParseVideoToggle(const QJsonObject& o, VideoToggle t)
{
    t.supported = BoolField(o, "supported", t.supported);
    t.defaultOn = BoolField(o, "default", t.defaultOn);
    return t;
}

VideoRange ParseVideoRange(const QJsonObject& o, VideoRange r)
{
    r.supported = BoolField(o, "supported", r.supported);
    r.minimum = NumberField(o, "min", r.minimum);
    r.maximum = NumberField(o, "max", r.maximum);
    r.step = NumberField(o, "step", r.step);
    r.defaultValue = NumberField(o, "default", r.defaultValue);
    return r;
}

VideoFeatures ParseVideo(const QJsonObject& video)
{
    VideoFeatures v;
    v.reported = !video.isEmpty();
    v.presetMask = IntField(video, "presetMask", 0);
    v.defaultPresetBit = IntField(video, "defaultPresetBit", v.defaultPresetBit);
    v.currentPresetBit = IntField(video, "currentPresetBit", v.currentPresetBit);
    v.batteryAllVQSupported = BoolField(video, "batteryAllVQSupported", false);
    v.batteryAllVQDefault = BoolField(video, "batteryAllVQDefault", true);
    const auto member = [&video](const char* name) { return video.value(QLatin1String(name)).toObject(); };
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

Adapter ParseAdapter(const QJsonObject& o, int position)
{
    Adapter a;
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
    const QJsonObject multiGpu = o.value(QLatin1String("multiGpu")).toObject();
    a.multiGpuSupported = BoolField(multiGpu, "supported", false);
    a.multiGpuEnabled = BoolField(multiGpu, "enabled", false);
    a.tuning = ParseTuning(o.value(QLatin1String("tuning")).toObject());
    for (const QJsonValue& v : o.value(QLatin1String("ancillaryDevices")).toArray()) {
        const QJsonObject d = v.toObject();
        a.ancillaryDevices.push_back(AncillaryDevice{IntField(d, "bus", 0), IntField(d, "device", 0),
                                                     IntField(d, "function", 0), IntField(d, "vendorId", 0)});
    }
    const QJsonObject umd = o.value(QLatin1String("umd")).toObject();
    for (auto it = umd.begin(); it != umd.end(); ++it)
        if (it.value().isString())
            a.umdValues[it.key().toStdString()] = it.value().toString().toStdString();
    a.umdUtf16 = TextField(o, "umdText", "8bit") == "utf16";
    const QJsonValue memory = o.value(QLatin1String("memory"));
    if (memory.isObject()) {
        const QJsonObject m = memory.toObject();
        a.memory = Memory{TextField(m, "type"), WideField(m, "size"), CountField(m, "bandwidth")};
    }
    if (const QJsonObject b = o.value(QLatin1String("bios")).toObject(); !b.isEmpty())
        a.bios = Bios{TextField(b, "partNumber"), TextField(b, "version"), TextField(b, "date")};
    if (const QJsonObject c = o.value(QLatin1String("clocks")).toObject(); !c.isEmpty())
        a.clocks = Clocks{IntField(c, "core", 0), IntField(c, "memory", 0)};
    else if (const Clocks c{IntField(o, "coreClock", 0), IntField(o, "memoryClock", 0)}; c.core != 0 || c.memory != 0)
        a.clocks = c;
    if (const QJsonObject c = o.value(QLatin1String("chipset")).toObject(); !c.isEmpty())
        a.chipset = ChipSet{IntField(c, "busType", 0), IntField(c, "speedType", 0), IntField(c, "maxLanes", 0),
                            IntField(c, "currentLanes", 0), IntField(c, "agpSpeed", 0)};
    if (const QJsonArray state = o.value(QLatin1String("configureState")).toArray(); state.size() == 2)
        a.configureState = std::pair{state[0].toInt(), state[1].toInt()};
    for (const QJsonValue& c : multiGpu.value(QLatin1String("combinations")).toArray()) {
        std::vector<int> indices;
        for (const QJsonValue& i : c.toArray())
            if (indices.size() < 3)
                indices.push_back(i.toInt(-1));
        a.combinations.push_back(indices);
    }
    if (multiGpu.value(QLatin1String("reportedCount")).isDouble())
        a.reportedCombinationCount = multiGpu.value(QLatin1String("reportedCount")).toInt();
    a.video = ParseVideo(o.value(QLatin1String("video")).toObject());
    a.fps = ParseFrameRate(o.value(QLatin1String("fps")));
    a.canGroup = BoolField(o, "canGroup", false);
    a.desktopCaps = IntField(o, "desktopCaps", 0);
    a.clonedWithOtherVendor = BoolField(o, "clonedWithOtherVendor", false);
    const QJsonObject grids = o.value(QLatin1String("gridTypes")).toObject();
    for (auto it = grids.begin(); it != grids.end(); ++it) {
        bool ok = false;
        const int displays = it.key().toInt(&ok);
        if (!ok)
            continue;
        std::vector<OfferedGridType>& list = a.gridTypes[displays];
        for (const QJsonValue& g : it.value().toArray()) {
            const QJsonObject grid = g.toObject();
            list.push_back(OfferedGridType{IntField(grid, "rows", 0), IntField(grid, "columns", 0),
                                        IntField(grid, "flags", 0)});
        }
    }
    for (const QJsonValue& v : o.value(QLatin1String("refusedLayouts")).toArray())
        if (v.isDouble())
            a.refusedLayouts.push_back(v.toInt());
    for (const QJsonValue& v : o.value(QLatin1String("storedGroups")).toArray()) {
        const QJsonObject g = v.toObject();
        GroupSeed seed;
        seed.index = IntField(g, "index", static_cast<int>(a.groupSeeds.size()));
        seed.rows = IntField(g, "rows", seed.rows);
        seed.columns = IntField(g, "columns", seed.columns);
        seed.orientation = IntField(g, "orientation", seed.orientation);
        seed.layout = IntField(g, "layout", seed.layout);
        seed.enabled = BoolField(g, "enabled", seed.enabled);
        for (const QJsonValue& d : g.value(QLatin1String("displays")).toArray())
            seed.displays.push_back(d.toInt(-1));
        a.groupSeeds.push_back(seed);
    }
    const QJsonArray displays = o.value(QLatin1String("displays")).toArray();
    for (int i = 0; i < displays.size(); ++i)
        a.displays.push_back(ParseDisplay(displays[i].toObject(), i, a.index));
    return a;
}

std::optional<QJsonObject> ReadMachineObject(std::string* error)
{
    auto content = Platform::ReadFile(MachineFile());
    if (!content) {
        *error = "cannot read " + MachineFile().string();
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*content), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = "malformed " + MachineFile().string() + ": " +
                 (doc.isObject() || parseError.error != QJsonParseError::NoError
                      ? parseError.errorString().toStdString()
                      : std::string("not an object"));
        return std::nullopt;
    }
    return doc.object();
}

// Rewrites the machine file atomically under the driver's lock file after
// edit changed its object; edit says why it cannot, and then nothing is written.
bool EditMachine(const std::function<bool(QJsonObject&, std::string*)>& edit, std::string* error)
{
    Platform::FileLock lock(DriverDir() / ".lock");
    auto root = ReadMachineObject(error);
    if (!root || !edit(*root, error))
        return false;
    const QByteArray text = QJsonDocument(*root).toJson(QJsonDocument::Indented);
    if (!Platform::WriteFileAtomic(MachineFile(), text.toStdString())) {
        *error = "cannot write " + MachineFile().string();
        return false;
    }
    return true;
}

// Edits the adapter with that index.
bool EditAdapter(int adapterIndex, const std::function<bool(QJsonObject&, std::string*)>& edit, std::string* error)
{
    return EditMachine(
        [&](QJsonObject& root, std::string* why) {
            QJsonArray adapters = root.value(QLatin1String("adapters")).toArray();
            for (int i = 0; i < adapters.size(); ++i) {
                QJsonObject adapter = adapters[i].toObject();
                if (IntField(adapter, "index", i) != adapterIndex)
                    continue;
                if (!edit(adapter, why))
                    return false;
                adapters[i] = adapter;
                root.insert(QLatin1String("adapters"), adapters);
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
bool EditDisplay(int adapterIndex, int displayPosition, const std::function<void(QJsonObject&)>& edit,
                 std::string* error)
{
    return EditAdapter(
        adapterIndex,
        [&](QJsonObject& adapter, std::string* why) {
            QJsonArray displays = adapter.value(QLatin1String("displays")).toArray();
            if (displayPosition < 0 || displayPosition >= displays.size()) {
                *why = "adapter " + std::to_string(adapterIndex) + " has no display " + std::to_string(displayPosition);
                return false;
            }
            QJsonObject display = displays[displayPosition].toObject();
            edit(display);
            displays[displayPosition] = display;
            adapter.insert(QLatin1String("displays"), displays);
            return true;
        },
        error);
}

} // namespace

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

std::optional<Machine> ParseMachine(const std::string& json, std::string* error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString().toStdString()
                                                                  : "not an object";
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    Machine m;
    m.primaryAdapter = IntField(root, "primaryAdapter", 0);
    const QJsonObject versions = root.value(QLatin1String("versions")).toObject();
    m.driverVersion = TextField(versions, "driver");
    m.releaseVersion = TextField(versions, "release");
    m.packagingVersion = TextField(versions, "packaging");
    if (root.value(QLatin1String("ombrelVersion")).isDouble())
        m.ombrelVersion = root.value(QLatin1String("ombrelVersion")).toInt();
    const QJsonObject failures = root.value(QLatin1String("failures")).toObject();
    for (auto it = failures.begin(); it != failures.end(); ++it)
        if (it.value().isDouble())
            m.failures[it.key().toStdString()] = it.value().toInt();
    const QJsonArray adapters = root.value(QLatin1String("adapters")).toArray();
    for (int i = 0; i < adapters.size(); ++i) {
        if (!adapters[i].isObject()) {
            if (error)
                *error = "adapter " + std::to_string(i) + " is not an object";
            return std::nullopt;
        }
        m.adapters.push_back(ParseAdapter(adapters[i].toObject(), i));
    }
    PlaceAdapterDesktops(m);
    return m;
}

Machine LoadMachine()
{
    auto content = Platform::ReadFile(MachineFile());
    if (!content)
        return {};
    std::string error;
    auto machine = ParseMachine(*content, &error);
    if (!machine) {
        Platform::ReportProblem("malformed " + MachineFile().string() + ": " + error + "; no adapter is reported");
        return {};
    }
    LoadStoredGroups(*machine);
    return std::move(*machine);
}

bool SetDisplayConnected(int adapterIndex, int displayPosition, bool connected, std::string* error)
{
    return EditDisplay(
        adapterIndex, displayPosition,
        [&](QJsonObject& display) { display.insert(QLatin1String("connected"), connected); }, error);
}

bool SetDisplayTiming(int adapterIndex, int displayPosition, const std::optional<Timing>& timing, std::string* error)
{
    return EditDisplay(
        adapterIndex, displayPosition,
        [&](QJsonObject& display) {
            if (timing)
                display.insert(QLatin1String("timing"), TimingObject(*timing));
            else
                display.remove(QLatin1String("timing"));
        },
        error);
}

bool SetCallFailure(const std::string& name, int result, std::string* error)
{
    return EditMachine(
        [&](QJsonObject& root, std::string*) {
            QJsonObject failures = root.value(QLatin1String("failures")).toObject();
            if (result == 0)
                failures.remove(QString::fromStdString(name));
            else
                failures.insert(QString::fromStdString(name), result);
            root.insert(QLatin1String("failures"), failures);
            return true;
        },
        error);
}

const std::vector<std::string>& FailableCalls()
{
    static const std::vector<std::string> calls = {
        "Vyx_Main_Control_Create",          "Vyx_Adapter_NumberOfAdapters_Get",
        "Vyx_Adapter_AdapterInfo_Get",      "Vyx_Display_DisplayInfo_Get",
        "Vyx_RemoteDisplay_Display_Acquire", "Vyx_Display_TargetTiming_Get",
        "Vyx_RemoteDisplay_Display_Release", "Vyx_Main_Control_Destroy",
        // The names of acquire and release in older libraries.
        "Vyx_Wireless_Display_Acquire",     "Vyx_Wireless_Display_Release"};
    return calls;
}

std::vector<std::string> TuningFactNames()
{
    std::vector<std::string> names;
    for (const TuningFact& fact : kTuningFacts)
        names.push_back(fact.name);
    return names;
}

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
        [&](QJsonObject& adapter, std::string* why) {
            QJsonObject tuning = adapter.value(QLatin1String("tuning")).toObject();
            if (tuning.isEmpty()) {
                *why = "adapter " + std::to_string(adapterIndex) + " has no tuning";
                return false;
            }
            if (fact->object) {
                QJsonObject o = tuning.value(QLatin1String(fact->object)).toObject();
                o.insert(QLatin1String(fact->member), value);
                tuning.insert(QLatin1String(fact->object), o);
            } else {
                tuning.insert(QLatin1String(fact->member), value);
            }
            adapter.insert(QLatin1String("tuning"), tuning);
            return true;
        },
        error);
}

bool AppendDriverEvent(int eventNumber)
{
    std::error_code ec;
    fs::create_directories(DriverDir(), ec);
    // One write with O_APPEND keeps the lines of concurrent writers whole.
    const int fd = ::open(EventFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string line = std::to_string(eventNumber) + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

std::string DriverKey(const Adapter& adapter)
{
    return "SYSTEM\\ControlSet001\\Control\\Class\\" + adapter.driverPath;
}

std::string DriverValueKey(const Adapter& adapter, const std::string& subKey)
{
    return subKey.empty() ? DriverKey(adapter) : DriverKey(adapter) + "\\" + subKey;
}

int StoredDword(const StoredValues& values, const char* name, int fallback)
{
    if (values)
        for (const auto& [valueName, value] : *values)
            if (valueName == name)
                return value.type == Platform::RegType::Dword ? static_cast<int>(static_cast<std::uint32_t>(value.number))
                                                              : fallback;
    return fallback;
}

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
