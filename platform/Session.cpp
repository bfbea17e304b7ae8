/*
 * Stands in for the tray, the process token and the restart of the machine by appending a line to
 * a log in the "shell" folder of the machine root. Requests that the machine may refuse ask
 * SystemFact first, so a refusal leaves no line.
 */
#include "platform/Session.h"

#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/System.h"

#include <cstdio>
#include <cstdlib>

namespace Platform {

namespace {

std::filesystem::path RecordPath(const char* name)
{
    return MachineRoot() / "shell" / name;
}

void AppendShellRecord(const char* name, const std::string& line)
{
    CreateFolders(RecordPath(name).parent_path());
    AppendLine(RecordPath(name), line);
}

// Tabs and line ends would break the record's fields; they become blanks.
std::string Field(std::string text)
{
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

std::string Hex(std::uint32_t value)
{
    // Padded to eight digits: flags of 6 give "0x00000006", ten characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

void AddNotifyIcon(const NotifyIcon& icon)
{
    AppendShellRecord("tray.log", "add\t" + std::to_string(icon.id) + "\t" + Field(icon.tip) + "\t" +
                                      Field(icon.balloonTitle) + "\t" + Field(icon.balloonText));
}

void DeleteNotifyIcon(std::uint32_t id)
{
    AppendShellRecord("tray.log", "delete\t" + std::to_string(id));
}

std::vector<std::string> TrayRecords()
{
    return ReadLines(RecordPath("tray.log"));
}

bool EnablePrivilege(const std::string& name)
{
    if (SystemFact("privilegesRefused") == "true")
        return false;
    AppendShellRecord("privileges.log", Field(name));
    return true;
}

bool ExitWindowsEx(std::uint32_t flags, std::uint32_t reason)
{
    if (SystemFact("restartRefused") == "true")
        return false;
    AppendShellRecord("restart.log", Hex(flags) + "\t" + Hex(reason));
    // Runs no destructors or exit handlers and flushes no stdio buffers, so the record has to be
    // written before it.
    std::_Exit(0);
}

bool InitiateShutdown(std::uint32_t flags, std::uint32_t reason)
{
    if (SystemFact("restartRefused") == "true")
        return false;
    // The leading word tells this request from an ExitWindowsEx line in the same file.
    AppendShellRecord("restart.log", "initiate\t" + Hex(flags) + "\t" + Hex(reason));
    return true;
}

std::vector<std::string> RestartRecords()
{
    return ReadLines(RecordPath("restart.log"));
}

} // namespace Platform
