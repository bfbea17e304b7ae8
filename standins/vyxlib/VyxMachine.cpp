#include "standins/vyxlib/VyxMachine.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <functional>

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
    const QJsonObject tuning = o.value(QLatin1String("tuning")).toObject();
    a.tuningSupported = BoolField(tuning, "supported", false);
    a.tuningEnabled = BoolField(tuning, "enabled", false);
    a.tuningVersion = IntField(tuning, "version", 0);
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
        a.memory = Memory{TextField(m, "type"), CountField(m, "size"), CountField(m, "bandwidth")};
    }
    const QJsonObject video = o.value(QLatin1String("video")).toObject();
    a.video.reported = !video.isEmpty();
    a.video.presetMask = IntField(video, "presetMask", 0);
    a.video.defaultPresetBit = IntField(video, "defaultPresetBit", a.video.defaultPresetBit);
    a.video.currentPresetBit = IntField(video, "currentPresetBit", a.video.currentPresetBit);
    a.video.batteryAllVQSupported = BoolField(video, "batteryAllVQSupported", false);
    a.video.batteryAllVQDefault = BoolField(video, "batteryAllVQDefault", true);
    a.fps = ParseFrameRate(o.value(QLatin1String("fps")));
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

// Edits the display at that position of the adapter with that index.
bool EditDisplay(int adapterIndex, int displayPosition, const std::function<void(QJsonObject&)>& edit,
                 std::string* error)
{
    return EditMachine(
        [&](QJsonObject& root, std::string* why) {
            QJsonArray adapters = root.value(QLatin1String("adapters")).toArray();
            for (int i = 0; i < adapters.size(); ++i) {
                QJsonObject adapter = adapters[i].toObject();
                if (IntField(adapter, "index", i) != adapterIndex)
                    continue;
                QJsonArray displays = adapter.value(QLatin1String("displays")).toArray();
                if (displayPosition < 0 || displayPosition >= displays.size()) {
                    *why = "adapter " + std::to_string(adapterIndex) + " has no display " +
                           std::to_string(displayPosition);
                    return false;
                }
                QJsonObject display = displays[displayPosition].toObject();
                edit(display);
                displays[displayPosition] = display;
                adapter.insert(QLatin1String("displays"), displays);
                adapters[i] = adapter;
                root.insert(QLatin1String("adapters"), adapters);
                return true;
            }
            *why = "no adapter " + std::to_string(adapterIndex);
            return false;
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

std::string MultimediaKey(const Adapter& adapter)
{
    return DriverKey(adapter) + "\\MMD";
}

std::string FrameRateKey(const Adapter& adapter)
{
    return DriverKey(adapter) + "\\FPS";
}

} // namespace VyxSim
