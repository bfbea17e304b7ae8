/*
 * Keeps one cached set of video settings and brings the GPUs' drivers into line with it. The flags
 * capsStale_ and valuesStale_ mark the cache as old; a refresh takes capabilities first and values
 * second, and the first GPU that answers supplies the values for the others. Setters change the
 * cache and then write to the GPUs listed in writableGpus_. Beside this runs a probe, driven by
 * power messages, driver events and a timer, that announces video playing on battery. The state is
 * shared under lock_, which must admit the same thread again because locked methods call one
 * another.
 */
#include "runtime/video/VideoRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "platform/Power.h"
#include "platform/Process.h"
#include "platform/SystemNotifications.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>
#include <limits>
#include <strings.h>

namespace Runtime {

namespace {

constexpr int kVideoComponent = ComponentId::VideoRuntime;
constexpr int kPresetCount = 8;
constexpr int kCustomPreset = 7;
// The index is the preset id and the entry is the driver's bit for it, so id 1 is 0x10 and id 2 is
// 0x02. The order is not numeric: sorting the table would change what the ids stand for.
constexpr std::array<int, kPresetCount> kPresetBits = {0x01, 0x10, 0x02, 0x20, 0x40, 0x04, 0x08, 0x80};
// Subscribe registers and unregisters from this one list, which keeps the two in step. The probe
// timer's id is not in it, as it is known only at run time; CreateProbeTimer and KillProbeTimer
// handle that one.
constexpr std::uint32_t kVideoEvents[] = {KX_EVENT_GPUS_DIRTY, KX_EVENT_GD_QUERYVIDEOVALUES, KX_EVENT_VIDEO_VALUES,
                                          Platform::WM_POWERBROADCAST, KX_EVENT_RESTORE_FACTORY_DEFAULTS};
constexpr const char* kPreset = "Preset";
constexpr const char* kDemoMode = "DemoMode";
constexpr const char* kStabilo = "Stabilo";
constexpr const char* kSmoothra = "Smoothra";
constexpr const char* kBatteryAllVQ = "BatteryAllVQ";
constexpr const char* kColor = "Color";
constexpr const char* kSharpness = "Sharpness";
constexpr const char* kBrightness = "Brightness";
constexpr const char* kVideoProbe = "VideoProbe";
// The probe's states double as the numbers exchanged with the driver in the "VideoProbe" record.
// The runtime writes 0 and 1; 2 is only read back, as the driver's report.
constexpr int kProbeIdle = 0;
constexpr int kProbeArmed = 1;
constexpr int kProbeReported = 2;
constexpr double kDefaultProbeHours = 24;
constexpr int kValueBufferSize = 256;
// The driver has a handful of features; a larger count is read this far.
constexpr int kMaxRecords = 256;
// The longest command line a loader is started with.
constexpr std::size_t kMaxLoaderPath = 260;
constexpr int kLauncherShell = 12;
constexpr int kVideoPage = 14;
// The operating system's video-playback setting in its multimedia subgroup;
// its index 0 favours video quality, 2 power saving.
constexpr const char* kMultimediaSubgroup = Platform::kPowerMultimediaSubgroup;
constexpr const char* kVideoPlaybackSetting = Platform::kPowerVideoPlaybackSetting;
constexpr std::uint32_t kPowerSavingIndex = 2;
constexpr std::uint32_t kVideoQualityIndex = 0;
constexpr const char* kVideoQualityInEffectGuid = Platform::kPowerVideoQualityValue;
constexpr const char* kPowerSourceGuid = Platform::kPowerSourceChange;

// The compare is bounded by the field's 16 bytes, so a driver name that fills the field without a
// closing NUL is not read past its end.
bool FeatureIs(const char (&field)[16], const char* name)
{
    return strncasecmp(field, name, sizeof field) == 0;
}

// The feature's own name for a driver record's name; null for one the
// runtime does not write ("VideoProbe" included).
const char* KnownFeature(const char (&field)[16])
{
    for (const char* name : {kPreset, kDemoMode, kStabilo, kSmoothra, kBatteryAllVQ, kColor, kSharpness, kBrightness})
        if (FeatureIs(field, name))
            return name;
    return nullptr;
}

// The record starts zeroed and at most 15 characters are copied, so the 16th byte stays NUL and
// the fields a caller does not set are 0.
VyxMMDFeatureValue VideoRecord(const char* name)
{
    VyxMMDFeatureValue value{};
    std::strncpy(value.strFeatureName, name, sizeof value.strFeatureName - 1);
    return value;
}

Platform::Guid VideoGuid(const char* text)
{
    return Platform::ParseGuid(text).value_or(Platform::Guid{});
}

// A driver float as an int, truncated; not a number gives 0, the ends of
// the range saturate.
int FloatToInt(float value)
{
    // The checks must precede the cast, since casting a NaN or an out-of-range float to int is
    // undefined. NaN goes first because it compares false with both limits. In range, 99.9 gives
    // 99 and -0.5 gives 0.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<float>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Bounds the driver's count before it is used to walk the list: -1 gives 0 and 300 gives 256.
int RecordCount(int count)
{
    return count < 0 ? 0 : std::min(count, kMaxRecords);
}

// The feature values a GPU's driver holds (at most kMaxRecords); none when it
// does not answer.
std::optional<std::vector<VyxMMDFeatureValue>> ReadFeatureValues(int adapterIndex)
{
    // The records are copied before the driver's buffer is given back, and the buffer is given
    // back after a failed call as well. A successful call with a count of 0 gives an empty vector,
    // not nullopt, and the callers treat the two differently.
    const auto get = VyxApi::Table.Vyx2_MMD_FeatureValues_Get;
    if (!get)
        return std::nullopt;
    VyxMMDFeatureValue* list = nullptr;
    int count = 0;
    std::optional<std::vector<VyxMMDFeatureValue>> values;
    if (get(VyxApi::GetContext(), adapterIndex, &list, &count) == 0 && list)
        values.emplace(list, list + RecordCount(count));
    VyxApi::FreeBuffer(&list);
    return values;
}

// Brightness travels in the driver's records as a float, the other ranges as
// ints; the runtime keeps every range as ints.
bool IsFloatRange(const VideoFeatureCaps& caps, const VideoRangeFeature* range)
{
    // Told by address, so range must point into the very caps object passed in; a pointer into a
    // copy would be taken for an int range.
    return range == &caps.brightness;
}

// A range's number from the driver's float or int field.
int DriverRangeNumber(bool asFloat, float floatField, int intField)
{
    return asFloat ? FloatToInt(floatField) : intField;
}

void PutRangeValue(VyxMMDFeatureValue& record, bool asFloat, int value)
{
    if (asFloat)
        record.fFloatValue = static_cast<float>(value);
    else
        record.iIntValue = value;
}

// The record holds exactly value, as PutRangeValue writes it.
bool HoldsRangeValue(const VyxMMDFeatureValue& record, bool asFloat, int value)
{
    // Compares with the untruncated float on purpose: a driver value of 50.4 is cached as 50 on
    // reading, yet it does not match 50.0 here, so that GPU is written again.
    return asFloat ? record.fFloatValue == static_cast<float>(value) : record.iIntValue == value;
}

// Reads errno, so it has to be called straight after the failing call, before another call can
// replace the value.
unsigned long LastError()
{
    return static_cast<unsigned long>(errno);
}

Core::EventManager* VideoEvents()
{
    return ServiceLocator::GetEventManager();
}

std::vector<Core::GPURecord> VideoGpus()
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
    // Wants exactly one known bit: 0x20 gives 3, while 0 or a combination such as 0x11 gives
    // nullopt. The refresh methods then keep the preset they had.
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
        for (const auto& [bdf, presets] : presetsByGpu)
            offering += std::find(presets.begin(), presets.end(), id) != presets.end() ? 1 : 0;
        // With one GPU offering {0, 1} and another {0}, preset 0 is supported, 1 partially and 2
        // not at all. Zero must be tested first: with no reporting GPU both counts are 0, and the
        // second test would call the preset supported.
        support[id] = offering == 0           ? Core::NotSupported
                      : offering == reporting ? Core::Supported
                                              : Core::PartiallySupported;
    }
    return support;
}

unsigned VideoRuntime::ProbeWaitMs(double hours)
{
    // Written as a negation so that NaN falls back to the default along with zero and negative
    // hours.
    if (!(hours > 0))
        hours = kDefaultProbeHours;
    const double ms = hours * 60 * 60 * 1000;
    // Again negated, so that NaN and infinity cannot reach the cast below. Half an hour gives
    // 1,800,000 ms.
    if (!(ms < static_cast<double>(Core::EventManager::MaxTimerMs))) {
        Log::ErrorF(kVideoComponent, "VideoProbe interval of %g hours is beyond the timer's range: %lld ms", hours,
                    static_cast<long long>(Core::EventManager::MaxTimerMs));
        return static_cast<unsigned>(Core::EventManager::MaxTimerMs);
    }
    // A tiny interval truncates to 0, such as 0.0000001 hours, which is 0.36 ms; it is raised to 1
    // so that the timer never gets a zero wait.
    return std::max(1u, static_cast<unsigned>(ms));
}

VideoRuntime::VideoRuntime() : BasicRuntime(ComponentId::VideoRuntime, "VIDEO")
{
}

VideoRuntime::~VideoRuntime() = default;

int VideoRuntime::Initialize()
{
    // A failed base start returns before the subscription, so no handler is left pointing at a
    // runtime that did not start.
    if (int result = BasicRuntime::Initialize(); result != 0)
        return result;
    SemaphoreLockGuard guard(lock_);
    Subscribe(true);
    return 0;
}

int VideoRuntime::Preload()
{
    if (ServiceLocator::GetSystemServices()->GetOSType() == 1)
        ServiceLocator::GetPreferences()->EnsureTranscodeThreshold();
    SemaphoreLockGuard guard(lock_);
    // Capabilities come before values because their refresh may start the driver loader, and the
    // value read then comes after that. The lock is still held when the base class preloads.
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
    // These three answers are otherwise asked for once and kept. Marking them pending makes a
    // later use of the runtime ask again.
    swapraTypePending_ = true;
    supportPending_ = true;
    probeHoursPending_ = true;
    // Takes the probe back from the drivers; otherwise their "VideoProbe" value would stay armed
    // after the runtime has stopped listening.
    if (probeState_ == kProbeArmed || probeState_ == kProbeReported) {
        probeState_ = kProbeIdle;
        SetVideoProbe(kProbeIdle);
    }
    // The timer has its own registration outside kVideoEvents, so Subscribe(false) alone would
    // leave its handler in place.
    KillProbeTimer();
    Subscribe(false);
}

void VideoRuntime::Pause()
{
    Log::DebugF(kVideoComponent, "Pause");
    SemaphoreLockGuard guard(lock_);
    Subscribe(false);
    // Events that would mark the values as old are missed while unsubscribed, so the next refresh
    // must read them again. A running probe timer is not stopped by a pause.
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
    // The flag keeps registrations paired: a Pause followed by Destroy unregisters once. The
    // callers hold lock_, which guards the flag.
    if (subscribed_ == on)
        return;
    for (std::uint32_t id : kVideoEvents) {
        if (on)
            VideoEvents()->RegisterEventHandler(kVideoComponent, static_cast<int>(id), &OnEvent, this);
        else
            VideoEvents()->UnregisterEventHandler(kVideoComponent, static_cast<int>(id), this);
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
        // The timer must go first: while probeTimerId_ is set, ReevaluateVideoProbe takes the wait
        // as still running and would return without arming.
        KillProbeTimer();
        ReevaluateVideoProbe();
        return 0;
    }
    switch (args.eventId) {
    case KX_EVENT_GPUS_DIRTY:
        // The caches are marked old before anything is read, and removed GPUs leave the writable
        // list first. The value refresh can then enter the remaining GPUs again with their current
        // state.
        capsStale_ = true;
        valuesStale_ = true;
        ForgetRemovedGpus();
        powerOptionsPending_ = true;
        RefreshFeatureCaps();
        RefreshFeatureValues();
        EnsurePowerOptionsCache();
        break;
    case KX_EVENT_GD_QUERYVIDEOVALUES:
    case KX_EVENT_VIDEO_VALUES:
        Log::DebugF(kVideoComponent, "QueryVideoValues recieved");
        // The values are only marked here; the next refresh fetches them. The probe is read at
        // once, but only when armed, so a report that comes in while idle is ignored.
        valuesStale_ = true;
        if (probeState_ == kProbeArmed)
            ReadVideoProbe();
        break;
    case Platform::WM_POWERBROADCAST:
        // For this message lParam carries the address of the setting record, so 0 has to be turned
        // away before the cast.
        if (args.wParam == Platform::PBT_POWERSETTINGCHANGE && args.lParam != 0)
            OnPowerSetting(reinterpret_cast<const void*>(args.lParam));
        break;
    case KX_EVENT_RESTORE_FACTORY_DEFAULTS:
        RestoreToDefault();
        // The restore works from the cached values. Marking them old afterwards makes the next
        // refresh compare with what the drivers hold, including any write that failed.
        valuesStale_ = true;
        break;
    default:
        break;
    }
    return 0;
}

void VideoRuntime::OnPowerSetting(const void* data)
{
    const auto* record = static_cast<const Platform::PowerBroadcastSetting*>(data);
    // The length is checked together with the id, so the copies below take exactly the 16 or 4
    // bytes the record declares. Other settings return without touching the probe.
    if (record->dataLength == 16 && record->powerSetting == VideoGuid(Platform::kPowerVideoPlaybackChange)) {
        std::memcpy(osVideoPlayback_.bytes.data(), record->data.data(), 16);
    } else if (record->dataLength == 4 && record->powerSetting == VideoGuid(kPowerSourceGuid)) {
        std::uint32_t source = 0;
        std::memcpy(&source, record->data.data(), 4);
        // Source 0 is mains power; every other source counts as battery.
        onBattery_ = source != 0;
    } else {
        return;
    }
    ReevaluateVideoProbe();
}

void VideoRuntime::RefreshFeatureCaps()
{
    SemaphoreLockGuard guard(lock_);
    // An empty map means that no refresh has run yet, so the first call goes through whatever the
    // flag says.
    if (!presetSupport_.empty() && !capsStale_)
        return;
    // Gives all eight ids an entry even when the driver call is missing, so a reader of the map
    // finds each id.
    for (int id = 0; id < kPresetCount; ++id)
        presetSupport_[id] = Core::NotSupported;
    const auto capsCall = VyxApi::Table.Vyx2_MMD_Features_Caps;
    if (!capsCall)
        return;
    // Each refresh starts from cleared features, so a feature only a removed
    // GPU offered goes with it.
    const VideoFeatureCaps before = caps_;
    caps_ = VideoFeatureCaps{};
    // The current settings come from the value refresh, which may not run after this one when the
    // values are not marked old. Without carrying them over, a capability refresh would reset them
    // to the initial ones.
    caps_.currentPreset = before.currentPreset;
    caps_.defaultPreset = before.defaultPreset;
    for (VideoToggleFeature VideoFeatureCaps::*t :
         {&VideoFeatureCaps::demoMode, &VideoFeatureCaps::stabilo, &VideoFeatureCaps::smoothra,
          &VideoFeatureCaps::batteryAllVQ})
        (caps_.*t).current = (before.*t).current;
    for (VideoRangeFeature VideoFeatureCaps::*r :
         {&VideoFeatureCaps::color, &VideoFeatureCaps::sharpness, &VideoFeatureCaps::brightness})
        (caps_.*r).current = (before.*r).current;

    std::map<int, std::vector<int>> presetsByGpu; // BDF -> offered preset ids
    bool answered = false;
    for (const auto& gpu : VideoGpus()) {
        // A GPU with the vendor id OvrinVendorId is always asked; one of another vendor is left
        // out when the system services say it is the power-saving GPU alone.
        if (gpu.vendorId != Core::SystemServices::OvrinVendorId &&
            ServiceLocator::GetSystemServices()->IsSwapraPowerSavingGPUAlone(gpu))
            continue;
        VyxMMDFeatureCaps* list = nullptr;
        int count = 0;
        int result = capsCall(VyxApi::GetContext(), gpu.adapterIndex, &list, &count);
        if (result != 0) {
            // One second try after a failure: the loader runs, the first call's buffer is given
            // back and the count is cleared, because the second call fills the same two variables.
            StartMultimediaDriverLoader();
            VyxApi::FreeBuffer(&list);
            count = 0;
            result = capsCall(VyxApi::GetContext(), gpu.adapterIndex, &list, &count);
        }
        Log::DebugF(kVideoComponent,
                    "Vyx2_MMD_Features_Caps After Running sample result : %d\t AdapterIndex : %d\t FeatureCount:%d",
                    result, gpu.adapterIndex, count);
        if (result == 0 && count > 0 && list) {
            answered = true;
            const int records = RecordCount(count);
            for (int i = 0; i < records; ++i) {
                const VyxMMDFeatureCaps& f = list[i];
                const bool supported = (f.iFeatureProperties & 1) != 0;
                if (FeatureIs(f.strFeatureName, kPreset)) {
                    // The entry is made even when the mask offers nothing, so this GPU still
                    // counts as reporting in MergePresetSupport. A mask of 0x13 gives the ids 0, 1
                    // and 2.
                    std::vector<int>& offered = presetsByGpu[gpu.bdf];
                    offered.clear();
                    for (int id = 0; id < kPresetCount; ++id)
                        if (f.iEnumMask & kPresetBits[id])
                            offered.push_back(id);
                    // The last GPU that reports a known default decides. An unknown bit leaves the
                    // earlier default in place.
                    caps_.defaultPreset = PresetFromDriverBit(f.iIntDefault).value_or(caps_.defaultPreset);
                } else if (VideoToggleFeature* t = Toggle(f.strFeatureName)) {
                    // The first GPU that supports the feature fixes its default. Records from GPUs
                    // without support are overwritten until one is found, and later GPUs change
                    // nothing.
                    if (!t->supported) {
                        t->supported = supported;
                        t->defaultValue = f.iToggleDefault != 0;
                    }
                } else if (VideoRangeFeature* r = Range(f.strFeatureName)) {
                    if (r->supported)
                        continue;
                    r->supported = supported;
                    const bool asFloat = IsFloatRange(caps_, r);
                    r->minimum = DriverRangeNumber(asFloat, f.fFloatMin, f.iIntMin);
                    r->maximum = DriverRangeNumber(asFloat, f.fFloatMax, f.iIntMax);
                    // A float step of 0.5 is truncated to 0 here, which the check below turns into
                    // 1.
                    r->step = DriverRangeNumber(asFloat, f.fFloatStep, f.iIntStep);
                    // The values are whole numbers: a step below one would let
                    // a control stop between them.
                    if (r->step < 1) {
                        Log::ErrorF(kVideoComponent, "%.16s: the driver's step %d is not a whole step; 1 is used",
                                    f.strFeatureName, r->step);
                        r->step = 1;
                    }
                    r->defaultValue = DriverRangeNumber(asFloat, f.fFloatDefault, f.iIntDefault);
                }
            }
        }
        VyxApi::FreeBuffer(&list);
    }
    presetSupport_ = MergePresetSupport(presetsByGpu);
    // With no answer from any GPU the flag stays set, so the next getter asks the drivers again
    // instead of keeping an empty result.
    if (answered)
        capsStale_ = false;
}

void VideoRuntime::RefreshFeatureValues()
{
    SemaphoreLockGuard guard(lock_);
    // The flag is cleared only after a GPU has answered, so while none does, each call tries
    // again.
    if (!valuesStale_ || !VyxApi::Table.Vyx2_MMD_FeatureValues_Get)
        return;
    for (const auto& gpu : VideoGpus()) {
        const auto values = ReadFeatureValues(gpu.adapterIndex);
        // An empty answer counts as none here, and the next GPU is asked; it would give no values
        // to spread to the others.
        if (!values || values->empty())
            continue;
        // The first GPU that answers gives the current values.
        for (const VyxMMDFeatureValue& v : *values) {
            if (FeatureIs(v.strFeatureName, kPreset))
                caps_.currentPreset = PresetFromDriverBit(v.iEnumValue).value_or(caps_.currentPreset);
            else if (VideoToggleFeature* t = Toggle(v.strFeatureName))
                t->current = v.iOn != 0;
            else if (VideoRangeFeature* r = Range(v.strFeatureName))
                r->current = DriverRangeNumber(IsFloatRange(caps_, r), v.fFloatValue, v.iIntValue);
        }
        valuesStale_ = false;
        // The GPU that was read is entered here because ApplyValuesToAllGpus skips it.
        writableGpus_[gpu.adapterIndex] = true;
        ApplyValuesToAllGpus(gpu.adapterIndex);
        return;
    }
}

void VideoRuntime::ApplyValuesToAllGpus(int readAdapterIndex)
{
    for (const auto& gpu : VideoGpus()) {
        if (gpu.adapterIndex == readAdapterIndex || gpu.present != 1)
            continue;
        const auto values = ReadFeatureValues(gpu.adapterIndex);
        // A GPU that was writable is only marked, not removed. If it answers at a later refresh it
        // is writable again; if a write comes first, WriteToAllGpus drops it.
        if (!values) {
            if (auto it = writableGpus_.find(gpu.adapterIndex); it != writableGpus_.end())
                it->second = false;
            continue;
        }
        // Walks the GPU's own records, so a feature it does not report is not written to it.
        for (const VyxMMDFeatureValue& v : *values) {
            const char* name = KnownFeature(v.strFeatureName);
            if (!name)
                continue;
            VyxMMDFeatureValue write = VideoRecord(name);
            bool differs = false;
            // Compares pointers, not text. This holds because KnownFeature returns one of the name
            // constants themselves and not the driver's field.
            if (name == kPreset) {
                // An unknown bit gives nullopt, which differs from any preset, so that GPU is
                // written. The next line indexes the table with currentPreset, which must
                // therefore stay within 0 to 7.
                differs = PresetFromDriverBit(v.iEnumValue) != caps_.currentPreset;
                write.iEnumValue = kPresetBits[caps_.currentPreset];
            } else if (const VideoToggleFeature* t = Toggle(name)) {
                differs = (v.iOn != 0) != t->current;
                write.iOn = t->current ? 1 : 0;
            } else if (const VideoRangeFeature* r = Range(name)) {
                const bool asFloat = IsFloatRange(caps_, r);
                differs = !HoldsRangeValue(v, asFloat, r->current);
                PutRangeValue(write, asFloat, r->current);
            }
            if (differs)
                WriteValue(gpu.adapterIndex, write);
        }
        writableGpus_[gpu.adapterIndex] = true;
    }
}

void VideoRuntime::ForgetRemovedGpus()
{
    const auto gpus = VideoGpus();
    for (auto it = writableGpus_.begin(); it != writableGpus_.end();) {
        // A GPU still listed but not present (powered off) goes as well.
        const bool present = std::any_of(gpus.begin(), gpus.end(), [&](const Core::GPURecord& gpu) {
            return gpu.adapterIndex == it->first && gpu.present == 1;
        });
        // The iterator moves on here and not in the loop header, because erase invalidates it and
        // returns the next entry.
        it = present ? std::next(it) : writableGpus_.erase(it);
    }
}

void VideoRuntime::StartMultimediaDriverLoader()
{
    SemaphoreLockGuard guard(lock_);
    // The type is asked for once and kept until Destroy marks it pending; it decides which loader
    // programs are started.
    if (swapraTypePending_) {
        swapraType_ = ServiceLocator::GetSystemServices()->GetSwapraType();
        swapraTypePending_ = false;
    }
    if (swapraType_ == 1) {
        StartLoader("Pendrel");
        StartLoader("PendrelSwapraDiscrete");
    } else if (swapraType_ == 2) {
        StartLoader("PendrelSwapraDiscrete");
    } else {
        ProbeVideoProcessor();
    }
}

void VideoRuntime::StartLoader(const char* program)
{
    const std::string directory = ServiceLocator::GetPreferences()->GetApplicationDirectory().toStdString();
    // The arguments " -h -i" add 6 characters, so the longest path that is started has 253: 253 +
    // 6 = 259 stays below 260.
    const std::string path = directory + "/" + program;
    // The loader is started by its full path with its own arguments; a path
    // that does not fit a command line is not started at all.
    if (path.size() + std::strlen(" -h -i") >= kMaxLoaderPath) {
        Log::ErrorF(kVideoComponent, "Load %s failed: the path is longer than %zu characters", program,
                    kMaxLoaderPath - 1);
        return;
    }
    // The capability refresh calls this with lock_ held, so the bounded wait below also holds up
    // other threads that need the runtime. That is why a slow loader is handed to a thread of its
    // own, which takes the process id by value.
    const std::optional<int> pid = Platform::StartProcess(path, {"-h", "-i"}, false);
    if (!pid) {
        Log::ErrorF(kVideoComponent, "Load %s failed", program);
        return;
    }
    // A loader that outlives the wait is reaped when it ends, off this thread.
    if (!Platform::WaitProcess(*pid, 1000))
        std::thread([process = *pid] { Platform::WaitProcess(process); }).detach();
    // Success means that the program was started; how it ended is not looked at.
    Log::DebugF(kVideoComponent, "Load %s successful", program);
}

void VideoRuntime::ProbeVideoProcessor()
{
    // The video-processor probes only wake the driver's video part; their
    // results are not used, and this machine has no video processor to ask.
    switch (ServiceLocator::GetSystemServices()->GetOSType()) {
    case 1:
        Log::DebugF(kVideoComponent, "DXVA2 video processor probe");
        break;
    case 3:
    case 4:
        Log::DebugF(kVideoComponent, "Direct3D 11 video device probe");
        break;
    default:
        Log::DebugF(kVideoComponent, "Old or unknown");
        break;
    }
}

void VideoRuntime::EnsurePowerOptionsCache()
{
    SemaphoreLockGuard guard(lock_);
    const auto get = VyxApi::Table.Vyx2_Adapter_RegValueString_Get;
    // The answers are kept until a GPU change marks them pending. True for a GPU means that
    // battery quality goes through the driver's own feature, false that it goes through the
    // operating system's power settings.
    if (!powerOptionsPending_ || !get)
        return;
    powerOptions_.clear();
    for (const auto& gpu : VideoGpus()) {
        // A fresh buffer per GPU: a failed read counts as not "1".
        char buffer[kValueBufferSize] = {};
        const int result =
            get(VyxApi::GetContext(), gpu.adapterIndex, 1, "UMD", "NoOSPowerOptions", kValueBufferSize, buffer);
        // Closes the text in case the driver filled the whole buffer; the compare below would
        // otherwise run past it.
        buffer[kValueBufferSize - 1] = '\0';
        if (result != 0)
            Log::DebugF(kVideoComponent, "EnsureOSPowerOptionsDisabledCache Vyx2_Adapter_RegValueString_Get failed: %d",
                        result);
        powerOptions_[gpu.bdf] = result == 0 && strcasecmp(buffer, "1") == 0;
    }
    // Cleared even when a read failed, so a failed GPU stays at false until the next GPU change.
    powerOptionsPending_ = false;
}

void VideoRuntime::EnsurePowerSchemes()
{
    SemaphoreLockGuard guard(lock_);
    // Asks again only while the list is empty; once filled, the same schemes are used from then
    // on.
    if (powerSchemes_.empty())
        powerSchemes_ = Platform::PowerEnumerateSchemes();
}

bool VideoRuntime::AnyPowerOption(bool keptByGpu) const
{
    // On a mixed machine both questions are answered with true, and with an empty cache both with
    // false, so callers must ask for the side they mean and not negate the other.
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
    const auto gpus = VideoGpus();
    // An empty list decides nothing: the question stays pending, so a later call can settle it
    // once GPUs are listed.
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
    // Gives the last stored answer without working it out; UpdateVideoSupport must have run with
    // GPUs listed for it to reflect the machine.
    return videoSupported_;
}

Core::VideoPresetList VideoRuntime::GetPresets()
{
    SemaphoreLockGuard guard(lock_);
    // Both refreshes and the copy run under one lock, so the support map and the two preset ids
    // belong to the same state.
    RefreshFeatureCaps();
    RefreshFeatureValues();
    return {presetSupport_, caps_.currentPreset, caps_.defaultPreset};
}

VideoRangeFeature* VideoRuntime::Range(const char* name)
{
    // Returns a pointer into caps_, which IsFloatRange relies on. Use it only while holding lock_,
    // since a refresh on another thread may rewrite the feature. The limit of 16 matches the
    // driver's name field, which may lack a NUL.
    for (auto [n, r] : {std::pair{kColor, &caps_.color}, std::pair{kSharpness, &caps_.sharpness},
                        std::pair{kBrightness, &caps_.brightness}})
        if (strncasecmp(name, n, 16) == 0)
            return r;
    return nullptr;
}

VideoToggleFeature* VideoRuntime::Toggle(const char* name)
{
    for (auto [n, t] : {std::pair{kDemoMode, &caps_.demoMode}, std::pair{kStabilo, &caps_.stabilo},
                        std::pair{kSmoothra, &caps_.smoothra}, std::pair{kBatteryAllVQ, &caps_.batteryAllVQ}})
        if (strncasecmp(name, n, 16) == 0)
            return t;
    return nullptr;
}

VideoRangeFeature VideoRuntime::GetRangeFeature(const char* name)
{
    SemaphoreLockGuard guard(lock_);
    RefreshFeatureCaps();
    RefreshFeatureValues();
    const VideoRangeFeature* r = name ? Range(name) : nullptr;
    // Returned as a copy, as the cache may change once the lock is released. A null or unknown
    // name gives a default-constructed feature.
    return r ? *r : VideoRangeFeature{};
}

VideoToggleFeature VideoRuntime::GetToggleFeature(const char* name)
{
    SemaphoreLockGuard guard(lock_);
    RefreshFeatureCaps();
    RefreshFeatureValues();
    const VideoToggleFeature* t = name ? Toggle(name) : nullptr;
    return t ? *t : VideoToggleFeature{};
}

void VideoRuntime::WriteValue(int adapterIndex, const VyxMMDFeatureValue& value)
{
    SemaphoreLockGuard guard(lock_);
    const auto set = VyxApi::Table.Vyx2_MMD_FeatureValues_Set;
    if (!set)
        return;
    // A failed write is logged and nothing more: the GPU stays in the list and the cache keeps the
    // new value.
    if (int result = set(VyxApi::GetContext(), adapterIndex, &value, 1, 1); result != 0)
        Log::ErrorF(kVideoComponent, "Vyx2_MMD_FeatureValues_Set Failed:Result - %d\t AdapterIndex - %d", result,
                    adapterIndex);
}

void VideoRuntime::WriteToAllGpus(const VyxMMDFeatureValue& value)
{
    // A GPU that stopped answering leaves the list at this write.
    for (auto it = writableGpus_.begin(); it != writableGpus_.end();) {
        // Entries are made by the value refresh alone, so before its first success the list is
        // empty and a setter changes just the cache. The caller holds lock_.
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
    // An unknown id is turned away before the cache changes, because currentPreset later serves as
    // an index into kPresetBits.
    if (!bit) {
        Log::ErrorF(kVideoComponent, "SetPreset: no preset %d", presetId);
        return;
    }
    caps_.currentPreset = presetId;
    VyxMMDFeatureValue value = VideoRecord(kPreset);
    value.iEnumValue = *bit;
    WriteToAllGpus(value);
    const auto atDefault = [](const auto& f) { return f.current == f.defaultValue; };
    // Choosing preset 7 while these five features are all at their defaults also asks the launcher
    // to show its video page. One changed feature, such as colour, is enough to prevent it. Demo
    // mode and the battery feature are not considered.
    if (presetId == kCustomPreset && atDefault(caps_.color) && atDefault(caps_.brightness) &&
        atDefault(caps_.sharpness) && atDefault(caps_.stabilo) && atDefault(caps_.smoothra))
        VideoEvents()->PostEvent(WMKX_SHOW, kLauncherShell, kVideoPage);
}

void VideoRuntime::SetRangeFeature(const char* name, int value)
{
    SemaphoreLockGuard guard(lock_);
    VideoRangeFeature* r = name ? Range(name) : nullptr;
    if (!r)
        return;
    // The value is kept and sent as given; holding it within the feature's minimum and maximum is
    // the caller's part.
    r->current = value;
    VyxMMDFeatureValue record = VideoRecord(name);
    PutRangeValue(record, IsFloatRange(caps_, r), value);
    WriteToAllGpus(record);
}

void VideoRuntime::SetToggleFeature(const char* name, bool on)
{
    SemaphoreLockGuard guard(lock_);
    VideoToggleFeature* t = name ? Toggle(name) : nullptr;
    if (!t)
        return;
    // The cache takes the new state before the writes, so it holds even when no GPU is writable at
    // the moment.
    t->current = on;
    VyxMMDFeatureValue record = VideoRecord(name);
    record.iOn = on ? 1 : 0;
    WriteToAllGpus(record);
}

void VideoRuntime::RestoreToDefault()
{
    SemaphoreLockGuard guard(lock_);
    // Range and Toggle cannot return null here, as the names are the ones they know. Features
    // already at their default cause no driver call.
    for (const char* name : {kColor, kSharpness, kBrightness})
        if (const VideoRangeFeature* r = Range(name); r->current != r->defaultValue)
            SetRangeFeature(name, r->defaultValue);
    for (const char* name : {kStabilo, kSmoothra, kDemoMode, kBatteryAllVQ})
        if (const VideoToggleFeature* t = Toggle(name); t->current != t->defaultValue)
            SetToggleFeature(name, t->defaultValue);
    // The preset goes last, when the features above are back at their defaults. If the default
    // preset is 7, SetPreset therefore posts the event that shows the video page.
    if (caps_.currentPreset != caps_.defaultPreset)
        SetPreset(caps_.defaultPreset);
    SetOSPowerOptionsToDefault();
}

void VideoRuntime::SetBatteryVideoQuality(bool on)
{
    SemaphoreLockGuard guard(lock_);
    EnsurePowerOptionsCache();
    // Two separate checks instead of an either-or: on a mixed machine the driver feature and the
    // system setting are both changed. On the system side, on becomes index 0 and off becomes
    // index 2.
    if (AnyPowerOption(true))
        SetToggleFeature(kBatteryAllVQ, on);
    if (AnyPowerOption(false))
        SetOSVideoPlaybackPower(on ? kVideoQualityIndex : kPowerSavingIndex);
}

void VideoRuntime::SetOSVideoPlaybackPower(std::uint32_t index)
{
    SemaphoreLockGuard guard(lock_);
    const std::string active = Platform::PowerGetActiveScheme();
    if (active.empty()) {
        Log::ErrorF(kVideoComponent, "PowerGetActiveScheme failed");
        return;
    }
    EnsurePowerSchemes();
    // Writes each scheme for mains and for battery, so the choice holds when the user changes
    // scheme or power source: three schemes make six writes. One failed write does not stop the
    // rest.
    for (const std::string& scheme : powerSchemes_)
        for (bool ac : {true, false})
            if (!Platform::PowerWriteValueIndex(scheme, kMultimediaSubgroup, kVideoPlaybackSetting, ac, index))
                Log::ErrorF(kVideoComponent, "SetOSPowerOptionsToDefault failed: %lu", LastError());
    // The scheme that was active before is activated again, so the user's choice of scheme is
    // kept; in the Windows power model this step also puts the changed values into effect.
    Platform::PowerSetActiveScheme(active);
}

void VideoRuntime::SetOSPowerOptionsToDefault()
{
    SemaphoreLockGuard guard(lock_);
    // The system's settings are left alone unless at least one GPU relies on them; with an empty
    // cache nothing is touched.
    if (!AnyPowerOption(false))
        return;
    const std::string active = Platform::PowerGetActiveScheme();
    if (active.empty())
        return;
    EnsurePowerSchemes();
    for (const std::string& scheme : powerSchemes_) {
        for (bool ac : {true, false}) {
            // The default is read for each scheme and power source, since they may differ. A
            // failed read skips that pair alone, as there is no index to write.
            const auto defaultIndex = Platform::PowerReadDefaultIndex(scheme, kMultimediaSubgroup, kVideoPlaybackSetting, ac);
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
    // Compares with the value of the last power broadcast, so the answer is only as recent as that
    // message.
    return osVideoPlayback_ == VideoGuid(kVideoQualityInEffectGuid);
}

bool VideoRuntime::IsVideoQualityAvailable()
{
    SemaphoreLockGuard guard(lock_);
    RefreshFeatureCaps();
    RefreshFeatureValues();
    EnsurePowerOptionsCache();
    if (!AnyPowerOption(true))
        return OSVideoQualityInEffect();
    // As soon as one GPU uses the driver feature, that feature decides alone. Quality is then
    // missing only when the feature is supported, the machine is on battery and the feature is
    // off.
    return !(caps_.batteryAllVQ.supported && onBattery_ && !caps_.batteryAllVQ.current);
}

bool VideoRuntime::IsVideoQualityAvailableOnAllGpus()
{
    SemaphoreLockGuard guard(lock_);
    RefreshFeatureCaps();
    RefreshFeatureValues();
    EnsurePowerOptionsCache();
    bool all = true;
    // Unlike IsVideoQualityAvailable, this judges each GPU by its own route and needs all of them
    // to agree. With no entries the answer is true, whereas the other method falls back to the
    // system setting.
    for (const auto& [bdf, kept] : powerOptions_) {
        if (!kept)
            all = all && OSVideoQualityInEffect();
        else if (caps_.batteryAllVQ.supported)
            all = all && !(onBattery_ && !caps_.batteryAllVQ.current);
    }
    return all;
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
        // Ends a wait as well, so going back to battery can arm the probe at once instead of after
        // the remaining hours.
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
    VyxMMDFeatureValue record = VideoRecord(kVideoProbe);
    record.iIntValue = value;
    // Writes to the GPUs that are present instead of going through writableGpus_, so the probe
    // does not depend on an earlier value refresh.
    for (const auto& gpu : VideoGpus())
        if (gpu.present == 1)
            WriteValue(gpu.adapterIndex, record);
}

void VideoRuntime::ReadVideoProbe()
{
    if (!VyxApi::Table.Vyx2_MMD_FeatureValues_Get)
        return;
    for (const auto& gpu : VideoGpus()) {
        if (gpu.present != 1)
            continue;
        if (const auto values = ReadFeatureValues(gpu.adapterIndex)) {
            for (const VyxMMDFeatureValue& v : *values) {
                if (!FeatureIs(v.strFeatureName, kVideoProbe))
                    continue;
                // Only a report counts: a GPU still idle (or a value outside
                // the probe's states) does not disarm what the others armed.
                if (v.iIntValue == kProbeReported)
                    probeState_ = kProbeReported;
                // Only the first "VideoProbe" record of a GPU is looked at.
                break;
            }
        }
        if (probeState_ == kProbeReported) {
            Log::DebugF(kVideoComponent, "Vyx2_MMD_FeatureValues_Set : GetVideoProbe: Value - %d", probeState_);
            break;
        }
    }
    // Without a report the probe stays armed and nothing is posted.
    if (probeState_ != kProbeReported)
        return;
    VideoEvents()->PostEvent(KX_EVENT_VIDEO_PLAYING_ON_BATTERY, 0, 0);
    // The timer spaces out the reports: while it runs, ReevaluateVideoProbe does not arm the
    // probe. If it cannot be created, the next power message may arm the probe without a wait.
    CreateProbeTimer();
    probeState_ = kProbeIdle;
    // Sets the drivers back to 0 as well, so the same report is not found again once the probe is
    // armed anew.
    SetVideoProbe(kProbeIdle);
}

double VideoRuntime::ProbeIntervalHours()
{
    SemaphoreLockGuard guard(lock_);
    // The preference is read once and kept until Destroy, so a change made in between does not
    // reach a running session.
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
    // The id goes into a local first, so after a failure probeTimerId_ stays 0, which stands for
    // no timer.
    if (VideoEvents()->CreateTimerEvent(waitMs, &timerId) != 0) {
        Log::ErrorF(kVideoComponent, "Failed to create VideoProbe_Wait timer");
        return;
    }
    probeTimerId_ = timerId;
    probeTimerMs_ = waitMs;
    // The timer's id is also its event id, so it is delivered through the same OnEvent;
    // HandleEvent recognises it before looking at the fixed ids.
    VideoEvents()->RegisterEventHandler(kVideoComponent, probeTimerId_, &OnEvent, this);
}

void VideoRuntime::KillProbeTimer()
{
    if (probeTimerId_ == 0)
        return;
    // The handler is removed while the id is still known; the id is then cleared so that a second
    // call does nothing and a new timer can be created.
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
    // This is the wait the timer was created with, not the time left; 0 when none is running.
    return probeTimerMs_;
}

int VideoRuntime::ProbeTimerId()
{
    SemaphoreLockGuard guard(lock_);
    return probeTimerId_;
}

std::map<int, bool> VideoRuntime::WritableGpus()
{
    SemaphoreLockGuard guard(lock_);
    // A copy that also lists GPUs marked false: these have stopped answering and are dropped at
    // the next write to all GPUs.
    return {writableGpus_.begin(), writableGpus_.end()};
}

} // namespace Runtime

Runtime::VideoRuntime* ServiceLocator::GetVideoRuntime()
{
    // Deleted eleventh by DestroyAll.
    return Get<Runtime::VideoRuntime, 11>();
}
