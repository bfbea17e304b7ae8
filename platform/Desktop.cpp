/*
 * Finds, lists, shows and messages the machine's windows through small text files. Nothing read is
 * kept between calls, so each lookup sees the disk as it is now. A file's text goes through Parse,
 * then a check that the publishing process still runs, and only then reaches callers as an Entry.
 * The functions after DesktopStore build on Read and ReadAll, but a window of this process is
 * answered from the process's own table first. The task bar and the foreground window have records
 * of their own outside the windows folder.
 */
#include "platform/Desktop.h"

#include "platform/DesktopEntry.h"
#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "platform/WindowWire.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <sstream>

namespace Platform {

namespace fs = std::filesystem;

namespace DesktopStore {

namespace {

// An entry is a few lines "<key> <value>". Text values escape backslashes
// and control characters, so every value stays on its line:
//
//   kx-window 1
//   hwnd 0x00001f4a00000003
//   class KxTrayWindow
//   title Tray
//   pid 8010
//   tid 8012
//   socket kx-5c1e0f3a9b2d4e61-8010-8012
//   visible 0
//   created 1733995000123456789
//   started 5f1b2c3d-7a8e-4f60-9b1d-2e3f4a5b6c7d/123456   (boot id / start time in ticks)
//   prop 1 SessionLocked          (value first: the name is the rest of the line)
constexpr const char* kHeader = "kx-window 1";
constexpr const char* kExtension = ".window";

// Unescape reverses this. The bytes are taken as unsigned so that those from 0x80 up, such as
// UTF-8 sequences, are not negative and do not pass for control characters; they are copied as
// they are. Byte 0x1b becomes the four characters \x1b.
std::string Escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Gives nullopt for a lone backslash at the end, an unknown escape or an \x without two hex
// digits.
std::optional<std::string> Unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            unsigned value = 0;
            if (i + 2 >= text.size())
                return std::nullopt;
            auto [p, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            // from_chars stops quietly at the first character that is no digit: for \x1g it reads
            // 1 and ends one place early, which only the test of p catches.
            if (ec != std::errc() || p != text.data() + i + 3)
                return std::nullopt;
            out += static_cast<char>(value);
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

// The whole text must be the number: an empty text, trailing characters or a value too large for T
// give false. The value may have changed even then, since 12x stores 12 before the end is checked.
// from_chars knows no 0x prefix, so base 16 skips it here; a bare 0x stays and fails at the x.
template <typename T>
bool ParseNumber(const std::string& text, T& value, int base = 10)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        begin += 2;
    auto [p, ec] = std::from_chars(begin, end, value, base);
    return ec == std::errc() && p == end && begin != end;
}

// Sixteen lower-case digits with leading zeros. File names, the hwnd line and the name check in
// ReadAll all rest on this one form.
std::string HwndText(Hwnd hwnd)
{
    char buf[19];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hwnd));
    return buf;
}

bool LooksLikeEntryName(const std::string& name)
{
    const size_t ext = std::char_traits<char>::length(kExtension);
    if (name.size() != 16 + ext || name.compare(16, ext, kExtension) != 0)
        return false;
    return std::all_of(name.begin(), name.begin() + 16, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Reads one entry file. Missing (removed meanwhile) gives nullopt quietly,
// malformed gives nullopt with a report, and an entry of an ended process
// (or of an earlier run of its process id) is removed.
std::optional<Entry> ReadEntryFile(const fs::path& path)
{
    auto content = ReadFile(path);
    if (!content)
        return std::nullopt;
    auto entry = Parse(*content);
    if (!entry) {
        ReportProblem("malformed desktop entry " + path.string() + ", ignored");
        return std::nullopt;
    }
    if (!ProcessAlive(entry->info.processId, entry->processStart)) {
        std::error_code ec;
        fs::remove(path, ec);
        return std::nullopt;
    }
    return entry;
}

fs::path TaskBarPath()
{
    return MachineRoot() / "desktop" / "taskbar";
}

// The machine's task bar, when the machine has one.
std::optional<Entry> ReadTaskBar()
{
    auto content = ReadFile(TaskBarPath());
    if (!content)
        return std::nullopt;
    std::string text = *content;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text != "visible 1" && text != "visible 0") {
        ReportProblem("malformed task bar record " + TaskBarPath().string() + ", ignored");
        return std::nullopt;
    }
    // Built in memory with no thread, no socket and a creation time of 0, which keeps it ahead of
    // later times when ReadAll sorts.
    Entry entry;
    entry.info.hwnd = kTaskBarWindow;
    entry.info.className = kTaskBarClass;
    entry.info.processId = 0;
    entry.info.visible = text == "visible 1";
    return entry;
}

bool WriteTaskBar(bool visible)
{
    return WriteFileAtomic(TaskBarPath(), visible ? "visible 1\n" : "visible 0\n");
}

} // namespace

fs::path WindowsDir()
{
    return MachineRoot() / "desktop" / "windows";
}

fs::path EntryPath(const fs::path& dir, Hwnd hwnd)
{
    return dir / (HwndText(hwnd) + kExtension);
}

// The header has to come first, since Parse refuses a text that starts otherwise; the other lines
// may come in any order. Without Escape, a line feed in a title would begin a new field.
std::string Format(const Entry& entry)
{
    std::ostringstream out;
    out << kHeader << "\n"
        << "hwnd 0x" << HwndText(entry.info.hwnd) << "\n"
        << "class " << Escape(entry.info.className) << "\n"
        << "title " << Escape(entry.info.title) << "\n"
        << "pid " << entry.info.processId << "\n"
        << "tid " << entry.threadId << "\n"
        << "socket " << Escape(entry.socketName) << "\n"
        << "visible " << (entry.info.visible ? 1 : 0) << "\n"
        << "created " << entry.created << "\n"
        << "started " << Escape(entry.processStart) << "\n";
    for (const auto& [name, value] : entry.info.properties)
        out << "prop " << value << " " << Escape(name) << "\n";
    return out.str();
}

// The fields an entry cannot be without.
struct RequiredFields {
    bool hwnd = false;
    bool className = false;
    bool pid = false;
};

// An escaped text into its field; whether it was well formed.
bool UnescapeInto(const std::string& value, std::string& field)
{
    const std::optional<std::string> text = Unescape(value);
    if (text)
        field = *text;
    return text.has_value();
}

// A property line's value: its number, then its (escaped, non-empty) name.
bool ParseProperty(const std::string& value, Entry& entry)
{
    // Splits at the first space, so the name may hold spaces itself: "1 Session Locked" gives the
    // number 1 and the name "Session Locked".
    const auto sep = value.find(' ');
    std::int64_t number = 0;
    std::optional<std::string> name;
    if (sep == std::string::npos || !ParseNumber(value.substr(0, sep), number) ||
        !(name = Unescape(value.substr(sep + 1))) || name->empty())
        return false;
    entry.info.properties[*name] = number;
    return true;
}

// One "key value" line into the entry; whether its value was well formed.
// Unknown keys are skipped: a newer writer may add some.
bool ParseField(const std::string& key, const std::string& value, Entry& entry, RequiredFields& seen)
{
    if (key == "hwnd")
        return seen.hwnd = ParseNumber(value, entry.info.hwnd, 16);
    if (key == "class")
        return seen.className = UnescapeInto(value, entry.info.className) && !entry.info.className.empty();
    if (key == "title")
        return UnescapeInto(value, entry.info.title);
    if (key == "pid")
        return seen.pid = ParseNumber(value, entry.info.processId) && entry.info.processId > 0;
    if (key == "tid")
        return ParseNumber(value, entry.threadId);
    // Empty when the thread could not open its socket: the window is
    // listed but cannot be reached.
    if (key == "socket")
        return UnescapeInto(value, entry.socketName);
    if (key == "visible") {
        entry.info.visible = value == "1";
        return value == "0" || value == "1";
    }
    if (key == "created")
        return ParseNumber(value, entry.created);
    if (key == "started")
        return UnescapeInto(value, entry.processStart);
    if (key == "prop")
        return ParseProperty(value, entry);
    return true;
}

// One bad value refuses the whole entry. A field given twice keeps its last value, and an absent
// one that is not required keeps its default.
std::optional<Entry> Parse(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        return std::nullopt;
    Entry entry;
    RequiredFields seen;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        auto space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (!ParseField(key, value, entry, seen))
            return std::nullopt;
    }
    if (!seen.hwnd || !seen.className || !seen.pid)
        return std::nullopt;
    // The upper half of a handle is the id of its process: 0x00001f4a00000003 belongs to process
    // 0x1f4a, which is 8010. As the id must be above 0, no entry file can pass for the task bar,
    // whose upper half is 0.
    if (static_cast<std::int64_t>(entry.info.hwnd >> 32) != entry.info.processId)
        return std::nullopt;
    return entry;
}

