/*
 * Finds the maker's display and media driver packages by parsing the text of each OEM INF, and
 * uninstalls them through a driver-package library loaded at run time. FindVendorOemInfs reads the
 * files and IsMakerDriverInf judges them; RemoveVendorDriverPackages then sorts the matches
 * against the run's state before UninstallPackage acts. The staying devices and the packages of
 * devices to be removed must therefore be noted in the run before this pass starts. Each outcome
 * is logged and counted in the same RunState that the device passes use.
 */
#include "cleanup/DriverPackages.h"

#include "cleanup/Text.h"
#include "cleanup/UtilityLog.h"
#include "platform/DriverStore.h"
#include "platform/WindowsPath.h"
#include "platform/DriverLibrary.h"
#include "interfaces/DifxApi.h"

#include <unordered_map>

namespace Sweepora {

namespace {

// The trimmed value of a "key = value" line whose key is the one asked for.
std::optional<std::string> ValueOf(const std::string& line, std::string_view key)
{
    const auto eq = line.find('=');
    // The split is at the first "=", so a later one belongs to the value. A commented-out line
    // does not match, as its key still carries the semicolon: "; Provider".
    if (eq == std::string::npos || !EqualsNoCase(Trimmed(std::string_view(line).substr(0, eq)), key))
        return std::nullopt;
    return Trimmed(std::string_view(line).substr(eq + 1));
}

// The text of an INF value: a quoted one without its quotes ("" standing
// for one quote), else the text before a comment.
std::string UnquotedValue(const std::string& value)
{
    // Only an unquoted value is cut at ";". Inside quotes a semicolon is plain text.
    if (!value.starts_with('"'))
        return Trimmed(std::string_view(value).substr(0, value.find(';')));
    std::string text;
    for (size_t at = 1; at < value.size(); ++at) {
        // For "A ""B"" C" ; note the doubled quotes each give one quote, the single one after C
        // ends the text, and the result is A "B" C. A value with no closing quote runs to its end.
        if (value[at] != '"') {
            text += value[at];
        } else if (at + 1 < value.size() && value[at + 1] == '"') {
            text += '"';
            ++at;
        } else {
            break;
        }
    }
    return text;
}

// The string keys of an INF, lower case, with their texts: those of
// [Strings] first, a localised section ([Strings.0409]) filling in what
// [Strings] lacks.
using InfStrings = std::unordered_map<std::string, std::string>;

InfStrings StringsOf(const std::vector<std::string>& lines)
{
    InfStrings plain;
    InfStrings localised;
    InfStrings* section = nullptr;
    for (const auto& raw : lines) {
        const std::string line = Trimmed(raw);
        if (line.starts_with('[')) {
            // For "[Strings.0409]" the bracket is found at 13, so 12 characters from position 1
            // give "Strings.0409". Without a "]" the count becomes huge and the rest of the line
            // is taken as the name.
            const std::string name = Lower(Trimmed(std::string_view(line).substr(1, line.find(']') - 1)));
            // Any other section sets the pointer to null, so its lines are passed over until the
            // next header.
            section = name == "strings" ? &plain : name.starts_with("strings.") ? &localised : nullptr;
            continue;
        }
        const auto eq = line.find('=');
        if (!section || eq == std::string::npos || line.starts_with(';'))
            continue;
        // try_emplace keeps the first text of a key that is defined twice in a section.
        section->try_emplace(Lower(Trimmed(std::string_view(line).substr(0, eq))),
                             UnquotedValue(Trimmed(std::string_view(line).substr(eq + 1))));
    }
    for (auto& [key, text] : localised)
        plain.try_emplace(key, std::move(text));
    return plain;
}

// A value with each %key% replaced by its string ("%%" is one "%"); a key
// the INF does not define stands for nothing.
std::string Resolved(const std::string& value, const InfStrings& strings)
{
    std::string text;
    for (size_t at = 0; at < value.size();) {
        const size_t open = value.find('%', at);
        const size_t close = open == std::string::npos ? open : value.find('%', open + 1);
        // No "%" left, or one without a partner: the rest is copied as it stands, that "%"
        // included.
        if (close == std::string::npos) {
            text += value.substr(at);
            break;
        }
        text += value.substr(at, open - at);
        const std::string key = Lower(value.substr(open + 1, close - open - 1));
        // In "100%%" the two signs are at 3 and 4, the key between them is empty, and the result
        // is "100%".
        if (key.empty())
            text += '%';
        else if (const auto found = strings.find(key); found != strings.end())
            text += found->second;
        // The scan goes on behind the closing "%" of the value, never inside the inserted text, so
        // a string that holds %key% itself is not resolved again and cannot loop.
        at = close + 1;
    }
    return text;
}

} // namespace

bool IsMakerDriverInf(const std::vector<std::string>& lines)
{
    // The strings are collected in a pass of their own, because a Provider line may refer to a key
    // that is defined further down.
    const InfStrings strings = StringsOf(lines);
    bool classMatch = false;
    bool providerMatch = false;
    for (const auto& line : lines) {
        if (const auto value = ValueOf(line, "ClassGUID")) {
            // Sections are not looked at here: a matching line anywhere in the INF counts, and a
            // later line that does not match cannot undo an earlier match.
            classMatch = classMatch || ContainsNoCase(*value, kDisplayClass) || ContainsNoCase(*value, kMediaClass);
        } else if (const auto provider = ValueOf(line, "Provider")) {
            providerMatch = providerMatch || NamesMaker(Resolved(UnquotedValue(*provider), strings));
        }
    }
    return classMatch && providerMatch;
}

std::vector<std::string> FindVendorOemInfs()
{
    std::vector<std::string> infs;
    // The files are opened through InfFolder(), while this spelling with backslashes is what
    // callers get: UninstallPackage hands it to the library and takes the file name from behind
    // its last backslash.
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
    // The folder is set for this one load only and reset at once, before the result is looked at,
    // so that the early return below cannot leave it set.
    Platform::SetDriverLibraryDirectory({});
    const auto entry =
        reinterpret_cast<DriverPackageUninstallFn>(Platform::GetDriverProc(library, "DriverPackageUninstall"));
    if (!entry) {
        WriteLog("Error", "DriverHelperUtility::UnInstallDriver", "The driver-package library cannot be loaded");
        return Platform::ERROR_INVALID_PARAMETER;
    }
    // The force flag asks for removal even when a device still uses the package, so the check for
    // staying devices has to come before this call. No reboot flag is requested; FinishRun asks
    // for the restart.
    return entry(infPath.c_str(), DRIVER_PACKAGE_DELETE_FILES | DRIVER_PACKAGE_FORCE, nullptr, nullptr);
}

} // namespace

