#pragma once
// Windows Installer on the simulated machine: the installed products in
// "<root>/installer/products.json",
//
//   {"products": [{"productCode": "{...}", "upgradeCode": "{...}", "name": "...",
//                  "exitCode": 0, "registrationKey": "HKLM\\SOFTWARE\\Classes\\Installer\\...",
//                  "removes": {"files": ["C:\\Program Files\\..."],
//                              "folders": ["C:\\..."], "keys": ["HKLM\\SOFTWARE\\..."]}}],
//    "enumerationErrors": {"{upgrade code}": 1610}}
//
// "exitCode" is what msiexec ends with when it removes the product (0, 3010
// removed and a restart needed, 1603 failed and the product stays);
// "enumerationErrors" makes the related-products enumeration of an upgrade
// code fail with that code. A product with a "registrationKey" that does
// not exist is not installed as far as the enumeration goes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Platform {

constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr std::uint32_t ERROR_INSTALL_FAILURE = 1603;
constexpr std::uint32_t ERROR_UNKNOWN_PRODUCT = 1605;
constexpr std::uint32_t ERROR_BAD_CONFIGURATION = 1610;
constexpr std::uint32_t ERROR_SUCCESS_REBOOT_REQUIRED = 3010;

// MsiEnumRelatedProducts: the product code of the index-th installed product
// of the upgrade code (0), ERROR_NO_MORE_ITEMS past the last one, 87 for an
// upgrade code that is not a GUID in braces, ERROR_BAD_CONFIGURATION when the
// product file is malformed, or the error the file sets for the code.
std::uint32_t EnumRelatedProducts(const std::string& upgradeCode, std::uint32_t index, std::string* productCode);

// What msiexec /x does: removes the product's files, folders and keys, and the
// product itself unless its exit code is a failure. Returns the exit code:
// ERROR_UNKNOWN_PRODUCT when it is not installed, ERROR_INSTALL_FAILURE when
// the product file that lists it cannot be changed.
std::uint32_t RemoveProduct(const std::string& productCode);

// Every installed product as "<product code>\t<upgrade code>\t<name>".
// None when the product file cannot be read (malformed, no regular file:
// reported), and *unreadable, when given, is then set.
std::vector<std::string> InstalledProducts(bool* unreadable = nullptr);

// A program of the system folder ("msiexec.exe"): the stand-in the machine
// runs for "C:\Windows\System32\<name>", built beside the machine's tools.
std::filesystem::path SystemProgramPath(const std::string& fileName);

} // namespace Platform
