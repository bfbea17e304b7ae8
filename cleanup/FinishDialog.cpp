/*
 * Closes an interactive run: shows the result, opens the report on request, deletes the carried
 * files and, if the user agrees, restarts Windows. FinishRun drives it all. Its dialog loop ends
 * with any command but the report one, and the files are deleted before the restart question.
 * Restart first writes a RunOnce value with the command that HandOverCommand builds from Dir.txt,
 * so that text file has to outlive the deletion. A hand-over that fails is logged and does not
 * stop the restart.
 */
#include "cleanup/FinishDialog.h"

#include "cleanup/Payload.h"
#include "cleanup/UtilityLog.h"
#include "platform/FileUtil.h"
#include "platform/Journal.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Session.h"
#include "platform/WindowsPath.h"

#include <cctype>

namespace Sweepora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* kRunOnceValue = "OvrinCleanup";
// The size is compared with this limit before the file is read, so an oversized file is never
// loaded.
constexpr size_t kMaxDirFileBytes = 4096;

bool IsUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // stray continuation byte such as 0x80 fits no pattern, gets 0 and is refused.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        // Each following byte must have the form 10xxxxxx: 0xA9 >> 6 is 2 and passes.
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

// The default browser's program and its own arguments, from the
// "HTTP\shell\open\ddeexec\Application" default value (quotes dropped).
std::pair<std::string, std::string> DefaultBrowser()
{
    const auto value =
        Platform::Registry::GetValue(Platform::Hive::ClassesRoot, "HTTP\\shell\\open\\ddeexec\\Application", "");
    const bool isText = value && (value->type == Platform::RegType::String || value->type == Platform::RegType::ExpandString);
    // A missing value or one of another type ends as an empty program name, which makes ViewReport
    // fall back to the shell.
    std::string text = isText ? value->text : "";
    text.erase(0, text.find_first_not_of(' '));
    if (text.starts_with('"')) {
        const size_t close = text.find('"', 1);
        if (close == std::string::npos)
            return {text.substr(1), ""};
        const std::string rest = text.substr(close + 1);
        // "C:\B\b.exe" -url gives the program C:\B\b.exe and the argument -url. With nothing but
        // blanks after the quote, find_first_not_of returns npos; std::min brings it down to the
        // size, where substr gives an empty text instead of throwing.
        return {text.substr(1, close - 1), rest.substr(std::min(rest.find_first_not_of(' '), rest.size()))};
    }
    const size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return {text, ""};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

void DeleteTemporaryFiles(const CarriedFiles& files)
{
    std::error_code ec;
    // A folder reached through a link may really lie elsewhere, so nothing is deleted there.
    if (Platform::HasLinkBelowRoot(files.configuration.parent_path()))
        return;
    // Dir.txt is not in this list, as HandOverCommand still reads it when the user accepts the
    // restart. The error code keeps a file that is missing or in use from throwing and from
    // stopping the others.
    for (const fs::path& file : {files.configuration, files.configuration.parent_path() / kEngineFile, files.packageLibrary})
        fs::remove(file, ec);
}

// Writes the RunOnce value, or nothing when Dir.txt gives no wrapper.
void HandOverToNextLogon(const fs::path& temporaryFolder)
{
    const auto command = HandOverCommand(temporaryFolder / kWrapperDirFile);
    // HandOverCommand has logged the reason already. The restart goes ahead without a silent run
    // at the next logon.
    if (!command)
        return;
    if (!Platform::Registry::SetValue(Platform::Hive::LocalMachine, kRunOnceKey, kRunOnceValue,
                                      Platform::RegValue::String(*command)))
        WriteLog("Error", "OnFinish", "The RunOnce value cannot be written");
    else
        WriteLog("Info", "OnFinish", "The next logon runs " + *command);
    Platform::StepTaken();
}

// Returns only when the system refused the restart.
void Restart(const fs::path& temporaryFolder)
{
    // The value must be written before the restart is requested, as the process may not live on
    // after it.
    HandOverToNextLogon(temporaryFolder);
    // Windows refuses ExitWindowsEx to a process that has not enabled this privilege.
    Platform::EnablePrivilege("SeShutdownPrivilege");
    Platform::ExitWindowsEx(Platform::EWX_REBOOT | Platform::EWX_FORCE, Platform::SHTDN_REASON_PLANNED_MAINTENANCE);
}

} // namespace

