// kxaccess against the real host on a private accessibility bus: the
// launcher's tree, a press that opens the preferences page and the about
// dialog, one toggle per press, each switch one named check box, what shows
// after a tile page, waits with and without text; an ambiguous
// name resolved by the window and a host that does not answer (a scene in
// the host's place, with two windows); the X clipboard; and the failures:
// unknown names, invisible objects, unknown windows, timeouts, bad command
// lines, no host and no bus.
#include "core/base/EventIds.h"
#include "platform/Desktop.h"
#include "tests/support/HostAccess.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using KxTest::WaitUntil;

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;
// Generous: a sanitized host builds its first window slowly on two cores.
constexpr const char* kLongWait = "60000";

using Result = KxTest::AccessResult;
using KxTest::Access;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The line of the tree that shows the object of that role and name.
std::optional<std::string> TreeLine(const std::string& tree, const std::string& role, const std::string& name)
{
    for (const auto& line : Lines(tree)) {
        const size_t at = line.find(role + " \"" + name + "\"");
        if (at != std::string::npos && line.find_first_not_of(' ') == at)
            return line;
    }
    return std::nullopt;
}

size_t Indent(const std::string& line)
{
    return line.find_first_not_of(' ');
}

// The real host started at logon, with its launcher shown.
::testing::AssertionResult StartWithTheLauncher(std::unique_ptr<KxTest::RunningHost>& host)
{
    host = std::make_unique<KxTest::RunningHost>();
    if (!host->Started())
        return ::testing::AssertionFailure() << "the host did not signal sorvekready";
    if (!host->Post(WMKX_SHOW, 12, 0))
        return ::testing::AssertionFailure() << "the launcher's show request could not be posted";
    // The launcher's controls reach the accessibility bus once its window is
    // built and shown.
    const Result shown = Access({"wait", "pref button", "--timeout", kLongWait});
    if (shown.code != 0)
        return ::testing::AssertionFailure() << shown.output;
    return ::testing::AssertionSuccess();
}

// The host, when it started, asked to exit: it ends with 0.
void ExpectAnEnd(std::unique_ptr<KxTest::RunningHost>& host)
{
    if (host && host->Started()) {
        EXPECT_EQ(host->Exit(), 0);
    }
    host.reset();
}

// A host of its own for each case that presses what changes it.
class HostAccessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartWithTheLauncher(host_)); }
    void TearDown() override { ExpectAnEnd(host_); }

    KxTest::TempMachine machine_;
    std::unique_ptr<KxTest::RunningHost> host_;
};

// One host for the cases that only read what it shows, and whose presses
// fail, changing nothing.
class ReadingHostAccessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        machine_ = std::make_unique<KxTest::TempMachine>();
        started_.emplace(StartWithTheLauncher(host_));
    }
    static void TearDownTestSuite()
    {
        ExpectAnEnd(host_);
        started_.reset();
        machine_.reset();
    }
    void SetUp() override { ASSERT_TRUE(*started_); }

    static inline std::unique_ptr<KxTest::TempMachine> machine_;
    static inline std::unique_ptr<KxTest::RunningHost> host_;
    static inline std::optional<::testing::AssertionResult> started_;
};

TEST_F(ReadingHostAccessTest, TreeShowsTheLauncherWindowWithItsControlsByName)
{
    const std::string title = KxTest::LauncherTitle();
    ASSERT_FALSE(title.empty());
    const Result tree = Access({"tree"});
    ASSERT_EQ(tree.code, 0) << tree.output;
    const auto lines = Lines(tree.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "application \"sorvek\" pid " + std::to_string(host_->Pid()));

    const auto window = TreeLine(tree.output, "frame", title);
    ASSERT_TRUE(window) << tree.output;
    EXPECT_EQ(Indent(*window), 2u);
    EXPECT_NE(window->find("showing"), std::string::npos) << *window;
    // The window's controls, below it, each with its role and states.
    for (const char* name : {"pref button", "notify button", "close button", "minimize button", "Newsfeed"}) {
        const auto line = TreeLine(tree.output, "push button", name);
        ASSERT_TRUE(line) << name << "\n" << tree.output;
        EXPECT_GT(Indent(*line), Indent(*window)) << *line;
        EXPECT_NE(line->find("[enabled,focusable,sensitive,showing,visible]"), std::string::npos) << *line;
    }
    const auto root = TreeLine(tree.output, "filler", "kx-launcher");
    ASSERT_TRUE(root) << tree.output;
    EXPECT_EQ(Indent(*root), Indent(*window) + 2);
    // What is hidden is listed, without the visible state.
    const auto page = TreeLine(tree.output, "frame", "Notification page");
    ASSERT_TRUE(page) << tree.output;
    EXPECT_EQ(page->find("visible"), std::string::npos) << *page;
    // A scroll bar shows its value.
    const auto bar = TreeLine(tree.output, "scroll bar", "AppList scroll panel scrollbar");
    ASSERT_TRUE(bar) << tree.output;
    EXPECT_NE(bar->find(" value=0 "), std::string::npos) << *bar;
}

