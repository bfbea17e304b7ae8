#pragma once
// The power schemes of the simulated machine, kept where Windows keeps them:
// HKLM\SYSTEM\ControlSet001\Control\Power\User\PowerSchemes, one key per
// scheme, the active one named by its value "ActivePowerScheme" (the
// balanced scheme when none is named); a setting's indices are the DWORDs
// ACSettingIndex and DCSettingIndex of "<scheme>\<subgroup>\<setting>".
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// GUIDs in their text form without braces, lower-case.
std::string PowerGetActiveScheme();
// Every scheme, the active one included.
std::vector<std::string> PowerEnumerateSchemes();
bool PowerWriteValueIndex(const std::string& scheme, const std::string& subgroup, const std::string& setting, bool ac,
                          std::uint32_t index);
// The index; defaultIndex when the setting holds none.
std::uint32_t PowerReadValueIndex(const std::string& scheme, const std::string& subgroup, const std::string& setting,
                                  bool ac, std::uint32_t defaultIndex);

} // namespace Platform