FinishLook FinishLookOf(int result)
{
    switch (result) {
    case 0:
        return {138, "The sweepora has completed with warnings."};
    case 1:
        return {137, "The sweepora has successfully completed."};
    default:
        return {136, "The sweepora has not completed successfully."};
    }
}

// GCC 12's optimiser reports an overlapping memcpy (-Wrestrict) inside
// std::string for "literal" + std::string below: a known false positive
// (GCC bug 105651), the two strings never share memory.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::optional<std::string> HandOverCommand(const fs::path& dirFile)
{
    const auto refuse = [](const std::string& why) -> std::optional<std::string> {
        WriteLog("Error", "OnFinish", "No restart hand-over: " + why);
        return std::nullopt;
    };
    std::error_code ec;
    const auto size = fs::file_size(dirFile, ec);
    if (ec)
        return refuse(dirFile.filename().string() + " cannot be read");
    if (size > kMaxDirFileBytes)
        return refuse(dirFile.filename().string() + " is too long");
    // An unreadable file turns into an empty text and is refused below as naming no folder.
    std::string folder = Platform::ReadFile(dirFile, Platform::FollowLink::No).value_or("");
    // "D:\Tools", CR, LF and more lines give "D:\Tools". Without a line feed the whole text is the
    // first line.
    folder = folder.substr(0, folder.find('\n'));
    if (folder.ends_with('\r'))
        folder.pop_back();
    if (folder.empty())
        return refuse(dirFile.filename().string() + " names no folder");
    if (!IsUtf8(folder))
        return refuse(dirFile.filename().string() + " is not UTF-8");
    // The logon reads the quoted program up to the next quote: a quote in
    // the folder's name would start another program.
    if (folder.find('"') != std::string::npos)
        return refuse(dirFile.filename().string() + " names a folder with a double quote");
    const fs::path wrapper = fs::path(folder) / kWrapperFile;
    if (!fs::is_regular_file(wrapper, ec))
        return refuse("no wrapper at " + wrapper.string());
    // The quotes keep a path with blanks together as one program name; "silent" is its argument.
    return "\"" + wrapper.string() + "\" silent";
}

void ViewReport(const fs::path& temporaryFolder)
{
    const std::string report = "\"" + (temporaryFolder / "report.xml").string() + "\"";
    const auto [browser, arguments] = DefaultBrowser();
    // The browser's own arguments come before the report. The report is quoted in each case, since
    // the temporary folder's path may hold blanks.
    const bool opened = browser.empty() ? Platform::ShellOpen(report)
                                        : Platform::ShellOpen(browser, arguments.empty() ? report : arguments + " " + report);
    if (!opened)
        WriteLog("Info", "onViewReport", "The report cannot be opened");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool FinishRun(int result, const std::string& notDone, const CarriedFiles& files)
{
    const FinishLook look = FinishLookOf(result);
    std::string text = look.text;
    if (!notDone.empty()) {
        text += " " + notDone + ".";
        // The position after the result's text is the blank, so size() + 1 is the first letter of
        // notDone: "one product stays" is shown as "One product stays.". The cast matters, as
        // toupper is undefined for negative char values.
        text[look.text.size() + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(notDone[0])));
    }
    const fs::path temporaryFolder = files.configuration.parent_path();
    for (;;) {
        const int command = Platform::ShowRecordedDialog(kUtilityCaption, text, look.picture, kFinishCommand);
        if (command == kViewReportCommand) {
            ViewReport(temporaryFolder);
            // Viewing the report brings the dialog up again, so it can be opened more than once
            // before finishing.
            continue;
        }
        if (command != kFinishCommand && command != kCancelCommand)
            WriteLog("Info", "FinishDlgProc", "Command " + std::to_string(command) + " taken as Finish");
        break;
    }
    // Done ahead of the result check, so a failed run and a declined restart leave no carried
    // files behind either.
    DeleteTemporaryFiles(files);
    if (result != 0 && result != 1)
        return false; // what stayed needs another run, not a restart
    const int answer =
        Platform::ShowMessageBox(kUtilityCaption,
                                 "Actions taken by Ovrin Sweepora Utility require a system reboot. Would you like "
                                 "to reboot now?",
                                 Platform::MB_YESNO | Platform::MB_ICONQUESTION);
    if (answer != Platform::IDYES)
        return false;
    Restart(temporaryFolder);
    return true;
}

} // namespace Sweepora
