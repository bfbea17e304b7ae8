// The multimedia driver's video features: capabilities from the machine
// file, values the host writes kept below the adapter's driver key
// ("<driver key>\MMD", a DWORD per feature, "Brightness" as text). A write
// the adapter does not offer (a preset outside its mask, a value outside its
// range, a feature it does not support) is refused and changes nothing; a
// write that changes a value fires the driver's video-values event.
#include "standins/vyxlib/VyxLibInternal.h"

#include "interfaces/VyxDriverNames.h"

#include "platform/MachineRoot.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <vector>

using namespace VyxLib;

namespace {

// Answers what video features an adapter offers, what values they have now, and takes new values.
// Capabilities and fallbacks come from the context's machine snapshot, while values are read from
// and written to the registry at each call, so a write shows without a refresh. Each entry point
// opens through EnterVideo; a write then passes every record through Check before the registry is
// touched, and fires one event if a value changed. The number here is that of the capability
// records the library fills itself.
constexpr int kOwnCaps = 8;
// One more than the capability records: the video probe has a value but no capabilities.
constexpr int kOwnValues = 9;

std::string ValuesKey(const VyxSim::Adapter& adapter)
{
    return VyxSim::MultimediaKey(adapter);
}

// A value that is missing or not a DWORD gives the fallback. The cast back to int restores
// negative numbers, which Check stores as their unsigned bit pattern: 0xFFFFFFFB reads as -5.
int StoredValue(const VyxSim::StoredValues& stored, const char* name, int fallback)
{
    const Platform::RegValue* value = VyxSim::FindStoredValue(stored, name);
    return value && value->type == Platform::RegType::Dword ? static_cast<int>(value->number) : fallback;
}

// Brightness is stored as text, so a value of another type counts as absent and gives the
// machine's default. Text that does not begin with a number reads as 0.
float StoredBrightness(const VyxSim::StoredValues& stored, const VyxSim::Adapter& adapter)
{
    const Platform::RegValue* value = VyxSim::FindStoredValue(stored, VYX_MMD_BRIGHTNESS);
    if (value && value->type == Platform::RegType::String)
        return std::strtof(value->text.c_str(), nullptr);
    return static_cast<float>(adapter.video.brightness.defaultValue);
}

// A loader's start makes the driver's multimedia part answer.
bool LoaderRan()
{
    const auto programs = Platform::MachineRoot() / "programs";
    // With an error code passed, a path that cannot be examined counts as absent instead of
    // throwing.
    std::error_code error;
    return std::filesystem::exists(programs / "Pendrel.log", error) ||
           std::filesystem::exists(programs / "PendrelSwapraDiscrete.log", error);
}

// Opens a multimedia call on an adapter whose driver reports video features.
Call EnterVideo(const char* name, VyxContext context, int adapterIndex, const void* a, const void* b)
{
    // The two pointers serve the journal alone; the entry points check them for null afterwards. A
    // result from the shared opening takes precedence over the missing video support tested next.
    Call call = EnterAdapter(name, context, adapterIndex, a, b);
    if (call.result == VYX_OK && (!call.adapter->video.reported || call.adapter->driverPath.empty()))
        call.result = VYX_ERR_NOT_SUPPORTED;
    return call;
}

// Clearing the whole field and copying at most 15 characters keeps the name terminated.
void Name(char (&field)[16], const char* name)
{
    std::memset(field, 0, sizeof field);
    std::strncpy(field, name, sizeof field - 1);
}

void ToggleCaps(VyxMMDFeatureCaps& caps, const char* name, bool supported, bool defaultOn)
{
    Name(caps.strFeatureName, name);
    caps.iFeatureProperties = supported ? 1 : 0;
    caps.iToggleDefault = defaultOn ? 1 : 0;
}

// Fills either the float or the integer limits; the other set stays as the caller cleared it.
// Integer limits lose their fraction, so a step of 0.5 would be reported as 0.
void RangeCaps(VyxMMDFeatureCaps& caps, const char* name, const VyxSim::VideoRange& range, bool floating)
{
    Name(caps.strFeatureName, name);
    caps.iFeatureProperties = range.supported ? 1 : 0;
    if (floating) {
        caps.fFloatMin = static_cast<float>(range.minimum);
        caps.fFloatMax = static_cast<float>(range.maximum);
        caps.fFloatStep = static_cast<float>(range.step);
        caps.fFloatDefault = static_cast<float>(range.defaultValue);
    } else {
        caps.iIntMin = static_cast<int>(range.minimum);
        caps.iIntMax = static_cast<int>(range.maximum);
        caps.iIntStep = static_cast<int>(range.step);
        caps.iIntDefault = static_cast<int>(range.defaultValue);
    }
}

// Both bounds are included. The finite test matters for brightness, where the caller's float may
// be infinite or not a number; the step plays no part.
bool InRange(const VyxSim::VideoRange& range, double value)
{
    return range.supported && std::isfinite(value) && value >= range.minimum && value <= range.maximum;
}

// Null means the name is none of these three, not that the feature is unsupported; Check tests
// that separately. The battery feature is kept as two plain flags, so Check handles it on its own.
const VyxSim::VideoToggle* ToggleOf(const VyxSim::VideoFeatures& video, const std::string& name)
{
    if (strcasecmp(name.c_str(), VYX_MMD_DEMO_MODE) == 0)
        return &video.demoMode;
    if (strcasecmp(name.c_str(), VYX_MMD_STABILO) == 0)
        return &video.stabilo;
    if (strcasecmp(name.c_str(), VYX_MMD_SMOOTHRA) == 0)
        return &video.smoothra;
    return nullptr;
}

// Brightness is left out because its value arrives in the float field, and Check handles it in a
// branch of its own.
const VyxSim::VideoRange* IntRangeOf(const VyxSim::VideoFeatures& video, const std::string& name)
{
    if (strcasecmp(name.c_str(), VYX_MMD_COLOR) == 0)
        return &video.color;
    if (strcasecmp(name.c_str(), VYX_MMD_SHARPNESS) == 0)
        return &video.sharpness;
    return nullptr;
}

// What one value record writes: the registry value's name and its new
// value, or the refusal.
struct VideoWrite {
    // Anything but VYX_OK means name and value must not be written.
    int result = VYX_OK;
    std::string name;
    Platform::RegValue value;
};

// Turns one record into a registry write without touching the registry. The feature name, compared
// without regard to case, decides which field of the record is read: iEnumValue, iOn, iIntValue or
// fFloatValue. An unsupported or unknown feature gives VYX_ERR_NOT_SUPPORTED, a bad value for a
// supported one VYX_ERR_INVALID_PARAM.
VideoWrite Check(const VyxSim::Adapter& adapter, const VyxMMDFeatureValue& record)
{
    const VyxSim::VideoFeatures& video = adapter.video;
    VideoWrite w;
    // The length is bounded by the field, so a name that fills it without a terminator is not read
    // past its end.
    w.name.assign(record.strFeatureName, strnlen(record.strFeatureName, sizeof record.strFeatureName));
    const auto refuse = [&w](int result) {
        w.result = result;
        return w;
    };
    if (strcasecmp(w.name.c_str(), VYX_MMD_PRESET) == 0) {
        // With a mask of 6, the value 4 passes: 4 & 3 is 0 and 4 & 6 is not. 6 is refused for
        // having two bits (6 & 5 is 4), and 8 for lying outside the mask.
        const int bit = record.iEnumValue;
        // One offered preset's bit, nothing else.
        if (bit <= 0 || (bit & (bit - 1)) != 0 || (bit & video.presetMask) == 0)
            return refuse(VYX_ERR_INVALID_PARAM);
        w.name = VYX_MMD_PRESET;
        w.value = Platform::RegValue::Dword(static_cast<std::uint32_t>(bit));
    } else if (const VyxSim::VideoToggle* toggle = ToggleOf(video, w.name)) {
        if (!toggle->supported)
            return refuse(VYX_ERR_NOT_SUPPORTED);
        // Any nonzero iOn is stored as 1, so 1 and 5 compare as the same value later.
        w.value = Platform::RegValue::Dword(record.iOn ? 1 : 0);
    } else if (strcasecmp(w.name.c_str(), VYX_MMD_BATTERY_ALL_VQ) == 0) {
        if (!video.batteryAllVQSupported)
            return refuse(VYX_ERR_NOT_SUPPORTED);
        w.name = VYX_MMD_BATTERY_ALL_VQ;
        w.value = Platform::RegValue::Dword(record.iOn ? 1 : 0);
    } else if (const VyxSim::VideoRange* range = IntRangeOf(video, w.name)) {
        // For a range of 0 to 100, 150 is an invalid parameter; if the feature is not supported,
        // every value gets that answer instead.
        if (!InRange(*range, record.iIntValue))
            return refuse(range->supported ? VYX_ERR_INVALID_PARAM : VYX_ERR_NOT_SUPPORTED);
        w.value = Platform::RegValue::Dword(static_cast<std::uint32_t>(record.iIntValue));
    } else if (strcasecmp(w.name.c_str(), VYX_MMD_BRIGHTNESS) == 0) {
        if (!InRange(video.brightness, record.fFloatValue))
            return refuse(video.brightness.supported ? VYX_ERR_INVALID_PARAM : VYX_ERR_NOT_SUPPORTED);
        char text[32];
        // Six significant digits are kept: 0.5 becomes "0.5" and 1.0 becomes "1". The later
        // comparison with the stored value is made on this text.
        std::snprintf(text, sizeof text, "%g", static_cast<double>(record.fFloatValue));
        w.name = VYX_MMD_BRIGHTNESS;
        w.value = Platform::RegValue::String(text);
    } else if (strcasecmp(w.name.c_str(), VYX_MMD_VIDEO_PROBE) == 0) {
        if (record.iIntValue < 0 || record.iIntValue > VYX_MMD_PROBE_REPORTED)
            return refuse(VYX_ERR_INVALID_PARAM);
        // The exact spelling is needed, since FeatureValues_Set compares this name with regard to
        // case to keep probe writes from firing the event.
        w.name = VYX_MMD_VIDEO_PROBE;
        w.value = Platform::RegValue::Dword(static_cast<std::uint32_t>(record.iIntValue));
    } else {
        return refuse(VYX_ERR_NOT_SUPPORTED);
    }
    return w;
}

} // namespace

