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
// Makes the scheme active (again), which applies its settings: the
// video-playback setting in effect is posted to the windows registered for
// it (not sent: the caller may hold a lock their handlers take).
bool PowerSetActiveScheme(const std::string& scheme);
// How often a scheme was activated on this machine.
std::uint32_t PowerActivationCount();

// The power source in effect, as the last change of GUID_ACDC_POWER_SOURCE
// announced it: 0 mains, 1 battery, 2 a short-term source. Kept in the
// DWORD "PowerSource" of HKLM\SYSTEM\ControlSet001\Control\Power; mains
// until a change was announced.
std::uint32_t PowerGetSource();
bool PowerSetSource(std::uint32_t source);

// The multimedia subgroup and its video-playback setting.
constexpr const char* kPowerMultimediaSubgroup = "9596fb26-9850-41fd-ac3e-f7c3c00afd4b";
constexpr const char* kPowerVideoPlaybackSetting = "34c7b99f-9a6d-4b3c-8dc7-b6693b78cef4";
// The same setting in the form power-setting changes name it (braced, upper case).
constexpr const char* kPowerVideoPlaybackChange = "{34C7B99F-9A6D-4B3C-8DC7-B6693B78CEF4}";
// What a change of the video-playback setting carries for index 0 (video
// quality); 1 (balanced) and 2 or above (power saving) carry GUIDs of this
// machine's own (PowerVideoPlaybackValueGuid).
constexpr const char* kPowerVideoQualityValue = "{5C67A112-A4C9-483F-B4A7-1D473BECAFDC}";
// The power source's setting, as its changes name it.
constexpr const char* kPowerSourceChange = "{5D3E9A59-E9D5-4B00-A6BD-FF34FF516548}";
std::string PowerVideoPlaybackValueGuid(std::uint32_t index);
// The video-playback setting in effect: the active scheme's index for the
// power source in effect (the setting's default index in that scheme when
// the scheme holds none), as the GUID text its change carries; nullopt when
// the machine holds neither.
std::optional<std::string> PowerVideoPlaybackInEffect();

} // namespace Platform
