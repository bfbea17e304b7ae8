/*
 * Translates path texts between the Windows spelling and the host's, and fills environment
 * variables into texts. The public functions do not call one another: a path that holds "%NAME%"
 * has to be expanded before HostPath gets it.
 */
#include "platform/WinPath.h"

#include "platform/MachineRoot.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace Platform {

namespace {

bool HasDrive(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

std::string Slashed(std::string_view path)
{
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace

std::filesystem::path HostPath(std::string_view windowsPath)
{
    if (!HasDrive(windowsPath))
        return Slashed(windowsPath);
    std::filesystem::path drive = MachineRoot();
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(windowsPath[0])));
    if (letter != 'C')
        drive /= std::string(1, letter);
    std::string rest = Slashed(windowsPath.substr(2));
    // An absolute right side would replace the drive folder in the "/" below, so leading slashes
    // go. For "C:\" the search finds nothing else, the whole rest is erased and the drive folder
    // itself is returned.
    rest.erase(0, rest.find_first_not_of('/'));
    return rest.empty() ? drive : drive / rest;
}

std::string WindowsPath(const std::filesystem::path& hostPath)
{
    std::string text = hostPath.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string ExpandEnvironmentStrings(std::string_view text)
{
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
        if (const char* value = name.empty() ? nullptr : std::getenv(name.c_str())) {
            // The value goes straight to the result and is not searched for further names.
            result.append(value);
            at = close + 1;
        } else {
            // The closing "%" may open the next name.
            result.append(text.substr(open, close - open));
            // With A unset and B set to 1, "%A%B%" first yields "%A", then reads "%B%", and ends
            // as "%A1".
            at = close;
        }
    }
    return result;
}

} // namespace Platform
