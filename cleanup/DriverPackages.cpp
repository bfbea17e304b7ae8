#include "cleanup/DriverPackages.h"

#include "cleanup/Text.h"
#include "cleanup/UtilityLog.h"
#include "platform/DriverStore.h"
#include "platform/WindowsPath.h"
#include "platform/DriverLibrary.h"
#include "interfaces/DifxApi.h"

namespace Sweepora {

namespace {

// The trimmed value of a "key = value" line whose key is the one asked for.
std::optional<std::string> ValueOf(const std::string& line, std::string_view key)
{
    const auto eq = line.find('=');
    if (eq == std::string::npos || !EqualsNoCase(Trimmed(std::string_view(line).substr(0, eq)), key))
        return std::nullopt;
    return Trimmed(std::string_view(line).substr(eq + 1));
}

} // namespace

bool IsMakerDriverInf(const std::vector<std::string>& lines)
{
    bool classMatch = false;
    bool providerMatch = false;
    for (const auto& line : lines) {
        if (const auto value = ValueOf(line, "ClassGUID")) {
            classMatch = classMatch || ContainsNoCase(*value, kDisplayClass) || ContainsNoCase(*value, kMediaClass);
        } else if (const auto provider = ValueOf(line, "Provider")) {
            providerMatch = providerMatch || NamesMaker(*provider);
        }
    }
    return classMatch && providerMatch;
}

std::vector<std::string> FindVendorOemInfs()
{
    std::vector<std::string> infs;
    const std::string folder = Platform::WindowsDirectory() + "\\INF\\";
    for (const auto& name : Platform::OemInfNames()) {
        const auto lines = Platform::ReadInfLines(Platform::InfFolder() / name);
        if (!lines)
            WriteLog("Error", "FindVendorOemInfs", folder + name + " is not a text file; skipped");
        else if (IsMakerDriverInf(*lines))
            infs.push_back(folder + name);
    }
    return infs;
}

namespace {

std::uint32_t CallPackageLibrary(const RunState& run, const std::string& infPath)
{
    // The library carried into the temporary folder, found there first; it
    // stays loaded, as a library linked at start would.
    Platform::SetDriverLibraryDirectory(run.packageLibrary.parent_path());
    const auto library = Platform::LoadDriverLibrary(run.packageLibrary.stem().string());
    Platform::SetDriverLibraryDirectory({});
    const auto entry =
        reinterpret_cast<DriverPackageUninstallFn>(Platform::GetDriverProc(library, "DriverPackageUninstall"));
    if (!entry) {
        WriteLog("Error", "DriverHelperUtility::UnInstallDriver", "The driver-package library cannot be loaded");
        return Platform::ERROR_INVALID_PARAMETER;
    }
    return entry(infPath.c_str(), DRIVER_PACKAGE_DELETE_FILES | DRIVER_PACKAGE_FORCE, nullptr, nullptr);
}

} // namespace

void UninstallPackage(RunState& run, const std::string& infPath, const UninstallFailureLine& failure)
{
    WriteLog("Info", "DriverHelperUtility::UnInstallDriver. INFFile Path is: ", infPath);
    const std::uint32_t result = CallPackageLibrary(run, infPath);
    if (result == 0) {
        WriteLog("Success", "DriverHelperUtility::UnInstallDriver", "Driver uninstalled Sucessfully");
        ++run.removed;
    } else {
        WriteLog("Error", failure.function, failure.beforeCode + CodeText(result));
        ++run.failures;
    }
}

void RemoveVendorDriverPackages(RunState& run)
{
    for (const auto& inf : WithoutDuplicates(FindVendorOemInfs()))
        UninstallPackage(run, inf, {"SetupUninstallOEMInf. Driver NOT uninstalled Sucessfully. Error code is", inf});
}

} // namespace Sweepora