// The visible tree leaves out what is hidden and all it holds; locate gives
// a control's place on the screen, inside the launcher's window.
TEST_F(ReadingHostAccessTest, TheVisibleTreeAndAControlsPlace)
{
    const Result visible = Access({"tree", "--visible"});
    ASSERT_EQ(visible.code, 0) << visible.output;
    const auto objects = KxTest::ParseTree(visible.output);
    ASSERT_FALSE(objects.empty());
    for (const auto& object : objects)
        EXPECT_TRUE(object.Has("visible")) << object.role << " " << object.name;
    EXPECT_TRUE(TreeLine(visible.output, "push button", "pref button")) << visible.output;
    EXPECT_FALSE(TreeLine(visible.output, "frame", "Notification page")) << "hidden";
    EXPECT_TRUE(TreeLine(Access({"tree"}).output, "frame", "Notification page")) << "listed in the whole tree";

    const auto launcher = KxTest::Locate("kx-launcher");
    const auto button = KxTest::Locate("pref button");
    ASSERT_TRUE(launcher && button);
    EXPECT_GT(button->width, 0);
    EXPECT_GT(button->height, 0);
    EXPECT_GE(button->x, launcher->x);
    EXPECT_GE(button->y, launcher->y);
    EXPECT_LE(button->x + button->width, launcher->x + launcher->width);
    EXPECT_LE(button->y + button->height, launcher->y + launcher->height);

    const Result hidden = Access({"locate", "Notification page"});
    EXPECT_EQ(hidden.code, kFailed);
    EXPECT_NE(hidden.output.find("no visible object named \"Notification page\""), std::string::npos) << hidden.output;
    EXPECT_EQ(Access({"locate"}).code, kBadUsage);
    EXPECT_EQ(Access({"tree", "--all"}).code, kBadUsage);
    EXPECT_EQ(Access({"focused", "pref button"}).code, kBadUsage);
}

TEST_F(HostAccessTest, PressOpensThePreferencesPageAndItsDialogAndWaitSeesThem)
{
    // The page is built but hidden: wait does not see it yet.
    Result hidden = Access({"wait", "Preference page", "--timeout", "300"});
    EXPECT_EQ(hidden.code, kFailed) << hidden.output;
    EXPECT_NE(hidden.output.find("timed out after 300 ms waiting for \"Preference page\""), std::string::npos)
        << hidden.output;

    Result pressed = Access({"press", "pref button"});
    ASSERT_EQ(pressed.code, 0) << pressed.output;
    EXPECT_EQ(pressed.output, "");
    Result page = Access({"wait", "Preference page", "--timeout", kLongWait});
    ASSERT_EQ(page.code, 0) << page.output;
    EXPECT_NE(page.output.find("frame \"Preference page\""), std::string::npos) << page.output;
    EXPECT_NE(page.output.find("showing"), std::string::npos) << page.output;

    // A control of the page opened by a press, in the window named.
    pressed = Access({"press", "About Button", "--window", KxTest::LauncherTitle()});
    ASSERT_EQ(pressed.code, 0) << pressed.output;
    Result dialog = Access({"wait", "about dialog - dialog button - OK", "OK", "--timeout", kLongWait});
    ASSERT_EQ(dialog.code, 0) << dialog.output;
    EXPECT_NE(dialog.output.find("push button \"about dialog - dialog button - OK\""), std::string::npos)
        << dialog.output;
    pressed = Access({"press", "about dialog - dialog button - OK"});
    EXPECT_EQ(pressed.code, 0) << pressed.output;
}

