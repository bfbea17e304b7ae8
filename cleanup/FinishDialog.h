#pragma once
// The end of an interactive run: the finish dialog shows the engine's
// result and offers its report; Finish deletes the temporary files and asks
// for a restart, which is handed over to the wrapper's silent run at the next
// logon (the RunOnce value "OvrinCleanup").
#include "cleanup/Carried.h"

#include <filesystem>
#include <optional>
#include <string>

namespace Sweepora {

// The dialog's commands.
constexpr int kFinishCommand = 1;
constexpr int kCancelCommand = 2;
constexpr int kViewReportCommand = 1000;

// The picture and text that show a run's result: 1 success, 0 completed
// with warnings, anything else failed.
struct FinishLook {
    int picture;
    std::string text;
};
FinishLook FinishLookOf(int result);

// The command that starts the wrapper silently, its full name quoted: the
// folder named by the first line of the Dir.txt file (a trailing CR
// dropped), which must be UTF-8 without a double quote and hold the
// wrapper. nullopt, logged, when the file is missing, empty, too long or
// names no such folder.
std::optional<std::string> HandOverCommand(const std::filesystem::path& dirFile);

// Opens the engine's report in T with the default browser that
// HKEY_CLASSES_ROOT names, or with the shell when it names none.
void ViewReport(const std::filesystem::path& temporaryFolder);

// The dialog with the whole run's result (as FinishLookOf takes it) and,
// after a success or warnings, what went wrong in the run (notDone, one
// sentence or empty) after the result's text; then the restart question.
// A failed run offers no restart: what it left is told, and the run ends.
// Returns when the user declines the restart or the run failed (false), or
// when the system refuses the restart (true); an accepted restart ends the
// process.
bool FinishRun(int result, const std::string& notDone, const CarriedFiles& files);

} // namespace Sweepora
