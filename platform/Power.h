#pragma once
// The power schemes of the simulated machine, kept where Windows keeps them:
// HKLM\SYSTEM\ControlSet001\Control\Power\User\PowerSchemes, one key per
// scheme, the active one named by its value "ActivePowerScheme" (the
// balanced scheme when none is named); a setting's indices are the DWORDs
// ACSettingIndex and DCSettingIndex of "<scheme>\<subgroup>\<setting>".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// A setting's default indices live under
// "SYSTEM\ControlSet001\Control\Power\PowerSettings\<subgroup>\<setting>\DefaultPowerSchemeValues\<scheme>"
// (ACSettingIndex, DCSettingIndex). Activating a scheme names it active and
// counts the activation in the DWORD "Activations" of the schemes' key.
//
// GUIDs in their text form without braces, lower-case.
std::string PowerGetActiveScheme();
// Every scheme, the active one included.
std::vector<std::string> PowerEnumerateSchemes();
bool PowerWriteValueIndex(const std::string& scheme, const std::string& subgroup, const std::string& setting, bool ac,
                          std::uint32_t index);
// The index; defaultIndex when the setting holds none.
std::uint32_t PowerReadValueIndex(const std::string& scheme, const std::string& subgroup, const std::string& setting,
                                  bool ac, std::uint32_t defaultIndex);

// The setting's default index in the scheme; nullopt when it has none.
std::optional<std::uint32_t> PowerReadDefaultIndex(const std::string& scheme, const std::string& subgroup,
                                                   const std::string& setting, bool ac);
bool PowerWriteDefaultIndex(const std::string& scheme, const std::string& subgroup, const std::string& setting,
                            bool ac, std::uint32_t index);
// Makes the scheme active (again), which applies its settings.
bool PowerSetActiveScheme(const std::string& scheme);
// How often a scheme was activated on this machine.
std::uint32_t PowerActivationCount();

} // namespace Platform
