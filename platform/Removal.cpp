/*
 * Removes files, folders, registry keys and registry values, and reports how each attempt ended. A
 * path goes through ExistingTarget, which asks RefusalOfPath before it looks at the disk; a key
 * goes through RefusalOfKey before the registry is asked whether it exists. The outcome of an
 * actual attempt then passes through Journalled, which records successes alone. The refusal rules
 * compare lower-case elements, so letter case and the kind of slash make no difference to them.
 */
#include "platform/Removal.h"

#include "platform/Journal.h"
#include "platform/Shell.h"
#include "platform/TextUtil.h"
#include "platform/WindowsPath.h"

#include <algorithm>
#include <variant>
#include <vector>

namespace Platform {

namespace fs = std::filesystem;

namespace {

// The lower-case elements of a key or a path.
std::vector<std::string> Elements(const std::string& text)
{
    // Empty elements are dropped, so "\Windows\\System32/" gives "windows" and "system32".
    return SplitNonEmpty(AsciiLower(text), "\\/");
}

// The machine root's own state beside the Windows folders.
bool IsMachineState(const std::string& firstElement)
{
    // Entries must be lower case, as the element compared with them already is. The caller passes
    // the first element alone: "C:\Registry\x" is refused, while a "registry" folder deeper down
    // is not.
    static const char* const kNames[] = {"registry", "devices", "installer", "cleanup", "journal.log", "locks",
                                         "events", "desktop", "debug", "shell", "programs", "restore",
                                         "system.json", "messagebox.log", "messagebox.answers", "driver",
                                         "exitcodes"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return firstElement == n; });
}

// Each element gets a leading backslash: "windows" and "inf" give "\windows\inf", and no elements
// give an empty string.
std::string Joined(const std::vector<std::string>& elements)
{
    std::string out;
    for (const auto& element : elements)
        out += "\\" + element;
    return out;
}

// GCC 12's optimiser reports an overlapping memcpy (-Wrestrict) inside
// std::string for "literal" + std::string below: a known false positive
// (GCC bug 105651), the two strings never share memory.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Folders that are never removed themselves (their contents may be), by
// their lower-case elements.
bool IsProtectedFolder(const std::vector<std::string>& elements)
{
    static const char* const kSystemFolders[] = {"windows", "windows\\system32", "windows\\syswow64",
                                                 "windows\\inf", "windows\\system32\\drivers",
                                                 "program files", "program files (x86)",
                                                 "program files\\common files", "program files (x86)\\common files",
                                                 "programdata", "users"};
    const std::string target = Joined(elements);
    // The whole path must match, so "\windows\system32" is protected but a file inside it is not.
    if (std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                    [&](const char* folder) { return target == "\\" + std::string(folder); }))
        return true;
    // The user's folders and every folder above them.
    for (auto known : {KnownFolder::LocalAppData, KnownFolder::RoamingAppData, KnownFolder::CommonAppData,
                       KnownFolder::Temp, KnownFolder::StartMenu, KnownFolder::Desktop}) {
        // A folder with no Windows path falls back to "C:", which becomes an empty string here. No
        // target with elements is a prefix of that, so the folder protects nothing.
        const std::string folder = Joined(Elements(ToWindowsPath(KnownFolderPath(known)).value_or("C:").substr(2)));
        if (folder.starts_with(target) && (folder.size() == target.size() || folder[target.size()] == '\\'))
            return true;
    }
    return false;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool IsSystemKey(const std::vector<std::string>& parts)
{
    // Keys are matched whole, so "software\microsoft" is refused while a key below it is not. That
    // is why the "microsoft" key under "wow6432node" needs its own entry.
    static const std::vector<std::vector<std::string>> kSystemKeys = {
        {"software", "microsoft"}, {"software", "wow6432node"}, {"software", "classes"},
        {"software", "policies"},  {"software", "wow6432node", "microsoft"},
    };
    if (std::find(kSystemKeys.begin(), kSystemKeys.end(), parts) != kSystemKeys.end())
        return true;
    // A control set, and its Services, Control, Enum and the class keys.
    if (parts.size() >= 2 && parts[0] == "system" &&
        (parts[1] == "currentcontrolset" || parts[1].starts_with("controlset"))) {
        // Depth decides: "system\controlset001\services" is refused, but a single service's key
        // below it, with four parts, may go.
        if (parts.size() == 2 || (parts.size() == 3 && (parts[2] == "services" || parts[2] == "control" ||
                                                        parts[2] == "enum")))
            return true;
        return parts.size() == 4 && parts[2] == "control" && parts[3] == "class";
    }
    return false;
}

// Hands the result back unchanged, so callers can return it directly. It must run after the
// attempt, since the journal entry states a finished removal.
RemoveResult Journalled(RemoveResult result, const char* kind, const std::string& what)
{
    if (result == RemoveResult::Removed)
        JournalRemoval(kind, what);
    return result;
}

std::string KeyText(Hive hive, const std::string& subKey)
{
    return std::string(HiveName(hive)) + "\\" + subKey;
}

// Where a removal finds its target, a folder or not; instead the result
// when it may not be removed (refused), nothing is there (already gone) or
// something of the other kind is (failed).
std::variant<fs::path, RemoveResult> ExistingTarget(const std::string& windowsPath, bool folder)
{
    const auto path = RefusalOfPath(windowsPath).empty() ? ResolveWindowsPath(windowsPath) : std::nullopt;
    if (!path)
        return RemoveResult::Refused;
    std::error_code ec;
    // The status is that of a link itself, not of its target. A link to a folder thus counts as no
    // folder: RemoveFileAt can remove it, and RemoveFolderAt fails.
    const auto type = fs::symlink_status(*path, ec).type();
    if (type == fs::file_type::not_found)
        return RemoveResult::AlreadyGone;
    if ((type == fs::file_type::directory) != folder)
        return RemoveResult::Failed;
    return *path;
}

} // namespace