TEST_F(HostAccessTest, EachPressTogglesACheckBoxOnce)
{
    ASSERT_EQ(Access({"press", "pref button"}).code, 0);
    ASSERT_EQ(Access({"wait", "Always on Top", "--timeout", kLongWait}).code, 0);
    // The check box's state, as the tree shows it.
    const auto checked = [] {
        const Result tree = Access({"tree"});
        const auto line = TreeLine(tree.output, "check box", "Always on Top");
        return line ? std::optional<bool>(line->find("[checked,") != std::string::npos) : std::nullopt;
    };
    ASSERT_EQ(checked(), std::optional<bool>(false));
    // One action per press: a check box pressed twice is back where it was.
    for (const bool expected : {true, false}) {
        const Result pressed = Access({"press", "Always on Top"});
        ASSERT_EQ(pressed.code, 0) << pressed.output;
        EXPECT_TRUE(WaitUntil([&] { return checked() == std::optional<bool>(expected); }, 60000)) << expected;
    }
}

// Each switch of the preferences page is one object to a screen reader: a
// check box with its name and state, holding no unnamed box of its own.
TEST_F(HostAccessTest, EachSwitchIsOneNamedCheckBox)
{
    ASSERT_EQ(Access({"press", "pref button"}).code, 0);
    ASSERT_EQ(Access({"wait", "Preference page", "--timeout", kLongWait}).code, 0);
    const Result tree = Access({"tree"});
    ASSERT_EQ(tree.code, 0) << tree.output;
    const auto objects = KxTest::ParseTree(tree.output);
    for (const char* name : {"Enable System Tray", "Always on Top", "Allow Banner Advertisements"}) {
        const auto line = TreeLine(tree.output, "check box", name);
        ASSERT_TRUE(line) << name << "\n" << tree.output;
    }
    EXPECT_EQ(KxTest::ChoiceFaults(objects), std::vector<std::string>{}) << tree.output;
}

// The names of what the host shows, by role.
std::set<std::string> ShownNames()
{
    std::set<std::string> names;
    if (const auto tree = KxTest::VisibleTree())
        for (const auto& object : *tree)
            names.insert(object.role + " \"" + object.name + "\"");
    return names;
}

std::string Listed(const std::set<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += "\n  " + name;
    return text;
}

// What is not on the screen is not listed as showing: under a tile's page
// the menu bar (which the tile bar covers) and the faded preference panel's
// "Done", and back home the same objects as before the page.
TEST_F(HostAccessTest, WhatShowsIsWhatIsOnTheScreenAfterATilePage)
{
    std::set<std::string> home;
    ASSERT_TRUE(WaitUntil([&] {
        home = ShownNames();
        return home.count("push button \"Newsfeed\"") == 1;
    }, 60000)) << Listed(home);
    EXPECT_EQ(home.count("push button \"Done - button\""), 0u) << Listed(home);

    ASSERT_EQ(Access({"press", "main app list - System"}).code, 0);
    std::set<std::string> page;
    const auto onThePage = [&] {
        page = ShownNames();
        return page.count("push button \"main app list - home\"") == 1 && page.count("push button \"Newsfeed\"") == 0;
    };
    ASSERT_TRUE(WaitUntil(onThePage, 60000)) << Listed(page);
    const std::vector<std::string> covered = {"push button \"driver update button\"", "push button \"pref button\"",
                                              "push button \"notify button\"", "push button \"Done - button\""};
    EXPECT_TRUE(WaitUntil([&] {
        page = ShownNames();
        for (const auto& name : covered)
            if (page.count(name))
                return false;
        return true;
    }, 60000)) << "listed under the page:" << Listed(page);

    ASSERT_EQ(Access({"press", "main app list - home"}).code, 0);
    std::set<std::string> back;
    EXPECT_TRUE(WaitUntil([&] {
        back = ShownNames();
        return back == home;
    }, 60000)) << "home showed:" << Listed(home) << "\nand shows after the page:" << Listed(back);
}

