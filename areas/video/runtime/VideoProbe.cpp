// The video runtime's probe: on battery power with video quality in effect
// the runtime arms the driver's "VideoProbe" value on every GPU; when a GPU
// reports that video played, the runtime posts
// KX_EVENT_VIDEO_PLAYING_ON_BATTERY and waits the configured interval before
// arming the probe again.
#include "areas/video/runtime/VideoRuntime.h"

#include "areas/video/runtime/VideoRuntimeInternal.h"
#include "core/base/Log.h"
#include "core/base/VyxApi.h"
#include "core/host/Preferences.h"

#include <algorithm>

namespace Runtime {

namespace {

constexpr double kDefaultProbeHours = 24;

} // namespace

unsigned VideoRuntime::ProbeWaitMs(double hours)
{
    if (!(hours > 0))
        hours = kDefaultProbeHours;
    const double ms = hours * 60 * 60 * 1000;
    if (!(ms < static_cast<double>(Core::EventManager::MaxTimerMs))) {
        Log::ErrorF(kVideoComponent, "VideoProbe interval of %g hours is beyond the timer's range: %lld ms", hours,
                    static_cast<long long>(Core::EventManager::MaxTimerMs));
        return static_cast<unsigned>(Core::EventManager::MaxTimerMs);
    }
    return std::max(1u, static_cast<unsigned>(ms));
}

void VideoRuntime::ReevaluateVideoProbe()
{
    if (onBattery_ && IsVideoQualityAvailable()) {
        // Waiting after a report: the probe is armed again when the wait ends.
        if (probeTimerId_ != 0)
            return;
        probeState_ = kProbeArmed;
        SetVideoProbe(kProbeArmed);
    } else {
        KillProbeTimer();
        // Conditions gone (mains power, or video quality no longer in
        // effect): an armed probe would report a video nobody should be
        // asked about.
        if (probeState_ == kProbeArmed) {
            probeState_ = kProbeIdle;
            SetVideoProbe(kProbeIdle);
        }
    }
}

void VideoRuntime::SetVideoProbe(int value)
{
    VyxMMDFeatureValue record = VideoRecord(VYX_MMD_VIDEO_PROBE);
    record.iIntValue = value;
    for (const auto& gpu : VideoGpus())
        if (gpu.present == 1)
            WriteValue(gpu.adapterIndex, record);
}

void VideoRuntime::ReadVideoProbe()
{
    if (!VyxApi::Bound(&VyxEntryPoints::Vyx2_MMD_FeatureValues_Get))
        return;
    for (const auto& gpu : VideoGpus()) {
        if (gpu.present != 1)
            continue;
        if (const auto values = ReadFeatureValues(gpu.adapterIndex)) {
            for (const VyxMMDFeatureValue& v : *values) {
                if (!FeatureIs(v.strFeatureName, VYX_MMD_VIDEO_PROBE))
                    continue;
                // Only a report counts: a GPU still idle (or a value outside
                // the probe's states) does not disarm what the others armed.
                if (v.iIntValue == kProbeReported)
                    probeState_ = kProbeReported;
                break;
            }
        }
        if (probeState_ == kProbeReported) {
            Log::DebugF(kVideoComponent, "Vyx2_MMD_FeatureValues_Set : GetVideoProbe: Value - %d", probeState_);
            break;
        }
    }
    if (probeState_ != kProbeReported)
        return;
    VideoEvents()->PostEvent(KX_EVENT_VIDEO_PLAYING_ON_BATTERY, 0, 0);
    CreateProbeTimer();
    probeState_ = kProbeIdle;
    SetVideoProbe(kProbeIdle);
}

double VideoRuntime::ProbeIntervalHours()
{
    SemaphoreLockGuard guard(lock_);
    if (probeHoursPending_) {
        probeHours_ = ServiceLocator::GetPreferences()->GetVideoProbeInterval(); // 0: the default, as any non-positive
        probeHoursPending_ = false;
    }
    return probeHours_;
}

void VideoRuntime::CreateProbeTimer()
{
    if (probeTimerId_ != 0)
        return;
    int timerId = 0;
    const unsigned waitMs = ProbeWaitMs(ProbeIntervalHours());
    if (VideoEvents()->CreateTimerEvent(waitMs, &timerId) != 0) {
        Log::ErrorF(kVideoComponent, "Failed to create VideoProbe_Wait timer");
        return;
    }
    probeTimerId_ = timerId;
    probeTimerMs_ = waitMs;
    VideoEvents()->RegisterEventHandler(kVideoComponent, probeTimerId_, &OnEvent, this);
}

void VideoRuntime::KillProbeTimer()
{
    if (probeTimerId_ == 0)
        return;
    VideoEvents()->UnregisterEventHandler(kVideoComponent, probeTimerId_, this);
    VideoEvents()->KillTimerEvent(probeTimerId_);
    probeTimerId_ = 0;
    probeTimerMs_ = 0;
}

int VideoRuntime::ProbeState()
{
    SemaphoreLockGuard guard(lock_);
    return probeState_;
}

bool VideoRuntime::ProbeTimerRunning()
{
    SemaphoreLockGuard guard(lock_);
    return probeTimerId_ != 0;
}

unsigned VideoRuntime::ProbeTimerMs()
{
    SemaphoreLockGuard guard(lock_);
    return probeTimerMs_;
}

int VideoRuntime::ProbeTimerId()
{
    SemaphoreLockGuard guard(lock_);
    return probeTimerId_;
}

} // namespace Runtime
