#include "areas/gaming/runtime/TunaraRuntime.h"

#include "areas/gaming/runtime/TunaraBackends.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Runtime {

namespace {

constexpr int kTunaraComponent = ComponentId::GpuTnRuntime;
constexpr std::array<std::uint32_t, 3> kTunaraChangeEvents = {KX_EVENT_GPUS_DIRTY, KX_EVENT_GD_HOTPLUG,
                                                              KX_EVENT_GD_MULTIGPU};

Core::EventManager* TunaraEvents()
{
    return ServiceLocator::GetEventManager();
}

std::vector<int> TunaraGpus()
{
    return ServiceLocator::GetSystemServices()->GetGPUsBDFs();
}

// What a tuning interface version does for a GPU, by its adapter index.
struct TunaraBackend {
    int version;
    TunaraGpuSettings (*read)(int adapter);
    // Each answers the driver's first refusal, 0 when it took every write.
    int (*writeValues)(int adapter, const std::unordered_map<int, int>& values);
    int (*writeSwitches)(int adapter, const std::unordered_map<int, bool>& switches);
    int (*reset)(int adapter);
};

constexpr TunaraBackend kTunaraBackends[] = {
    {5, &Tunara::ReadV5, &Tunara::WriteValuesV5, &Tunara::WriteSwitchesV5, &Tunara::ResetV5},
    {6, &Tunara::ReadV6, &Tunara::WriteValuesV6, &Tunara::WriteSwitchesV6, &Tunara::ResetV6},
};

// What Vyx2_Tunara_Caps answers for the GPU.
struct TunaraCaps {
    int result = 0;
    int supported = 0;
    int enabled = 0;
    int version = 0;
    // The version when the GPU supports tuning, else 0.
    int Version() const { return result == 0 && supported ? version : 0; }
};

TunaraCaps TunaraCapsOfAdapter(int adapter)
{
    TunaraCaps caps;
    caps.result =
        VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara_Caps, adapter, &caps.supported, &caps.enabled, &caps.version);
    return caps;
}

int TunaraVersionOfAdapter(int adapter)
{
    return TunaraCapsOfAdapter(adapter).Version();
}

// The back-end of the version the GPU reports now; none, logged with what
// the driver answered, when that version is not served.
const TunaraBackend* TunaraBackendOfAdapter(int adapter)
{
    const TunaraCaps caps = TunaraCapsOfAdapter(adapter);
    for (const TunaraBackend& backend : kTunaraBackends)
        if (backend.version == caps.Version())
            return &backend;
    // A GPU without tuning (or a driver without the question) is a state
    // of its own, not a fault; a refused question, or a version this host
    // does not serve, is worth a warning.
    const bool withoutTuning =
        (caps.result == 0 && !caps.supported) || !VyxApi::Bound(&VyxEntryPoints::Vyx2_Tunara_Caps);
    Log::WriteF(withoutTuning ? Log::PriorityDebug : Log::PriorityWarning, kTunaraComponent,
                "TN version is not supported");
    Log::DebugF(kTunaraComponent, "Adapter %d: Vyx2_Tunara_Caps result %d, supported %d, version %d", adapter,
                caps.result, caps.supported, caps.version);
    return nullptr;
}

// The largest magnitude of a value the page shows (MHz, %, RPM, °C / 1000):
// a value beyond it is a driver fault, never a reading.
constexpr int kTunaraShownLimit = 1'000'000;

// Leaves out the features whose values no control can show (a range of
// ±2^31, a clock of -21,474,836 MHz): such a feature is unavailable, with a
// log line, rather than shown as it came.
void TunaraDropUnshowable(int adapter, TunaraGpuSettings& record)
{
    const auto beyond = [](int value) { return value < -kTunaraShownLimit || value > kTunaraShownLimit; };
    for (auto it = record.settings.begin(); it != record.settings.end();) {
        const TunaraSetting& f = it->second;
        if (beyond(f.min) || beyond(f.max) || beyond(f.step) || beyond(f.current) || beyond(f.defaultValue) ||
            beyond(f.actual) || (f.rangeVisible && f.min > f.max)) {
            Log::ErrorF(kTunaraComponent,
                        "Adapter %d feature %d: values out of range (%d..%d, step %d, value %d, default %d, "
                        "measured %d): feature unavailable",
                        adapter, f.featureId, f.min, f.max, f.step, f.current, f.defaultValue, f.actual);
            it = record.settings.erase(it);
        } else {
            ++it;
        }
    }
}

// The GPU read into a record, none when its version is not served.
std::optional<TunaraGpuSettings> TunaraReadAdapter(int adapter)
{
    const TunaraBackend* backend = TunaraBackendOfAdapter(adapter);
    if (!backend)
        return std::nullopt;
    std::optional<TunaraGpuSettings> record = backend->read(adapter);
    if (!record)
        return record;
    TunaraDropUnshowable(adapter, *record);
    // Every read failed or was refused (each logged what it was): the page
    // has nothing but the main switch to show.
    if (std::none_of(record->settings.begin(), record->settings.end(),
                     [](const auto& feature) { return feature.first != TUNARA_ENABLE_DISABLE_SWITCH; }))
        Log::ErrorF(kTunaraComponent, "Adapter %d: no tuning value of interface version %d could be read: tuning "
                    "unavailable", adapter, record->version);
    return record;
}