TEST_F(ReadingHostAccessTest, BadNamesWindowsAndTimeoutsFailWithTheirMessages)
{
    const std::string title = KxTest::LauncherTitle();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {{"press", "no such control"}, kFailed, "kxaccess: no visible object named \"no such control\""},
        // Names match whole.
        {{"press", "pref"}, kFailed, "no visible object named \"pref\""},
        // Listed in the tree, but hidden.
        {{"press", "oem logo link"}, kFailed, "no visible object named \"oem logo link\""},
        {{"press", "Done - button"}, kFailed, "no visible object named \"Done - button\""},
        {{"press", "pref button", "--window", "No Such Window"}, kFailed, "no window titled \"No Such Window\""},
        {{"press", "kx-launcher"}, kFailed, "\"kx-launcher\" (filler) has no action"},
        {{"wait", "no such control", "--timeout", "200"}, kFailed,
         "timed out after 200 ms waiting for \"no such control\""},
        // Long enough for one answer of a busy host: what it shows is said.
        {{"wait", "pref button", "Gaming", "--timeout", "5000"}, kFailed,
         "waiting for \"pref button\" with \"Gaming\": it shows push button \"pref button\""},
        {{"wait", "pref button", "--window", "No Such Window", "--timeout", "5000"}, kFailed,
         "in the window \"No Such Window\": no window titled \"No Such Window\""},
        // What is there: TEXT found in the name, or in the value.
        {{"wait", "pref button", "ref b", "--timeout", "0"}, 0, "push button \"pref button\""},
        {{"wait", "AppList scroll panel scrollbar", "0", "--window", title, "--timeout", "0"}, 0, "value=0"},
        // Bad command lines.
        {{}, kBadUsage, "no command given"},
        {{"frobnicate"}, kBadUsage, "unknown command 'frobnicate'"},
        {{"tree", "extra"}, kBadUsage, "tree takes no arguments"},
        {{"press"}, kBadUsage, "press needs NAME"},
        {{"press", ""}, kBadUsage, "press needs NAME"},
        {{"press", "a", "b"}, kBadUsage, "too many arguments"},
        {{"press", "pref button", "--window"}, kBadUsage, "--window needs a value"},
        {{"press", "pref button", "--timeout", "5"}, kBadUsage, "unknown option '--timeout'"},
        {{"wait", "pref button"}, kBadUsage, "wait needs --timeout MS"},
        {{"wait", "pref button", "--timeout", "soon"}, kBadUsage, "bad timeout: 'soon'"},
        {{"wait", "pref button", "--timeout", "-1"}, kBadUsage, "bad timeout: '-1'"},
        {{"wait", "pref button", "--timeout", "99999999999"}, kBadUsage, "bad timeout"},
        {{"wait", "pref button", "--quick", "--timeout", "5"}, kBadUsage, "unknown option '--quick'"},
        {{"clipboard", "now"}, kBadUsage, "clipboard takes no arguments"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& arg : c.args)
            line += " '" + arg + "'";
        SCOPED_TRACE("kxaccess" + line);
        const Result result = Access(c.args);
        EXPECT_EQ(result.code, c.code) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        if (c.code == kBadUsage) {
            EXPECT_NE(result.output.find("usage: kxaccess tree"), std::string::npos) << result.output;
        }
    }
    // None of them pressed anything: the preferences page is still closed.
    EXPECT_EQ(Access({"wait", "Preference page", "--timeout", "0"}).code, kFailed);
    EXPECT_EQ(Access({"wait", "pref button", "--timeout", "0"}).code, 0);
}

// A scene posing as the host ("sorvek" by its program's name), with two
// windows that each have a button "Apply", and a text that copies itself
// to the clipboard.
constexpr const char* kTwoWindowsScene = R"(
import QtQuick 2.3
import QtQuick.Window 2.2

Window {
    title: "First"
    visible: true
    width: 320; height: 200
    property int applied: 0

    Rectangle {
        width: 80; height: 30
        Accessible.role: Accessible.Button
        Accessible.name: "Apply"
        Accessible.onPressAction: applied++
    }
    TextEdit {
        y: 40; width: 300; height: 30
        readOnly: true
        text: "first applied " + applied
        Accessible.role: Accessible.EditableText
        Accessible.name: "first result"
    }
    TextEdit {
        y: 80; width: 300; height: 60
        text: "Grafik \u2013 \u663e\u5361 \u2713\nzweite Zeile"
        Accessible.role: Accessible.EditableText
        Accessible.name: "copied text"
        Component.onCompleted: { selectAll(); copy() }
    }

    Window {
        id: second
        title: "Second"
        visible: true
        x: 400; width: 320; height: 200
        property int applied: 0

        Rectangle {
            width: 80; height: 30
            Accessible.role: Accessible.Button
            Accessible.name: "Apply"
            Accessible.onPressAction: second.applied++
        }
        TextEdit {
            y: 40; width: 300; height: 30
            readOnly: true
            text: "second applied " + second.applied
            Accessible.role: Accessible.EditableText
            Accessible.name: "second result"
        }
    }
}
)";

class SceneAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path folder = machine_.Root() / "scene";
        fs::create_directories(folder);
        const fs::path scene = folder / "two-windows.qml";
        {
            std::ofstream out(scene);
            out << kTwoWindowsScene;
        }
        fs::create_symlink(KxTest::BinDir() / "kxscene", folder / "sorvek");
        // An absolute path stays whole beside the build's folder; the
        // program's name, and so the application's, is the link's.
        scene_ = std::make_unique<KxTest::PeerProcess>(
            (folder / "sorvek").string(),
            std::vector<std::string>{"--shell", "none", "--wait", "600000", scene.string()});
        ASSERT_TRUE(scene_->Started());
        const Result shown = Access({"wait", "copied text", "zweite Zeile", "--timeout", kLongWait});
        ASSERT_EQ(shown.code, 0) << shown.output;
    }

    KxTest::TempMachine machine_;
    std::unique_ptr<KxTest::PeerProcess> scene_;
};

TEST_F(SceneAccessTest, AnAmbiguousNameFailsUntilTheWindowIsNamed)
{
    Result result = Access({"press", "Apply"});
    EXPECT_EQ(result.code, kFailed);
    EXPECT_NE(result.output.find("2 visible objects are named \"Apply\":\n"
                                 "  push button in the window \"First\"\n"
                                 "  push button in the window \"Second\"\n"
                                 "name the window with --window TITLE"),
              std::string::npos)
        << result.output;

    result = Access({"press", "Apply", "--window", "Second"});
    ASSERT_EQ(result.code, 0) << result.output;
    result = Access({"wait", "second result", "second applied 1", "--window", "Second", "--timeout", kLongWait});
    ASSERT_EQ(result.code, 0) << result.output;
    EXPECT_NE(result.output.find("text=\"second applied 1\""), std::string::npos) << result.output;
    // The first window's button was left alone.
    result = Access({"wait", "first result", "first applied 0", "--timeout", "0"});
    EXPECT_EQ(result.code, 0) << result.output;

    // Scoped to the other window, the same name means the other button.
    ASSERT_EQ(Access({"press", "Apply", "--window", "First"}).code, 0);
    result = Access({"wait", "first result", "first applied 1", "--window", "First", "--timeout", kLongWait});
    EXPECT_EQ(result.code, 0) << result.output;
    // A name in the other window only is not found in this one.
    result = Access({"press", "second result", "--window", "First"});
    EXPECT_EQ(result.code, kFailed);
    EXPECT_NE(result.output.find("no visible object named \"second result\" in the window \"First\""),
              std::string::npos)
        << result.output;
}

TEST_F(SceneAccessTest, ClipboardPrintsWhatTheTextEditCopied)
{
    // The tree shows the editable text whole, on one line (Qt hands the
    // line break on as a separator of its own).
    const Result tree = Access({"tree"});
    ASSERT_EQ(tree.code, 0) << tree.output;
    const auto line = TreeLine(tree.output, "text", "copied text");
    ASSERT_TRUE(line) << tree.output;
    EXPECT_NE(line->find(" text=\"Grafik \u2013 \u663e\u5361 \u2713"), std::string::npos) << *line;
    EXPECT_NE(line->find("zweite Zeile\" [editable,"), std::string::npos) << *line;

    const Result clipboard = Access({"clipboard"});
    EXPECT_EQ(clipboard.code, 0) << clipboard.output;
    EXPECT_EQ(clipboard.output, "Grafik \u2013 \u663e\u5361 \u2713\nzweite Zeile");
}

