// The video runtime's driver values: the features each GPU's multimedia
// driver offers, the current values read from the first GPU that answers and
// carried to the others, and the user's changes written to every GPU that
// takes them.
#include "areas/video/runtime/VideoRuntime.h"

#include "areas/video/runtime/VideoRuntimeInternal.h"
#include "core/base/Log.h"
#include "core/base/VyxApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <strings.h>

namespace Runtime {

namespace {

// WritePreset posts these two with WMKX_SHOW to name the shell and the page to show.
constexpr int kLauncherShell = 12;
constexpr int kVideoPage = 14;
// The driver has a handful of features; a larger count is read this far.
constexpr int kMaxRecords = 256;

// The feature's own name for a driver record's name; null for one the
// runtime does not write (the video probe included).
const char* KnownFeature(const char (&field)[16])
{
    // The result is the matching constant, not the driver's field, which may fill all 16 bytes
    // without a terminator and goes when the record list does. VideoRecord and Toggle can
    // therefore take it as an ordinary string.
    for (const char* name : {VYX_MMD_PRESET, VYX_MMD_DEMO_MODE, VYX_MMD_STABILO, VYX_MMD_SMOOTHRA,
                             VYX_MMD_BATTERY_ALL_VQ, VYX_MMD_COLOR, VYX_MMD_SHARPNESS, VYX_MMD_BRIGHTNESS})
        if (FeatureIs(field, name))
            return name;
    return nullptr;
}

// A driver float as an int, truncated; not a number gives 0, the ends of
// the range saturate.
int FloatToInt(float value)
{
    // NaN has to be caught first: both comparisons below are false for it, and casting it to int
    // is undefined.
    if (std::isnan(value))
        return 0;
    // The largest int rounds up to 2147483648 as a float, so the test needs >=: that value itself
    // no longer fits an int. The next float below it, 2147483520, does.
    if (value >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<float>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // Truncation is toward zero: 0.5 gives 0 and -1.9 gives -1.
    return static_cast<int>(value);
}

// Brightness travels in the driver's records as a float, the other ranges as
// ints; the runtime keeps every range as ints.
bool IsFloatRange(const VideoFeatureCaps& caps, const VideoRangeFeature* range)
{
    // The test is by address, so range must point into this very caps object, as Range returns it.
    // A copy of the brightness feature would be taken for an int range.
    return range == &caps.brightness;
}

// A range's number from the driver's float or int field.
int DriverRangeNumber(bool asFloat, float floatField, int intField)
{
    return asFloat ? FloatToInt(floatField) : intField;
}

// Fills just the field the driver reads for this kind of range; the other keeps the zero
// VideoRecord gave it.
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
    // The float is compared unrounded. If the current value is 50 and another GPU holds 50.5, the
    // two differ and that GPU is written 50.0, although both would read as 50.
    return asFloat ? record.fFloatValue == static_cast<float>(value) : record.iIntValue == value;
}

// The features cleared for a new read, keeping the current values: a feature
// only a removed GPU offered goes with it.
VideoFeatureCaps ClearedKeepingCurrent(const VideoFeatureCaps& before)
{
    // Support, defaults and limits start afresh because TakeFeatureCaps skips a toggle or range
    // already marked supported; without the clearing, old limits would survive a new read.
    VideoFeatureCaps caps;
    caps.currentPreset = before.currentPreset;
    caps.defaultPreset = before.defaultPreset;
    for (VideoToggleFeature VideoFeatureCaps::*t : {&VideoFeatureCaps::demoMode, &VideoFeatureCaps::stabilo,
                                                    &VideoFeatureCaps::smoothra, &VideoFeatureCaps::batteryAllVQ})
        (caps.*t).current = (before.*t).current;
    for (VideoRangeFeature VideoFeatureCaps::*r :
         {&VideoFeatureCaps::color, &VideoFeatureCaps::sharpness, &VideoFeatureCaps::brightness})
        (caps.*r).current = (before.*r).current;
    return caps;
}

} // namespace

// The bound of 16 keeps the comparison inside a field that has no terminator. Case is ignored.
bool FeatureIs(const char (&field)[16], const char* name)
{
    return strncasecmp(field, name, sizeof field) == 0;
}

VyxMMDFeatureValue VideoRecord(const char* name)
{
    VyxMMDFeatureValue value{};
    // At most 15 characters are copied into the zeroed record, so the name stays terminated.
    std::strncpy(value.strFeatureName, name, sizeof value.strFeatureName - 1);
    return value;
}

// Bounds a count from the driver before it is used to walk a list: -1 gives 0, 300 gives 256.
int RecordCount(int count)
{
    return count < 0 ? 0 : std::min(count, kMaxRecords);
}

// No value means the read failed; an empty vector means the driver answered with no records.
// ApplyValuesToAllGpus tells the two apart, while RefreshFeatureValues passes over both.
std::optional<std::vector<VyxMMDFeatureValue>> ReadFeatureValues(int adapterIndex)
{
    VyxMMDFeatureValue* list = nullptr;
    int count = 0;
    std::optional<std::vector<VyxMMDFeatureValue>> values;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_MMD_FeatureValues_Get, adapterIndex, &list, &count) == 0 && list)
        values.emplace(list, list + RecordCount(count));
    // The records have been copied by now, and the buffer is released on the failure path too.
    VyxApi::FreeBuffer(&list);
    return values;
}

