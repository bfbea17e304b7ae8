// kxdesktop: looks at and talks to the windows of the simulated desktop.
//
//   kxdesktop list
//   kxdesktop post CLASS MSG [WPARAM [LPARAM]]
//   kxdesktop send-data CLASS WPARAM FILE
//   kxdesktop broadcast MSG [WPARAM [LPARAM]]
//   kxdesktop broadcast-registered NAME [WPARAM [LPARAM]]
//   kxdesktop power-setting GUID DATA
//   kxdesktop set-event NAME
//
// Numbers are decimal or 0x-hexadecimal. The machine root comes from
// KX_MACHINE_ROOT. Exit code 0 on success, 1 on failure, 2 on bad usage.
#include "platform/Desktop.h"
#include "platform/FileUtil.h"
#include "platform/NamedEvent.h"
#include "platform/SystemNotifications.h"
#include "platform/Window.h"
#include "tools/ToolCommands.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using KxTool::kOk;
using KxTool::Quote;
using KxTool::ParseUnsigned;
using KxTool::UsageError;
// SendDataCommand also prints this limit in seconds by dividing it by 1000, so a value that is not
// a multiple of 1000 would be reported rounded down.
constexpr int kSendTimeoutMs = 10'000;

const char* const kUsage =
    "usage: kxdesktop list\n"
    "       kxdesktop post CLASS MSG [WPARAM [LPARAM]]\n"
    "       kxdesktop send-data CLASS WPARAM FILE\n"
    "       kxdesktop broadcast MSG [WPARAM [LPARAM]]\n"
    "       kxdesktop broadcast-registered NAME [WPARAM [LPARAM]]\n"
    "       kxdesktop power-setting GUID DATA\n"
    "       kxdesktop set-event NAME\n"
    "Numbers are decimal or 0x-hexadecimal.\n";

// LPARAM is signed: a leading '-' is allowed for decimal numbers; a hex
// number keeps its bit pattern.
std::int64_t ParseSigned(const std::string& text, const char* what)
{
    // Only text with a leading '-' takes this branch, and it is read in base 10. "-5" gives -5,
    // while "-0x10" is refused because parsing stops at the 'x' before the end of the text.
    if (!text.empty() && text[0] == '-') {
        std::int64_t value = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
        // Comparing p with the end of the text rejects trailing characters, and ec catches a
        // number too small for 64 bits.
        if (ec != std::errc() || p != text.data() + text.size() || text.size() == 1)
            throw UsageError{std::string("bad ") + what + ": '" + text + "'"};
        return value;
    }
    // The cast keeps the 64 bits as they are, so an unsigned value of 2^63 or more comes out
    // negative.
    return static_cast<std::int64_t>(ParseUnsigned(text, what));
}

// The zero defaults are what gets posted when WPARAM or LPARAM is left out on the command line.
struct MessageArgs {
    std::uint32_t message = 0;
    Platform::WParam wParam = 0;
    Platform::LParam lParam = 0;
};

// MSG [WPARAM [LPARAM]] starting at args[first]; message gives MSG's number.
MessageArgs ParseMessage(const std::vector<std::string>& args, size_t first,
                         const std::function<std::uint32_t(const std::string&)>& message)
{
    // MSG is required and two more arguments may follow it. With first = 2, as Post passes, args
    // must hold 3 to 5 entries, counting the command name and CLASS; with first = 1 it must hold 2
    // to 4.
    if (args.size() < first + 1 || args.size() > first + 3)
        throw UsageError{"wrong number of arguments"};
    MessageArgs m;
    // The converter runs before the two numbers are parsed, so a converter with a side effect,
    // such as the registration in BroadcastRegistered, has already acted when a bad WPARAM or
    // LPARAM is found.
    m.message = message(args[first]);
    if (args.size() > first + 1)
        m.wParam = ParseUnsigned(args[first + 1], "WPARAM");
    if (args.size() > first + 2)
        m.lParam = ParseSigned(args[first + 2], "LPARAM");
    return m;
}

std::uint32_t MessageNumber(const std::string& text)
{
    // The maximum handed to ParseUnsigned is the largest 32-bit value, which is what allows the
    // narrowing cast without losing bits.
    return static_cast<std::uint32_t>(ParseUnsigned(text, "message", std::numeric_limits<std::uint32_t>::max()));
}

