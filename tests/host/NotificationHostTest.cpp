// Notifications of the real host, raised and clicked by other processes as
// the driver, another program and a user do: kxdesktop raises them, kxtray
// clicks their toasts and balloons and drives the tray menu.
#include "core/base/EventIds.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/MachineRoot.h"
#include "platform/NamedEvent.h"
#include "platform/NotifyArea.h"
#include "platform/Registry.h"
#include "platform/Toast.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

using KxTest::RunTool;
using KxTest::WaitUntil;

// Fixture for tests that start the real host as a separate process on a temporary machine. The
// calls go in one order: SetUp prepares the environment and registry, SetWindows chooses the
// system version, StartHost launches the host, and ExitHost ends it. SetWindows only rewrites a
// file and signals nobody, so the tests call it before StartHost.
class NotificationHostTest : public ::testing::Test {
protected:
    // The variables are set in the test process, so they must be in place before StartHost
    // launches the host. The -1 is stored as an unsigned DWORD, 0xFFFFFFFF.
    void SetUp() override
    {
        // The host's log goes to the machine's debug output.
        setenv("log_enabled", "1", 1);
        setenv("log_destination", "1", 1);
        setenv("log_minpriority", "0", 1);
        // Nothing preloads, so the runtimes load when their pages are asked for.
        Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX", "PreloadDelay",
                                     Platform::RegValue::Dword(static_cast<std::uint32_t>(-1)));
        Platform::Registry::SetValue(Platform::Hive::LocalMachine, "SOFTWARE\\Brenn\\Vesk\\Packages\\Core-Static",
                                     "Location", Platform::RegValue::String(KxTest::BinDir().string()));
    }

    // The environment belongs to the whole test process and would otherwise outlast this fixture.
    void TearDown() override
    {
        unsetenv("log_enabled");
        unsetenv("log_destination");
        unsetenv("log_minpriority");
    }

    // Rewrites only the version members of system.json and keeps the other facts. The service pack
    // follows from the version: 6.1 gets 1, while 10.0 gets 0. A failed assertion here returns
    // from this helper only, not from the calling test.
    static void SetWindows(int major, int minor)
    {
        const auto path = Platform::MachineRoot() / "system.json";
        // A file that can't be read counts as "{}", and text that doesn't parse becomes an empty
        // object, so the members below are then created afresh.
        auto facts = Platform::ParseJson(Platform::ReadFile(path).value_or("{}")).value_or(Platform::JsonValue::Object{});
        // A reference into facts: the assignments below change the document that is written back.
        auto& os = facts.MutableMembers()["os"].MutableMembers();
        os["major"] = major;
        os["minor"] = minor;
        os["servicePackMajor"] = major == 6 && minor == 1 ? 1 : 0;
        ASSERT_TRUE(Platform::WriteFileAtomic(path, Platform::FormatJson(facts)));
    }

    // Returns once the host has signalled that it is ready, or after 60 seconds with a recorded
    // failure. EXPECT is used because gtest's ASSERT macros can't stand in a function that returns
    // a value.
    static std::unique_ptr<KxTest::PeerProcess> StartHost()
    {
        // Created before the process starts, so that the event already exists when the host comes
        // to signal it.
        auto ready = Platform::NamedEvent::Create("sorvekready");
        auto host = std::make_unique<KxTest::PeerProcess>("sorvek", std::vector<std::string>{"atlogon"});
        EXPECT_TRUE(ready && ready->Wait(60000)) << "the host did not signal sorvekready";
        return host;
    }

    // Asks the host to quit through its event window and expects exit code 0 within 60 seconds.
    // The caller's unique_ptr still owns the process object.
    static void ExitHost(KxTest::PeerProcess& host)
    {
        EXPECT_EQ(RunTool("kxdesktop", {"post", "KXEventWindowClass", "0x8004"}), 0);
        EXPECT_EQ(host.Wait(60000), 0);
    }

    // Toasts are raised in another process, so the count is polled. It must equal n exactly: with
    // one toast too many this returns false.
    static bool ToastCount(size_t n)
    {
        return WaitUntil([n] { return Platform::Toasts().size() == n; });
    }

    KxTest::TempMachine machine_;
};