void VideoRuntime::RefreshFeatureCaps()
{
    // GetRangeFeature and others call this with lock_ already held, so the lock must let the same
    // thread in again.
    SemaphoreLockGuard guard(lock_);
    // An empty presetSupport_ marks the first call. After that the driver is asked again only
    // while capsStale_ is set.
    if (!presetSupport_.empty() && !capsStale_)
        return;
    // Each preset gets its entry before the entry point is checked, so without the driver call
    // they all stand as not supported.
    for (int id = 0; id < kPresetCount; ++id)
        presetSupport_[id] = Core::NotSupported;
    if (!VyxApi::Bound(&VyxEntryPoints::Vyx2_MMD_Features_Caps))
        return;
    caps_ = ClearedKeepingCurrent(caps_);

    std::map<int, std::vector<int>> presetsByGpu; // BDF -> offered preset ids
    bool answered = false;
    for (const auto& gpu : VideoGpus()) {
        // A GPU of another vendor is skipped when the system services report it as a power-saving
        // GPU alone; Ovrin GPUs are read without that question.
        if (gpu.vendorId != Core::SystemServices::OvrinVendorId &&
            ServiceLocator::GetSystemServices()->IsSwapraPowerSavingGPUAlone(gpu))
            continue;
        VyxMMDFeatureCaps* list = nullptr;
        int count = 0;
        const int result = ReadFeatureCaps(gpu.adapterIndex, &list, &count);
        // A successful call with no records does not count as an answer, so it leaves the features
        // stale.
        if (result == 0 && count > 0 && list) {
            answered = true;
            const int records = RecordCount(count);
            for (int i = 0; i < records; ++i)
                TakeFeatureCaps(list[i], gpu.bdf, presetsByGpu);
        }
        VyxApi::FreeBuffer(&list);
    }
    // The map has an entry just for the GPUs that reported a preset record. A GPU that failed to
    // answer is absent from it, not present with an empty list.
    presetSupport_ = MergePresetSupport(presetsByGpu);
    // While no GPU has answered, capsStale_ stays as it was, so if it was set the next query asks
    // the drivers again.
    if (answered)
        capsStale_ = false;
}

// The list belongs to the caller, which frees it whatever the result.
int VideoRuntime::ReadFeatureCaps(int adapterIndex, VyxMMDFeatureCaps** list, int* count)
{
    int result = VyxApi::Call(&VyxEntryPoints::Vyx2_MMD_Features_Caps, adapterIndex, list, count);
    if (result != 0) {
        // The driver's multimedia part may not be loaded yet: its loaders
        // start it, and the read is tried once more.
        StartMultimediaDriverLoader();
        // The first attempt's buffer is released and its count reset before the retry reuses both,
        // so a second failure cannot report the first one's count.
        VyxApi::FreeBuffer(list);
        *count = 0;
        result = VyxApi::Call(&VyxEntryPoints::Vyx2_MMD_Features_Caps, adapterIndex, list, count);
    }
    Log::DebugF(kVideoComponent,
                "Vyx2_MMD_Features_Caps After Running sample result : %d\t AdapterIndex : %d\t FeatureCount:%d", result,
                adapterIndex, *count);
    return result;
}