// Drops the values a GPU cannot take as they are: features it does not
// offer (a set saved on another card), features it only shows (activity,
// the main switch, a temperature without a target) and values outside
// today's range. The fan's automatic switch (7) is written only, never
// read, and passes.
std::unordered_map<int, int> TunaraValuesInRange(int bdf, const TunaraFeatureMap& offered,
                                                 const std::unordered_map<int, int>& values)
{
    std::unordered_map<int, int> kept;
    for (const auto& [id, value] : values) {
        if (id == FAN_SPEEND_ATUOMANUAL_SWITCH) {
            kept.emplace(id, value);
            continue;
        }
        const auto feature = offered.find(id);
        if (feature == offered.end()) {
            Log::ErrorF(kTunaraComponent, "GPU %d offers no feature %d: value %d skipped", bdf, id, value);
            continue;
        }
        const TunaraSetting& f = feature->second;
        const bool ranged = f.rangeVisible || f.min != f.max;
        // A clock's lower bound is the level below the highest, which a
        // version-5 memory clock written to every level moves: the writers
        // hold clocks to the driver's own range instead.
        const bool clock = f.featureId == GPU_CLOCK_ABS || f.featureId == MEMORY_CLOCK_ABS;
        if (!ranged && !clock)
            continue;
        if (ranged && ((!clock && value < f.min) || value > f.max)) {
            Log::ErrorF(kTunaraComponent, "GPU %d feature %d: value %d outside %d..%d skipped", bdf, id, value,
                        f.min, f.max);
            continue;
        }
        kept.emplace(id, value);
    }
    return kept;
}

} // namespace

TunaraRuntime::TunaraRuntime() : BasicRuntime(kTunaraComponent, nullptr)
{
}

TunaraRuntime::~TunaraRuntime() = default;

int TunaraRuntime::Initialize()
{
    Log::DebugF(kTunaraComponent, "Initialize");
    if (!restoreSubscribed_) {
        TunaraEvents()->RegisterEventHandler(kTunaraComponent, static_cast<int>(KX_EVENT_RESTORE_FACTORY_DEFAULTS),
                                             &OnEvent, this);
        restoreSubscribed_ = true;
    }
    SemaphoreLockGuard guard(lock_);
    dirty_ = true;
    return 0;
}

int TunaraRuntime::Preload()
{
    Log::DebugF(kTunaraComponent, "Preload");
    RefreshAll();
    SubscribeChangeEvents();
    {
        SemaphoreLockGuard guard(lock_);
        dirty_ = false;
    }
    return 1;
}

void TunaraRuntime::Unload()
{
    Log::DebugF(kTunaraComponent, "Unload");
}

void TunaraRuntime::Pause()
{
    Log::DebugF(kTunaraComponent, "Pause");
}

void TunaraRuntime::Unpause()
{
    Log::DebugF(kTunaraComponent, "Unpause");
}

void TunaraRuntime::Destroy()
{
    UnsubscribeChangeEvents();
    if (restoreSubscribed_) {
        TunaraEvents()->UnregisterEventHandler(kTunaraComponent, static_cast<int>(KX_EVENT_RESTORE_FACTORY_DEFAULTS),
                                               this);
        restoreSubscribed_ = false;
    }
    {
        SemaphoreLockGuard guard(lock_);
        settings_.clear();
        dirty_ = true;
    }
    Log::DebugF(kTunaraComponent, "Destroy");
}

// Subscriptions are made outside the lock: the event manager takes its own.
void TunaraRuntime::SubscribeChangeEvents()
{
    if (changeEventsSubscribed_)
        return;
    for (std::uint32_t id : kTunaraChangeEvents)
        TunaraEvents()->RegisterEventHandler(kTunaraComponent, static_cast<int>(id), &OnEvent, this);
    changeEventsSubscribed_ = true;
}

void TunaraRuntime::UnsubscribeChangeEvents()
{
    if (!changeEventsSubscribed_)
        return;
    for (std::uint32_t id : kTunaraChangeEvents)
        TunaraEvents()->UnregisterEventHandler(kTunaraComponent, static_cast<int>(id), this);
    changeEventsSubscribed_ = false;
}

std::optional<int> TunaraRuntime::AdapterOf(int bdf)
{
    // -1 for a BDF that is no GPU of the machine (and while the services are paused).
    const int adapter = ServiceLocator::GetSystemServices()->GetGPUAdapterIndex(bdf);
    return adapter < 0 ? std::nullopt : std::optional<int>(adapter);
}

int TunaraRuntime::GetTunaraVersion(int bdf)
{
    const std::optional<int> adapter = AdapterOf(bdf);
    return adapter ? TunaraVersionOfAdapter(*adapter) : 0;
}

