#include "runtime/video/VideoRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "platform/Power.h"
#include "platform/SystemNotifications.h"

#include <array>
#include <cstring>
#include <strings.h>

namespace Runtime {

namespace {

constexpr int kComponent = ComponentId::VideoRuntime;
constexpr int kPresetCount = 8;
constexpr std::array<int, kPresetCount> kPresetBits = {0x01, 0x10, 0x02, 0x20, 0x40, 0x04, 0x08, 0x80};
constexpr std::uint32_t kEvents[] = {KX_EVENT_GD_QUERYVIDEOVALUES, KX_EVENT_VIDEO_VALUES, Platform::WM_POWERBROADCAST};
constexpr const char* kPreset = "Preset";
constexpr const char* kBatteryAllVQ = "BatteryAllVQ";
constexpr const char* kVideoProbe = "VideoProbe";
constexpr int kProbeIdle = 0;
constexpr int kProbeArmed = 1;
constexpr int kProbeReported = 2;
constexpr double kDefaultProbeHours = 24;
constexpr int kValueBufferSize = 256;
// The operating system's video-playback setting in its multimedia subgroup,
// and its index that favours power saving.
constexpr const char* kMultimediaSubgroup = "9596fb26-9850-41fd-ac3e-f7c3c00afd4b";
constexpr const char* kVideoPlaybackSetting = "34c7b99f-9a6d-4b3c-8dc7-b6693b78cef4";
constexpr std::uint32_t kPowerSavingIndex = 2;
constexpr std::uint32_t kVideoQualityIndex = 0;
constexpr const char* kVideoPlaybackGuid = "{34C7B99F-9A6D-4B3C-8DC7-B6693B78CEF4}";
constexpr const char* kVideoQualityInEffectGuid = "{5C67A112-A4C9-483F-B4A7-1D473BECAFDC}";
constexpr const char* kPowerSourceGuid = "{5D3E9A59-E9D5-4B00-A6BD-FF34FF516548}";

bool NameIs(const char (&field)[16], const char* name)
{
    return strncasecmp(field, name, sizeof field) == 0;
}

VyxMMDFeatureValue ValueRecord(const char* name)
{
    VyxMMDFeatureValue value{};
    std::strncpy(value.strFeatureName, name, sizeof value.strFeatureName - 1);
    return value;
}

Platform::Guid GuidOf(const char* text)
{
    return Platform::ParseGuid(text).value_or(Platform::Guid{});
}

Core::EventManager* Events()
{
    return ServiceLocator::GetEventManager();
}

std::vector<Core::GPURecord> Gpus()
{
    return ServiceLocator::GetSystemServices()->GetGPUs();
}

} // namespace

std::optional<int> VideoRuntime::PresetToDriverBit(int presetId)
{
    if (presetId < 0 || presetId >= kPresetCount)
        return std::nullopt;
    return kPresetBits[presetId];
}

std::optional<int> VideoRuntime::PresetFromDriverBit(int bit)
{
    for (int id = 0; id < kPresetCount; ++id)
        if (kPresetBits[id] == bit)
            return id;
    return std::nullopt;
}

VideoRuntime::VideoRuntime() : BasicRuntime(ComponentId::VideoRuntime, "VIDEO")
{
}

VideoRuntime::~VideoRuntime() = default;

int VideoRuntime::Initialize()
{
    if (int result = BasicRuntime::Initialize(); result != 0)
        return result;
    Subscribe(true);
    return 0;
}

int VideoRuntime::Preload()
{
    ServiceLocator::GetPreferences()->EnsureTranscodeThreshold();
    SemaphoreLockGuard guard(lock_);
    RefreshFeatureCaps();
    RefreshFeatureValues();
    EnsurePowerOptionsCache();
    return BasicRuntime::Preload();
}

void VideoRuntime::Destroy()
{
    SemaphoreLockGuard guard(lock_);
    supportPending_ = true;
    if (probeState_ != kProbeIdle)
        SetVideoProbe(kProbeIdle);
    Subscribe(false);
}

void VideoRuntime::Pause()
{
    SemaphoreLockGuard guard(lock_);
    Subscribe(false);
    valuesStale_ = true;
}

void VideoRuntime::Unpause()
{
    SemaphoreLockGuard guard(lock_);
    Subscribe(true);
}

void VideoRuntime::Subscribe(bool on)
{
    if (subscribed_ == on)
        return;
    for (std::uint32_t id : kEvents) {
        if (on)
            Events()->RegisterEventHandler(kComponent, static_cast<int>(id), &OnEvent, this);
        else
            Events()->UnregisterEventHandler(kComponent, static_cast<int>(id), this);
    }
    subscribed_ = on;
}

int VideoRuntime::OnEvent(const EventArgs* args)
{
    return args && args->context ? static_cast<VideoRuntime*>(args->context)->HandleEvent(*args) : 0;
}

int VideoRuntime::HandleEvent(const EventArgs& args)
{
    SemaphoreLockGuard guard(lock_);
    if (probeTimerId_ != 0 && static_cast<int>(args.eventId) == probeTimerId_) {
        KillProbeTimer();
        ReevaluateVideoProbe();
        return 0;
    }
    switch (args.eventId) {
    case KX_EVENT_GD_QUERYVIDEOVALUES:
    case KX_EVENT_VIDEO_VALUES:
        Log::DebugF(kComponent, "QueryVideoValues recieved");
        valuesStale_ = true;
        if (probeState_ == kProbeArmed)
            ReadVideoProbe();
        break;
    case Platform::WM_POWERBROADCAST:
        if (args.wParam == Platform::PBT_POWERSETTINGCHANGE && args.lParam != 0)
            OnPowerSetting(reinterpret_cast<const void*>(args.lParam));
        break;
    default:
        break;
    }
    return 0;
}

void VideoRuntime::OnPowerSetting(const void* data)
{
    const auto* record = static_cast<const Platform::PowerBroadcastSetting*>(data);
    if (record->dataLength == 16 && record->powerSetting == GuidOf(kVideoPlaybackGuid)) {
        std::memcpy(osVideoPlayback_.bytes.data(), record->data.data(), 16);
    } else if (record->dataLength == 4 && record->powerSetting == GuidOf(kPowerSourceGuid)) {
        std::uint32_t source = 0;
        std::memcpy(&source, record->data.data(), 4);
        onBattery_ = source != 0;
    } else {
        return;
    }
    ReevaluateVideoProbe();
}

void VideoRuntime::RefreshFeatureCaps()
{
    if (!presetSupport_.empty() && !capsStale_)
        return;
    for (int id = 0; id < kPresetCount; ++id)
        presetSupport_[id] = Core::NotSupported;
    const auto caps = VyxApi::Table.Vyx2_MMD_Features_Caps;
    if (!caps)
        return;
    std::map<int, int> offeredBy; // preset id -> GPUs offering it
    int reporting = 0;
    for (const auto& gpu : Gpus()) {
        if (gpu.vendorId != Core::SystemServices::OvrinVendorId &&
            ServiceLocator::GetSystemServices()->IsSwapraPowerSavingGPUAlone(gpu))
            continue;
        VyxMMDFeatureCaps* list = nullptr;
        int count = 0;
        const int result = caps(VyxApi::GetContext(), gpu.adapterIndex, &list, &count);
        Log::DebugF(kComponent, "Vyx2_MMD_Features_Caps After Running sample result : %d\t AdapterIndex : %d\t FeatureCount:%d",
                    result, gpu.adapterIndex, count);
        for (int i = 0; result == 0 && list && i < count; ++i) {
            const VyxMMDFeatureCaps& feature = list[i];
            if (NameIs(feature.strFeatureName, kPreset)) {
                ++reporting;
                for (int id = 0; id < kPresetCount; ++id)
                    if (feature.iEnumMask & kPresetBits[id])
                        ++offeredBy[id];
                defaultPreset_ = PresetFromDriverBit(feature.iIntDefault).value_or(defaultPreset_);
            } else if (NameIs(feature.strFeatureName, kBatteryAllVQ) && !batteryAllVQSupported_) {
                batteryAllVQSupported_ = (feature.iFeatureProperties & 1) != 0;
            }
        }
        VyxApi::FreeBuffer(&list);
        if (result == 0 && count > 0)
            capsStale_ = false;
    }
    for (const auto& [id, gpus] : offeredBy)
        presetSupport_[id] = gpus == reporting ? Core::Supported : Core::PartiallySupported;
}

void VideoRuntime::RefreshFeatureValues()
{
    const auto get = VyxApi::Table.Vyx2_MMD_FeatureValues_Get;
    if (!valuesStale_ || !get)
        return;
    for (const auto& gpu : Gpus()) {
        VyxMMDFeatureValue* list = nullptr;
        int count = 0;
        const int result = get(VyxApi::GetContext(), gpu.adapterIndex, &list, &count);
        const bool answered = result == 0 && count > 0 && list;
        // The first GPU that answers gives the current values.
        for (int i = 0; answered && valuesStale_ && i < count; ++i) {
            if (NameIs(list[i].strFeatureName, kPreset))
                currentPreset_ = PresetFromDriverBit(list[i].iEnumValue).value_or(currentPreset_);
            else if (NameIs(list[i].strFeatureName, kBatteryAllVQ))
                batteryAllVQOn_ = list[i].iOn != 0;
        }
        if (answered) {
            valuesStale_ = false;
            writableGpus_[gpu.adapterIndex] = true;
        } else if (writableGpus_.count(gpu.adapterIndex)) {
            writableGpus_[gpu.adapterIndex] = false;
        }
        VyxApi::FreeBuffer(&list);
    }
}

void VideoRuntime::EnsurePowerOptionsCache()
{
    const auto get = VyxApi::Table.Vyx2_Adapter_RegValueString_Get;
    if (!powerOptionsPending_ || !get)
        return;
    powerOptions_.clear();
    for (const auto& gpu : Gpus()) {
        char buffer[kValueBufferSize] = {};
        if (int result = get(VyxApi::GetContext(), gpu.adapterIndex, 1, "UMD", "NoOSPowerOptions", kValueBufferSize,
                             buffer);
            result != 0)
            Log::DebugF(kComponent, "EnsureOSPowerOptionsDisabledCache Vyx2_Adapter_RegValueString_Get failed: %d",
                        result);
        powerOptions_[gpu.bdf] = strcasecmp(buffer, "1") == 0;
    }
    powerOptionsPending_ = false;
}

bool VideoRuntime::AnyPowerOption(bool keptByGpu) const
{
    for (const auto& [bdf, kept] : powerOptions_)
        if (kept == keptByGpu)
            return true;
    return false;
}

void VideoRuntime::UpdateVideoSupport()
{
    SemaphoreLockGuard guard(lock_);
    if (!supportPending_)
        return;
    const auto gpus = Gpus();
    if (gpus.empty())
        return;
    videoSupported_ = false;
    for (const auto& gpu : gpus)
        videoSupported_ = videoSupported_ || gpu.aspects.count(Core::AspectMMVideo) > 0;
    supportPending_ = false;
}

bool VideoRuntime::IsVideoSupported()
{
    SemaphoreLockGuard guard(lock_);
    return videoSupported_;
}

Core::VideoPresetList VideoRuntime::GetPresets()
{
    SemaphoreLockGuard guard(lock_);
    RefreshFeatureCaps();
    RefreshFeatureValues();
    return {presetSupport_, currentPreset_, defaultPreset_};
}

void VideoRuntime::WriteValue(int adapterIndex, const VyxMMDFeatureValue& value)
{
    const auto set = VyxApi::Table.Vyx2_MMD_FeatureValues_Set;
    if (!set)
        return;
    if (int result = set(VyxApi::GetContext(), adapterIndex, &value, 1, 1); result != 0)
        Log::ErrorF(kComponent, "Vyx2_MMD_FeatureValues_Set Failed:Result - %d\t AdapterIndex - %d", result,
                    adapterIndex);
}

void VideoRuntime::WriteToAllGpus(const VyxMMDFeatureValue& value)
{
    // A GPU that stopped answering leaves the list at this write.
    for (auto it = writableGpus_.begin(); it != writableGpus_.end();) {
        if (!it->second) {
            it = writableGpus_.erase(it);
            continue;
        }
        WriteValue(it->first, value);
        ++it;
    }
}

void VideoRuntime::SetPreset(int presetId)
{
    SemaphoreLockGuard guard(lock_);
    const auto bit = PresetToDriverBit(presetId);
    if (!bit)
        return;
    currentPreset_ = presetId;
    VyxMMDFeatureValue value = ValueRecord(kPreset);
    value.iEnumValue = *bit;
    WriteToAllGpus(value);
}

void VideoRuntime::SetBatteryVideoQuality(bool on)
{
    SemaphoreLockGuard guard(lock_);
    EnsurePowerOptionsCache();
    if (AnyPowerOption(true)) {
        batteryAllVQOn_ = on;
        VyxMMDFeatureValue value = ValueRecord(kBatteryAllVQ);
        value.iOn = on ? 1 : 0;
        WriteToAllGpus(value);
    }
    if (AnyPowerOption(false))
        SetOSVideoPlaybackPower(on ? kVideoQualityIndex : kPowerSavingIndex);
}

void VideoRuntime::SetOSVideoPlaybackPower(std::uint32_t index)
{
    for (const std::string& scheme : Platform::PowerEnumerateSchemes()) {
        for (bool ac : {true, false})
            if (!Platform::PowerWriteValueIndex(scheme, kMultimediaSubgroup, kVideoPlaybackSetting, ac, index))
                Log::ErrorF(kComponent, "SetOSPowerOptionsToDefault failed: %s", scheme.c_str());
    }
}

bool VideoRuntime::IsVideoQualityAvailable()
{
    SemaphoreLockGuard guard(lock_);
    RefreshFeatureCaps();
    RefreshFeatureValues();
    EnsurePowerOptionsCache();
    if (!AnyPowerOption(true))
        return osVideoPlayback_ == GuidOf(kVideoQualityInEffectGuid);
    return !(batteryAllVQSupported_ && onBattery_ && !batteryAllVQOn_);
}

void VideoRuntime::ReevaluateVideoProbe()
{
    if (onBattery_ && IsVideoQualityAvailable()) {
        probeState_ = kProbeArmed;
        SetVideoProbe(kProbeArmed);
    } else {
        KillProbeTimer();
    }
}

void VideoRuntime::SetVideoProbe(int value)
{
    VyxMMDFeatureValue record = ValueRecord(kVideoProbe);
    record.iIntValue = value;
    for (const auto& gpu : Gpus())
        if (gpu.present == 1)
            WriteValue(gpu.adapterIndex, record);
}

void VideoRuntime::ReadVideoProbe()
{
    const auto get = VyxApi::Table.Vyx2_MMD_FeatureValues_Get;
    if (!get)
        return;
    for (const auto& gpu : Gpus()) {
        if (gpu.present != 1)
            continue;
        VyxMMDFeatureValue* list = nullptr;
        int count = 0;
        if (get(VyxApi::GetContext(), gpu.adapterIndex, &list, &count) == 0) {
            for (int i = 0; list && i < count; ++i) {
                if (NameIs(list[i].strFeatureName, kVideoProbe)) {
                    probeState_ = list[i].iIntValue;
                    break;
                }
            }
        }
        VyxApi::FreeBuffer(&list);
        if (probeState_ == kProbeReported) {
            Log::DebugF(kComponent, "Vyx2_MMD_FeatureValues_Set : GetVideoProbe: Value - %d", probeState_);
            break;
        }
    }
    if (probeState_ != kProbeReported)
        return;
    Events()->PostEvent(KX_EVENT_VIDEO_PLAYING_ON_BATTERY, 0, 0);
    CreateProbeTimer();
    probeState_ = kProbeIdle;
    SetVideoProbe(kProbeIdle);
}

void VideoRuntime::CreateProbeTimer()
{
    if (probeTimerId_ != 0)
        return;
    double hours = ServiceLocator::GetPreferences()->GetVideoProbeInterval();
    if (hours == 0)
        hours = kDefaultProbeHours;
    int timerId = 0;
    if (Events()->CreateTimerEvent(static_cast<unsigned>(hours * 60 * 60 * 1000), &timerId) != 0) {
        Log::ErrorF(kComponent, "Failed to create VideoProbe_Wait timer");
        return;
    }
    probeTimerId_ = timerId;
    Events()->RegisterEventHandler(kComponent, probeTimerId_, &OnEvent, this);
}

void VideoRuntime::KillProbeTimer()
{
    if (probeTimerId_ == 0)
        return;
    Events()->UnregisterEventHandler(kComponent, probeTimerId_, this);
    Events()->KillTimerEvent(probeTimerId_);
    probeTimerId_ = 0;
}

} // namespace Runtime

Runtime::VideoRuntime* ServiceLocator::GetVideoRuntime()
{
    return Get<Runtime::VideoRuntime, Rank::VideoRuntime>();
}
