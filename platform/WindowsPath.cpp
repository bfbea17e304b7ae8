#include "platform/WindowsPath.h"

#include "platform/MachineRoot.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace Platform {

namespace fs = std::filesystem;

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsValidElement(std::string_view element)
{
    if (element == "." || element == "..")
        return false;
    return std::none_of(element.begin(), element.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || std::string_view("*?\"<>|:").find(c) != std::string_view::npos;
    });
}

std::optional<std::vector<std::string>> SplitElements(std::string_view path)
{
    std::vector<std::string> elements;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view element = path.substr(start, end - start);
        if (!element.empty()) {
            if (!IsValidElement(element))
                return std::nullopt;
            elements.emplace_back(element);
        }
        start = end + 1;
    }
    return elements;
}

// The entry of folder whose name matches element case-blind; the exact
// spelling wins, else the first in directory order.
std::string MatchEntry(const fs::path& folder, const std::string& element)
{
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

std::optional<fs::path> ResolveWindowsPath(std::string_view windowsPath)
{
    if (windowsPath.size() < 3 || (windowsPath[0] != 'C' && windowsPath[0] != 'c') || windowsPath[1] != ':' ||
        (windowsPath[2] != '\\' && windowsPath[2] != '/'))
        return std::nullopt;
    auto elements = SplitElements(windowsPath.substr(3));
    if (!elements)
        return std::nullopt;
    fs::path path = MachineRoot();
    for (const auto& element : *elements)
        path /= MatchEntry(path, element);
    return path;
}

std::optional<std::string> ToWindowsPath(const fs::path& path)
{
    const fs::path relative = path.lexically_normal().lexically_relative(MachineRoot().lexically_normal());
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    std::string out = "C:";
    for (const auto& element : relative)
        if (element != ".")
            out += "\\" + element.string();
    return out == "C:" ? "C:\\" : out;
}

bool HasLinkBelowRoot(const fs::path& path)
{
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

} // namespace Platform
