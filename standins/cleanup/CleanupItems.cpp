/*
 * Removes the items of the chosen entries from the machine one after another and writes an XML
 * report of what became of each. An item's text is first checked and expanded into registry keys
 * or a Windows path, then handed to the platform's removal functions, and the answer is kept as an
 * outcome. One registry item can give several outcomes, one for each user's hive. A refusal or
 * failure does not stop the run; it only lowers the result. A control file read at the start can
 * slow a run, cut it short or force its result.
 */
#include "standins/cleanup/CleanupItems.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineJson.h"
#include "platform/Process.h"
#include "platform/Removal.h"
#include "platform/Shell.h"
#include "platform/TextUtil.h"
#include "platform/WindowsPath.h"

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace CleanupEngine {

using Platform::JsonValue;
using Platform::RemoveResult;

namespace {

// The kind must be a string literal, as only its pointer is kept. A reason may be set whatever the
// result; the report shows it only for a refusal or a failure.
struct Outcome {
    const char* kind;
    std::string item;
    RemoveResult result;
    std::string reason;
};

// How a test steers the engine.
struct Control {
    // Replaces the returned and reported result, but changes nothing about the removals. It is
    // optional because 0 is a value that can be forced.
    std::optional<int> result;
    // Waited before each item, in milliseconds.
    int delayMs = 0;
    // The number of completed removals after which the process kills itself.
    std::optional<int> endAfter;
};

Control ReadControl()
{
    Control control;
    const auto root = Platform::ReadMachineJson("cleanup/engine.json");
    if (!root)
        return control;
    const JsonValue& result = (*root)["result"];
    if (result.IsNumber())
        control.result = result.ToInt();
    // Held between 0 and one minute: -5 becomes 0 and 90000 becomes 60000.
    control.delayMs = std::clamp((*root)["delayMs"].ToInt(0), 0, 60'000);
    const JsonValue& endAfter = (*root)["endAfter"];
    if (endAfter.IsNumber())
        control.endAfter = endAfter.ToInt();
    return control;
}

std::vector<std::string> Elements(const std::string& text)
{
    return Platform::SplitNonEmpty(text, "\\");
}

// Takes the elements from "from" up to, but not including, "to": a, b, c with 1 and 3 give "b\c".
// Equal bounds give an empty text.
std::string Join(const std::vector<std::string>& parts, size_t from, size_t to)
{
    std::string out;
    for (size_t i = from; i < to; ++i)
        out += (out.empty() ? "" : "\\") + parts[i];
    return out;
}

// The name must be a single element. A separator in it could lead a service item to a deeper key,
// and an empty name would stand for the Services key itself.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/*?:") == std::string::npos;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix)
{
    // The length is tested first because std::equal reads as many characters from the text as the
    // prefix has. The casts are needed since toupper is undefined for negative char values.
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
}

// The marker that stands for the hives of every local user account.
constexpr const char* kEveryLocalUser = "S-1-5-21-***";

bool EqualsHive(const std::string& element, std::string_view hive)
{
    return element.size() == hive.size() && StartsWithNoCase(element, hive);
}

// A registry item's elements must be names: no "." or "..", no wildcard.
bool HasBadKeyElement(const std::vector<std::string>& parts)
{
    return std::any_of(parts.begin(), parts.end(), [](const std::string& p) {
        return p == "." || p == ".." || p.find_first_of("*?") != std::string::npos;
    });
}

Outcome RemoveKeyItem(const std::string& rooted, bool value)
{
    const char* kind = value ? "value" : "key";
    const auto parsed = Platform::ParseAnyRootedKey(rooted);
    if (!parsed)
        return {kind, rooted, RemoveResult::Refused, "not a registry key of a known hive"};
    auto [hive, subKey] = *parsed;
    if (value) {
        // The last element is the value's name and the rest its key: "Software\Ovrin\Path" means
        // the value "Path" in "Software\Ovrin".
        const auto parts = Elements(subKey);
        if (parts.empty())
            return {kind, rooted, RemoveResult::Refused, "no value named"};
        return {kind, rooted, Platform::RemoveRegistryValue(hive, Join(parts, 0, parts.size() - 1), parts.back()), {}};
    }
    return {kind, rooted, Platform::RemoveRegistryKey(hive, subKey), Platform::RefusalOfKey(hive, subKey)};
}

Outcome RemovePathItem(const ConfigItem& item)
{
    const bool folder = item.kind == ItemKind::Folder;
    const char* kind = folder ? "folder" : "file";
    // From here on the outcome names the expanded path; only an item that cannot be expanded is
    // reported with its original text.
    const std::string path = ExpandFileItem(item.text);
    if (path.empty())
        return {kind, item.text, RemoveResult::Refused, "neither relative to the system drive nor to a user folder"};
    const auto result = folder ? Platform::RemoveFolderAt(path) : Platform::RemoveFileAt(path);
    return {kind, path, result, Platform::RefusalOfPath(path)};
}

std::vector<Outcome> RemoveItem(const ConfigItem& item)
{
    switch (item.kind) {
    case ItemKind::Key:
    case ItemKind::Value: {
        const auto keys = ExpandRegistryItem(item.text);
        if (keys.empty())
            return {{"key", item.text, RemoveResult::Refused, "not a registry item"}};
        std::vector<Outcome> outcomes;
        for (const auto& key : keys)
            outcomes.push_back(RemoveKeyItem(key, item.kind == ItemKind::Value));
        return outcomes;
    }
    case ItemKind::File:
    case ItemKind::Folder:
        return {RemovePathItem(item)};
    case ItemKind::Service:
        if (!IsPlainName(item.text))
            return {{"service", item.text, RemoveResult::Refused, "not a service name"}};
        // A service is deleted by removing its key below Services.
        return {{"service", item.text,
                 Platform::RemoveRegistryKey(Platform::Hive::LocalMachine,
                                             "SYSTEM\\CurrentControlSet\\Services\\" + item.text),
                 {}}};
    case ItemKind::Process:
        if (!IsPlainName(item.text))
            return {{"process", item.text, RemoveResult::Refused, "not a program's file name"}};
        // A program that is not running counts as already gone, so it does not lower the result.
        return {{"process", item.text,
                 Platform::StopMachineProcesses(item.text) > 0 ? RemoveResult::Removed : RemoveResult::AlreadyGone,
                 {}}};
    }
    return {};
}

// Makes a text fit for an attribute in double quotes, which is why the apostrophe can stay.
// Control characters become blanks, since XML 1.0 forbids most of them and a parser would turn the
// others into blanks in an attribute anyway.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

void WriteReport(int result, const std::vector<Outcome>& outcomes, const std::vector<const ConfigEntry*>& kept,
                 const std::vector<std::string>& inboxClasses)
{
    // KX_ENGINE_BUILD has to be a string literal, because it is joined with its neighbours at
    // compile time.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<REPORT result=\"" + std::to_string(result) +
                      "\" build=\"" KX_ENGINE_BUILD "\">\n";
    for (const auto& inbox : inboxClasses)
        xml += "  <INBOX class=\"" + Escaped(inbox) + "\"/>\n";
    for (const ConfigEntry* entry : kept)
        xml += "  <ITEM kind=\"driver\" target=\"" + Escaped(DriverServiceOf(entry->id)) + "\" entry=\"" +
               Escaped(entry->key) + "\" status=\"kept\" reason=\"a device that stays runs it\"/>\n";
    for (const auto& o : outcomes) {
        xml += "  <ITEM kind=\"" + std::string(o.kind) + "\" target=\"" + Escaped(o.item) + "\" status=\"" +
               Platform::RemoveResultName(o.result) + "\"";
        if (!o.reason.empty() && (o.result == RemoveResult::Refused || o.result == RemoveResult::Failed))
            xml += " reason=\"" + Escaped(o.reason) + "\"";
        xml += "/>\n";
    }
    xml += "</REPORT>\n";
    const auto folder = Platform::GetKnownFolder(Platform::KnownFolder::Temp);
    // No report is written when the folder is reached through a link. The run's result does not
    // depend on the report.
    if (!Platform::HasLinkBelowRoot(folder))
        Platform::WriteFileAtomic(folder / "report.xml", xml);
}

} // namespace

std::string ExpandFileItem(const std::string& text)
{
    static const std::pair<std::string_view, Platform::KnownFolder> kMarkers[] = {
        {"%LOCALAPPDATA%", Platform::KnownFolder::LocalAppData},
        {"%APPDATA%", Platform::KnownFolder::RoamingAppData},
    };
    const auto parts = Elements(text);
    // Only relative texts pass: "\Windows", "/x" and "D:\x" all give an empty path.
    if (parts.empty() || text.starts_with("\\") || text.starts_with("/") || text.find(':') != std::string::npos)
        return {};
    for (const auto& [marker, folder] : kMarkers) {
        // The marker must be the whole first element. "%APPDATA%\Ovrin" becomes the roaming folder
        // followed by "\Ovrin", while "%APPDATA%x" falls through to the test for a percent sign
        // and is refused.
        if (StartsWithNoCase(parts[0], marker) && parts[0].size() == marker.size()) {
            const auto base = Platform::ToWindowsPath(Platform::KnownFolderPath(folder));
            return base ? Join(parts, 1, parts.size()).empty() ? *base : *base + "\\" + Join(parts, 1, parts.size())
                        : std::string();
        }
    }
    // Other variables are refused rather than taken as a folder's name.
    if (parts[0].find('%') != std::string::npos)
        return {};
    return "C:\\" + Join(parts, 0, parts.size());
}

std::vector<std::string> ExpandRegistryItem(const std::string& text)
{
    auto parts = Elements(text);
    // The marker contains asterisks, so for such an item the check for wildcards below starts
    // after the first two elements.
    const bool everyUser = parts.size() >= 2 && EqualsHive(parts[0], "HKEY_USERS") && parts[1] == kEveryLocalUser;
    if (parts.size() < 2 || HasBadKeyElement(std::vector(parts.begin() + (everyUser ? 2 : 0), parts.end())))
        return {};
    if (!everyUser)
        return {Join(parts, 0, parts.size())};
    std::vector<std::string> keys;
    // When the hives cannot be listed, the item is treated as if there were none.
    for (const auto& sid : Platform::Registry::EnumSubKeys(Platform::Hive::Users, "").value_or(
             std::vector<std::string>{})) {
        // Accounts such as S-1-5-18 and .DEFAULT do not have the prefix. The "_Classes" keys are
        // left out because they belong to a user whose own hive is listed beside them.
        if (StartsWithNoCase(sid, "S-1-5-21-") && !sid.ends_with("_Classes")) {
            parts[1] = sid;
            keys.push_back(Join(parts, 0, parts.size()));
        }
    }
    return keys;
}

std::string DriverServiceOf(const std::string& id)
{
    constexpr const char* kCuts = " ;\t\n";
    const size_t cut = id.find_first_of(kCuts);
    // For "{1};abc def" the cut is at 3, the name starts at 4 and ends before 7, which gives
    // "abc". An id without a separator, or with nothing after it, gives an empty name.
    const size_t start = cut == std::string::npos ? cut : id.find_first_not_of(kCuts, cut);
    return start == std::string::npos ? std::string() : id.substr(start, id.find_first_of(kCuts, start) - start);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && StartsWithNoCase(std::string(a), b);
}

int RunCleanup(const std::vector<const ConfigEntry*>& entries, const std::vector<const ConfigEntry*>& kept,
               const std::vector<std::string>& inboxClasses)
{
    const Control control = ReadControl();
    std::vector<Outcome> outcomes;
    int removals = 0;
    bool warnings = false;
    for (const ConfigEntry* entry : entries) {
        for (const auto& item : entry->items) {
            if (control.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(control.delayMs));
            for (auto& outcome : RemoveItem(item)) {
                if (outcome.result == RemoveResult::Refused || outcome.result == RemoveResult::Failed) {
                    warnings = true;
                    Platform::ReportProblem("clean-up: " + std::string(outcome.kind) + " " + outcome.item + " " +
                                            Platform::RemoveResultName(outcome.result) +
                                            (outcome.reason.empty() ? "" : ": " + outcome.reason));
                }
                // The count rises only when endAfter is set, and only for items really removed,
                // not for those already gone. With 3 the process dies right after the third
                // removal; with 0 or less, after the first. SIGKILL cannot be handled, so no
                // report is written.
                if (outcome.result == RemoveResult::Removed && control.endAfter && ++removals >= *control.endAfter)
                    ::kill(::getpid(), SIGKILL); // the abrupt end a test asked for
                // Moved last, as the checks above still read the outcome.
                outcomes.push_back(std::move(outcome));
            }
        }
    }
    // Without a forced result, a single refusal or failure gives 0. Kept entries do not count
    // against the result.
    const int result = control.result.value_or(warnings ? 0 : 1);
    for (const ConfigEntry* entry : kept)
        Platform::ReportProblem("clean-up: the entry " + entry->key + " stays whole: a device that stays runs " +
                                DriverServiceOf(entry->id));
    WriteReport(result, outcomes, kept, inboxClasses);
    return result;
}

} // namespace CleanupEngine
