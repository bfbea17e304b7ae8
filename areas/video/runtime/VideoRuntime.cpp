// The video runtime's life and events: start, pause and end, the events it
// follows and what each one refreshes, and what the host asks of the video
// support. The driver values, the power options, the multimedia loaders and
// the video probe each have a file beside this one.
#include "areas/video/runtime/VideoRuntime.h"

#include "areas/video/runtime/VideoRuntimeInternal.h"
#include "core/base/Log.h"
#include "core/host/Preferences.h"
#include "platform/Power.h"
#include "platform/SystemNotifications.h"

#include <algorithm>
#include <cstring>

namespace Runtime {

namespace {

// Only the events with fixed ids stand here. The ids of the driver-key watches are known at run
// time only, so they are kept in watches_ and added by Subscribe.
constexpr std::uint32_t kVideoEvents[] = {KX_EVENT_GPUS_DIRTY, KX_EVENT_GD_QUERYVIDEOVALUES, KX_EVENT_VIDEO_VALUES,
                                          Platform::WM_POWERBROADCAST, KX_EVENT_RESTORE_FACTORY_DEFAULTS};
constexpr const char* kVideoClassKey = "SYSTEM\\ControlSet001\\Control\\Class\\";

} // namespace

std::optional<int> VideoRuntime::PresetToDriverBit(int presetId)
{
    // The check keeps the array index in range: id 3 gives 0x20, while -1 and 8 give nullopt.
    if (presetId < 0 || presetId >= kPresetCount)
        return std::nullopt;
    return kPresetBits[presetId];
}

std::optional<int> VideoRuntime::PresetFromDriverBit(int bit)
{
    // The bits do not rise with the ids (0x02 belongs to id 2, 0x04 to id 5), so the table is
    // searched. A value combining bits, such as 0x03, matches no entry.
    for (int id = 0; id < kPresetCount; ++id)
        if (kPresetBits[id] == bit)
            return id;
    return std::nullopt;
}

std::map<int, Core::PresetSupport> VideoRuntime::MergePresetSupport(const std::map<int, std::vector<int>>& presetsByGpu)
{
    std::map<int, Core::PresetSupport> support;
    const std::size_t reporting = presetsByGpu.size();
    for (int id = 0; id < kPresetCount; ++id) {
        std::size_t offering = 0;
        // A GPU counts once for an id, even if its list names that id twice.
        for (const auto& [bdf, presets] : presetsByGpu)
            offering += std::find(presets.begin(), presets.end(), id) != presets.end() ? 1 : 0;
        // With GPU 1 offering {0, 1} and GPU 2 offering {0}, id 0 is supported, id 1 partially and
        // the rest not at all. Zero is tested first: with no GPU reporting, both counts are 0 and
        // the answer must be NotSupported.
        support[id] = offering == 0           ? Core::NotSupported
                      : offering == reporting ? Core::Supported
                                              : Core::PartiallySupported;
    }
    return support;
}

VideoRuntime::VideoRuntime() : BasicRuntime(ComponentId::VideoRuntime, "VIDEO")
{
}

VideoRuntime::~VideoRuntime() = default;

int VideoRuntime::Initialize()
{
    if (int result = BasicRuntime::Initialize(); result != 0)
        return result;
    SemaphoreLockGuard guard(lock_);
    Subscribe(true);
    // Subscribed by now, so each new watch gets its handler as it is created.
    WatchDriverKeys();
    return 0;
}

int VideoRuntime::Preload()
{
    if (ServiceLocator::GetSystemServices()->GetOSType() == 1)
        ServiceLocator::GetPreferences()->EnsureTranscodeThreshold();
    SemaphoreLockGuard guard(lock_);
    RefreshFeatureCaps();
    RefreshFeatureValues();
    EnsurePowerOptionsCache();
    EnsurePowerSchemes();
    return BasicRuntime::Preload();
}

void VideoRuntime::Unload()
{
    Log::DebugF(kVideoComponent, "Unload");
}

void VideoRuntime::Destroy()
{
    Log::DebugF(kVideoComponent, "Destroy");
    SemaphoreLockGuard guard(lock_);
    // The pending marks make a later start work these out afresh instead of keeping answers from
    // this run.
    swapraTypePending_ = true;
    supportPending_ = true;
    probeHoursPending_ = true;
    if (probeState_ == kProbeArmed || probeState_ == kProbeReported) {
        probeState_ = kProbeIdle;
        SetVideoProbe(kProbeIdle);
    }
    KillProbeTimer();
    // The handlers carry this object as their context, so they are withdrawn before it goes away.
    Subscribe(false);
}

void VideoRuntime::Pause()
{
    Log::DebugF(kVideoComponent, "Pause");
    SemaphoreLockGuard guard(lock_);
    Subscribe(false);
    // Changes made during the pause are not heard, so the values held now cannot be relied on
    // afterwards. Unpause itself reads nothing; the next query does.
    valuesStale_ = true;
}

void VideoRuntime::Unpause()
{
    Log::DebugF(kVideoComponent, "Unpause");
    SemaphoreLockGuard guard(lock_);
    Subscribe(true);
}

void VideoRuntime::Subscribe(bool on)
{
    // Repeated calls do nothing, so Destroy after Pause does not unregister the handlers a second
    // time.
    if (subscribed_ == on)
        return;
    std::vector<int> ids(std::begin(kVideoEvents), std::end(kVideoEvents));
    ids.insert(ids.end(), watches_.begin(), watches_.end());
    for (int id : ids) {
        if (on)
            VideoEvents()->RegisterEventHandler(kVideoComponent, id, &OnEvent, this);
        else
            VideoEvents()->UnregisterEventHandler(kVideoComponent, id, this);
    }
    subscribed_ = on;
}

// The watches stay with the event manager when the runtime ends: another
// runtime may watch the same keys (a key watched already gives its id).
void VideoRuntime::WatchDriverKeys()
{
    for (const auto& gpu : VideoGpus()) {
        if (gpu.GetDriverPath().empty())
            continue;
        const std::string key = kVideoClassKey + gpu.GetDriverPath();
        unsigned watch = 0;
        // The order of the conditions matters. An id already in watches_ stops at the insert, so a
        // repeated call after a GPU change registers no second handler. While paused, a new id is
        // only remembered, and Subscribe(true) registers it later.
        if (VideoEvents()->CreateRegistryEvent(Platform::Hive::LocalMachine, key.c_str(), &watch) == 0 &&
            watches_.insert(watch).second && subscribed_)
            VideoEvents()->RegisterEventHandler(kVideoComponent, static_cast<int>(watch), &OnEvent, this);
    }
}

void VideoRuntime::OnDriverKeyChanged()
{
    // Set ahead of the early return, so that a change which is not announced still gets read.
    valuesStale_ = true;
    // Announced once until the values are read again: further changes
    // meanwhile are read with it.
    if (changeAnnounced_)
        return;
    changeAnnounced_ = true;
    VideoEvents()->PostEvent(KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE, 0, 0);
}

void VideoRuntime::InvalidateValues()
{
    SemaphoreLockGuard guard(lock_);
    valuesStale_ = true;
}

int VideoRuntime::OnEvent(const EventArgs* args)
{
    // The context is the object that Subscribe or WatchDriverKeys passed at registration.
    return args && args->context ? static_cast<VideoRuntime*>(args->context)->HandleEvent(*args) : 0;
}

int VideoRuntime::HandleEvent(const EventArgs& args)
{
    SemaphoreLockGuard guard(lock_);
    // The timer's id is given at run time, so it cannot be a case label below; 0 means that no
    // wait is running. The timer is ended first, so one wait leads to one reevaluation.
    if (probeTimerId_ != 0 && static_cast<int>(args.eventId) == probeTimerId_) {
        KillProbeTimer();
        ReevaluateVideoProbe();
        return 0;
    }
    switch (args.eventId) {
    case KX_EVENT_GPUS_DIRTY:
        // Both stale marks come before the refreshes, which are to read the new set of GPUs rather
        // than keep what was known of the old one.
        capsStale_ = true;
        valuesStale_ = true;
        ForgetRemovedGpus();
        WatchDriverKeys();
        powerOptionsPending_ = true;
        RefreshFeatureCaps();
        RefreshFeatureValues();
        EnsurePowerOptionsCache();
        break;
    case KX_EVENT_GD_QUERYVIDEOVALUES:
    case KX_EVENT_VIDEO_VALUES:
        Log::DebugF(kVideoComponent, "QueryVideoValues recieved");
        // Nothing is read here except for an armed probe; the values wait for the next query.
        valuesStale_ = true;
        if (probeState_ == kProbeArmed)
            ReadVideoProbe();
        break;
    case Platform::WM_POWERBROADCAST:
        // lParam carries the address of the setting's record, so zero is ruled out before the
        // cast.
        if (args.wParam == Platform::PBT_POWERSETTINGCHANGE && args.lParam != 0)
            OnPowerSetting(reinterpret_cast<const void*>(args.lParam));
        break;
    case KX_EVENT_RESTORE_FACTORY_DEFAULTS:
        RestoreToDefault();
        valuesStale_ = true;
        break;
    default:
        // Watch ids also come at run time. An id that is neither listed above nor watched is
        // ignored.
        if (watches_.count(args.eventId) != 0)
            OnDriverKeyChanged();
        break;
    }
    return 0;
}

void VideoRuntime::OnPowerSetting(const void* data)
{
    const auto* record = static_cast<const Platform::PowerBroadcastSetting*>(data);
    // Length and GUID must both match before the data is copied: 16 bytes for the playback
    // setting, itself a GUID, and 4 for the power source. Other records return without touching
    // the probe.
    if (record->dataLength == 16 && record->powerSetting == VideoGuid(Platform::kPowerVideoPlaybackChange)) {
        std::memcpy(osVideoPlayback_.bytes.data(), record->data.data(), 16);
    } else if (record->dataLength == 4 && record->powerSetting == VideoGuid(Platform::kPowerSourceChange)) {
        std::uint32_t source = 0;
        std::memcpy(&source, record->data.data(), 4);
        // Source 0 is mains power; any other value counts as battery.
        onBattery_ = source != 0;
    } else {
        return;
    }
    ReevaluateVideoProbe();
}

void VideoRuntime::UpdateVideoSupport()
{
    SemaphoreLockGuard guard(lock_);
    if (!supportPending_)
        return;
    const auto gpus = VideoGpus();
    // With no GPUs listed yet, the question stays pending and a later call tries again. Once
    // answered, it is not asked again until Destroy.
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
    // Answers what UpdateVideoSupport last found, and false before it has seen a GPU.
    return videoSupported_;
}

Core::VideoPresetList VideoRuntime::GetPresets()
{
    SemaphoreLockGuard guard(lock_);
    // Both refreshes and the answer share one hold of the lock, so no event can change the presets
    // in between.
    RefreshFeatureCaps();
    RefreshFeatureValues();
    return {presetSupport_, caps_.currentPreset, caps_.defaultPreset};
}

std::map<int, bool> VideoRuntime::WritableGpus()
{
    SemaphoreLockGuard guard(lock_);
    // A copy ordered by adapter index, which the caller may read without the lock.
    return {writableGpus_.begin(), writableGpus_.end()};
}

} // namespace Runtime

Runtime::VideoRuntime* ServiceLocator::GetVideoRuntime()
{
    return Get<Runtime::VideoRuntime, Place::VideoRuntime>();
}
