// The machine's task bar window: listed first, found by its class and empty
// title, shown and hidden by any process through the machine root, taking no
// messages; the default machine has one, visible; a machine without one, and
// one whose record is malformed, have none.
#include "platform/Desktop.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Window.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace Platform;

TEST(TaskBarTest, TheMachinesTaskBarIsListedFoundShownAndHidden)
{
    KxTest::TempMachine machine;
    EXPECT_EQ(FindWindow(kTaskBarClass), kTaskBarWindow) << "the default machine has a task bar";
    EXPECT_TRUE(IsWindowVisible(kTaskBarWindow));
    std::filesystem::remove(MachineRoot() / "desktop" / "taskbar");
    EXPECT_FALSE(FindWindow(kTaskBarClass));
    EXPECT_FALSE(ShowWindow(kTaskBarWindow, SW_HIDE)) << "a machine without a task bar hid one";

    ASSERT_TRUE(InstallTaskBar());
    const Hwnd own = CreateMessageWindow("KxTaskBarNeighbour", "", [](Hwnd, std::uint32_t, WParam, LParam) -> LResult {
        return 0;
    });
    ASSERT_NE(own, 0u);
    const auto windows = EnumWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].hwnd, kTaskBarWindow);
    EXPECT_EQ(windows[0].className, "Shell_TrayWnd");
    EXPECT_EQ(windows[0].title, "");
    EXPECT_EQ(windows[0].processId, 0);
    EXPECT_TRUE(windows[0].visible);
    EXPECT_EQ(FindWindow("Shell_TrayWnd", std::string()), kTaskBarWindow);
    EXPECT_FALSE(FindWindow("Shell_TrayWnd", std::string("Start")));
    EXPECT_TRUE(IsWindow(kTaskBarWindow));

    struct Step {
        int command;
        bool visible;
    } steps[] = {{SW_HIDE, false}, {SW_HIDE, false}, {SW_SHOWNORMAL, true}, {SW_HIDE, false}, {SW_RESTORE, true}};
    for (const Step& step : steps) {
        EXPECT_TRUE(ShowWindow(kTaskBarWindow, step.command));
        EXPECT_EQ(IsWindowVisible(kTaskBarWindow), step.visible);
        // Another process sees it as kxdesktop prints it.
        std::string list;
        ASSERT_EQ(KxTest::RunTool("kxdesktop", {"list"}, &list), 0);
        EXPECT_NE(list.find(std::string("pid 0  ") + (step.visible ? "visible" : "hidden") +
                            "  class \"Shell_TrayWnd\"  title \"\""),
                  std::string::npos)
            << list;
    }
    // Installing again keeps its state; it takes no messages.
    EXPECT_TRUE(InstallTaskBar());
    EXPECT_TRUE(IsWindowVisible(kTaskBarWindow));
    EXPECT_FALSE(PostMessage(kTaskBarWindow, 0x8001, 0, 0));
    EXPECT_TRUE(DestroyWindow(own));
}

TEST(TaskBarTest, AMalformedRecordMeansNoTaskBar)
{
    for (const char* record : {"", "visible", "visible 2\n", "hidden 0\n", "visible 1 extra\n"}) {
        SCOPED_TRACE(record);
        KxTest::TempMachine machine;
        ASSERT_TRUE(WriteFileAtomic(MachineRoot() / "desktop" / "taskbar", record));
        KxTest::DebugOutputCapture output;
        EXPECT_FALSE(FindWindow(kTaskBarClass));
        EXPECT_FALSE(ShowWindow(kTaskBarWindow, SW_SHOWNORMAL));
        EXPECT_FALSE(output.Texts().empty()) << "not reported";
    }
}

} // namespace