VYX_EXPORT int Vyx2_MMD_Features_Caps(VyxContext context, int adapterIndex, VyxMMDFeatureCaps** list, int* count)
{
    const Call call = EnterVideo(__func__, context, adapterIndex, list, count);
    if (call.result)
        return call.result;
    if (!list || !count)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::VideoFeatures& video = call.adapter->video;
    // Tested before allocating, so the caller gets no list to free on this failure.
    if (video.needsLoader && !LoaderRan())
        return VYX_ERR;
    // There is room for the library's own eight records even when the machine file gives a smaller
    // count. A count of 12 allocates 12, of which the last four stay zero; a count of 0 stands for
    // the eight.
    const int records = std::max(kOwnCaps, std::min(video.capsCount, 4096));
    if (int r = AllocateList(*call.context, static_cast<size_t>(records), list))
        return r;
    // The caller's allocator need not clear memory, and the helpers below set just the fields
    // their kind of feature uses.
    std::memset(*list, 0, static_cast<size_t>(records) * sizeof(VyxMMDFeatureCaps));
    VyxMMDFeatureCaps* caps = *list;
    Name(caps[0].strFeatureName, VYX_MMD_PRESET);
    caps[0].iFeatureProperties = 1;
    caps[0].iIntDefault = video.defaultPresetBit;
    caps[0].iEnumMask = video.presetMask;
    ToggleCaps(caps[1], VYX_MMD_DEMO_MODE, video.demoMode.supported, video.demoMode.defaultOn);
    ToggleCaps(caps[2], VYX_MMD_STABILO, video.stabilo.supported, video.stabilo.defaultOn);
    ToggleCaps(caps[3], VYX_MMD_SMOOTHRA, video.smoothra.supported, video.smoothra.defaultOn);
    ToggleCaps(caps[4], VYX_MMD_BATTERY_ALL_VQ, video.batteryAllVQSupported, video.batteryAllVQDefault);
    RangeCaps(caps[5], VYX_MMD_COLOR, video.color, false);
    RangeCaps(caps[6], VYX_MMD_SHARPNESS, video.sharpness, false);
    RangeCaps(caps[7], VYX_MMD_BRIGHTNESS, video.brightness, true);
    *count = video.capsCount != 0 ? video.capsCount : kOwnCaps;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_MMD_FeatureValues_Get(VyxContext context, int adapterIndex, VyxMMDFeatureValue** list, int* count)
{
    const Call call = EnterVideo(__func__, context, adapterIndex, list, count);
    if (call.result)
        return call.result;
    if (!list || !count)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Adapter& adapter = *call.adapter;
    const VyxSim::VideoFeatures& video = adapter.video;
    if (int r = AllocateList(*call.context, kOwnValues, list))
        return r;
    std::memset(*list, 0, kOwnValues * sizeof(VyxMMDFeatureValue));
    VyxMMDFeatureValue* values = *list;
    // One reading of the key serves all the lookups below; a feature never written falls back to
    // the machine file.
    const VyxSim::StoredValues stored = Platform::Registry::EnumValues(Platform::Hive::LocalMachine, ValuesKey(adapter));
    Name(values[0].strFeatureName, VYX_MMD_PRESET);
    // The fallback is the current preset, which may differ from the default preset the
    // capabilities report.
    values[0].iEnumValue = StoredValue(stored, VYX_MMD_PRESET, video.currentPresetBit);
    const struct {
        const char* name;
        bool defaultOn;
    } toggles[] = {{VYX_MMD_DEMO_MODE, video.demoMode.defaultOn},
                   {VYX_MMD_STABILO, video.stabilo.defaultOn},
                   {VYX_MMD_SMOOTHRA, video.smoothra.defaultOn},
                   {VYX_MMD_BATTERY_ALL_VQ, video.batteryAllVQDefault}};
    // The index runs on from the preset: four toggles, two integer ranges, brightness and the
    // probe bring it to 9, which must match kOwnValues, the size allocated.
    int i = 1;
    for (const auto& t : toggles) {
        Name(values[i].strFeatureName, t.name);
        values[i++].iOn = StoredValue(stored, t.name, t.defaultOn ? 1 : 0);
    }
    Name(values[i].strFeatureName, VYX_MMD_COLOR);
    values[i++].iIntValue = StoredValue(stored, VYX_MMD_COLOR, static_cast<int>(video.color.defaultValue));
    Name(values[i].strFeatureName, VYX_MMD_SHARPNESS);
    values[i++].iIntValue = StoredValue(stored, VYX_MMD_SHARPNESS, static_cast<int>(video.sharpness.defaultValue));
    Name(values[i].strFeatureName, VYX_MMD_BRIGHTNESS);
    values[i++].fFloatValue = StoredBrightness(stored, adapter);
    Name(values[i].strFeatureName, VYX_MMD_VIDEO_PROBE);
    values[i++].iIntValue = StoredValue(stored, VYX_MMD_VIDEO_PROBE, 0);
    *count = i;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_MMD_FeatureValues_Set(VyxContext context, int adapterIndex, const VyxMMDFeatureValue* values,
                                          int count, int /*persist*/)
{
    // A failure set in the machine file is answered before the arguments are checked. The journal
    // shows null in place of a second pointer, as this call has one list.
    const Call call = FailableWrite(__func__, EnterVideo(__func__, context, adapterIndex, values, nullptr));
    if (call.result)
        return call.result;
    if (!values)
        return VYX_ERR_NULL_POINTER;
    if (count < 1 || count > 64)
        return VYX_ERR_INVALID_PARAM;
    // Every record is checked before any is written.
    std::vector<VideoWrite> writes;
    for (int i = 0; i < count; ++i) {
        // The first refusal ends the call with nothing written, even if earlier records were
        // valid.
        VideoWrite w = Check(*call.adapter, values[i]);
        if (w.result)
            return w.result;
        writes.push_back(std::move(w));
    }
    bool changed = false;
    const std::string key = ValuesKey(*call.adapter);
    for (const VideoWrite& w : writes) {
        // An equal value is skipped, so repeating a write fires no event. A value not stored yet
        // counts as a change even if it equals the default. When a feature occurs twice, the
        // second record is compared with what the first wrote.
        const auto old = Platform::Registry::GetValue(Platform::Hive::LocalMachine, key, w.name.c_str());
        if (old && *old == w.value)
            continue;
        if (!Platform::Registry::SetValue(Platform::Hive::LocalMachine, key, w.name.c_str(), w.value))
            return VYX_ERR;
        // Writing the probe alone leaves this false, as it is no video value to announce.
        changed = changed || w.name != VYX_MMD_VIDEO_PROBE;
    }
    // One event covers the whole call, after the last write, so a listener that reads the values
    // back finds all of them in place.
    if (changed)
        FireEvent(VYX_EVENT_QUERYVIDEOVALUES);
    return VYX_OK;
}
