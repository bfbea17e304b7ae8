#pragma once
// The video runtime: the video presets of the graphics driver's multimedia
// part, the video quality on battery power (kept by the GPU itself when its
// driver value "NoOSPowerOptions" is "1", else the operating system's
// video-playback power setting), and the probe that tells when video played
// on battery power (posting KX_EVENT_VIDEO_PLAYING_ON_BATTERY). Registered
// with the lifecycle and unavailable when its feature is switched off; its
// preload keeps the transcode threshold that the driver's video part reads.
// Every public operation holds the runtime's lock and may come from any thread.
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/host/BasicRuntime.h"
#include "core/host/FeatureServices.h"
#include "platform/Guid.h"

#include <map>
#include <optional>

struct VyxMMDFeatureValue;

namespace Runtime {

class VideoRuntime final : public BasicRuntime, public Core::IVideoPresets {
public:
    // The driver bit of a preset id 0-7, and back (nullopt for any other).
    static std::optional<int> PresetToDriverBit(int presetId);
    static std::optional<int> PresetFromDriverBit(int bit);

    VideoRuntime();
    ~VideoRuntime();

    int Initialize() override;
    int Preload() override;
    void Destroy() override;
    void Pause() override;
    void Unpause() override;

    // Core::IVideoPresets
    void UpdateVideoSupport() override;
    bool IsVideoSupported() override;
    Core::VideoPresetList GetPresets() override;
    void SetPreset(int presetId) override;
    void SetBatteryVideoQuality(bool on) override;

    // Video quality is in effect for the playing video.
    bool IsVideoQualityAvailable();

    static int OnEvent(const EventArgs* args);

private:
    int HandleEvent(const EventArgs& args);
    void Subscribe(bool on);
    void OnPowerSetting(const void* record);
    void RefreshFeatureCaps();
    void RefreshFeatureValues();
    void EnsurePowerOptionsCache();
    bool AnyPowerOption(bool keptByGpu) const;
    void WriteToAllGpus(const VyxMMDFeatureValue& value);
    void WriteValue(int adapterIndex, const VyxMMDFeatureValue& value);
    void SetOSVideoPlaybackPower(std::uint32_t index);
    void ReevaluateVideoProbe();
    void SetVideoProbe(int value);
    void ReadVideoProbe();
    void CreateProbeTimer();
    void KillProbeTimer();

    SemaphoreLock lock_;
    bool subscribed_ = false;
    bool videoSupported_ = false;
    bool supportPending_ = true;
    bool powerOptionsPending_ = true;
    std::map<int, bool> powerOptions_; // BDF -> the GPU keeps battery video quality itself
    bool capsStale_ = true;
    bool valuesStale_ = true;
    std::map<int, Core::PresetSupport> presetSupport_;
    int currentPreset_ = 0;
    int defaultPreset_ = 0;
    bool batteryAllVQSupported_ = false;
    bool batteryAllVQOn_ = false;
    std::map<int, bool> writableGpus_; // adapter index -> takes writes
    Platform::Guid osVideoPlayback_;   // the last notified video-playback setting
    bool onBattery_ = false;
    int probeState_ = 0;
    int probeTimerId_ = 0;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::VideoRuntime* GetVideoRuntime();
}