TEST_F(SceneAccessTest, AHostThatDoesNotAnswerHoldsAWaitNoLongerThanItsTimeout)
{
    // Stopped, the program keeps its place on the bus but answers nothing.
    ASSERT_EQ(::kill(scene_->Pid(), SIGSTOP), 0);
    // The wait ends on its own timeout, not on an unanswered call's limit.
    Result result = Access({"wait", "Apply", "--timeout", "1000"});
    EXPECT_EQ(result.code, kFailed);
    EXPECT_NE(result.output.find("timed out after 1000 ms waiting for \"Apply\": no host is running with "
                                 "accessibility: no application \"sorvek\" on the accessibility bus "
                                 "(1 application gave no name: stopped or busy?)"),
              std::string::npos)
        << result.output;
    result = Access({"press", "Apply", "--window", "First"});
    EXPECT_EQ(result.code, kFailed);
    EXPECT_NE(result.output.find("(1 application gave no name: stopped or busy?)"), std::string::npos)
        << result.output;

    // Going on, it answers again, and nothing was pressed meanwhile.
    ASSERT_EQ(::kill(scene_->Pid(), SIGCONT), 0);
    result = Access({"wait", "first result", "first applied 0", "--timeout", kLongWait});
    EXPECT_EQ(result.code, 0) << result.output;
    ASSERT_EQ(Access({"press", "Apply", "--window", "First"}).code, 0);
    result = Access({"wait", "first result", "first applied 1", "--timeout", kLongWait});
    EXPECT_EQ(result.code, 0) << result.output;
}

// No host: every command says so; and the buses or the display missing.
class NoHostAccessTest : public ::testing::Test {
protected:
    KxTest::TempMachine machine_;
};

TEST_F(NoHostAccessTest, EachCommandSaysWhatIsMissing)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"tree"}, "kxaccess: no host is running with accessibility: no application \"sorvek\""},
        {{"press", "pref button"}, "no host is running with accessibility"},
        {{"focused"}, "no host is running with accessibility"},
        {{"wait", "pref button", "--timeout", "300"},
         "timed out after 300 ms waiting for \"pref button\": no host is running with accessibility"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Result result = Access(c.args);
        EXPECT_EQ(result.code, kFailed) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }

    // No owner of the clipboard (the X server drops a scene's selection
    // once its connection is gone, which an earlier test may have left).
    Result clipboard;
    EXPECT_TRUE(WaitUntil([&] {
        clipboard = Access({"clipboard"});
        return clipboard.code == kFailed;
    }));
    EXPECT_NE(clipboard.output.find("kxaccess: the clipboard holds no text"), std::string::npos)
        << clipboard.output;

    {
        KxTest::ScopedEnv display("DISPLAY", std::nullopt);
        const Result result = Access({"clipboard"});
        EXPECT_EQ(result.code, kFailed);
        EXPECT_NE(result.output.find("no X display: DISPLAY is not set"), std::string::npos) << result.output;
    }
    {
        KxTest::ScopedEnv display("DISPLAY", ":9999");
        const Result result = Access({"clipboard"});
        EXPECT_EQ(result.code, kFailed);
        EXPECT_NE(result.output.find("cannot open the X display \":9999\""), std::string::npos) << result.output;
    }
    {
        // A session bus that is not there: a failure, never a bus of its own.
        KxTest::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        const Result result = Access({"tree"});
        EXPECT_EQ(result.code, kFailed);
        EXPECT_NE(result.output.find("cannot connect to the session bus \"disabled:\""), std::string::npos)
            << result.output;
    }
    {
        KxTest::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        KxTest::ScopedEnv runtime("XDG_RUNTIME_DIR", machine_.Root().c_str());
        const Result result = Access({"press", "pref button"});
        EXPECT_EQ(result.code, kFailed);
        EXPECT_NE(result.output.find("no session bus: DBUS_SESSION_BUS_ADDRESS is not set"), std::string::npos)
            << result.output;
    }
    {
        const std::string missing = "unix:path=" + (machine_.Root() / "no-bus").string();
        KxTest::ScopedEnv bus("AT_SPI_BUS_ADDRESS", missing.c_str());
        const Result result = Access({"wait", "pref button", "--timeout", "100"});
        EXPECT_EQ(result.code, kFailed);
        EXPECT_NE(result.output.find("cannot connect to the accessibility bus \"" + missing + "\""),
                  std::string::npos)
            << result.output;
    }
}

} // namespace
