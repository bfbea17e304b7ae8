// Registered window messages: the machine's table is the folder
// "<root>/desktop/messages", one file per number given ("C000" ... "FFFF")
// holding the name, written under the folder's lock so that two processes
// registering one name at once get one number.
#include "platform/Window.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/TextUtil.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace Platform {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFirst = 0xC000;
constexpr std::uint32_t kLast = 0xFFFF;
constexpr size_t kMaxName = 255;

fs::path MessagesDir()
{
    return MachineRoot() / "desktop" / "messages";
}

std::string FileName(std::uint32_t number)
{
    char name[5];
    std::snprintf(name, sizeof name, "%04X", number);
    return name;
}

// The number a table file stands for; nullopt for a file of another name.
std::optional<std::uint32_t> NumberOf(const fs::path& file)
{
    const std::string name = file.filename().string();
    std::uint32_t number = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number, 16);
    if (ec != std::errc() || end != name.data() + name.size() || name != FileName(number) || number < kFirst ||
        number > kLast)
        return std::nullopt;
    return number;
}

} // namespace

std::uint32_t RegisterWindowMessage(const std::string& name)
{
    if (name.empty() || name.size() > kMaxName)
        return 0;
    const fs::path dir = MessagesDir();
    CreateFolders(dir);
    FileLock lock(dir / ".lock");
    std::error_code ec;
    std::set<std::uint32_t> given;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const auto number = NumberOf(entry.path());
        if (!number)
            continue;
        given.insert(*number);
        // A table file with a second name may be another file's: its name
        // is not taken as registered here, and its number stays taken.
        std::error_code linkError;
        if (const auto links = fs::hard_link_count(entry.path(), linkError); !linkError && links > 1) {
            ReportProblem("the registered window message " + entry.path().string() + " has " +
                          std::to_string(links) + " hard links; its number stays taken");
            continue;
        }
        const auto registered = ReadFileBelow(dir, entry.path());
        if (!registered) {
            ReportProblem("the registered window message " + entry.path().string() +
                          " cannot be read; its number stays taken");
            continue;
        }
        if (EqualsNoCase(*registered, name))
            return *number;
    }
    for (std::uint32_t number = kFirst; number <= kLast; ++number) {
        if (given.count(number))
            continue;
        if (WriteFileAtomic(dir / FileName(number), name))
            return number;
        break;
    }
    ReportProblem("cannot register the window message \"" + name + "\"");
    return 0;
}

} // namespace Platform
