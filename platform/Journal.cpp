#include "platform/Journal.h"

#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace Platform {

namespace {

std::filesystem::path JournalPath()
{
    return MachineRoot() / "journal.log";
}

// Control characters would break the line format; they become blanks.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return text;
}

} // namespace

void JournalRemoval(const std::string& kind, const std::string& what)
{
    std::string line = OneLine(kind) + "\t" + OneLine(what) + "\n";
    int fd = ::open(JournalPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return;
    // One write with O_APPEND: lines of concurrent writers never mix.
    [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

std::vector<std::string> JournalEntries()
{
    std::vector<std::string> lines;
    auto content = ReadFile(JournalPath(), FollowLink::No);
    if (!content)
        return lines;
    std::istringstream in(*content);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

} // namespace Platform