const char* RemoveResultName(RemoveResult result)
{
    switch (result) {
    case RemoveResult::Removed:
        return "removed";
    case RemoveResult::AlreadyGone:
        return "already gone";
    case RemoveResult::Refused:
        return "refused";
    case RemoveResult::Failed:
        return "failed";
    }
    return "";
}

std::string RefusalOfPath(const std::string& windowsPath)
{
    const auto path = ResolveWindowsPath(windowsPath);
    if (!path)
        return "not an absolute path on drive C: without wildcards or \"..\"";
    // Cuts off the drive, which relies on the path having resolved above. The empty check that
    // follows must come before front() is used.
    const auto elements = Elements(windowsPath.substr(2));
    if (elements.empty())
        return "the drive's root";
    if (IsMachineState(elements.front()))
        return "the machine's own state";
    if (IsProtectedFolder(elements))
        return "a system or profile folder";
    // Just the parent is checked, so a link as the last element passes and can be removed itself.
    if (HasLinkBelowRoot(path->parent_path()))
        return "a symbolic link on the way";
    return {};
}

std::string RefusalOfKey(Hive hive, const std::string& subKey)
{
    auto parts = Elements(subKey);
    // Below Users the first element names the user, so the rules apply to the rest:
    // "someone\Software" leaves one part and is refused, as "Software" is in CurrentUser.
    if (hive == Hive::Users && !parts.empty())
        parts.erase(parts.begin()); // a user's hive
    if (parts.size() < 2)
        return "a hive or a first-level key";
    if ((hive == Hive::LocalMachine || hive == Hive::Users || hive == Hive::CurrentUser) && IsSystemKey(parts))
        return "a system key";
    return {};
}

RemoveResult RemoveFileAt(const std::string& windowsPath)
{
    const auto target = ExistingTarget(windowsPath, false);
    if (const auto* result = std::get_if<RemoveResult>(&target))
        return *result;
    std::error_code ec;
    // False also when the file vanished after the check, which then counts as Failed, not
    // AlreadyGone.
    const bool removed = fs::remove(std::get<fs::path>(target), ec);
    return Journalled(removed ? RemoveResult::Removed : RemoveResult::Failed, "file", windowsPath);
}

RemoveResult RemoveFolderAt(const std::string& windowsPath)
{
    const auto target = ExistingTarget(windowsPath, true);
    if (const auto* result = std::get_if<RemoveResult>(&target))
        return *result;
    // remove_all removes links themselves and never descends through them.
    std::error_code ec;
    // An error can come after part of the contents has gone. That yields Failed and no journal
    // entry, while a folder that vanished since the check yields no error and counts as Removed.
    fs::remove_all(std::get<fs::path>(target), ec);
    return Journalled(ec ? RemoveResult::Failed : RemoveResult::Removed, "folder", windowsPath);
}

RemoveResult RemoveRegistryKey(Hive hive, const std::string& subKey)
{
    if (!RefusalOfKey(hive, subKey).empty())
        return RemoveResult::Refused;
    // Asked before deleting, so that a missing key is told apart from a failed deletion.
    if (!Registry::KeyExists(hive, subKey))
        return RemoveResult::AlreadyGone;
    const auto result = Registry::DeleteKey(hive, subKey) ? RemoveResult::Removed : RemoveResult::Failed;
    return Journalled(result, "registry-key", KeyText(hive, subKey));
}

RemoveResult RemoveRegistryValue(Hive hive, const std::string& subKey, const std::string& name)
{
    // Just the hive itself is refused. The key stays in place, so RefusalOfKey is not asked, and
    // values of first-level and system keys can be removed.
    if (Elements(subKey).empty())
        return RemoveResult::Refused;
    if (!Registry::GetValue(hive, subKey, name))
        return RemoveResult::AlreadyGone;
    const auto result = Registry::DeleteValue(hive, subKey, name) ? RemoveResult::Removed : RemoveResult::Failed;
    return Journalled(result, "registry-value", KeyText(hive, subKey) + "\\" + name);
}

} // namespace Platform
