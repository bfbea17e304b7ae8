/*
 * Reads and writes power settings as registry values and keeps no state in the process. A
 * setting's index can come from the scheme's own key or from the defaults key, and
 * PowerVideoPlaybackInEffect tries them in that order for the active scheme and the current
 * source. PowerSetActiveScheme stores its choice first and then uses that lookup to post the
 * resulting value.
 */
#include "platform/Power.h"

#include "platform/Guid.h"
#include "platform/Registry.h"
#include "platform/SystemNotifications.h"

#include <algorithm>

namespace Platform {

namespace {

constexpr const char* kSchemesKey = "SYSTEM\\ControlSet001\\Control\\Power\\User\\PowerSchemes";
constexpr const char* kBalancedScheme = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kPowerKey = "SYSTEM\\ControlSet001\\Control\\Power";

std::string SettingKey(const std::string& scheme, const std::string& subgroup, const std::string& setting)
{
    return std::string(kSchemesKey) + "\\" + scheme + "\\" + subgroup + "\\" + setting;
}

constexpr const char* kSettingsKey = "SYSTEM\\ControlSet001\\Control\\Power\\PowerSettings";

std::string DefaultKey(const std::string& scheme, const std::string& subgroup, const std::string& setting)
{
    return std::string(kSettingsKey) + "\\" + subgroup + "\\" + setting + "\\DefaultPowerSchemeValues\\" + scheme;
}

const char* IndexName(bool ac)
{
    return ac ? "ACSettingIndex" : "DCSettingIndex";
}

} // namespace

std::string PowerGetActiveScheme()
{
    const auto active = Registry::GetValue(Hive::LocalMachine, kSchemesKey, "ActivePowerScheme");
    return active && active->type == RegType::String && !active->text.empty() ? active->text : kBalancedScheme;
}

std::vector<std::string> PowerEnumerateSchemes()
{
    std::vector<std::string> schemes = Registry::EnumSubKeys(Hive::LocalMachine, kSchemesKey).value_or(std::vector<std::string>{});
    const std::string active = PowerGetActiveScheme();
    // The active scheme may have no key of its own: with no keys and none named active, the list
    // is just the balanced scheme. The comparison is exact, so a name in another letter case would
    // be listed beside the stored one.
    if (std::find(schemes.begin(), schemes.end(), active) == schemes.end())
        schemes.push_back(active);
    return schemes;
}

bool PowerWriteValueIndex(const std::string& scheme, const std::string& subgroup, const std::string& setting, bool ac,
                          std::uint32_t index)
{
    return Registry::SetValue(Hive::LocalMachine, SettingKey(scheme, subgroup, setting), IndexName(ac),
                              RegValue::Dword(index));
}

std::uint32_t PowerReadValueIndex(const std::string& scheme, const std::string& subgroup, const std::string& setting,
                                  bool ac, std::uint32_t defaultIndex)
{
    const auto value = Registry::GetValue(Hive::LocalMachine, SettingKey(scheme, subgroup, setting), IndexName(ac));
    // A value of another type counts as missing. A stored 0 is an index like the others and does
    // not give way to defaultIndex.
    return value && value->type == RegType::Dword ? static_cast<std::uint32_t>(value->number) : defaultIndex;
}

std::optional<std::uint32_t> PowerReadDefaultIndex(const std::string& scheme, const std::string& subgroup,
                                                   const std::string& setting, bool ac)
{
    const auto value = Registry::GetValue(Hive::LocalMachine, DefaultKey(scheme, subgroup, setting), IndexName(ac));
    if (!value || value->type != RegType::Dword)
        return std::nullopt;
    return static_cast<std::uint32_t>(value->number);
}

bool PowerWriteDefaultIndex(const std::string& scheme, const std::string& subgroup, const std::string& setting,
                            bool ac, std::uint32_t index)
{
    return Registry::SetValue(Hive::LocalMachine, DefaultKey(scheme, subgroup, setting), IndexName(ac),
                              RegValue::Dword(index));
}

bool PowerSetActiveScheme(const std::string& scheme)
{
    // PowerGetActiveScheme would read an empty name as the balanced scheme.
    if (scheme.empty())
        return false;
    // The name must be stored before the lookup below, which reads it back to find the new
    // scheme's index. Activating the same scheme again counts and posts again.
    if (!Registry::SetValue(Hive::LocalMachine, kSchemesKey, "ActivePowerScheme", RegValue::String(scheme)) ||
        !Registry::SetValue(Hive::LocalMachine, kSchemesKey, "Activations", RegValue::Dword(PowerActivationCount() + 1)))
        return false;
    if (const auto value = PowerVideoPlaybackInEffect()) {
        // The text is one of the fixed GUIDs of PowerVideoPlaybackValueGuid, so the result is used
        // without a test; a text added there has to parse.
        const auto guid = ParseGuid(*value);
        PostPowerSettingChange(kPowerVideoPlaybackChange, std::vector<std::uint8_t>(guid->bytes.begin(), guid->bytes.end()));
    }
    return true;
}

std::uint32_t PowerActivationCount()
{
    const auto value = Registry::GetValue(Hive::LocalMachine, kSchemesKey, "Activations");
    // Without a stored count this is 0, so the first activation writes 1.
    return value && value->type == RegType::Dword ? static_cast<std::uint32_t>(value->number) : 0;
}

std::uint32_t PowerGetSource()
{
    const auto value = Registry::GetValue(Hive::LocalMachine, kPowerKey, "PowerSource");
    return value && value->type == RegType::Dword ? static_cast<std::uint32_t>(value->number) : 0;
}

bool PowerSetSource(std::uint32_t source)
{
    return Registry::SetValue(Hive::LocalMachine, kPowerKey, "PowerSource", RegValue::Dword(source));
}

std::string PowerVideoPlaybackValueGuid(std::uint32_t index)
{
    switch (index) {
    case 0:
        return kPowerVideoQualityValue;
    case 1:
        return "{8F1C5A2E-6D3B-4E7A-9C11-2B5D7E0A4F01}";
    default:
        return "{8F1C5A2E-6D3B-4E7A-9C11-2B5D7E0A4F02}";
    }
}

std::optional<std::string> PowerVideoPlaybackInEffect()
{
    const std::string scheme = PowerGetActiveScheme();
    // Sources other than 0 use the battery index, so 1 and 2 both read DCSettingIndex.
    const bool ac = PowerGetSource() == 0;
    // Read directly because PowerReadValueIndex returns its default for a missing value, which
    // could not be told apart from a stored index of the same number.
    const auto value = Registry::GetValue(Hive::LocalMachine,
                                          SettingKey(scheme, kPowerMultimediaSubgroup, kPowerVideoPlaybackSetting),
                                          IndexName(ac));
    // Only the default for the same source is tried. On battery, with ACSettingIndex 0 set, no
    // DCSettingIndex and a default DCSettingIndex of 2, the result is the GUID for 2.
    std::optional<std::uint32_t> index;
    if (value && value->type == RegType::Dword)
        index = static_cast<std::uint32_t>(value->number);
    else
        index = PowerReadDefaultIndex(scheme, kPowerMultimediaSubgroup, kPowerVideoPlaybackSetting, ac);
    if (!index)
        return std::nullopt;
    return PowerVideoPlaybackValueGuid(*index);
}

} // namespace Platform
