// The multimedia driver's video features: capabilities from the machine
// file, values the host writes kept below the adapter's driver key
// ("<driver key>\MMD", one DWORD per feature).
#include "standins/vyxlib/VyxLibInternal.h"

#include "platform/Registry.h"

#include <cstring>
#include <strings.h>

using namespace VyxLib;

namespace {

constexpr const char* kPreset = "Preset";
constexpr const char* kBatteryAllVQ = "BatteryAllVQ";
constexpr const char* kVideoProbe = VyxSim::VideoProbe::kName;

std::string ValuesKey(const VyxSim::Adapter& adapter)
{
    return VyxSim::MultimediaKey(adapter);
}

int StoredValue(const VyxSim::Adapter& adapter, const char* name, int fallback)
{
    const auto stored = Platform::Registry::GetValue(Platform::Hive::LocalMachine, ValuesKey(adapter), name);
    return stored && stored->type == Platform::RegType::Dword ? static_cast<int>(stored->number) : fallback;
}

// Opens a multimedia call on an adapter whose driver reports video features.
Call EnterVideo(const char* name, VyxContext context, int adapterIndex, const void* a, const void* b)
{
    Call call = EnterAdapter(name, context, adapterIndex, a, b);
    if (call.result == VYX_OK && (!call.adapter->video.reported || call.adapter->driverPath.empty()))
        call.result = VYX_ERR_NOT_SUPPORTED;
    return call;
}

void Name(char (&field)[16], const char* name)
{
    std::memset(field, 0, sizeof field);
    std::strncpy(field, name, sizeof field - 1);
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
    if (int r = AllocateList(*call.context, 2, list))
        return r;
    std::memset(*list, 0, 2 * sizeof(VyxMMDFeatureCaps));
    VyxMMDFeatureCaps& preset = (*list)[0];
    Name(preset.strFeatureName, kPreset);
    preset.iFeatureProperties = 1;
    preset.iIntDefault = video.defaultPresetBit;
    preset.iEnumMask = video.presetMask;
    VyxMMDFeatureCaps& battery = (*list)[1];
    Name(battery.strFeatureName, kBatteryAllVQ);
    battery.iFeatureProperties = video.batteryAllVQSupported ? 1 : 0;
    battery.iToggleDefault = video.batteryAllVQDefault ? 1 : 0;
    *count = 2;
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
    if (int r = AllocateList(*call.context, 3, list))
        return r;
    std::memset(*list, 0, 3 * sizeof(VyxMMDFeatureValue));
    Name((*list)[0].strFeatureName, kPreset);
    (*list)[0].iEnumValue = StoredValue(adapter, kPreset, adapter.video.currentPresetBit);
    Name((*list)[1].strFeatureName, kBatteryAllVQ);
    (*list)[1].iOn = StoredValue(adapter, kBatteryAllVQ, adapter.video.batteryAllVQDefault ? 1 : 0);
    Name((*list)[2].strFeatureName, kVideoProbe);
    (*list)[2].iIntValue = StoredValue(adapter, kVideoProbe, 0);
    *count = 3;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_MMD_FeatureValues_Set(VyxContext context, int adapterIndex, const VyxMMDFeatureValue* values,
                                          int count, int /*persist*/)
{
    const Call call = EnterVideo(__func__, context, adapterIndex, values, nullptr);
    if (call.result)
        return call.result;
    if (!values)
        return VYX_ERR_NULL_POINTER;
    if (count < 1)
        return VYX_ERR_INVALID_PARAM;
    for (int i = 0; i < count; ++i) {
        const VyxMMDFeatureValue& value = values[i];
        const std::string name(value.strFeatureName, strnlen(value.strFeatureName, sizeof value.strFeatureName));
        std::uint32_t number = 0;
        if (strcasecmp(name.c_str(), kPreset) == 0)
            number = static_cast<std::uint32_t>(value.iEnumValue);
        else if (strcasecmp(name.c_str(), kBatteryAllVQ) == 0)
            number = value.iOn ? 1 : 0;
        else if (strcasecmp(name.c_str(), kVideoProbe) == 0)
            number = static_cast<std::uint32_t>(value.iIntValue);
        else
            return VYX_ERR_NOT_SUPPORTED;
        if (!Platform::Registry::SetValue(Platform::Hive::LocalMachine, ValuesKey(*call.adapter), name.c_str(),
                                          Platform::RegValue::Dword(number)))
            return VYX_ERR;
    }
    return VYX_OK;
}
