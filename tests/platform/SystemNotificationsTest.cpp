// System notifications that reach only the windows registered for them.
#include "platform/Desktop.h"
#include "platform/SystemNotifications.h"
#include "platform/Window.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <utility>

using namespace Platform;

namespace {

LResult Ignore(Hwnd, std::uint32_t, WParam, LParam)
{
    return 0;
}

// The (window, message) pairs waiting in this thread's queue.
std::set<std::pair<Hwnd, std::uint32_t>> Drain()
{
    std::set<std::pair<Hwnd, std::uint32_t>> got;
    Msg msg;
    while (PeekMessage(msg))
        got.emplace(msg.hwnd, msg.message);
    return got;
}

TEST(SystemNotificationsTest, RegisteredWindowsGetTheirNotificationsOthersOnlyGeneralOnes)
{
    KxTest::TempMachine machine;
    const Hwnd plain = CreateMessageWindow("KxPlain", "", Ignore);
    const Hwnd registered = CreateMessageWindow("KxRegistered", "", Ignore);
    ASSERT_NE(plain, 0u);
    ASSERT_NE(registered, 0u);
    ASSERT_NE(RegisterSessionNotification(registered), 0u);
    const NotificationHandle device = RegisterDeviceNotification(registered, "{5B45201D-F2F2-4F3B-85BB-30FF1F953599}");
    const NotificationHandle power = RegisterPowerSettingNotification(registered, "{5D3E9A59-E9D5-4B00-A6BD-FF34FF516548}");
    ASSERT_NE(device, 0u);
    ASSERT_NE(power, 0u);

    struct Case {
        std::uint32_t message;
        WParam wParam;
        bool plainGetsIt;
    } cases[] = {
        {WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, false},
        {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, false},
        {WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, false},
        {WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, true},
        {WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, false},
        {WM_POWERBROADCAST, PBT_APMSUSPEND, true},
        {WM_DISPLAYCHANGE, 32, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(BroadcastSystemMessage(c.message, c.wParam, 0), c.plainGetsIt ? 2 : 1);
        const auto got = Drain();
        EXPECT_TRUE(got.count({registered, c.message}));
        EXPECT_EQ(got.count({plain, c.message}) != 0, c.plainGetsIt);
    }

    // Ended registrations: the window no longer gets them.
    EXPECT_TRUE(UnregisterSessionNotification(registered));
    EXPECT_TRUE(UnregisterNotification(device));
    EXPECT_FALSE(UnregisterNotification(device));
    EXPECT_EQ(BroadcastSystemMessage(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0), 0);
    EXPECT_EQ(BroadcastSystemMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0), 0);
    EXPECT_EQ(BroadcastSystemMessage(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0), 1);
    Drain();
    EXPECT_TRUE(UnregisterNotification(power));
    EXPECT_TRUE(DestroyWindow(plain));
    EXPECT_TRUE(DestroyWindow(registered));
}

TEST(SystemNotificationsTest, RegistrationsFailForUnknownWindowsAndBeforeWindows8)
{
    KxTest::TempMachine machine;
    EXPECT_EQ(RegisterSessionNotification(0x1234), 0u);
    EXPECT_EQ(RegisterDeviceNotification(0x1234, "{guid}"), 0u);
    EXPECT_EQ(RegisterPowerSettingNotification(0x1234, "{guid}"), 0u);

    const Hwnd hwnd = CreateMessageWindow("KxSuspend", "", Ignore);
    ASSERT_NE(hwnd, 0u);
    EXPECT_TRUE(HasSuspendResumeNotification()); // the default machine runs Windows 10
    EXPECT_NE(RegisterSuspendResumeNotification(hwnd), 0u);

    std::ofstream(machine.Root() / "system.json") << R"({"os": {"major": 6, "minor": 1, "build": 7601}})";
    EXPECT_FALSE(HasSuspendResumeNotification());
    EXPECT_EQ(RegisterSuspendResumeNotification(hwnd), 0u);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

} // namespace
