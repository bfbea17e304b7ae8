#pragma once
// The maker's installed products: found through the upgrade codes of the
// configuration's application entries and removed with the system's msiexec.
#include "cleanup/RunState.h"

#include <string>
#include <vector>

namespace Sweepora {

// The product codes installed for the upgrade codes, each once. An upgrade
// code that is not a GUID is skipped, an enumeration error ends that upgrade
// code; both logged. An enumeration error clears allListed (when given): the
// products of that upgrade code may stay installed.
std::vector<std::string> FindInstalledProducts(const std::vector<std::string>& upgradeCodes,
                                               bool* allListed = nullptr);

// Removes each product with "msiexec /x <code> /qn REBOOT=ReallySuppress":
// exit code 0 or 3010 is removed, 1605 was already gone, anything else failed.
void RemoveProducts(RunState& run, const std::vector<std::string>& productCodes);

} // namespace Sweepora
