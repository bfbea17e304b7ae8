// The video runtime's power options: whether each GPU keeps the video quality
// on battery power itself (its driver value "NoOSPowerOptions" is "1") or
// leaves it to the operating system's video-playback power setting, which
// the runtime then writes in every power scheme.
#include "areas/video/runtime/VideoRuntime.h"

#include "areas/video/runtime/VideoRuntimeInternal.h"
#include "core/base/Log.h"
#include "core/base/VyxApi.h"
#include "platform/Power.h"

#include <cerrno>
#include <strings.h>

namespace Runtime {

namespace {

constexpr int kValueBufferSize = 256;
// The operating system's video-playback setting in its multimedia subgroup;
// its index 0 favours video quality, 2 power saving.
constexpr const char* kMultimediaSubgroup = Platform::kPowerMultimediaSubgroup;
constexpr const char* kVideoPlaybackSetting = Platform::kPowerVideoPlaybackSetting;
constexpr std::uint32_t kPowerSavingIndex = 2;
constexpr std::uint32_t kVideoQualityIndex = 0;

unsigned long LastError()
{
    // errno holds the last failure only until another call changes it, so this belongs directly
    // after the failed power call.
    return static_cast<unsigned long>(errno);
}

} // namespace

Platform::Guid VideoGuid(const char* text)
{
    // Text that does not parse gives a default-constructed GUID, not an error.
    return Platform::ParseGuid(text).value_or(Platform::Guid{});
}

void VideoRuntime::EnsurePowerOptionsCache()
{
    SemaphoreLockGuard guard(lock_);
    // Without the entry point the flag stays set and a later call tries again. Once the loop has
    // run, failed reads are cached as well.
    if (!powerOptionsPending_ || !VyxApi::Bound(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Get))
        return;
    powerOptions_.clear();
    for (const auto& gpu : VideoGpus()) {
        // A fresh buffer per GPU: a failed read counts as not "1".
        char buffer[kValueBufferSize] = {};
        const int result = VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Get, gpu.adapterIndex,
                                        int{VYX_REG_DRIVER_PATH}, "UMD", "NoOSPowerOptions", kValueBufferSize, buffer);
        // Ends the string even if the driver filled the whole buffer, so that strcasecmp stops
        // inside it.
        buffer[kValueBufferSize - 1] = '\0';
        if (result != 0)
            Log::DebugF(kVideoComponent, "EnsureOSPowerOptionsDisabledCache Vyx2_Adapter_RegValueString_Get failed: %d",
                        result);
        // Only exactly "1" after a successful read marks the GPU as keeping the quality itself;
        // "0" or "10" leaves it to the operating system.
        powerOptions_[gpu.bdf] = result == 0 && strcasecmp(buffer, "1") == 0;
    }
    powerOptionsPending_ = false;
}

void VideoRuntime::EnsurePowerSchemes()
{
    SemaphoreLockGuard guard(lock_);
    if (powerSchemes_.empty())
        powerSchemes_ = Platform::PowerEnumerateSchemes();
}

bool VideoRuntime::AnyPowerOption(bool keptByGpu) const
{
    // With GPUs of both kinds, asking for true and for false both succeed; with an empty cache
    // both fail.
    for (const auto& [bdf, kept] : powerOptions_)
        if (kept == keptByGpu)
            return true;
    return false;
}

void VideoRuntime::SetBatteryVideoQuality(bool on)
{
    SemaphoreLockGuard guard(lock_);
    // AnyPowerOption only looks at the cache, so it has to be filled first.
    EnsurePowerOptionsCache();
    if (AnyPowerOption(true))
        SetToggleFeature(VYX_MMD_BATTERY_ALL_VQ, on);
    // Not an else: with one GPU of each kind, switching on sets the driver's toggle and also
    // writes index 0 to the power schemes; switching off writes 2.
    if (AnyPowerOption(false))
        SetOSVideoPlaybackPower(on ? kVideoQualityIndex : kPowerSavingIndex);
}