void VideoRuntime::TakeFeatureCaps(const VyxMMDFeatureCaps& f, int bdf, std::map<int, std::vector<int>>& presetsByGpu)
{
    // Bit 0 of the properties says that the GPU supports the feature. The preset record is taken
    // without looking at it.
    const bool supported = (f.iFeatureProperties & 1) != 0;
    if (FeatureIs(f.strFeatureName, VYX_MMD_PRESET)) {
        std::vector<int>& offered = presetsByGpu[bdf];
        // A second preset record from the same GPU replaces the first instead of adding duplicate
        // ids. A mask holding the bits of presets 0 and 2 gives the list 0, 2.
        offered.clear();
        for (int id = 0; id < kPresetCount; ++id)
            if (f.iEnumMask & kPresetBits[id])
                offered.push_back(id);
        // Each GPU's preset record can replace the default, so the last one with a known bit
        // decides; an unknown bit leaves it alone.
        caps_.defaultPreset = PresetFromDriverBit(f.iIntDefault).value_or(caps_.defaultPreset);
    } else if (VideoToggleFeature* t = Toggle(f.strFeatureName)) {
        // The first GPU that supports the toggle settles it. A record without support still stores
        // its default, but a later GPU's record overwrites it.
        if (!t->supported) {
            t->supported = supported;
            t->defaultValue = f.iToggleDefault != 0;
        }
    } else if (VideoRangeFeature* r = Range(f.strFeatureName); r && !r->supported) {
        // As with the toggles, the first supporting GPU gives the limits; they are not merged
        // across GPUs.
        r->supported = supported;
        const bool asFloat = IsFloatRange(caps_, r);
        r->minimum = DriverRangeNumber(asFloat, f.fFloatMin, f.iIntMin);
        r->maximum = DriverRangeNumber(asFloat, f.fFloatMax, f.iIntMax);
        r->step = DriverRangeNumber(asFloat, f.fFloatStep, f.iIntStep);
        // The values are whole numbers: a step below one would let a control
        // stop between them.
        if (r->step < 1) {
            Log::ErrorF(kVideoComponent, "%.16s: the driver's step %d is not a whole step; 1 is used", f.strFeatureName,
                        r->step);
            // A float step of 0.5, for example, is truncated to 0 above and becomes 1 here.
            r->step = 1;
        }
        r->defaultValue = DriverRangeNumber(asFloat, f.fFloatDefault, f.iIntDefault);
    }
}
void VideoRuntime::RefreshFeatureValues()
{
    SemaphoreLockGuard guard(lock_);
    // The flag is cleared only after a GPU has answered, so a read that finds none is repeated at
    // the next query.
    if (!valuesStale_ || !VyxApi::Bound(&VyxEntryPoints::Vyx2_MMD_FeatureValues_Get))
        return;
    for (const auto& gpu : VideoGpus()) {
        const auto values = ReadFeatureValues(gpu.adapterIndex);
        if (!values || values->empty())
            continue;
        // The first GPU that answers gives the current values.
        for (const VyxMMDFeatureValue& v : *values) {
            // A preset bit the runtime does not know keeps the preset it had.
            if (FeatureIs(v.strFeatureName, VYX_MMD_PRESET))
                caps_.currentPreset = PresetFromDriverBit(v.iEnumValue).value_or(caps_.currentPreset);
            else if (VideoToggleFeature* t = Toggle(v.strFeatureName))
                t->current = v.iOn != 0;
            else if (VideoRangeFeature* r = Range(v.strFeatureName))
                r->current = DriverRangeNumber(IsFloatRange(caps_, r), v.fFloatValue, v.iIntValue);
        }
        valuesStale_ = false;
        changeAnnounced_ = false;
        // Being read makes this GPU a target for the user's changes; ApplyValuesToAllGpus skips it
        // and decides about the others.
        writableGpus_[gpu.adapterIndex] = true;
        ApplyValuesToAllGpus(gpu.adapterIndex);
        return;
    }
}

