// System notifications that reach only the windows registered for them.
#include "platform/Desktop.h"
#include "platform/Power.h"
#include "platform/SystemNotifications.h"
#include "platform/Window.h"
#include "platform/MachineRoot.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/TempMachine.h"

#include <optional>

#include <gtest/gtest.h>

#include <fstream>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>
#include <vector>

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

// A power-setting change carries its setting and data byte to the windows
// registered for that setting, also from another process; a plain post of
// one carries nothing behind its lParam.
TEST(SystemNotificationsTest, PowerSettingChangesCarryTheirSettingAndData)
{
    KxTest::TempMachine machine;
    constexpr const char* kSetting = "{6FE69556-704A-47A0-8F24-C28D936FDA47}";
    std::optional<std::pair<Guid, int>> got;
    LParam posted = -1;
    const Hwnd hwnd = CreateMessageWindow("KxPower", "", [&](Hwnd, std::uint32_t m, WParam w, LParam l) -> LResult {
        if (m == WM_POWERBROADCAST && w == PBT_POWERSETTINGCHANGE && l != 0) {
            const auto& setting = *reinterpret_cast<const PowerBroadcastSetting*>(l);
            got.emplace(setting.powerSetting, setting.data[0]);
        } else if (m == WM_POWERBROADCAST) {
            posted = l;
        }
        return 0;
    });
    ASSERT_NE(hwnd, 0u);
    ASSERT_NE(RegisterPowerSettingNotification(hwnd, "{6fe69556-704a-47a0-8f24-c28d936fda47}"), 0u);
    EXPECT_EQ(BroadcastPowerSettingChange("{02731015-4510-4526-99E6-E5A17EBD1AEA}", 1), 0);
    EXPECT_EQ(BroadcastPowerSettingChange("not a guid", 1), 0);
    EXPECT_FALSE(got);
    EXPECT_EQ(BroadcastPowerSettingChange(kSetting, 2), 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, *ParseGuid(kSetting));
    EXPECT_EQ(got->second, 2);

    // From another process; the tool waits for the handler, served here.
    got.reset();
    std::thread tool([&] {
        KxTest::RunTool("kxdesktop", {"power-setting", kSetting, "0"});
        PostMessage(hwnd, WM_USER, 0, 0); // ends the wait below
    });
    Msg msg;
    while (!got && WaitMessage(msg, 30000))
        DispatchMessage(msg);
    tool.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->second, 0);

    EXPECT_TRUE(PostMessage(hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0x1234));
    ASSERT_TRUE(WaitMessage(msg, 30000));
    DispatchMessage(msg);
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

// Data of a power setting keeps its length: a DWORD's 4 bytes, a GUID's 16,
// from another process too; data of no byte or more than 16 is refused.
TEST(SystemNotificationsTest, PowerSettingDataKeepsItsLength)
{
    KxTest::TempMachine machine;
    constexpr const char* kSetting = "{34C7B99F-9A6D-4B3C-8DC7-B6693B78CEF4}";
    std::vector<std::uint8_t> got;
    const Hwnd hwnd = CreateMessageWindow("KxPower", "", [&](Hwnd, std::uint32_t m, WParam w, LParam l) -> LResult {
        if (m == WM_POWERBROADCAST && w == PBT_POWERSETTINGCHANGE && l != 0) {
            const auto& setting = *reinterpret_cast<const PowerBroadcastSetting*>(l);
            got.assign(setting.data.begin(), setting.data.begin() + setting.dataLength);
        }
        return 0;
    });
    ASSERT_NE(hwnd, 0u);
    ASSERT_NE(RegisterPowerSettingNotification(hwnd, kSetting), 0u);
    EXPECT_EQ(BroadcastPowerSettingChange(kSetting, std::vector<std::uint8_t>{}), 0);
    EXPECT_EQ(BroadcastPowerSettingChange(kSetting, std::vector<std::uint8_t>(17, 1)), 0);
    EXPECT_TRUE(got.empty());

    const std::string guid = "{5C67A112-A4C9-483F-B4A7-1D473BECAFDC}";
    const auto guidBytes = ParseGuid(guid)->bytes;
    const struct {
        std::string data;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"1", {1, 0, 0, 0}},
        {"0x01020304", {4, 3, 2, 1}},
        {guid, {guidBytes.begin(), guidBytes.end()}},
    };
    for (const auto& c : cases) {
        got.clear();
        std::thread tool([&] {
            EXPECT_EQ(KxTest::RunTool("kxdesktop", {"power-setting", kSetting, c.data}), 0);
            PostMessage(hwnd, WM_USER, 0, 0); // ends the wait below
        });
        Msg msg;
        while (got.empty() && WaitMessage(msg, 30000))
            DispatchMessage(msg);
        tool.join();
        EXPECT_EQ(got, c.expected) << c.data;
    }
    EXPECT_EQ(KxTest::RunTool("kxdesktop", {"power-setting", kSetting, "0x100000000"}), 2);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

