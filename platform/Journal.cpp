#include "platform/Journal.h"

#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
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

// The step whose taking kills the process; nullopt without the variable.
std::optional<long> StepToKillAt()
{
    const char* text = std::getenv("KX_KILL_AT_STEP");
    long step = 0;
    if (!text || std::from_chars(text, text + std::strlen(text), step).ec != std::errc() || step < 1)
        return std::nullopt;
    return step;
}

// One byte per step appended to the step file: its size after the append is
// this step's number (the machine's processes take their steps one at a time).
long CountStep()
{
    const auto folder = MachineRoot() / "debug";
    CreateFolders(folder);
    const int fd = OpenRegularFileForWriting(folder / "steps", O_WRONLY | O_CREAT | O_APPEND).fd;
    if (fd < 0)
        return 0;
    struct stat st {};
    const bool counted = ::write(fd, ".", 1) == 1 && ::fstat(fd, &st) == 0;
    ::close(fd);
    return counted ? static_cast<long>(st.st_size) : 0;
}

} // namespace

void StepTaken()
{
    const std::optional<long> killAt = StepToKillAt();
    if (killAt && CountStep() == *killAt)
        ::kill(::getpid(), SIGKILL);
}

void JournalRemoval(const std::string& kind, const std::string& what)
{
    AppendLine(JournalPath(), OneLine(kind) + "\t" + OneLine(what));
    StepTaken();
}

std::vector<std::string> JournalEntries()
{
    return ReadLines(JournalPath());
}

} // namespace Platform