// Brings the other present GPUs to the values just read into caps_. It goes through the records
// each GPU reports, so a feature that GPU does not list is not written to it.
void VideoRuntime::ApplyValuesToAllGpus(int readAdapterIndex)
{
    for (const auto& gpu : VideoGpus()) {
        if (gpu.adapterIndex == readAdapterIndex || gpu.present != 1)
            continue;
        const auto values = ReadFeatureValues(gpu.adapterIndex);
        if (!values) {
            // A GPU already on the list is only marked here, and WriteToAllGpus erases it at the
            // next write. One that was never on the list is not added.
            if (auto it = writableGpus_.find(gpu.adapterIndex); it != writableGpus_.end())
                it->second = false;
            continue;
        }
        for (const VyxMMDFeatureValue& v : *values) {
            const char* name = KnownFeature(v.strFeatureName);
            if (!name)
                continue;
            VyxMMDFeatureValue write = VideoRecord(name);
            bool differs = false;
            if (name == VYX_MMD_PRESET) {
                // An unknown bit gives no preset and so counts as different: the GPU is set to the
                // current preset.
                differs = PresetFromDriverBit(v.iEnumValue) != caps_.currentPreset;
                // The current preset is used as an index, so it must be a valid id. WritePreset
                // turns away ids without a driver bit before storing them.
                write.iEnumValue = kPresetBits[caps_.currentPreset];
            } else if (const VideoToggleFeature* t = Toggle(name)) {
                differs = (v.iOn != 0) != t->current;
                write.iOn = t->current ? 1 : 0;
            } else if (const VideoRangeFeature* r = Range(name)) {
                const bool asFloat = IsFloatRange(caps_, r);
                differs = !HoldsRangeValue(v, asFloat, r->current);
                PutRangeValue(write, asFloat, r->current);
            }
            // This writes to one GPU and, unlike WriteUsersValue, does not mark the values stale
            // on a refusal.
            if (differs)
                WriteValue(gpu.adapterIndex, write);
        }
        writableGpus_[gpu.adapterIndex] = true;
    }
}

// Works on the GPU list alone and asks no driver, whereas the marks ApplyValuesToAllGpus sets
// depend on a read.
void VideoRuntime::ForgetRemovedGpus()
{
    const auto gpus = VideoGpus();
    for (auto it = writableGpus_.begin(); it != writableGpus_.end();) {
        // A GPU still listed but not present (powered off) goes as well.
        const bool present = std::any_of(gpus.begin(), gpus.end(), [&](const Core::GPURecord& gpu) {
            return gpu.adapterIndex == it->first && gpu.present == 1;
        });
        // erase returns the next entry, which keeps the iterator valid; the loop header therefore
        // does not advance it.
        it = present ? std::next(it) : writableGpus_.erase(it);
    }
}

// The pointer leads into caps_, so a change through it changes the cached feature, and it should
// be used only under lock_. Null means the name is not a range.
VideoRangeFeature* VideoRuntime::Range(const char* name)
{
    for (auto [n, r] : {std::pair{VYX_MMD_COLOR, &caps_.color}, std::pair{VYX_MMD_SHARPNESS, &caps_.sharpness},
                        std::pair{VYX_MMD_BRIGHTNESS, &caps_.brightness}})
        if (strncasecmp(name, n, 16) == 0)
            return r;
    return nullptr;
}

VideoToggleFeature* VideoRuntime::Toggle(const char* name)
{
    for (auto [n, t] :
         {std::pair{VYX_MMD_DEMO_MODE, &caps_.demoMode}, std::pair{VYX_MMD_STABILO, &caps_.stabilo},
          std::pair{VYX_MMD_SMOOTHRA, &caps_.smoothra}, std::pair{VYX_MMD_BATTERY_ALL_VQ, &caps_.batteryAllVQ}})
        if (strncasecmp(name, n, 16) == 0)
            return t;
    return nullptr;
}

