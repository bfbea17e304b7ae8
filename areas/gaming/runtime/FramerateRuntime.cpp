#include "areas/gaming/runtime/FramerateRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"

#include <array>
#include <cstdint>
#include <tuple>

namespace Runtime {

namespace {

constexpr int kFramerateComponent = ComponentId::FramerateRuntime;
constexpr std::array<std::uint32_t, 3> kGpuChangeEvents = {KX_EVENT_GPUS_DIRTY, KX_EVENT_GD_HOTPLUG,
                                                           KX_EVENT_GD_MULTIGPU};
// The value the driver expects in the second int of the input block.
constexpr int kFpsInputFlags = 1;
// The highest frame rate the page's sliders show.
constexpr int kMaxFrameRate = 1000;

// A side's range and target as the page can show them: a range of 1 to
// kMaxFrameRate frames per second, not reversed, and a target within it
// (0: none set yet).
bool FpsSideUsable(int minimum, int maximum, int target)
{
    return minimum >= 1 && maximum <= kMaxFrameRate && minimum <= maximum &&
           (target == 0 || (target >= minimum && target <= maximum));
}

Core::EventManager* FramerateEvents()
{
    return ServiceLocator::GetEventManager();
}

Core::SystemServices* FramerateGpus()
{
    return ServiceLocator::GetSystemServices();
}

// The enable flags and targets of a block the driver filled.
void CopyFpsTargets(const VyxFpsSettings& block, FramerateSetting& record)
{
    record.acFPSEnabled_ = block.iACFPSEnabled;
    record.dcFPSEnabled_ = block.iDCFPSEnabled;
    record.acFPSCurrent_ = block.iACFPSCurrent;
    record.dcFPSCurrent_ = block.iDCFPSCurrent;
}

} // namespace

FramerateRuntime::FramerateRuntime() : BasicRuntime(kFramerateComponent, "FRAMERATE")
{
}

FramerateRuntime::~FramerateRuntime() = default;

int FramerateRuntime::Initialize()
{
    const int result = BasicRuntime::Initialize();
    if (result == 0 && !restoreSubscribed_) {
        FramerateEvents()->RegisterEventHandler(kFramerateComponent,
                                                static_cast<int>(KX_EVENT_RESTORE_FACTORY_DEFAULTS), &OnEvent, this);
        restoreSubscribed_ = true;
    }
    return result;
}

int FramerateRuntime::Preload()
{
    Refresh();
    SubscribeChangeEvents();
    return 1;
}

void FramerateRuntime::Unload()
{
    UnsubscribeChangeEvents();
    SemaphoreLockGuard guard(lock_);
    settingsStale_ = true;
}

void FramerateRuntime::Destroy()
{
    Unload();
    if (restoreSubscribed_) {
        FramerateEvents()->UnregisterEventHandler(kFramerateComponent,
                                                  static_cast<int>(KX_EVENT_RESTORE_FACTORY_DEFAULTS), this);
        restoreSubscribed_ = false;
    }
}

// Subscriptions are made outside the lock: the event manager takes its own.
void FramerateRuntime::SubscribeChangeEvents()
{
    if (changeEventsSubscribed_)
        return;
    for (std::uint32_t id : kGpuChangeEvents)
        FramerateEvents()->RegisterEventHandler(kFramerateComponent, static_cast<int>(id), &OnEvent, this);
    changeEventsSubscribed_ = true;
}

void FramerateRuntime::UnsubscribeChangeEvents()
{
    if (!changeEventsSubscribed_)
        return;
    for (std::uint32_t id : kGpuChangeEvents)
        FramerateEvents()->UnregisterEventHandler(kFramerateComponent, static_cast<int>(id), this);
    changeEventsSubscribed_ = false;
}

void FramerateRuntime::Refresh()
{
    SemaphoreLockGuard guard(lock_);
    if (!settingsStale_)
        return;
    for (int bdf : FramerateGpus()->GetGPUsBDFs())
        ReadGpu(bdf);
    settingsStale_ = false;
}

void FramerateRuntime::ReadGpu(int bdf)
{
    SemaphoreLockGuard guard(lock_);
    const int adapterIndex = FramerateGpus()->GetGPUAdapterIndex(bdf);
    // Not supported unless the driver says otherwise.
    auto record = std::make_unique<FramerateSetting>();
    record->acFPSSupported_ = 0;
    record->dcFPSSupported_ = 0;
    int supported = 0;
    int version = -1;
    if (VyxApi::Bound(&VyxEntryPoints::Vyx2_FPS_Settings_Get) &&
        VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Caps, adapterIndex, &supported, &version) == 0) {
        record->adapterIndex_ = adapterIndex;
        record->acFPSSupported_ = supported;
        record->fpsVersion_ = version;
        VyxFpsSettings block{};
        VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Get, adapterIndex, &block);
        record->size_ = block.iSize;
        CopyFpsTargets(block, *record);
        record->acFPSMax_ = block.iACFPSMaximum;
        record->acFPSMin_ = block.iACFPSMinimum;
        record->dcFPSMax_ = block.iDCFPSMaximum;
        record->dcFPSMin_ = block.iDCFPSMinimum;
        // Values no control can show are a driver fault: the feature is
        // treated as unavailable rather than shown as it came.
        if (supported && (!FpsSideUsable(block.iACFPSMinimum, block.iACFPSMaximum, block.iACFPSCurrent) ||
                          !FpsSideUsable(block.iDCFPSMinimum, block.iDCFPSMaximum, block.iDCFPSCurrent))) {
            Log::WarningF(kFramerateComponent,
                          "Frame-rate values of GPU %d out of range (AC %d in %d-%d, DC %d in %d-%d): targets "
                          "unavailable",
                          bdf, block.iACFPSCurrent, block.iACFPSMinimum, block.iACFPSMaximum, block.iDCFPSCurrent,
                          block.iDCFPSMinimum, block.iDCFPSMaximum);
            record->acFPSSupported_ = 0;
            record->dcFPSSupported_ = 0;
        }
    }
    settings_.Set(bdf, std::move(record));
}

