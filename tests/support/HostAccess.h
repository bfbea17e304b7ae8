#pragma once
// The real host as a separate process, read and driven through kxaccess.
// The test runs under run-with-xvfb --accessibility (kx_add_test ... GUI
// ACCESSIBILITY) with a TempMachine of its own, and depends on sorvek,
// kxaccess and vyxlibxx.
//
//   KxTest::RunningHost host;          // "sorvek atlogon", until "sorvekready"
//   ASSERT_TRUE(host.Started());
//   ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 0));
//   auto shown = KxTest::Access({"wait", "pref button", "--timeout", "60000"});
//   ASSERT_EQ(shown.code, 0) << shown.output;
#include "platform/Desktop.h"
#include "platform/NamedEvent.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/Window.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace KxTest {

struct AccessResult {
    int code = -1;              // kxaccess's exit code: 0, 1 failed, 2 bad usage
    std::string output;         // its standard output and error
};

// Runs build/bin/kxaccess with these arguments.
inline AccessResult Access(const std::vector<std::string>& args)
{
    AccessResult result;
    result.code = RunTool("kxaccess", args, &result.output);
    return result;
}

// One object of kxaccess's tree: its depth, role, name (unquoted) and states.
struct AccessObject {
    int depth = 0;
    std::string role;
    std::string name;
    std::vector<std::string> states;
    // The value a slider or another ranged object says; empty without one.
    std::string value;

    bool Has(const std::string& state) const
    {
        for (const auto& s : states)
            if (s == state)
                return true;
        return false;
    }
    bool NameStartsWith(const std::string& prefix) const { return name.compare(0, prefix.size(), prefix) == 0; }
};

// The objects of a tree that kxaccess printed, in its order; lines that
// are not objects (the application's) are left out.
inline std::vector<AccessObject> ParseTree(const std::string& output)
{
    std::vector<AccessObject> objects;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        const std::size_t quote = line.find('"');
        if (start == std::string::npos || quote == std::string::npos || line.compare(start, 12, "application ") == 0)
            continue;
        AccessObject object;
        object.depth = static_cast<int>(start / 2);
        object.role = line.substr(start, quote > start ? quote - start - 1 : 0);
        std::size_t at = quote + 1;
        for (; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] != '\\' || at + 1 >= line.size()) {
                object.name += line[at];
                continue;
            }
            const char escaped = line[++at];
            if (escaped == 'n') {
                object.name += '\n';
            } else if (escaped == 'x' && at + 2 < line.size()) {
                object.name += static_cast<char>(std::strtol(line.substr(at + 1, 2).c_str(), nullptr, 16));
                at += 2;
            } else {
                object.name += escaped;
            }
        }
        const std::size_t open = line.rfind('[');
        const std::size_t close = line.rfind(']');
        const std::size_t value = line.find(" value=", at);
        if (value != std::string::npos && (open == std::string::npos || value < open))
            object.value = line.substr(value + 7, line.find(' ', value + 7) - value - 7);
        if (open != std::string::npos && close != std::string::npos && open > at) {
            std::istringstream states(line.substr(open + 1, close - open - 1));
            for (std::string state; std::getline(states, state, ',');)
                object.states.push_back(state);
        }
        objects.push_back(std::move(object));
    }
    return objects;
}

// What a screen reader trips over among the check boxes and radio buttons
// of a tree: one without a name, or one holding another (a control's
// indicator listed as a control of its own). Empty when there is nothing.
inline std::vector<std::string> ChoiceFaults(const std::vector<AccessObject>& objects)
{
    const auto isChoice = [](const AccessObject& object) {
        return object.role == "check box" || object.role == "radio button";
    };
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!isChoice(objects[i]))
            continue;
        if (objects[i].name.empty())
            faults.push_back("a " + objects[i].role + " without a name");
        for (std::size_t j = i + 1; j < objects.size() && objects[j].depth > objects[i].depth; ++j)
            if (isChoice(objects[j]))
                faults.push_back(objects[i].role + " \"" + objects[i].name + "\" holds a " + objects[j].role + " \"" +
                                 objects[j].name + "\"");
    }
    return faults;
}

// What the host shows (kxaccess tree --visible); nullopt when kxaccess
// failed (no host on the bus yet, a call that timed out).
inline std::optional<std::vector<AccessObject>> VisibleTree()
{
    const AccessResult tree = Access({"tree", "--visible"});
    if (tree.code != 0)
        return std::nullopt;
    return ParseTree(tree.output);
}

// Whether the host shows that object checked; nullopt while it does not show it.
inline std::optional<bool> ShownChecked(const std::string& name)
{
    const auto tree = VisibleTree();
    if (tree)
        for (const AccessObject& object : *tree)
            if (object.name == name)
                return object.Has("checked");
    return std::nullopt;
}