// Shorthand for the commands whose MSG is a plain number; BroadcastRegistered uses the longer
// overload because its MSG is a name.
MessageArgs ParseMessage(const std::vector<std::string>& args, size_t first)
{
    return ParseMessage(args, first, MessageNumber);
}

std::string HexHandle(Platform::Hwnd hwnd)
{
    // Two characters for "0x", 16 hex digits and the terminating null make 19. The zero padding
    // gives handles one width, so 0x1a2b prints as 0x0000000000001a2b and the columns of List line
    // up.
    char buf[19];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(hwnd));
    return buf;
}

int Fail(const std::string& text)
{
    return KxTool::Fail("kxdesktop", text);
}

// The result is empty when no window has the class, so callers test it before they dereference it.
std::optional<Platform::Hwnd> FindByClass(const std::string& className)
{
    return Platform::FindWindow(className);
}

int List(const std::vector<std::string>& args)
{
    // args[0] is the command name itself, so a size of 1 means that nothing followed it. The other
    // commands count in the same way.
    if (args.size() != 1)
        throw UsageError{"list takes no arguments"};
    for (const auto& w : Platform::EnumWindows()) {
        std::cout << HexHandle(w.hwnd) << "  pid " << w.processId << "  " << (w.visible ? "visible" : "hidden")
                  << "  class " << Quote(w.className) << "  title " << Quote(w.title);
        // The word "properties" is left out for a window that has none, so a line may end after
        // the title.
        if (!w.properties.empty()) {
            std::cout << "  properties";
            for (const auto& [name, value] : w.properties)
                std::cout << " " << Quote(name) << "=" << value;
        }
        std::cout << "\n";
    }
    return kOk;
}

int Post(const std::vector<std::string>& args)
{
    // This check gives a message specific to the command and makes sure args[1] exists; the upper
    // limit on the arguments is left to ParseMessage.
    if (args.size() < 3)
        throw UsageError{"post needs CLASS and MSG"};
    // Parsing comes before the window search, so a malformed number is reported as bad usage
    // whether or not such a window exists.
    MessageArgs m = ParseMessage(args, 2);
    auto hwnd = FindByClass(args[1]);
    if (!hwnd)
        return Fail("no window of class " + Quote(args[1]));
    if (!Platform::PostMessage(*hwnd, m.message, m.wParam, m.lParam))
        return Fail("cannot post to window " + HexHandle(*hwnd));
    return kOk;
}

int SendDataCommand(const std::vector<std::string>& args)
{
    if (args.size() != 4)
        throw UsageError{"send-data needs CLASS, WPARAM and FILE"};
    Platform::WParam wParam = ParseUnsigned(args[2], "WPARAM");
    // The size limit is given to the read itself, so a larger file comes back as a TooLarge
    // problem and not as content to be measured here.
    const Platform::FileRead file = Platform::ReadRegularFile(args[3], Platform::kMaxSendDataSize);
    // TooLarge is tested ahead of the general Ok check, because otherwise such a file would get
    // the "not a readable regular file" message.
    if (file.problem == Platform::ReadProblem::TooLarge)
        return Fail(args[3] + " is too large to send (at most " + std::to_string(Platform::kMaxSendDataSize) +
                    " bytes)");
    if (!file.Ok())
        return Fail("cannot read " + args[3] + ": not a readable regular file");
    const std::string* content = &file.bytes;
    auto hwnd = FindByClass(args[1]);
    if (!hwnd)
        return Fail("no window of class " + Quote(args[1]));
    auto result = Platform::SendData(*hwnd, wParam, content->data(), static_cast<std::uint32_t>(content->size()), 0,
                                     kSendTimeoutMs);
    // This tests whether there is an answer, not what it is: an answer of 0 is printed and counts
    // as success.
    if (!result) {
        // The window may be gone by now, in which case there is no info and the message leaves out
        // the process.
        const auto info = Platform::GetWindowInfo(*hwnd);
        return Fail("the window " + HexHandle(*hwnd) + " of class " + Quote(args[1]) +
                    (info ? " (process " + std::to_string(info->processId) + ")" : std::string()) +
                    " did not answer within " + std::to_string(kSendTimeoutMs / 1000) + " s");
    }
    std::cout << *result << "\n";
    return kOk;
}

