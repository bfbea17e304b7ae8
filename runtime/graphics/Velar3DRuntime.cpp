/*
 * Reads and writes driver values per GPU through the display-control library and matches seven of
 * them against three quality presets. ReadAdapterValue fills valueCache_ and WriteAdapterValue
 * updates it, both under lock_; a registry watch event only sets valuesStale_, and the next read
 * then empties the cache. PresetOf judges one GPU, and GetSimpleProfile merges the answers for all
 * of them. Watch ids stay in watches_ from Preload until Destroy, while the handlers on them come
 * and go with Pause, Unpause and Unload.
 */
#include "runtime/graphics/Velar3DRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"

#include <algorithm>
#include <array>

namespace Runtime {

namespace {

constexpr int kComponent = ComponentId::Velar3dRuntime;
constexpr const char* kUmd = "UMD";
constexpr const char* kClassKey = "SYSTEM\\ControlSet001\\Control\\Class\\";
constexpr int kDriverPathOption = 1;
constexpr int kValueBufferSize = 1024;

// The seven values of the quality presets, by preset.
constexpr std::array<const char*, 7> kPresetKeys = {"AntiAlias", "EQAA",       "AntiAliasSamples",
                                                    "AnisoDegree", "VSyncControl", "TFQ",
                                                    "SurfaceFormatReplacements"};
// The row index is the preset number that PresetOf returns and ApplySimpleProfile accepts. Columns
// follow kPresetKeys, so reordering one table means reordering the other.
constexpr std::array<std::array<const char*, 7>, 3> kPresets = {{
    {"1", "0", "0", "0", "0", "2", "1"}, // optimise performance
    {"1", "0", "0", "0", "1", "1", "1"}, // balanced
    {"2", "0", "4", "16", "2", "0", "0"}, // optimise image quality
}};

Core::EventManager* Events()
{
    return ServiceLocator::GetEventManager();
}

std::vector<int> GpuBdfs()
{
    return ServiceLocator::GetSystemServices()->GetGPUsBDFs();
}

} // namespace

Velar3DRuntime::Velar3DRuntime() : BasicRuntime(ComponentId::Velar3dRuntime, nullptr)
{
}

Velar3DRuntime::~Velar3DRuntime() = default;

int Velar3DRuntime::Initialize()
{
    return BasicRuntime::Initialize();
}

std::unique_ptr<VelarAppProfile> Velar3DRuntime::GetGlobalProfile()
{
    return std::make_unique<VelarAppProfile>();
}

int Velar3DRuntime::WriteGlobalProfile(const VelarAppProfile&)
{
    return 0;
}

void Velar3DRuntime::SetSimpleProfileValues(int, VelarAppProfile&, int)
{
}

void Velar3DRuntime::DeleteShaderCache()
{
}

QString Velar3DRuntime::DecodeAdapterValue(const QString&, const char*, int)
{
    return {};
}

int Velar3DRuntime::Preload()
{
    for (const auto& gpu : ServiceLocator::GetSystemServices()->GetGPUs()) {
        // With an empty path the key below would be the class root itself, not the key of one GPU.
        if (gpu.GetDriverPath().empty())
            continue;
        const std::string key = kClassKey + gpu.GetDriverPath();
        unsigned watch = 0;
        // A key watched already gives its existing id.
        if (Events()->CreateRegistryEvent(Platform::Hive::LocalMachine, key.c_str(), &watch) == 0)
            watches_.insert(watch);
    }
    // Comes after the loop because it walks watches_. The set holds an id once, so GPUs sharing a
    // key get a single handler.
    SubscribeWatches();
    return 1;
}

// Only the handlers go; the watches live on, so SubscribeWatches can attach to the same ids again.
void Velar3DRuntime::Unload()
{
    UnsubscribeWatches();
}

// Handlers are removed before their watches are killed, and watches_ is cleared last because both
// steps walk it. A second call finds an empty set and does nothing.
void Velar3DRuntime::Destroy()
{
    UnsubscribeWatches();
    for (unsigned watch : watches_)
        Events()->KillRegistryEvent(watch);
    watches_.clear();
}

void Velar3DRuntime::Pause()
{
    UnsubscribeWatches();
}

void Velar3DRuntime::Unpause()
{
    SubscribeWatches();
}

void Velar3DRuntime::SubscribeWatches()
{
    for (unsigned watch : watches_)
        Events()->RegisterEventHandler(kComponent, static_cast<int>(watch), &OnEvent, this);
}

void Velar3DRuntime::UnsubscribeWatches()
{
    for (unsigned watch : watches_)
        Events()->UnregisterEventHandler(kComponent, static_cast<int>(watch), this);
}

// Runs without lock_: the flag is atomic and the cache itself is touched only by readers and
// writers holding the lock, so an event need not wait for a driver call in progress.
int Velar3DRuntime::OnEvent(const EventArgs* args)
{
    auto* runtime = args ? static_cast<Velar3DRuntime*>(args->context) : nullptr;
    // The driver key changed: the next read asks the driver again.
    if (runtime && runtime->watches_.count(static_cast<unsigned>(args->eventId)))
        runtime->valuesStale_ = true;
    return 0;
}

int Velar3DRuntime::ReadAdapterValue(int bdf, const QString& subKey, const QString& valueName, QString& value)
{
    SemaphoreLockGuard guard(lock_);
    // The exchange tests and clears the flag in one step, before the driver is asked. A change
    // reported during the call below sets it again, and the following read starts from an empty
    // cache.
    if (valuesStale_.exchange(false)) {
        valueCache_.clear();
    } else if (auto cached = valueCache_.find({bdf, valueName}); cached != valueCache_.end()) {
        value = cached->second;
        return 0;
    }
    const auto get = VyxApi::Table.Vyx2_Adapter_RegValueString_Get;
    // The library may lack this entry point; the caller then gets -1 and its value stays as it
    // was.
    if (!get)
        return -1;
    char buffer[kValueBufferSize] = {};
    const int adapter = ServiceLocator::GetSystemServices()->GetGPUAdapterIndex(bdf);
    if (int result = get(VyxApi::GetContext(), adapter, kDriverPathOption, subKey.toUtf8().constData(),
                         valueName.toUtf8().constData(), kValueBufferSize, buffer);
        result != 0)
        return result;
    // Zero bytes are dropped, so that UTF-16 text of ASCII reads as plain text.
    std::string text(buffer, kValueBufferSize);
    // The bytes '1', 0, '6', 0 become "16". The unused tail of the zero-filled buffer disappears
    // the same way.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    value = QString::fromUtf8(text.c_str());
    valueCache_[{bdf, valueName}] = value;
    return 0;
}

int Velar3DRuntime::WriteAdapterValue(int bdf, const QString& subKey, const QString& valueName, const QString& value)
{
    SemaphoreLockGuard guard(lock_);
    const auto set = VyxApi::Table.Vyx2_Adapter_RegValueString_Set;
    if (!set)
        return -1;
    const QByteArray text = value.toUtf8();
    const int adapter = ServiceLocator::GetSystemServices()->GetGPUAdapterIndex(bdf);
    // The length counts UTF-8 bytes without the terminating NUL, so "16" is passed with 2.
    const int result = set(VyxApi::GetContext(), adapter, kDriverPathOption, subKey.toUtf8().constData(),
                           valueName.toUtf8().constData(), text.size(), text.constData());
    // After a success the next read is served from the cache. After a failure the driver's value
    // is uncertain, so the entry is dropped and the next read asks the driver.
    if (result == 0)
        valueCache_[{bdf, valueName}] = value;
    else
        valueCache_.erase({bdf, valueName});
    return result;
}

// Values 1, 0, 0, 0, 1, 1, 1 differ from row 0 at the fifth place and match row 1, so the result
// is 1. If both the value and its "_DEF" fallback fail to read, the text stays empty, matches no
// row and leads to CustomProfile.
int Velar3DRuntime::PresetOf(int bdf)
{
    std::array<QString, kPresetKeys.size()> values;
    for (std::size_t i = 0; i < kPresetKeys.size(); ++i) {
        // A value the driver does not hold takes its default.
        if (ReadAdapterValue(bdf, kUmd, kPresetKeys[i], values[i]) != 0)
            ReadAdapterValue(bdf, kUmd, QString(kPresetKeys[i]) + "_DEF", values[i]);
    }
    for (std::size_t preset = 0; preset < kPresets.size(); ++preset) {
        bool equal = true;
        for (std::size_t i = 0; i < kPresetKeys.size() && equal; ++i)
            equal = values[i] == QLatin1String(kPresets[preset][i]);
        if (equal)
            return static_cast<int>(preset);
    }
    return CustomProfile;
}

int Velar3DRuntime::GetSimpleProfile()
{
    int result = NoGpuProfile;
    for (int bdf : GpuBdfs()) {
        const int preset = PresetOf(bdf);
        // NoGpuProfile marks that no GPU was seen yet, so the first one sets the result. Presets 1
        // and 1 give 1, while 1 and 2 give CustomProfile; no later GPU can change that, hence the
        // early exit. With no GPUs the start value is returned.
        result = result == NoGpuProfile || result == preset ? preset : CustomProfile;
        if (result == CustomProfile)
            break;
    }
    Log::DebugF(kComponent, "Simple profile is %d", result);
    return result;
}

void Velar3DRuntime::ApplySimpleProfile(int preset)
{
    if (preset >= 0 && preset < static_cast<int>(kPresets.size())) {
        for (int bdf : GpuBdfs())
            for (std::size_t i = 0; i < kPresetKeys.size(); ++i)
                WriteAdapterValue(bdf, kUmd, kPresetKeys[i], kPresets[preset][i]);
    }
    // Logs the state read back, not the preset asked for: values written successfully normally
    // come from the cache, and those that failed are asked from the driver again.
    Log::DebugF(kComponent, "Simple profile is %d", GetSimpleProfile());
    Events()->PostEvent(KX_EVENT_GAME_MANAGER_PROFILE_CHANGED, 0, 0);
}

} // namespace Runtime

Runtime::Velar3DRuntime* ServiceLocator::GetVelar3DRuntime()
{
    return Get<Runtime::Velar3DRuntime, Rank::Velar3DRuntime>();
}
