#include "platform/Journal.h"

#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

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
    AppendLine(JournalPath(), OneLine(kind) + "\t" + OneLine(what));
}

std::vector<std::string> JournalEntries()
{
    return ReadLines(JournalPath());
}

} // namespace Platform