int Broadcast(const std::vector<std::string>& args)
{
    MessageArgs m = ParseMessage(args, 1);
    // A count of 0 is no failure: the command prints "posted to 0 windows" and ends with success.
    int count = Platform::BroadcastSystemMessage(m.message, m.wParam, m.lParam);
    std::cout << "posted to " << count << (count == 1 ? " window" : " windows") << "\n";
    return kOk;
}

int BroadcastRegistered(const std::vector<std::string>& args)
{
    MessageArgs m = ParseMessage(args, 1, [](const std::string& name) {
        if (name.empty() || name.size() > 255)
            throw UsageError{"a message's NAME has 1 to 255 characters"};
        const std::uint32_t number = Platform::RegisterWindowMessage(name);
        // The machine's table of them is full or cannot be written: no
        // fault of the command line.
        if (number == 0)
            throw std::runtime_error("cannot register the message " + Quote(name) +
                                     ": the machine's table of registered messages is full or cannot be written");
        return number;
    });
    int count = Platform::BroadcastMessage(m.message, m.wParam, m.lParam);
    // Room for "0x", the eight hex digits of a 32-bit number and the terminating null. The '#'
    // flag would omit the prefix for 0, but the converter above has already thrown in that case.
    char number[11];
    std::snprintf(number, sizeof number, "%#x", m.message);
    std::cout << "posted message " << number << " to " << count << (count == 1 ? " window" : " windows") << "\n";
    return kOk;
}

// A GUID gives its 16 bytes, a number a DWORD, as Windows' own settings carry them.
std::vector<std::uint8_t> PowerSettingData(const std::string& text)
{
    // The GUID form is tried first; only text that is not a GUID is read as a number, and an error
    // then speaks of DATA.
    if (const auto guid = Platform::ParseGuid(text))
        return {guid->bytes.begin(), guid->bytes.end()};
    const auto value = static_cast<std::uint32_t>(ParseUnsigned(text, "DATA", 0xFFFFFFFF));
    // The bytes go lowest first, whatever the byte order of the machine running the tool:
    // 0x01020304 becomes 04 03 02 01.
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

int PowerSetting(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        throw UsageError{"power-setting needs GUID and DATA"};
    // The parsed value is dropped, since the broadcast takes the GUID as text; the check is here
    // to turn a malformed one into a usage error before anything is sent.
    if (!Platform::ParseGuid(args[1]))
        throw UsageError{"bad GUID: '" + args[1] + "'"};
    std::vector<Platform::WindowInfo> unanswered;
    bool notStored = false;
    int count = Platform::BroadcastPowerSettingChange(args[1], PowerSettingData(args[2]), &unanswered, &notStored);
    // This has to come before the count is printed, because no window was told in this case and a
    // line about handling would mislead.
    if (notStored)
        return Fail("the machine cannot keep the power source: nothing was stored, and no window was told");
    std::cout << "handled by " << count << (count == 1 ? " window" : " windows") << "\n";
    // A registered window that did not handle the change in time is named:
    // the change did not reach every window it was for.
    for (const Platform::WindowInfo& window : unanswered)
        std::cerr << "kxdesktop: the window " << HexHandle(window.hwnd) << " of class " << Quote(window.className)
                  << " (process " << window.processId << ") did not answer the power-setting change in time\n";
    // One silent window is enough for a failing exit code, even when others handled the change and
    // were counted above.
    return unanswered.empty() ? kOk : KxTool::kFailed;
}

int SetEvent(const std::vector<std::string>& args)
{
    if (args.size() != 2 || args[1].empty())
        throw UsageError{"set-event needs NAME"};
    // A missing event is reported and not created, so a mistyped name shows up as a failure.
    auto event = Platform::NamedEvent::Open(args[1]);
    if (!event)
        return Fail("no event " + Quote(args[1]) + " created by a running process");
    if (!event->Set())
        return Fail("cannot set event " + Quote(args[1]));
    return kOk;
}

} // namespace

// The table maps the first argument to its handler. Handlers return the exit code or throw
// UsageError for a bad command line; a new command needs an entry here and a line in kUsage.
int main(int argc, char** argv)
{
    return KxTool::Run("kxdesktop", kUsage, argc, argv, {
        {"list", List},
        {"post", Post},
        {"send-data", SendDataCommand},
        {"broadcast", Broadcast},
        {"broadcast-registered", BroadcastRegistered},
        {"power-setting", PowerSetting},
        {"set-event", SetEvent}
    });
}