void TunaraRuntime::ReadGpuLocked(int bdf)
{
    const std::optional<int> adapter = AdapterOf(bdf);
    if (!adapter)
        return;
    if (std::optional<TunaraGpuSettings> record = TunaraReadAdapter(*adapter))
        settings_[bdf] = std::move(*record);
    else
        settings_.erase(bdf);
}

void TunaraRuntime::ReadGpu(int bdf)
{
    SemaphoreLockGuard guard(lock_);
    ReadGpuLocked(bdf);
}

void TunaraRuntime::RefreshAll()
{
    SemaphoreLockGuard guard(lock_);
    if (!dirty_)
        return;
    for (int bdf : TunaraGpus())
        ReadGpuLocked(bdf);
    dirty_ = false;
}

std::optional<TunaraGpuSettings> TunaraRuntime::GetGpuSettings(int bdf)
{
    SemaphoreLockGuard guard(lock_);
    if (dirty_)
        ReadGpuLocked(bdf);
    const auto record = settings_.find(bdf);
    if (record == settings_.end())
        return std::nullopt;
    return record->second;
}

TunaraSettingsByGpu TunaraRuntime::CloneSettings()
{
    SemaphoreLockGuard guard(lock_);
    // What the driver holds now: a game's values switched in or out since
    // the last read are not in the records.
    dirty_ = true;
    RefreshAll();
    return settings_;
}

int TunaraRuntime::SetSwitches(int bdf, const std::unordered_map<int, bool>& switches)
{
    SemaphoreLockGuard guard(lock_);
    const std::optional<int> adapter = AdapterOf(bdf);
    if (!adapter) {
        Log::ErrorF(kTunaraComponent, "SetSwitches: %d is not a GPU of the machine", bdf);
        return 0;
    }
    if (const TunaraBackend* backend = TunaraBackendOfAdapter(*adapter))
        return backend->writeSwitches(*adapter, switches);
    return 0;
}

int TunaraRuntime::SetValues(int bdf, const std::unordered_map<int, int>& values)
{
    SemaphoreLockGuard guard(lock_);
    const std::optional<int> adapter = AdapterOf(bdf);
    if (!adapter) {
        Log::ErrorF(kTunaraComponent, "SetValues: %d is not a GPU of the machine", bdf);
        return 0;
    }
    const TunaraBackend* backend = TunaraBackendOfAdapter(*adapter);
    if (!backend)
        return 0;
    // The ranges as the driver gave them, not as a page or a game kept them:
    // the GPU's record while the state is fresh (writes change none of the
    // ranges checked here), else the record read anew.
    auto record = settings_.find(bdf);
    if (dirty_ || record == settings_.end() || record->second.version != backend->version)
        record = settings_.insert_or_assign(bdf, TunaraReadAdapter(*adapter).value_or(TunaraGpuSettings{})).first;
    return backend->writeValues(*adapter, TunaraValuesInRange(bdf, record->second.settings, values));
}

int TunaraRuntime::ResetToDefaults(int bdf)
{
    SemaphoreLockGuard guard(lock_);
    const std::optional<int> adapter = AdapterOf(bdf);
    if (!adapter)
        return 0;
    if (const TunaraBackend* backend = TunaraBackendOfAdapter(*adapter))
        return backend->reset(*adapter);
    return 0;
}

void TunaraRuntime::ResetAllToDefaults()
{
    SemaphoreLockGuard guard(lock_);
    for (int bdf : TunaraGpus())
        ResetToDefaults(bdf);
}

int TunaraRuntime::ApplySettings(TunaraSettingsByGpu settings)
{
    SemaphoreLockGuard guard(lock_);
    for (const auto& [bdf, record] : settings) {
        std::unordered_map<int, bool> switches;
        std::unordered_map<int, int> values;
        for (const auto& [id, feature] : record.settings) {
            switches[id] = feature.enableDisableValue;
            // A fan speed goes only when the fan is under the user's control.
            if ((id != FAN_SPEED_ABS && id != FAN_SPEED_PERCENTAGE) || feature.enableDisableValue)
                values[id] = feature.current;
        }
        SetSwitches(bdf, switches);
        SetValues(bdf, values);
    }
    return 0;
}

bool TunaraRuntime::SetOverclockEnabled(bool on)
{
    return Tunara::SetMainSwitch(on);
}

int TunaraRuntime::OnEvent(const EventArgs* args)
{
    auto* runtime = args ? static_cast<TunaraRuntime*>(args->context) : nullptr;
    if (!runtime)
        return 0;
    switch (args->eventId) {
    case KX_EVENT_RESTORE_FACTORY_DEFAULTS:
        runtime->ResetAllToDefaults();
        break;
    case KX_EVENT_GPUS_DIRTY:
    case KX_EVENT_GD_HOTPLUG:
    case KX_EVENT_GD_MULTIGPU: {
        SemaphoreLockGuard guard(runtime->lock_);
        runtime->dirty_ = true;
        break;
    }
    default:
        break;
    }
    return 0;
}

} // namespace Runtime

Runtime::TunaraRuntime* ServiceLocator::GetTunaraRuntime()
{
    return Get<Runtime::TunaraRuntime, Place::TunaraRuntime>();
}
