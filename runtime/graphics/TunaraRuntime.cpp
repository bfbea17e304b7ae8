/*
 * Keeps a record of tuning settings per GPU and sends changes to the version 5 or version 6
 * backend, chosen by asking the driver library about the adapter. Callers name a GPU by its bdf,
 * which is turned into an adapter index before a backend is called. GPU change events only set
 * dirty_; the reading waits for the next GetGpuSettings or CloneSettings. Writes go straight to
 * the GPU and leave the cached records alone, and ReadGpu renews one. Methods call one another
 * with lock_ held, so the lock must let its holder take it again.
 */
#include "runtime/graphics/TunaraRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"
#include "runtime/graphics/TunaraBackends.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Runtime {

namespace {

constexpr int kTunaraComponent = ComponentId::GpuTnRuntime;
// Events after which the cached records may no longer match the GPUs. The subscribing and
// unsubscribing loops both walk this list, so an id added here is covered by both.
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

void TunaraUnsupported()
{
    Log::ErrorF(kTunaraComponent, "TN version is not supported");
}

// Drops the values a GPU cannot take as they are: features it does not
// offer (a set saved on another card) and values outside today's range.
// The fan's automatic switch (7) is written only, never read, and passes.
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
        // Equal bounds with no visible range count as no range at all, so the value passes
        // unchecked. Otherwise the bounds are inclusive: for 500..2000 the value 2000 is kept and
        // 2100 is skipped.
        const bool ranged = f.rangeVisible || f.min != f.max;
        if (ranged && (value < f.min || value > f.max)) {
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

// Reads no GPU yet: dirty_ is set so that RefreshAll, called from Preload, does the work. The flag
// keeps a repeated call from registering the handler twice.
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
    SemaphoreLockGuard guard(lock_);
    dirty_ = false;
    return 1;
}

// Records and subscriptions outlive Unload, Pause and Unpause; Destroy is what releases them.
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

// The handlers hold this object as their context, so they are removed before the records go.
// Setting dirty_ again makes a later read go to the GPU instead of trusting the emptied map.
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

// Checks the bdf against the present GPU list first, so one from a saved set or a removed card
// gives nullopt and no adapter index is asked for.
std::optional<int> TunaraRuntime::AdapterOf(int bdf)
{
    const std::vector<int> gpus = TunaraGpus();
    if (std::find(gpus.begin(), gpus.end(), bdf) == gpus.end())
        return std::nullopt;
    return ServiceLocator::GetSystemServices()->GetGPUAdapterIndex(bdf);
}

// 0 means that the call failed or that tuning is unsupported; it falls into the default branch of
// the callers' switches. The enabled answer does not affect the result.
int TunaraRuntime::VersionOfAdapter(int adapter)
{
    int supported = 0;
    int enabled = 0;
    int version = 0;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara_Caps, adapter, &supported, &enabled, &version) != 0 || !supported)
        return 0;
    return version;
}

int TunaraRuntime::GetTunaraVersion(int bdf)
{
    const std::optional<int> adapter = AdapterOf(bdf);
    return adapter ? VersionOfAdapter(*adapter) : 0;
}

std::optional<TunaraGpuSettings> TunaraRuntime::ReadAdapter(int adapter)
{
    switch (VersionOfAdapter(adapter)) {
    case 5:
        return Tunara::ReadV5(adapter);
    case 6:
        return Tunara::ReadV6(adapter);
    default:
        TunaraUnsupported();
        return std::nullopt;
    }
}

// Call with lock_ held. A GPU with an unsupported version loses its record, so GetGpuSettings then
// answers nullopt; a bdf that is not in the GPU list changes nothing.
void TunaraRuntime::ReadGpuLocked(int bdf)
{
    const std::optional<int> adapter = AdapterOf(bdf);
    if (!adapter)
        return;
    if (std::optional<TunaraGpuSettings> record = ReadAdapter(*adapter))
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

// While dirty_ is set, only the requested GPU is read and the flag stays set, because the records
// of the others are still old. The caller gets a copy and needs no lock to use it.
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

// Holding lock_ over both the refresh and the copy keeps other threads from changing the map in
// between; RefreshAll takes the lock a second time.
TunaraSettingsByGpu TunaraRuntime::CloneSettings()
{
    SemaphoreLockGuard guard(lock_);
    RefreshAll();
    return settings_;
}

// Returns 0 on every path, as SetValues and ApplySettings do, so a refused request shows only in
// the log.
int TunaraRuntime::SetSwitches(int bdf, const std::unordered_map<int, bool>& switches)
{
    SemaphoreLockGuard guard(lock_);
    const std::optional<int> adapter = AdapterOf(bdf);
    if (!adapter) {
        Log::ErrorF(kTunaraComponent, "SetSwitches: %d is not a GPU of the machine", bdf);
        return 0;
    }
    switch (VersionOfAdapter(*adapter)) {
    case 5:
        Tunara::WriteSwitchesV5(*adapter, switches);
        break;
    case 6:
        Tunara::WriteSwitchesV6(*adapter, switches);
        break;
    default:
        TunaraUnsupported();
    }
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
    // The ranges as the GPU gives them now, not as a page or a game kept them.
    const std::optional<TunaraGpuSettings> now = ReadAdapter(*adapter);
    if (!now)
        return 0;
    // A value that is dropped does not hold back the rest: the remaining ones are still written.
    const std::unordered_map<int, int> kept = TunaraValuesInRange(bdf, now->settings, values);
    // ReadAdapter gives a record only through the version 5 and 6 readers, so anything that is not
    // 5 goes to the version 6 writer.
    if (now->version == 5)
        Tunara::WriteValuesV5(*adapter, kept);
    else
        Tunara::WriteValuesV6(*adapter, kept);
    return 0;
}

void TunaraRuntime::ResetToDefaults(int bdf)
{
    SemaphoreLockGuard guard(lock_);
    const std::optional<int> adapter = AdapterOf(bdf);
    if (!adapter)
        return;
    switch (VersionOfAdapter(*adapter)) {
    case 5:
        Tunara::ResetV5(*adapter);
        break;
    case 6:
        Tunara::ResetV6(*adapter);
        break;
    default:
        TunaraUnsupported();
    }
}

// The outer lock spans all GPUs, so no other thread's write can fall between two resets.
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
            // Every feature sends its switch. A fan speed of 60 with the switch off sends false
            // and no value, while a clock with the switch off still sends its current value.
            switches[id] = feature.enableDisableValue;
            // A fan speed goes only when the fan is under the user's control.
            if ((id != FAN_SPEED_ABS && id != FAN_SPEED_PERCENTAGE) || feature.enableDisableValue)
                values[id] = feature.current;
        }
        // Switches go first: SetValues reads the GPU again, so its range check sees the ranges
        // that apply after the switches were written.
        SetSwitches(bdf, switches);
        SetValues(bdf, values);
    }
    return 0;
}

// Takes no bdf because the main switch is one setting shared by both backend versions.
bool TunaraRuntime::SetOverclockEnabled(bool on)
{
    return Tunara::SetMainSwitch(on);
}

// Static, so the object comes from the context given at registration. A restore resets the GPUs at
// once, whereas a change event only marks the records and leaves the driver calls to a later
// reader.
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
    return Get<Runtime::TunaraRuntime, Rank::TunaraRuntime>();
}