FramerateSettingsByGpu FramerateRuntime::CloneSettings()
{
    SemaphoreLockGuard guard(lock_);
    // Another program may have changed the targets since the last read: a
    // copy is what the driver holds now.
    settingsStale_ = true;
    Refresh();
    return settings_;
}

bool FramerateRuntime::TakesValues()
{
    int component = kFramerateComponent;
    return ServiceLocator::GetPreferences()->IsComponentAvailable(&component);
}

void FramerateRuntime::ApplySettings(FramerateSettingsByGpu&& settings)
{
    if (TakesValues()) {
        SemaphoreLockGuard guard(lock_);
        // Before its Preload too (a snapshot at the start): the GPUs are read first.
        Refresh();
        for (const auto& [bdf, record] : settings) {
            if (!record)
                continue;
            SetEnabled(bdf, kAC, record->acFPSEnabled_ != 0);
            if (record->acFPSEnabled_)
                SetValue(bdf, kAC, record->acFPSCurrent_);
            SetEnabled(bdf, kDC, record->dcFPSEnabled_ != 0);
            if (record->dcFPSEnabled_)
                SetValue(bdf, kDC, record->dcFPSCurrent_);
        }
    }
    settings.Clear();
}

void FramerateRuntime::RestoreSettings(FramerateSettingsByGpu&& settings)
{
    if (TakesValues()) {
        SemaphoreLockGuard guard(lock_);
        Refresh();
        // The driver keeps the target of a side that is off as well: such a
        // side gets its target first (which switches it on), then goes off.
        for (const auto& [bdf, record] : settings) {
            if (!record)
                continue;
            for (const auto& [kind, enabled, fps] : {std::tuple{kAC, record->acFPSEnabled_ != 0, record->acFPSCurrent_},
                                                    std::tuple{kDC, record->dcFPSEnabled_ != 0, record->dcFPSCurrent_}}) {
                if (!enabled)
                    SetValue(bdf, kind, fps);
                SetEnabled(bdf, kind, enabled);
                if (enabled)
                    SetValue(bdf, kind, fps);
            }
        }
    }
    settings.Clear();
}

void FramerateRuntime::ReadTargets(FramerateSetting& record, int bdf)
{
    if (!VyxApi::Bound(&VyxEntryPoints::Vyx2_FPS_Settings_Get))
        return;
    VyxFpsSettings block{};
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Get, FramerateGpus()->GetGPUAdapterIndex(bdf), &block) == 0)
        CopyFpsTargets(block, record);
}

