/*
 * Answers message boxes and dialogs without a window and logs each one as a JSON line under the
 * machine root. An answer is sought first in this process's queue, then in the answer file; after
 * that the entry points differ, taking a default or asking at the terminal. The record is written
 * once the answer is known, so the log holds both question and outcome. Reading the records back
 * parses that same log, so it covers whatever the file holds, not just this process's boxes.
 */
#include "platform/MessageBox.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/MachineRoot.h"

#include <cctype>
#include <cstdio>
#include <deque>
#include <iterator>
#include <optional>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace Platform {

namespace {

std::mutex g_scriptMutex;
std::deque<int> g_script;

// The low four bits of a style select the buttons; icon and topmost bits lie above them. MB_YESNO
// | MB_ICONQUESTION is 0x24, and masking leaves 0x4, which is MB_YESNO.
constexpr unsigned kButtonMask = 0xF;
constexpr unsigned MB_YESNOCANCEL = 0x3;

int DefaultAnswer(unsigned style)
{
    const unsigned buttons = style & kButtonMask;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

// Takes the first line of the machine's answer file, if any.
std::optional<int> TakeFileAnswer()
{
    const auto root = MachineRoot();
    const auto first = TakeFirstLine(root / "messagebox.answers", root / "messagebox.lock");
    if (!first)
        return std::nullopt;
    try {
        // stoi stops at the first character after the number, so "6 yes" gives 6, while "yes" or a
        // number too large for int throws. The line has been taken by then, so a malformed answer
        // is used up and the caller goes on as if none waited.
        return std::stoi(*first);
    } catch (...) {
        ReportProblem("ignoring malformed message-box answer \"" + *first + "\"");
        return std::nullopt;
    }
}

// The next scripted answer, if any.
std::optional<int> ScriptedAnswer()
{
    std::optional<int> answer;
    {
        std::lock_guard lock(g_scriptMutex);
        if (!g_script.empty()) {
            answer = g_script.front();
            g_script.pop_front();
        }
    }
    // The file is consulted after the mutex is released, so file access never holds up another
    // thread queueing answers.
    if (!answer)
        answer = TakeFileAnswer();
    return answer;
}

// The next scripted answer; defaultAnswer when none is left.
int NextAnswer(int defaultAnswer)
{
    return ScriptedAnswer().value_or(defaultAnswer);
}

std::string Lowered(std::string text)
{
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The box asked at the terminal on standard input, until an answer its
// buttons take comes; nullopt at the end of the input.
std::optional<int> TerminalAnswer(const std::string& caption, const std::string& text, unsigned style)
{
    const bool yesNo = (style & kButtonMask) == MB_YESNO;
    const bool okCancel = (style & kButtonMask) == MB_OKCANCEL;
    const char* choices = yesNo ? "Yes or No [Yes]" : okCancel ? "OK or Cancel [OK]" : "OK [OK]";
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    for (;;) {
        std::fprintf(stderr, "%s? ", choices);
        std::fflush(stderr);
        std::string line;
        int c = 0;
        // An answer is a word: what a longer line holds past that is dropped.
        while ((c = std::getchar()) != EOF && c != '\n')
            if (line.size() < 64)
                line += static_cast<char>(c);
        // Text cut off by the end of input still counts as an answer; if it isn't recognised, the
        // next round reads nothing and ends here.
        if (c == EOF && line.empty())
            return std::nullopt;
        // For a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the answer
        // becomes empty and takes the default.
        const std::string answer = Lowered(line.substr(0, line.find_last_not_of(" \t\r") + 1));
        if (answer.empty())
            return DefaultAnswer(style);
        if (yesNo && (answer == "yes" || answer == "y"))
            return IDYES;
        if (yesNo && (answer == "no" || answer == "n"))
            return IDNO;
        if (!yesNo && (answer == "ok" || answer == "o"))
            return IDOK;
        if (okCancel && (answer == "cancel" || answer == "c"))
            return IDCANCEL;
    }
}

void RecordMessageBox(const MessageBoxRecord& box)
{
    JsonValue::Object record{{"caption", box.caption},
                             {"text", box.text},
                             {"style", static_cast<double>(box.style)},
                             {"answer", box.answer}};
    if (box.picture != 0)
        record["picture"] = box.picture;
    std::string line = FormatJsonLine(JsonValue(std::move(record)));
    if (line.ends_with('\n'))
        line.pop_back();
    AppendLine(MachineRoot() / "messagebox.log", line);
    OutputDebugString("MessageBox [" + box.caption + "] " + box.text + "\n");
}

} // namespace

int ShowMessageBox(const std::string& caption, const std::string& text, unsigned style)
{
    const int answer = NextAnswer(DefaultAnswer(style));
    RecordMessageBox({caption, text, style, answer});
    return answer;
}

std::optional<int> AskMessageBox(const std::string& caption, const std::string& text, unsigned style)
{
    std::optional<int> answer = ScriptedAnswer();
    if (!answer && ::isatty(STDIN_FILENO))
        answer = TerminalAnswer(caption, text, style);
    // 0 matches none of the ID constants, so an unanswered box stands apart in the log.
    RecordMessageBox({caption, text, style, answer.value_or(0)});
    return answer;
}

int ShowRecordedDialog(const std::string& caption, const std::string& text, int picture, int defaultCommand)
{
    const int answer = NextAnswer(defaultCommand);
    RecordMessageBox({caption, text, 0, answer, picture});
    return answer;
}

void ScriptMessageBoxAnswers(const std::vector<int>& answers)
{
    std::lock_guard lock(g_scriptMutex);
    // Appended behind answers still waiting, so successive calls are used up in call order.
    g_script.insert(g_script.end(), answers.begin(), answers.end());
}

std::vector<MessageBoxRecord> MessageBoxRecords()
{
    std::vector<MessageBoxRecord> out;
    auto content = ReadFile(MachineRoot() / "messagebox.log");
    if (!content)
        return out;
    std::istringstream in(*content);
    std::string line;
    while (std::getline(in, line)) {
        const auto record = ParseJson(line);
        // A damaged line is skipped without hiding the records after it.
        if (!record || !record->IsObject())
            continue;
        const JsonValue& o = *record;
        out.push_back({o["caption"].ToString(), o["text"].ToString(), static_cast<unsigned>(o["style"].ToNumber()),
                       o["answer"].ToInt(), o["picture"].ToInt()});
    }
    return out;
}

} // namespace Platform