TEST_F(NotificationHostTest, RaisedByAnotherProcessAndByTheDriverThenClicked)
{
    SetWindows(10, 0);
    auto host = StartHost();
    EXPECT_EQ(RunTool("kxdesktop", {"post", "KXEventWindowClass", "0x8486", "0", "109"}), 0);
    ASSERT_TRUE(ToastCount(1));
    EXPECT_EQ(Platform::Toasts()[0].title, "General");
    EXPECT_EQ(Platform::Toasts()[0].text, "New Software Update is Available");

    // The driver's message: id 101, one application.
    const fs::path block = machine_.Root() / "driver-101.bin";
    {
        // The inner scope closes the stream, so the whole block is on disk before kxdesktop reads
        // it. It has 13 bytes: four for the id, lowest byte first, eight for the name and one
        // terminating zero.
        std::ofstream out(block, std::ios::binary);
        const char data[] = {101, 0, 0, 0, 'G', 'a', 'm', 'e', '.', 'e', 'x', 'e', 0};
        out.write(data, sizeof data);
    }
    EXPECT_EQ(RunTool("kxdesktop", {"send-data", "KXEventWindowClass", "1028", block.string()}), 0);
    ASSERT_TRUE(ToastCount(2));
    EXPECT_NE(Platform::Toasts()[1].text.find("Game.exe"), std::string::npos);

    // The driver's toast is clicked: the advanced settings open on their page.
    EXPECT_EQ(RunTool("kxtray", {"toast-click", "2"}), 0);
    // The click returns before the program need have logged anything, so the first line is read
    // only after the log is known not to be empty.
    ASSERT_TRUE(WaitUntil([] { return !Platform::ReadLines(Platform::MachineRoot() / "programs" / "Pellor.log").empty(); }));
    EXPECT_NE(Platform::ReadLines(Platform::MachineRoot() / "programs" / "Pellor.log")[0].find("LeafName=Leaf_Swapra"),
              std::string::npos);
    // kxtray counts toasts from 1, so "2" is Toasts()[1]. A toast that was already clicked gives
    // exit code 1, as does number 9 below, which was never raised.
    EXPECT_EQ(RunTool("kxtray", {"toast-click", "2"}), 1) << "clicked once";
    EXPECT_EQ(RunTool("kxtray", {"toast-dismiss", "1"}), 0);
    EXPECT_EQ(RunTool("kxtray", {"toast-click", "9"}), 1);

    // Stored for the next run.
    EXPECT_TRUE(Platform::Registry::GetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX\\Notification", "109"));
    ExitHost(*host);
}

TEST_F(NotificationHostTest, BadPostsAndMessagesRaiseNothing)
{
    SetWindows(10, 0);
    auto host = StartHost();
    // Exit code 0 means only that the message was posted; turning down the id is up to the host.
    // The last two entries are the same value, in hexadecimal and in decimal.
    for (const char* id : {"0", "107", "28", "0xFFFFFFFF", "4294967295"})
        EXPECT_EQ(RunTool("kxdesktop", {"post", "KXEventWindowClass", "0x8486", "0", id}), 0) << id;
    // The file exists but has no bytes, so the message carries not even an id.
    const fs::path empty = machine_.Root() / "empty.bin";
    std::ofstream(empty).close();
    EXPECT_EQ(RunTool("kxdesktop", {"send-data", "KXEventWindowClass", "1028", empty.string()}), 0);
    // A valid post ends the series, so the test needn't wait a fixed time for nothing to happen.
    // Had an earlier message raised a toast, the count or the text of the first toast would be
    // wrong.
    EXPECT_EQ(RunTool("kxdesktop", {"post", "KXEventWindowClass", "0x8486", "0", "105"}), 0);
    ASSERT_TRUE(ToastCount(1)) << "only the last post raises";
    EXPECT_NE(Platform::Toasts()[0].text.find("high-DPI"), std::string::npos);
    ExitHost(*host);
}

// On battery, with video quality in effect, the host arms the driver's video
// probe; video played then is the driver's report, which the host turns into
// its notification. On mains power nothing is armed.
TEST_F(NotificationHostTest, VideoPlayedOnBatteryIsNotified)
{
    SetWindows(10, 0);
    auto host = StartHost();
    constexpr const char* kPowerSource = "{5D3E9A59-E9D5-4B00-A6BD-FF34FF516548}";
    EXPECT_EQ(RunTool("kxdriver", {"video-played"}), 1) << "nothing armed on mains power";
    EXPECT_EQ(RunTool("kxdesktop", {"power-setting", kPowerSource, "1"}), 0);
    // The operating system's video playback favours quality.
    EXPECT_EQ(RunTool("kxdesktop", {"power-setting", "{34C7B99F-9A6D-4B3C-8DC7-B6693B78CEF4}",
                                    "{5C67A112-A4C9-483F-B4A7-1D473BECAFDC}"}),
              0);
    // The host takes in the power settings in its own time, so playing video is retried until the
    // driver accepts it. Tries made before the probe is armed exit with 1, and the loop stops at
    // the first success, which leaves one report and one toast.
    ASSERT_TRUE(WaitUntil([] { return RunTool("kxdriver", {"video-played"}) == 0; }));
    ASSERT_TRUE(ToastCount(1));
    EXPECT_NE(Platform::Toasts()[0].text.find("battery"), std::string::npos) << Platform::Toasts()[0].text;
    ExitHost(*host);
}

TEST_F(NotificationHostTest, TheTrayMenuAndBalloonsOnWindowsSeven)
{
    SetWindows(6, 1);
    auto host = StartHost();
    ASSERT_TRUE(WaitUntil([] { return Platform::TrayIcons().size() == 1; }));
    EXPECT_EQ(RunTool("kxtray", {"right-click"}), 0);
    ASSERT_TRUE(WaitUntil([] { return Platform::OpenMenu().has_value(); }));
    // A refused choice leaves the menu open: the next choice works without another right click.
    EXPECT_EQ(RunTool("kxtray", {"choose", "0x87D9"}), 1) << "not an entry of the menu";
    EXPECT_EQ(RunTool("kxtray", {"choose", "Optimize Image Quality"}), 0);
    EXPECT_TRUE(WaitUntil([] {
        // The literal is split so that the zero escape doesn't run on into the 6 as an octal
        // number. The length 3 keeps the embedded zero: the bytes are '1', 0, '6'.
        auto value = Platform::Registry::GetValue(Platform::Hive::LocalMachine,
                                                  "SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-"
                                                  "08002be10318}\\0000\\UMD",
                                                  "AnisoDegree");
        // The driver keeps what the host writes, UTF-16 text.
        return value && value->text == std::string("1\0" "6", 3);
    }));
    EXPECT_EQ(RunTool("kxtray", {"right-click"}), 0);
    // The menu is opened again to see the new state. The entry sits in a submenu, hence the two
    // loops, and polling goes on until it shows as checked.
    ASSERT_TRUE(WaitUntil([] {
        auto menu = Platform::OpenMenu();
        if (!menu)
            return false;
        for (const auto& item : menu->items)
            for (const auto& entry : item.submenu)
                if (entry.text == "Optimize Image Quality" && entry.checked)
                    return true;
        return false;
    }));

    // The same post raises a toast under version 10.0; under 6.1 it has to become a balloon.
    EXPECT_EQ(RunTool("kxdesktop", {"post", "KXEventWindowClass", "0x8486", "0", "105"}), 0);
    ASSERT_TRUE(WaitUntil([] { return Platform::Balloons().size() == 1; }));
    EXPECT_TRUE(Platform::Toasts().empty());
    // The effect is looked for in the debug output, which depends on the log variables from SetUp.
    // The text must match the host's message letter for letter, spelling included.
    EXPECT_EQ(RunTool("kxtray", {"balloon-click"}), 0);
    // The display page is asked for: the lifecycle takes the show request.
    EXPECT_TRUE(
        WaitUntil([] { return KxTest::DebugOutput().find("OnShow request recieved") != std::string::npos; }));
    ExitHost(*host);
}

} // namespace