void UninstallPackage(RunState& run, const std::string& infPath, const UninstallFailureLine& failure)
{
    WriteLog("Info", "DriverHelperUtility::UnInstallDriver. INFFile Path is: ", infPath);
    const std::uint32_t result = CallPackageLibrary(run, infPath);
    if (result == 0) {
        WriteLog("Success", "DriverHelperUtility::UnInstallDriver", "Driver uninstalled Sucessfully");
        run.Removed("driver package");
    } else {
        WriteLog("Error", failure.function, failure.beforeCode + CodeText(result));
        // "C:\Windows\INF\oem7.inf" becomes "oem7.inf". Without a backslash, npos + 1 wraps to 0
        // and the whole text is kept.
        run.Failed("the driver package " + infPath.substr(infPath.find_last_of('\\') + 1) +
                   " could not be removed (error " + CodeText(result) + ") and stays");
    }
}

void RemoveVendorDriverPackages(RunState& run)
{
    for (const auto& inf : WithoutDuplicates(FindVendorOemInfs())) {
        const std::string name = inf.substr(inf.find_last_of('\\') + 1);
        if (run.InfStays(name)) {
            // This test comes first: a package shared by a staying device and a removable one is
            // kept.
            WriteLog("Info", "DriverHelperUtility::UnInstallDriver", name + " stays: a device that stays runs it");
        } else if (run.packagesOfDevices.contains(Lower(name))) {
            // The set holds lower-case names, hence Lower(name). RemoveVendorDevices uninstalls
            // these packages itself once their devices are gone.
            WriteLog("Info", "DriverHelperUtility::UnInstallDriver",
                     name + " is run by a device to be removed; it goes after the device");
        } else {
            UninstallPackage(run, inf, {"SetupUninstallOEMInf. Driver NOT uninstalled Sucessfully. Error code is", inf});
        }
    }
}

} // namespace Sweepora