// The video-playback setting in effect is announced as the system does: to
// a window at its registration, after every activation of a scheme (posted:
// the activating caller's own handler has not run when the call returns),
// and when the power source changes, for the source in effect and ahead of
// the change; the source is kept on the machine, whichever process announced
// it.
TEST(SystemNotificationsTest, VideoPlaybackSettingFollowsActivationsAndThePowerSource)
{
    KxTest::TempMachine machine;
    constexpr const char* kPlayback = "{34C7B99F-9A6D-4B3C-8DC7-B6693B78CEF4}";
    constexpr const char* kSource = "{5D3E9A59-E9D5-4B00-A6BD-FF34FF516548}";
    constexpr const char* kScheme = "381b4222-f694-41f0-9685-ff5bb260df2e";
    const std::string quality = "{5C67A112-A4C9-483F-B4A7-1D473BECAFDC}";
    const std::string saving = PowerVideoPlaybackValueGuid(2);
    ASSERT_NE(saving, quality);
    ASSERT_NE(PowerVideoPlaybackValueGuid(1), quality);
    ASSERT_NE(PowerVideoPlaybackValueGuid(1), saving);

    std::vector<std::string> got; // the announced values, as GUID texts
    const Hwnd hwnd = CreateMessageWindow("KxPlayback", "", [&](Hwnd, std::uint32_t m, WParam w, LParam l) -> LResult {
        if (m == WM_POWERBROADCAST && w == PBT_POWERSETTINGCHANGE && l != 0) {
            const auto& setting = *reinterpret_cast<const PowerBroadcastSetting*>(l);
            EXPECT_EQ(setting.powerSetting, *ParseGuid(kPlayback));
            EXPECT_EQ(setting.dataLength, 16u);
            Guid value;
            std::copy(setting.data.begin(), setting.data.end(), value.bytes.begin());
            got.push_back(FormatGuid(value));
        }
        return 0;
    });
    ASSERT_NE(hwnd, 0u);
    const auto pump = [&] {
        Msg msg;
        while (PeekMessage(msg))
            DispatchMessage(msg);
        return std::exchange(got, {});
    };

    // Neither an index nor a default: nothing is announced.
    ASSERT_NE(RegisterPowerSettingNotification(hwnd, kPlayback), 0u);
    ASSERT_TRUE(PowerSetActiveScheme(kScheme));
    EXPECT_TRUE(pump().empty());
    EXPECT_EQ(PowerGetSource(), 0u) << "mains until a change was announced";

    // A default only: it counts.
    ASSERT_TRUE(PowerWriteDefaultIndex(kScheme, kPowerMultimediaSubgroup, kPowerVideoPlaybackSetting, true, 1));
    ASSERT_TRUE(PowerSetActiveScheme(kScheme));
    EXPECT_EQ(pump(), std::vector<std::string>{PowerVideoPlaybackValueGuid(1)});

    ASSERT_TRUE(PowerWriteValueIndex(kScheme, kPowerMultimediaSubgroup, kPowerVideoPlaybackSetting, true, 0));
    ASSERT_TRUE(PowerWriteValueIndex(kScheme, kPowerMultimediaSubgroup, kPowerVideoPlaybackSetting, false, 2));
    ASSERT_TRUE(PowerSetActiveScheme(kScheme));
    EXPECT_TRUE(got.empty()) << "posted, not handled inside the activation";
    EXPECT_EQ(pump(), std::vector<std::string>{quality});

    // On battery (announced here, and by another process): the battery index.
    EXPECT_EQ(BroadcastPowerSettingChange(kSource, std::vector<std::uint8_t>{1, 0, 0, 0}), 0)
        << "the window did not register for the source";
    EXPECT_EQ(PowerGetSource(), 1u);
    EXPECT_EQ(pump(), std::vector<std::string>{saving});
    ASSERT_TRUE(PowerSetActiveScheme(kScheme));
    EXPECT_EQ(pump(), std::vector<std::string>{saving});
    // From another process: posted across, here before its tool ended.
    ASSERT_EQ(KxTest::RunTool("kxdesktop", {"power-setting", kSource, "0"}), 0);
    EXPECT_EQ(PowerGetSource(), 0u);
    EXPECT_EQ(pump(), std::vector<std::string>{quality});
    ASSERT_EQ(KxTest::RunTool("kxdesktop", {"power-setting", kSource, "2"}), 0);
    EXPECT_EQ(PowerGetSource(), 2u);
    EXPECT_EQ(pump(), std::vector<std::string>{saving}) << "a short-term source counts as battery";
    ASSERT_TRUE(PowerWriteValueIndex(kScheme, kPowerMultimediaSubgroup, kPowerVideoPlaybackSetting, false, 0));
    ASSERT_TRUE(PowerSetActiveScheme(kScheme));
    EXPECT_EQ(pump(), std::vector<std::string>{quality});

    // A window registering later learns the value in effect, and the source.
    std::vector<std::uint32_t> sources;
    std::vector<std::string> order; // what the late window heard, in turn
    const Hwnd late = CreateMessageWindow("KxLate", "", [&](Hwnd, std::uint32_t m, WParam w, LParam l) -> LResult {
        if (m == WM_POWERBROADCAST && w == PBT_POWERSETTINGCHANGE && l != 0) {
            const auto& setting = *reinterpret_cast<const PowerBroadcastSetting*>(l);
            if (setting.powerSetting == *ParseGuid(kSource) && setting.dataLength == 4) {
                sources.push_back(setting.data[0]);
                order.push_back("source");
            } else {
                got.push_back("playback");
                order.push_back("playback");
            }
        }
        return 0;
    });
    ASSERT_NE(late, 0u);
    ASSERT_NE(RegisterPowerSettingNotification(late, kSource), 0u);
    ASSERT_NE(RegisterPowerSettingNotification(late, kPlayback), 0u);
    EXPECT_TRUE(sources.empty() && got.empty()) << "posted";
    EXPECT_EQ(pump(), std::vector<std::string>{"playback"});
    EXPECT_EQ(sources, std::vector<std::uint32_t>{2});

    // A change of the source: the setting in effect for the new source comes
    // ahead of the change, never after it.
    order.clear();
    EXPECT_EQ(BroadcastPowerSettingChange(kSource, std::vector<std::uint8_t>{0, 0, 0, 0}), 1);
    pump();
    EXPECT_EQ(order, (std::vector<std::string>{"playback", "source"}));
    EXPECT_TRUE(DestroyWindow(late));
    EXPECT_TRUE(DestroyWindow(hwnd));
}