VideoRangeFeature VideoRuntime::GetRangeFeature(const char* name)
{
    SemaphoreLockGuard guard(lock_);
    // Features come before values, since a new read of the features replaces caps_ as a whole.
    RefreshFeatureCaps();
    RefreshFeatureValues();
    const VideoRangeFeature* r = name ? Range(name) : nullptr;
    // The caller gets a copy it can use after the lock is released; a null or unknown name gives a
    // default-constructed feature.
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

int VideoRuntime::WriteValue(int adapterIndex, const VyxMMDFeatureValue& value)
{
    SemaphoreLockGuard guard(lock_);
    // Without the entry point nothing is written, and 0 tells the caller that nothing was refused.
    if (!VyxApi::Bound(&VyxEntryPoints::Vyx2_MMD_FeatureValues_Set))
        return 0;
    return Log::DriverRefused(
        kVideoComponent, VyxApi::Call(&VyxEntryPoints::Vyx2_MMD_FeatureValues_Set, adapterIndex, &value, 1, 1),
        QStringLiteral("the video feature %1 of adapter %2")
            .arg(QString::fromLatin1(value.strFeatureName, static_cast<int>(qstrnlen(value.strFeatureName, 16))))
            .arg(adapterIndex));
}

// Callers store the new value in caps_ first. On success that stands without another read; after a
// refusal the next read overwrites it.
int VideoRuntime::WriteUsersValue(const VyxMMDFeatureValue& value)
{
    const int refused = WriteToAllGpus(value);
    // The next query reads what the driver kept.
    if (refused != 0)
        valuesStale_ = true;
    return refused;
}

// Each GPU is tried even after a refusal, and the first refusal is returned: results 0, -3, -5
// give -3. With no writable GPU the result is 0.
int VideoRuntime::WriteToAllGpus(const VyxMMDFeatureValue& value)
{
    // A GPU that stopped answering leaves the list at this write.
    int refused = 0;
    for (auto it = writableGpus_.begin(); it != writableGpus_.end();) {
        if (!it->second) {
            it = writableGpus_.erase(it);
            continue;
        }
        if (const int result = WriteValue(it->first, value); result != 0 && refused == 0)
            refused = result;
        ++it;
    }
    return refused;
}

void VideoRuntime::SetPreset(int presetId)
{
    WritePreset(presetId);
}

int VideoRuntime::WritePreset(int presetId)
{
    SemaphoreLockGuard guard(lock_);
    const auto bit = PresetToDriverBit(presetId);
    // An unknown id returns before caps_ is touched, so the cached preset remains valid.
    if (!bit) {
        Log::ErrorF(kVideoComponent, "SetPreset: no preset %d", presetId);
        return 0;
    }
    caps_.currentPreset = presetId;
    VyxMMDFeatureValue value = VideoRecord(VYX_MMD_PRESET);
    value.iEnumValue = *bit;
    const int refused = WriteUsersValue(value);
    const auto atDefault = [](const auto& f) { return f.current == f.defaultValue; };
    // Choosing the custom preset while the five picture settings are still at their defaults asks
    // for the video page to be shown. Demo mode and the battery setting do not count, nor does a
    // refused write.
    if (presetId == kCustomPreset && atDefault(caps_.color) && atDefault(caps_.brightness) &&
        atDefault(caps_.sharpness) && atDefault(caps_.stabilo) && atDefault(caps_.smoothra))
        VideoEvents()->PostEvent(WMKX_SHOW, kLauncherShell, kVideoPage);
    return refused;
}

int VideoRuntime::SetRangeFeature(const char* name, int value)
{
    SemaphoreLockGuard guard(lock_);
    VideoRangeFeature* r = name ? Range(name) : nullptr;
    if (!r)
        return 0;
    // The value is stored and sent as given, without clamping to the feature's minimum and
    // maximum.
    r->current = value;
    VyxMMDFeatureValue record = VideoRecord(name);
    PutRangeValue(record, IsFloatRange(caps_, r), value);
    return WriteUsersValue(record);
}

int VideoRuntime::SetToggleFeature(const char* name, bool on)
{
    SemaphoreLockGuard guard(lock_);
    VideoToggleFeature* t = name ? Toggle(name) : nullptr;
    if (!t)
        return 0;
    t->current = on;
    VyxMMDFeatureValue record = VideoRecord(name);
    record.iOn = on ? 1 : 0;
    return WriteUsersValue(record);
}

void VideoRuntime::RestoreToDefault()
{
    SemaphoreLockGuard guard(lock_);
    // Only features whose cached value is off its default are written, which spares the drivers
    // needless calls.
    for (const char* name : {VYX_MMD_COLOR, VYX_MMD_SHARPNESS, VYX_MMD_BRIGHTNESS})
        if (const VideoRangeFeature* r = Range(name); r->current != r->defaultValue)
            SetRangeFeature(name, r->defaultValue);
    for (const char* name : {VYX_MMD_STABILO, VYX_MMD_SMOOTHRA, VYX_MMD_DEMO_MODE, VYX_MMD_BATTERY_ALL_VQ})
        if (const VideoToggleFeature* t = Toggle(name); t->current != t->defaultValue)
            SetToggleFeature(name, t->defaultValue);
    // The preset comes after the single features: if the default is the custom preset, WritePreset
    // already finds them at their defaults and posts the page.
    if (caps_.currentPreset != caps_.defaultPreset)
        SetPreset(caps_.defaultPreset);
    SetOSPowerOptionsToDefault();
}

} // namespace Runtime