// Where the one visible object of that name is on the screen, in screen
// pixels (kxaccess locate); nullopt when it is not there.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int CentreX() const { return x + width / 2; }
    int CentreY() const { return y + height / 2; }
    bool operator==(const ScreenRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

inline std::optional<ScreenRect> Locate(const std::string& name)
{
    const AccessResult located = Access({"locate", name});
    ScreenRect rect;
    std::istringstream in(located.output);
    if (located.code != 0 || !(in >> rect.x >> rect.y >> rect.width >> rect.height))
        return std::nullopt;
    return rect;
}

// The object that has the keyboard (kxaccess focused): the object, where
// it is, and the view that holds it (a named scroll bar) and where that
// is; nullopt when kxaccess failed or nothing has the keyboard. Far
// cheaper than a tree and a locate.
struct FocusedObject {
    AccessObject object;
    std::optional<ScreenRect> place;
    std::string view;
    std::optional<ScreenRect> viewPlace;
};

inline std::optional<FocusedObject> Focused()
{
    const AccessResult result = Access({"focused"});
    if (result.code != 0)
        return std::nullopt;
    std::istringstream in(result.output);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    const std::vector<AccessObject> objects = ParseTree(line);
    if (objects.size() != 1)
        return std::nullopt;
    FocusedObject focused{objects.front(), std::nullopt, {}, std::nullopt};
    while (std::getline(in, line)) {
        ScreenRect rect;
        if (line.compare(0, 6, "place ") == 0) {
            std::istringstream numbers(line.substr(6));
            if (numbers >> rect.x >> rect.y >> rect.width >> rect.height)
                focused.place = rect;
        } else if (line.compare(0, 5, "view ") == 0) {
            // The name is quoted as in the tree; the place follows it.
            const std::vector<AccessObject> named = ParseTree("scroll bar " + line.substr(5));
            std::istringstream numbers(line.substr(line.rfind('"') + 1));
            if (named.size() == 1 && numbers >> rect.x >> rect.y >> rect.width >> rect.height) {
                focused.view = named.front().name;
                focused.viewPlace = rect;
            }
        }
    }
    return focused;
}

// The host's launcher window on the desktop (the top-level window whose
// "UIComponentId" is 12); a new handle each time it is built anew.
inline std::optional<Platform::WindowInfo> LauncherWindow()
{
    for (auto& window : Platform::EnumWindows()) {
        auto id = window.properties.find("UIComponentId");
        if (id != window.properties.end() && id->second == 12)
            return window;
    }
    return std::nullopt;
}

// The launcher window's title, as the desktop lists it; empty without one.
inline std::string LauncherTitle()
{
    const auto window = LauncherWindow();
    return window ? window->title : std::string();
}

// "sorvek atlogon" on the current machine root, started and waited for
// until it has set "sorvekready"; asked to exit (and waited for) when the
// object goes, killed if it does not end.
class RunningHost {
public:
    static constexpr std::uint32_t kExitMessage = 0x8004; // WMKX_EXIT

    // errorFile: where the host's standard error (Qt's warnings among it)
    // goes; the test's own when empty.
    explicit RunningHost(int readyTimeoutMs = 60000, const std::string& errorFile = {})
    {
        auto ready = Platform::NamedEvent::Create("sorvekready");
        process_ = std::make_unique<PeerProcess>("sorvek", std::vector<std::string>{"atlogon"}, errorFile);
        started_ = process_->Started() && ready && ready->Wait(readyTimeoutMs);
    }

    ~RunningHost() { Exit(); }

    RunningHost(const RunningHost&) = delete;
    RunningHost& operator=(const RunningHost&) = delete;

    bool Started() const { return started_; }
    int Pid() const { return process_->Pid(); }

    // Posts a message to the host's event window (WMKX_SHOW 12 0: the launcher).
    static bool Post(std::uint32_t message, Platform::WParam wParam = 0, Platform::LParam lParam = 0)
    {
        auto window = Platform::FindWindow("KXEventWindowClass");
        return window && Platform::PostMessage(*window, message, wParam, lParam);
    }

    // Waits for the host to end by itself; its exit code, nullopt when it
    // still runs after timeoutMs.
    std::optional<int> Ended(int timeoutMs)
    {
        if (exited_ || !process_->Started())
            return exitCode_;
        exitCode_ = process_->Wait(timeoutMs);
        exited_ = exitCode_.has_value();
        return exitCode_;
    }

    // Asks the host to exit; its exit code, nullopt when it did not end in time.
    std::optional<int> Exit(int timeoutMs = 60000)
    {
        if (exited_ || !process_->Started())
            return exitCode_;
        exited_ = true;
        if (Post(kExitMessage))
            exitCode_ = process_->Wait(timeoutMs);
        return exitCode_;
    }

private:
    std::unique_ptr<PeerProcess> process_;
    bool started_ = false;
    bool exited_ = false;
    std::optional<int> exitCode_;
};

// Turns the host's log on; the host reads the switch as it starts.
inline bool TurnTheHostLogOn()
{
    return Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX\\LOG", "log_enabled",
                                        Platform::RegValue::Dword(1));
}

// Whether the host's log (kxlog*.txt in its data folder) holds the text.
inline bool HostLogHolds(const std::string& text)
{
    std::error_code ec;
    const std::filesystem::path folder =
        Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind("kxlog", 0) != 0)
            continue;
        std::ifstream in(entry.path());
        const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (content.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace KxTest