// One number per name on the machine, whichever process asks first.
TEST(SystemNotificationsTest, RegisteredMessagesHaveOneNumberPerNameOnTheMachine)
{
    KxTest::TempMachine machine;
    const std::uint32_t first = RegisterWindowMessage("KX_TEST_MESSAGE");
    EXPECT_GE(first, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage("kx_test_message"), first);
    EXPECT_NE(RegisterWindowMessage("KX_OTHER_MESSAGE"), first);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    EXPECT_EQ(RegisterWindowMessage(std::string(256, 'x')), 0u);
    std::string output;
    ASSERT_EQ(KxTest::RunTool("kxdesktop", {"broadcast-registered", "KX_TEST_MESSAGE"}, &output), 0);
    char expected[40];
    std::snprintf(expected, sizeof expected, "posted message %#x to 0 windows\n", first);
    EXPECT_EQ(output, expected);
}

// A table file with a second name, which may be a file outside the machine,
// is not read as a registration: its number stays taken, the name gets
// another, that file is left as it was, and the table says why.
TEST(SystemNotificationsTest, ARegisteredMessageWithASecondNameIsNotTakenAsRegistered)
{
    KxTest::TempMachine machine;
    const std::filesystem::path table = Platform::MachineRoot() / "desktop" / "messages";
    std::filesystem::create_directories(table);
    const std::filesystem::path outside = machine.Root() / "outside";
    std::ofstream(outside) << "KX_LINKED_MESSAGE";
    std::filesystem::create_hard_link(outside, table / "C000");
    KxTest::DebugOutputCapture capture;
    EXPECT_EQ(RegisterWindowMessage("KX_LINKED_MESSAGE"), 0xC001u);
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "KX_LINKED_MESSAGE");
    bool said = false;
    for (const std::string& text : capture.Texts())
        said = said || text.find("C000 has 2 hard links") != std::string::npos;
    EXPECT_TRUE(said);
}

} // namespace