void VideoRuntime::SetOSVideoPlaybackPower(std::uint32_t index)
{
    SemaphoreLockGuard guard(lock_);
    // Read before any write, because this scheme is set active again at the end; without it
    // nothing is written.
    const std::string active = Platform::PowerGetActiveScheme();
    if (active.empty()) {
        Log::ErrorF(kVideoComponent, "PowerGetActiveScheme failed");
        return;
    }
    EnsurePowerSchemes();
    // Each scheme is written for mains and for battery, so three schemes take six writes. A failed
    // write is logged and the rest go on.
    for (const std::string& scheme : powerSchemes_)
        for (bool ac : {true, false})
            if (!Platform::PowerWriteValueIndex(scheme, kMultimediaSubgroup, kVideoPlaybackSetting, ac, index))
                Log::ErrorF(kVideoComponent, "SetOSPowerOptionsToDefault failed: %lu", LastError());
    // As in the Windows power API, changes to the active scheme take effect when it is set active
    // again, so this follows the writes.
    Platform::PowerSetActiveScheme(active);
}

void VideoRuntime::SetOSPowerOptionsToDefault()
{
    SemaphoreLockGuard guard(lock_);
    // Relies on EnsurePowerOptionsCache having run: an empty cache ends the call here, as does a
    // machine whose GPUs all keep the setting themselves.
    if (!AnyPowerOption(false))
        return;
    const std::string active = Platform::PowerGetActiveScheme();
    if (active.empty())
        return;
    EnsurePowerSchemes();
    for (const std::string& scheme : powerSchemes_) {
        for (bool ac : {true, false}) {
            const auto defaultIndex =
                Platform::PowerReadDefaultIndex(scheme, kMultimediaSubgroup, kVideoPlaybackSetting, ac);
            // Defaults are read per scheme and power source; where one cannot be read, that index
            // keeps its present value.
            if (!defaultIndex) {
                Log::ErrorF(kVideoComponent,
                            ac ? "SetOSPowerOptionsToDefault:PowerReadACDefaultIndex failed: %lu"
                               : "SetOSPowerOptionsToDefault:PowerReadDCDefaultIndex failed: %lu",
                            LastError());
                continue;
            }
            if (!Platform::PowerWriteValueIndex(scheme, kMultimediaSubgroup, kVideoPlaybackSetting, ac, *defaultIndex))
                Log::ErrorF(kVideoComponent,
                            ac ? "SetOSPowerOptionsToDefault:PowerWriteACValueIndex failed: %lu"
                               : "SetOSPowerOptionsToDefault:PowerWriteDCValueIndex failed: %lu",
                            LastError());
        }
    }
    Platform::PowerSetActiveScheme(active);
}

bool VideoRuntime::OSVideoQualityInEffect() const
{
    return osVideoPlayback_ == VideoGuid(Platform::kPowerVideoQualityValue);
}

bool VideoRuntime::IsVideoQualityAvailable()
{
    SemaphoreLockGuard guard(lock_);
    RefreshFeatureCaps();
    RefreshFeatureValues();
    EnsurePowerOptionsCache();
    // The operating system's setting decides only if no GPU keeps the quality itself. Otherwise
    // the driver's toggle decides, and quality is unavailable only when the toggle is supported,
    // off, and the machine is on battery.
    if (!AnyPowerOption(true))
        return OSVideoQualityInEffect();
    return !(caps_.batteryAllVQ.supported && onBattery_ && !caps_.batteryAllVQ.current);
}

bool VideoRuntime::IsVideoQualityAvailableOnAllGpus()
{
    SemaphoreLockGuard guard(lock_);
    RefreshFeatureCaps();
    RefreshFeatureValues();
    EnsurePowerOptionsCache();
    bool all = true;
    // Here each GPU is judged by its own kind, so one left to the operating system can make the
    // result false even if the driver's toggle is on. A GPU that keeps the quality itself without
    // a supported toggle does not count against it, and an empty cache gives true.
    for (const auto& [bdf, kept] : powerOptions_) {
        if (!kept)
            all = all && OSVideoQualityInEffect();
        else if (caps_.batteryAllVQ.supported)
            all = all && !(onBattery_ && !caps_.batteryAllVQ.current);
    }
    return all;
}

} // namespace Runtime