std::optional<Entry> Read(Hwnd hwnd)
{
    if (hwnd == 0)
        return std::nullopt;
    // The task bar has no file in the windows folder, so it is answered before a path is made from
    // the handle.
    if (hwnd == kTaskBarWindow)
        return ReadTaskBar();
    auto entry = ReadEntryFile(EntryPath(WindowsDir(), hwnd));
    if (entry && entry->info.hwnd != hwnd) {
        ReportProblem("desktop entry of window " + HwndText(hwnd) + " describes another window, ignored");
        return std::nullopt;
    }
    return entry;
}

std::vector<Entry> ReadAll()
{
    std::vector<Entry> entries;
    // Created before any process's window: listed first.
    if (auto taskBar = ReadTaskBar())
        entries.push_back(std::move(*taskBar));
    std::error_code ec;
    // Errors go to ec and do not throw: a missing windows folder leaves at most the task bar in
    // the list, and a failure midway ends it with the entries read so far.
    for (fs::directory_iterator it(WindowsDir(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!LooksLikeEntryName(name))
            continue;
        auto entry = ReadEntryFile(it->path());
        // Unlike in Read, a file whose name and hwnd line disagree is left out without a report.
        // That includes names with upper-case digits, which LooksLikeEntryName lets through.
        if (entry && HwndText(entry->info.hwnd) + kExtension == name)
            entries.push_back(std::move(*entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.created != b.created ? a.created < b.created : a.info.hwnd < b.info.hwnd;
    });
    return entries;
}

} // namespace DesktopStore

std::vector<WindowInfo> EnumWindows()
{
    std::vector<WindowInfo> windows;
    for (auto& entry : DesktopStore::ReadAll())
        windows.push_back(std::move(entry.info));
    return windows;
}

// Of several matches the oldest wins, by the order of ReadAll. Without a title any title matches,
// while an empty one matches only windows whose title is empty. Hidden windows are found too.
std::optional<Hwnd> FindWindow(const std::string& className, const std::optional<std::string>& title)
{
    for (const auto& entry : DesktopStore::ReadAll()) {
        if (entry.info.className == className && (!title || entry.info.title == *title))
            return entry.info.hwnd;
    }
    return std::nullopt;
}

std::optional<WindowInfo> GetWindowInfo(Hwnd hwnd)
{
    if (auto local = DesktopStore::LocalWindowInfo(hwnd))
        return local;
    // The handle names this process as its owner, yet the process's table does not know it, so the
    // window is gone. An entry file that still lies there must not bring it back.
    if (static_cast<int>(hwnd >> 32) == CurrentProcessId())
        return std::nullopt;
    auto entry = DesktopStore::Read(hwnd);
    if (!entry)
        return std::nullopt;
    return std::move(entry->info);
}

bool ShowWindow(Hwnd hwnd, int command)
{
    const bool show = command != SW_HIDE;
    // The record is read first, so that showing or hiding the task bar does not create one on a
    // machine that has none.
    if (hwnd == kTaskBarWindow)
        return DesktopStore::ReadTaskBar() && DesktopStore::WriteTaskBar(show);
    if (DesktopStore::LocalWindowInfo(hwnd)) {
        SetWindowVisible(hwnd, show);
        return true;
    }
    // Own windows are dealt with above, so this asks the files. True from the post below does not
    // mean that the window has changed yet.
    if (!GetWindowInfo(hwnd))
        return false;
    return PostMessage(hwnd, WM_SHOWWINDOW, show ? 1 : 0, command);
}

// A malformed record reads as no task bar, so it is replaced by a valid, shown one.
bool InstallTaskBar()
{
    if (DesktopStore::ReadTaskBar())
        return true;
    return DesktopStore::WriteTaskBar(true);
}

namespace {

fs::path ForegroundPath()
{
    return MachineRoot() / "desktop" / "foreground";
}

} // namespace

// Only existence is tested: a hidden window is accepted, and it is neither shown nor sent a
// message here.
bool SetForegroundWindow(Hwnd hwnd)
{
    if (!GetWindowInfo(hwnd))
        return false;
    return WriteFileAtomic(ForegroundPath(), "0x" + DesktopStore::HwndText(hwnd) + "\n");
}

std::optional<Hwnd> GetForegroundWindow()
{
    auto content = ReadFile(ForegroundPath());
    if (!content)
        return std::nullopt;
    std::string text = *content;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    Hwnd hwnd = 0;
    if (!DesktopStore::ParseNumber(text, hwnd, 16)) {
        ReportProblem("malformed foreground record " + ForegroundPath().string() + ", ignored");
        return std::nullopt;
    }
    // The record can outlive its window, so the handle is tested again at each call.
    if (!GetWindowInfo(hwnd))
        return std::nullopt;
    return hwnd;
}

// Works through one list taken at the start, so a window that appears during the loop is missed. A
// post that fails is not counted and does not stop the rest.
int BroadcastMessage(std::uint32_t message, WParam wParam, LParam lParam)
{
    int count = 0;
    for (const auto& entry : DesktopStore::ReadAll())
        if (PostMessage(entry.info.hwnd, message, wParam, lParam))
            ++count;
    return count;
}

int BroadcastMessageThroughDesktop(std::uint32_t message, WParam wParam, LParam lParam)
{
    int count = 0;
    for (const auto& entry : DesktopStore::ReadAll()) {
        // An entry whose socket name yields no address is passed over and not counted.
        const auto address = WindowWire::AbstractAddress(entry.socketName);
        if (address && WindowWire::SendPost(*address, entry.info.hwnd, message, wParam, lParam))
            ++count;
    }
    return count;
}

} // namespace Platform
