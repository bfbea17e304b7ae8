#pragma once
// The maker's display and audio driver packages in the driver store: the
// OEM INFs whose class is the display or the media class and whose provider
// is the maker, and the pass that removes them.
#include "cleanup/RunState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Sweepora {

constexpr const char* kDisplayClass = "{4D36E968-E325-11CE-BFC1-08002BE10318}";
constexpr const char* kMediaClass = "{4d36e96c-e325-11ce-bfc1-08002be10318}";

// Whether an INF's lines (decoded text) name the display or media class on
// a "ClassGUID" line and the maker as a whole word on a "Provider" line
// (keys compared case-blind, values after the first "="). The provider's
// %key% references are read from [Strings], else a localised [Strings.xxxx]
// (keys case-blind, quoted texts without their quotes); a key the INF does
// not define names nobody.
bool IsMakerDriverInf(const std::vector<std::string>& lines);

// The Windows paths of the maker's OEM INFs in the machine's INF folder.
std::vector<std::string> FindVendorOemInfs();

// How a pass logs a package it could not remove: the function text, and the
// message before the error code.
struct UninstallFailureLine {
    std::string function;
    std::string beforeCode;
};

// Removes a driver package through the carried package library, logs the
// outcome and counts it in the run: removed, or failed with the library's
// error code (ERROR_INVALID_PARAMETER 87 when the library cannot be loaded).
void UninstallPackage(RunState& run, const std::string& infPath, const UninstallFailureLine& failure);

// The package pass: every maker INF removed once, each logged; but those a
// device that stays runs, and those a device to be removed runs (they go
// after it, with the device pass).
void RemoveVendorDriverPackages(RunState& run);

} // namespace Sweepora
