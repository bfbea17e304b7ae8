// The real host's launcher as assistive technology and the keyboard meet it.
// On the accessibility bus: a client that starts asking at the very moment a
// show is requested finds the launcher, the first time and again after the
// UI thread was unloaded and built anew, and the host is one application
// there, not one per UI thread it made. The keyboard: a launcher shown from
// hidden (by a show request, by "sorvek", by a double click on the tray icon)
// takes it, so that Tab, sent through the X server right after, moves the
// focus inside it.
#include "core/base/EventIds.h"
#include "platform/Registry.h"
#include "tests/support/HostAccess.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"
#include "tests/support/XInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";
constexpr int kLauncherShell = 12;
constexpr const char* kPrefButton = "pref button";

void SetDelays(int preload, int unload)
{
    using Platform::RegValue;
    Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, "PreloadDelay",
                                 RegValue::Dword(static_cast<std::uint32_t>(preload)));
    Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, "UnloadDelay",
                                 RegValue::Dword(static_cast<std::uint32_t>(unload)));
}

bool LauncherVisible()
{
    const auto window = KxTest::LauncherWindow();
    return window && window->visible;
}

// How many applications named "sorvek" the accessibility bus lists.
int HostApplications()
{
    const KxTest::AccessResult tree = KxTest::Access({"tree", "--visible"});
    int count = 0;
    for (size_t at = tree.output.find("application \"sorvek\""); at != std::string::npos;
         at = tree.output.find("application \"sorvek\"", at + 1))
        ++count;
    return count;
}

// kxaccess waiting for the launcher's preferences button, started before the
// show is asked for; kxaccess's exit code once the show was posted.
std::optional<int> ClientWaitingFromTheFirstMoment(const std::function<void()>& show)
{
    KxTest::PeerProcess client("kxaccess", {"wait", kPrefButton, "--timeout", "120000"});
    if (!client.Started())
        return std::nullopt;
    show();
    return client.Wait(150000);
}

TEST(LauncherAccessHostTest, AClientAskingFromTheFirstMomentOfAShowFindsTheLauncher)
{
    KxTest::TempMachine machine;
    // Built when shown; the UI thread ends a second after the launcher hides.
    SetDelays(-1, 1);
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    const auto show = [&] { ASSERT_TRUE(host.Post(WMKX_SHOW, kLauncherShell, 0)); };
    EXPECT_EQ(ClientWaitingFromTheFirstMoment(show), 0) << "at the first show";
    EXPECT_EQ(HostApplications(), 1);
    for (int rebuild = 1; rebuild <= 2; ++rebuild) {
        SCOPED_TRACE("after UI thread number " + std::to_string(rebuild));
        ASSERT_TRUE(host.Post(WMKX_HIDE, kLauncherShell, 0));
        // The unload ends the UI thread with the launcher's window.
        ASSERT_TRUE(KxTest::WaitUntil([] { return !KxTest::LauncherWindow(); }, 60000));
        EXPECT_EQ(ClientWaitingFromTheFirstMoment(show), 0);
        EXPECT_EQ(HostApplications(), 1) << KxTest::Access({"tree", "--visible"}).output;
    }
    EXPECT_EQ(host.Exit(), 0);
}

// The name of the one focused object the host shows; empty for none.
std::string Focused()
{
    const auto tree = KxTest::VisibleTree();
    if (!tree)
        return {};
    for (const auto& object : *tree)
        if (object.Has("focused"))
            return object.name;
    return {};
}

// The host's top-level window that is active.
bool LauncherActive()
{
    const auto tree = KxTest::VisibleTree();
    if (!tree)
        return false;
    for (const auto& object : *tree)
        if (object.depth == 1 && object.Has("active"))
            return true;
    return false;
}

TEST(LauncherAccessHostTest, TabRightAfterTheLauncherIsShownFromHiddenMovesTheFocus)
{
    KxTest::TempMachine machine;
    KxTest::XInput input;
    ASSERT_TRUE(input.Available()) << input.Error();
    SetDelays(-1, 300);
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    // Built once, then hidden: each way below shows it from hidden.
    ASSERT_TRUE(host.Post(WMKX_SHOW, kLauncherShell, 0));
    ASSERT_TRUE(KxTest::WaitUntil(LauncherVisible, 60000));
    struct Way {
        const char* name;
        std::function<void()> show;
    };
    const std::vector<Way> ways = {
        {"a show request", [&] { ASSERT_TRUE(host.Post(WMKX_SHOW, kLauncherShell, 0)); }},
        {"sorvek", [] { ASSERT_EQ(KxTest::RunTool("sorvek", {}), 0); }},
        {"the tray icon", [] { ASSERT_EQ(KxTest::RunTool("kxtray", {"double-click"}), 0); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(host.Post(WMKX_HIDE, kLauncherShell, 0));
        ASSERT_TRUE(KxTest::WaitUntil([] { return !LauncherVisible(); }, 60000));
        way.show();
        ASSERT_TRUE(KxTest::WaitUntil(LauncherActive, 60000)) << "the launcher shows without the keyboard";
        const std::string before = Focused();
        ASSERT_TRUE(input.Key("Tab"));
        std::string after;
        EXPECT_TRUE(KxTest::WaitUntil(
            [&] {
                after = Focused();
                return !after.empty() && after != before;
            },
            60000))
            << "Tab left the focus on \"" << before << "\"";
    }
    EXPECT_EQ(host.Exit(), 0);
}

} // namespace