void FramerateRuntime::Send(FramerateSetting& record, int bdf, int kind, int fps)
{
    if (!VyxApi::Bound(&VyxEntryPoints::Vyx2_FPS_Settings_Set) ||
        !VyxApi::Bound(&VyxEntryPoints::Vyx2_FPS_Settings_Get))
        return;
    const int acTarget = kind == kAC ? fps : (record.acFPSEnabled_ ? record.acFPSCurrent_ : 0);
    const int dcTarget = kind == kDC ? fps : (record.dcFPSEnabled_ ? record.dcFPSCurrent_ : 0);
    const int adapterIndex = FramerateGpus()->GetGPUAdapterIndex(bdf);
    const VyxFpsSettingsInput input{
        static_cast<int>(sizeof(VyxFpsSettingsInput)), kFpsInputFlags, acTarget, dcTarget, {}};
    Log::DriverRefused(kFramerateComponent, VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Set, adapterIndex, &input),
                       QStringLiteral("the frame-rate targets %1 (AC) and %2 (DC) of GPU %3")
                           .arg(acTarget)
                           .arg(dcTarget)
                           .arg(bdf));
    // What the driver holds now, also after a refusal; a failed read leaves
    // the record as it was.
    VyxFpsSettings block{};
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Get, adapterIndex, &block) == 0)
        CopyFpsTargets(block, record);
}

FramerateSetting* FramerateRuntime::SideRecord(int bdf, int kind)
{
    if (kind != kAC && kind != kDC)
        return nullptr;
    Refresh();
    FramerateSetting* record = settings_.Find(bdf);
    // What the driver holds now, whoever set it: the side not changed is
    // sent as it is.
    if (record)
        ReadTargets(*record, bdf);
    return record;
}

bool FramerateRuntime::SetEnabled(int bdf, int kind, bool enabled)
{
    SemaphoreLockGuard guard(lock_);
    FramerateSetting* record = SideRecord(bdf, kind);
    if (!record)
        return false;
    (kind == kAC ? record->acFPSEnabled_ : record->dcFPSEnabled_) = enabled ? 1 : 0;
    Send(*record, bdf);
    return false;
}

bool FramerateRuntime::SetValue(int bdf, int kind, int fps)
{
    SemaphoreLockGuard guard(lock_);
    FramerateSetting* record = SideRecord(bdf, kind);
    if (!record)
        return false;
    if ((kind == kAC ? record->acFPSCurrent_ : record->dcFPSCurrent_) == fps)
        return true;
    // The other side goes as it is: a side that is off stays off (target 0).
    Send(*record, bdf, kind, fps);
    return false;
}

void FramerateRuntime::ResetGpu(int bdf)
{
    Log::DriverRefused(kFramerateComponent,
                       VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Reset, FramerateGpus()->GetGPUAdapterIndex(bdf)),
                       QStringLiteral("the default frame-rate targets of GPU %1").arg(bdf));
}

void FramerateRuntime::Reset(int bdf)
{
    SemaphoreLockGuard guard(lock_);
    if (VyxApi::Bound(&VyxEntryPoints::Vyx2_FPS_Settings_Reset))
        ResetGpu(bdf);
    settingsStale_ = true;
    Refresh();
}

void FramerateRuntime::ResetAll()
{
    SemaphoreLockGuard guard(lock_);
    if (VyxApi::Bound(&VyxEntryPoints::Vyx2_FPS_Settings_Reset)) {
        for (int bdf : FramerateGpus()->GetGPUsBDFs())
            ResetGpu(bdf);
    }
    settingsStale_ = true;
    Refresh();
}

int FramerateRuntime::OnEvent(const EventArgs* args)
{
    auto* runtime = args ? static_cast<FramerateRuntime*>(args->context) : nullptr;
    if (!runtime)
        return 0;
    switch (args->eventId) {
    case KX_EVENT_RESTORE_FACTORY_DEFAULTS:
        runtime->ResetAll();
        break;
    case KX_EVENT_GPUS_DIRTY:
    case KX_EVENT_GD_HOTPLUG:
    case KX_EVENT_GD_MULTIGPU: {
        SemaphoreLockGuard guard(runtime->lock_);
        runtime->settingsStale_ = true;
        break;
    }
    default:
        break;
    }
    return 0;
}

} // namespace Runtime

Runtime::FramerateRuntime* ServiceLocator::GetFramerateRuntime()
{
    return Get<Runtime::FramerateRuntime, Place::FramerateRuntime>();
}
