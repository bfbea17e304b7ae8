#pragma once
// The video runtime: the video presets and custom video values of the
// graphics driver's multimedia part, kept as one set of current values
// written to every GPU that takes them; the video quality on battery power
// (kept by the GPU itself when its driver value "NoOSPowerOptions" is "1",
// else the operating system's video-playback power setting in every power
// scheme); the multimedia loaders started when the driver does not answer;
// and the probe that tells when video played on battery power (posting
// KX_EVENT_VIDEO_PLAYING_ON_BATTERY). A change of a GPU's driver key, where
// the driver keeps its values, makes the next query read them again and is
// announced with KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE. Every public operation
// and every event holds the runtime's recursive lock and may come from any
// thread.
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/host/BasicRuntime.h"
#include "core/host/FeatureServices.h"
#include "platform/Guid.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct VyxMMDFeatureCaps;
struct VyxMMDFeatureValue;

namespace Runtime {

// A custom range ("Color", "Sharpness", "Brightness").
struct VideoRangeFeature {
    bool supported = false;
    int minimum = 0;
    int maximum = 0;
    int step = 0;
    int current = 0;
    int defaultValue = 0;
    bool operator==(const VideoRangeFeature&) const = default;
};

// A toggle ("DemoMode", "Stabilo", "Smoothra", "BatteryAllVQ").
struct VideoToggleFeature {
    bool supported = false;
    bool current = false;
    bool defaultValue = false;
    bool operator==(const VideoToggleFeature&) const = default;
};

// The runtime's copy of the driver's features.
struct VideoFeatureCaps {
    int currentPreset = 0;
    int defaultPreset = 0;
    VideoToggleFeature demoMode;
    VideoToggleFeature stabilo;
    VideoToggleFeature smoothra;
    VideoToggleFeature batteryAllVQ;
    VideoRangeFeature color;
    VideoRangeFeature sharpness;
    VideoRangeFeature brightness;
};

class VideoRuntime final : public BasicRuntime, public Core::IVideoPresets {
public:
    // The driver bit of a preset id 0-7, and back (nullopt for any other).
    static std::optional<int> PresetToDriverBit(int presetId);
    static std::optional<int> PresetFromDriverBit(int bit);
    // Every preset id whose count among the GPUs' sets is all of them is
    // supported, some of them partially, none not at all.
    static std::map<int, Core::PresetSupport> MergePresetSupport(const std::map<int, std::vector<int>>& presetsByGpu);
    // The wait after a report of video on battery, from the interval in hours:
    // 24 hours for an interval that is not a number or not above 0, at most
    // the timer's range.
    static unsigned ProbeWaitMs(double hours);

    VideoRuntime();
    ~VideoRuntime();

    int Initialize() override;
    int Preload() override;
    void Unload() override;
    void Destroy() override;
    void Pause() override;
    void Unpause() override;

    // Core::IVideoPresets
    void UpdateVideoSupport() override;
    bool IsVideoSupported() override;
    Core::VideoPresetList GetPresets() override;
    void SetPreset(int presetId) override;
    void SetBatteryVideoQuality(bool on) override;

    // The next query reads the driver's values again, as they are now.
    void InvalidateValues();

    VideoRangeFeature GetRangeFeature(const char* name);
    VideoToggleFeature GetToggleFeature(const char* name);
    // The user's writes to every GPU. Each answers the driver's first
    // refusal (logged; the next query reads what the driver kept), 0 when
    // every GPU took it. SetPreset is WritePreset without the answer.
    int WritePreset(int presetId);
    int SetRangeFeature(const char* name, int value);
    int SetToggleFeature(const char* name, bool on);
    void RestoreToDefault();

    // Video quality is in effect for the playing video, and on every GPU.
    bool IsVideoQualityAvailable();
    bool IsVideoQualityAvailableOnAllGpus();

    // What tests look at: the probe's state and whether its timer runs, the
    // GPUs written to.
    int ProbeState();
    bool ProbeTimerRunning();
    // The running wait's length in ms and its timer event; 0 without one.
    unsigned ProbeTimerMs();
    int ProbeTimerId();
    std::map<int, bool> WritableGpus();

    static int OnEvent(const EventArgs* args);

private:
    int HandleEvent(const EventArgs& args);
    void Subscribe(bool on);
    // Watches each GPU's driver key, where the driver keeps its values.
    void WatchDriverKeys();
    void OnDriverKeyChanged();
    void OnPowerSetting(const void* record);
    void RefreshFeatureCaps();
    // A GPU's feature caps, with the loaders started and a second read when
    // the first fails; the library's answer.
    int ReadFeatureCaps(int adapterIndex, VyxMMDFeatureCaps** list, int* count);
    // One caps record into the features; a preset record gives the GPU's
    // offered presets under its BDF.
    void TakeFeatureCaps(const VyxMMDFeatureCaps& caps, int bdf, std::map<int, std::vector<int>>& presetsByGpu);
    void RefreshFeatureValues();
    // Drops the writable GPUs that are no longer among the GPUs.
    void ForgetRemovedGpus();
    void ApplyValuesToAllGpus(int readAdapterIndex);
    void StartMultimediaDriverLoader();
    void StartLoader(const char* program);
    void ProbeVideoProcessor();
    void EnsurePowerOptionsCache();
    void EnsurePowerSchemes();
    bool AnyPowerOption(bool keptByGpu) const;
    bool OSVideoQualityInEffect() const;
    // The driver's first refusal (each logged), 0 when every GPU took it.
    int WriteToAllGpus(const VyxMMDFeatureValue& value);
    int WriteValue(int adapterIndex, const VyxMMDFeatureValue& value);
    // A user's value to every GPU; a refusal makes the next query read what
    // the driver kept.
    int WriteUsersValue(const VyxMMDFeatureValue& value);
    void SetOSVideoPlaybackPower(std::uint32_t index);
    void SetOSPowerOptionsToDefault();
    void ReevaluateVideoProbe();
    void SetVideoProbe(int value);
    void ReadVideoProbe();
    double ProbeIntervalHours();
    void CreateProbeTimer();
    void KillProbeTimer();
    VideoRangeFeature* Range(const char* name);
    VideoToggleFeature* Toggle(const char* name);

    SemaphoreLock lock_;
    bool subscribed_ = false;
    std::set<unsigned> watches_; // registry event ids of the GPUs' driver keys
    int swapraType_ = 0;
    bool swapraTypePending_ = true;
    bool videoSupported_ = false;
    bool supportPending_ = true;
    bool powerOptionsPending_ = true;
    double probeHours_ = 0;
    bool probeHoursPending_ = true;
    bool capsStale_ = true;
    bool valuesStale_ = true;
    bool changeAnnounced_ = false; // a driver key's change, announced and not read yet
    Platform::Guid osVideoPlayback_; // the last notified video-playback setting
    bool onBattery_ = false;
    std::map<int, Core::PresetSupport> presetSupport_;
    VideoFeatureCaps caps_;
    int probeState_ = 0;
    int probeTimerId_ = 0;
    unsigned probeTimerMs_ = 0;
    std::unordered_map<int, bool> writableGpus_; // adapter index -> takes writes
    std::unordered_map<int, bool> powerOptions_; // BDF -> the GPU keeps battery video quality itself
    std::vector<std::string> powerSchemes_;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::VideoRuntime* GetVideoRuntime();
}
