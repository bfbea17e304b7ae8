#pragma once
// The message-box sink: every message box is recorded in
// "<root>/messagebox.log" (one JSON object per line: caption, text, style,
// answer) and answered without a user. Answers come from the in-process script
// first, then from the first line of "<root>/messagebox.answers" (consumed),
// else IDOK, or IDYES for a box with Yes/No buttons.
#include <optional>
#include <string>
#include <vector>

namespace Platform {

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_TOPMOST = 0x40000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int ShowMessageBox(const std::string& caption, const std::string& text, unsigned style);

// A box that someone must answer, for a question whose default must not be
// taken for an answer (a confirmation before a removal): the next scripted
// answer when one waits, else the user at a terminal on standard input (the
// box's text on standard error; an empty line takes the default button);
// nullopt when neither can be had: no answer waits and standard input is no
// terminal, or at its end. Recorded as ShowMessageBox records, with answer 0
// when none came.
std::optional<int> AskMessageBox(const std::string& caption, const std::string& text, unsigned style);

// A dialog that has no window here (such as a program's finish dialog):
// recorded like a message box, with the number of the picture it shows and
// style 0, and answered from the same answers with the id of the command
// chosen; defaultCommand when none is left.
int ShowRecordedDialog(const std::string& caption, const std::string& text, int picture, int defaultCommand);

// Queues answers for the next message boxes of this process (tests).
void ScriptMessageBoxAnswers(const std::vector<int>& answers);

struct MessageBoxRecord {
    std::string caption;
    std::string text;
    unsigned style = 0;
    int answer = 0;
    int picture = 0; // a recorded dialog's picture; 0 for a message box
};
// Every recorded message box of the machine, oldest first.
std::vector<MessageBoxRecord> MessageBoxRecords();

} // namespace Platform
