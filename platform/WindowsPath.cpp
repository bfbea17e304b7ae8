/*
 * Translates between Windows path texts and paths below the machine root, and expands "%NAME%"
 * texts. The lenient reading only rewrites text; the strict one checks every element first, then
 * walks down from the root, matching each against the disk. The way back to a Windows path is
 * purely lexical, so links are neither followed nor noticed there; the link check does look at the
 * disk.
 */
#include "platform/WindowsPath.h"

#include "platform/MachineRoot.h"
#include "platform/System.h"
#include "platform/TextUtil.h"

#include <algorithm>
#include <vector>

namespace Platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSeparators = "\\/";

bool IsDriveLetter(char letter)
{
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

char UpperLetter(char letter)
{
    // Expects a drive letter: anything above 'z' would be shifted as well.
    return letter >= 'a' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

bool HasDrive(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0]);
}

// The folder standing for a drive: the root for C:, else the letter's folder.
fs::path DriveFolder(char letter)
{
    const char upper = UpperLetter(letter);
    return upper == 'C' ? MachineRoot() : MachineRoot() / std::string(1, upper);
}

std::string Slashed(std::string_view path)
{
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

bool IsValidElement(std::string_view element)
{
    if (element == "." || element == "..")
        return false;
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so as
    // control characters.
    return std::none_of(element.begin(), element.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || std::string_view("*?\"<>|:").find(c) != std::string_view::npos;
    });
}

// The entry of folder whose name matches element case-blind; the exact
// spelling wins, else the first in directory order.
std::string MatchEntry(const fs::path& folder, const std::string& element)
{
    // A dangling link counts as present, since the link itself is looked at. A folder that cannot
    // be opened gives an empty iteration, so the element comes back as written.
    std::error_code ec;
    if (fs::symlink_status(folder / element, ec).type() != fs::file_type::not_found)
        return element;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (EqualsNoCase(name, element))
            return name;
    }
    return element;
}

} // namespace

std::string WindowsDirectory()
{
    return "C:\\Windows";
}

fs::path HostPath(std::string_view windowsPath)
{
    if (!HasDrive(windowsPath))
        return Slashed(windowsPath);
    const fs::path drive = DriveFolder(windowsPath[0]);
    std::string rest = Slashed(windowsPath.substr(2));
    // A leading slash would make the rest an absolute path, and "/" would then discard the drive
    // folder. "D:\\x" becomes "//x", then "x", giving "<root>/D/x"; "D:\" leaves nothing and gives
    // the folder itself.
    rest.erase(0, rest.find_first_not_of('/'));
    return rest.empty() ? drive : drive / rest;
}

std::string WindowsPath(const fs::path& hostPath)
{
    std::string text = hostPath.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::optional<fs::path> ResolveWindowsPath(std::string_view windowsPath, Drives drives)
{
    // The length test comes first so that index 2 exists. "C:foo", relative to a drive's current
    // folder, is refused here.
    if (windowsPath.size() < 3 || !HasDrive(windowsPath) || kSeparators.find(windowsPath[2]) == std::string_view::npos)
        return std::nullopt;
    const bool systemDrive = EqualsNoCase(windowsPath.substr(0, 1), "C");
    if (!systemDrive && drives == Drives::SystemOnly)
        return std::nullopt;
    const auto elements = SplitNonEmpty(windowsPath.substr(3), kSeparators);
    if (!std::all_of(elements.begin(), elements.end(), IsValidElement))
        return std::nullopt;
    fs::path path = MachineRoot();
    if (!systemDrive)
        path /= MatchEntry(path, DriveFolder(windowsPath[0]).filename().string());
    // Each element is looked up in the folder matched so far, so the order matters. Below the
    // first element missing on disk nothing matches, and the rest keep their spelling.
    for (const auto& element : elements)
        path /= MatchEntry(path, element);
    return path;
}

// GCC 12's optimiser reports an overlapping memcpy (-Wrestrict) inside
// std::string for "literal" + std::string below: a known false positive
// (GCC bug 105651), the two strings never share memory.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::optional<std::string> ToWindowsPath(const fs::path& path)
{
    // The root itself gives ".", which adds no element below, so the result is "C:\".
    const fs::path relative = path.lexically_normal().lexically_relative(MachineRoot().lexically_normal());
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    auto element = relative.begin();
    // A one-letter folder in the root other than C's is that drive.
    const std::string first = element->string();
    std::string out = "C:";
    // "<root>/d/x" starts as "D:" and continues after the letter, giving "D:\x"; "<root>/c/x"
    // stays on the system drive as "C:\c\x".
    if (first.size() == 1 && IsDriveLetter(first[0]) && UpperLetter(first[0]) != 'C') {
        out[0] = UpperLetter(first[0]);
        ++element;
    }
    for (; element != relative.end(); ++element)
        if (*element != ".")
            out += "\\" + element->string();
    return out.size() == 2 ? out + "\\" : out;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool HasLinkBelowRoot(const fs::path& path)
{
    // The walk starts at the root without testing it, so a root that is itself a link does not
    // count. Elements that do not exist are not links, and the walk goes on.
    const fs::path root = MachineRoot().lexically_normal();
    const fs::path relative = path.lexically_normal().lexically_relative(root);
    fs::path walk = root;
    for (const auto& element : relative) {
        if (element == "." || element.empty())
            continue;
        walk /= element;
        std::error_code ec;
        if (fs::symlink_status(walk, ec).type() == fs::file_type::symlink)
            return true;
    }
    return false;
}

std::string ExpandEnvironmentStrings(std::string_view text)
{
    // This lookup knows no name, so every one falls through to the machine's environment.
    return ExpandEnvironmentStrings(text, [](std::string_view) { return std::nullopt; });
}

std::string ExpandEnvironmentStrings(std::string_view text,
                                     const std::function<std::optional<std::string>(std::string_view)>& lookup)
{
    std::optional<EnvironmentBlock> machine; // read at the first name the caller does not know
    std::string result;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('%', at);
        const size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        if (close == std::string_view::npos) {
            result.append(text.substr(at));
            break;
        }
        result.append(text.substr(at, open - at));
        const std::string name(text.substr(open + 1, close - open - 1));
        std::optional<std::string> value = name.empty() ? std::nullopt : lookup(name);
        if (!name.empty() && !value) {
            if (!machine)
                machine = MachineEnvironment();
            value = FindVariable(*machine, name);
        }
        if (value) {
            result.append(*value);
            // Scanning resumes after the value, so a "%" inside it is not expanded again.
            at = close + 1;
        } else {
            // The closing "%" may open the next name.
            result.append(text.substr(open, close - open));
            // In "5%a%TEMP%" with "a" unset, "%a" is copied and the second "%" then opens
            // "%TEMP%". An empty name, as in "%%", takes the same way.
            at = close;
        }
    }
    return result;
}

} // namespace Platform
