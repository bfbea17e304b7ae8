// The host whose X server dies under it: once with its launcher built and
// hidden, once with the launcher shown. Each time the X server is ended (as a
// crash ends it) at a state the test waited for; the host then ends by itself,
// says why in its log, frees its claim and leaves no event window behind, and
// a host started next (on another X server) shows its launcher and exits as
// asked.
#include "core/base/EventIds.h"
#include "platform/InstanceClaim.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "tests/support/HostAccess.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";
constexpr int kLauncherShell = 12;
constexpr int kGamingPage = 13;
// The exit code of a host that ended because its X display went away.
constexpr int kLostDisplayExitCode = 1;

// The launcher's window is on the desktop, shown or hidden as asked.
bool LauncherOnDesktop(bool visible)
{
    const auto window = KxTest::LauncherWindow();
    return window && window->visible == visible;
}

// Every program of the test logs to the machine's debug output.
class DisplayLossHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("log_enabled", "1", 1);
        ::setenv("log_destination", "1", 1);
    }
    void TearDown() override
    {
        ::unsetenv("log_enabled");
        ::unsetenv("log_destination");
    }
};

// A host on a new X server shows its launcher and exits as asked.
void ANewHostWorks()
{
    KxTest::PrivateXServer x;
    ASSERT_TRUE(x.Started()) << x.Error();
    KxTest::ScopedEnv display("DISPLAY", x.Name());
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Post(WMKX_SHOW, kLauncherShell, 0));
    EXPECT_TRUE(KxTest::WaitUntil([] { return LauncherOnDesktop(true); }, 60000));
    EXPECT_EQ(host.Exit(), 0);
}

TEST_F(DisplayLossHostTest, TheHostEndsFreesItsClaimAndANewOneStarts)
{
    struct Case {
        const char* name;
        int preloadDelay; // 0: everything built as the host starts; -1: built when shown
        bool show;        // the gaming page, as in "kxdesktop post KXEventWindowClass 0x8001 12 13"
    };
    const Case cases[] = {
        {"the launcher built and hidden", 0, false},
        {"the launcher shown", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTest::TempMachine machine;
        const auto preloadDelay = Platform::RegValue::Dword(static_cast<std::uint32_t>(c.preloadDelay));
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, "PreloadDelay", preloadDelay));
        std::optional<int> ended;
        {
            KxTest::PrivateXServer x;
            ASSERT_TRUE(x.Started()) << x.Error();
            KxTest::ScopedEnv display("DISPLAY", x.Name());
            KxTest::RunningHost host;
            ASSERT_TRUE(host.Started());
            if (c.show) {
                ASSERT_TRUE(host.Post(WMKX_SHOW, kLauncherShell, kGamingPage));
            }
            // Built before the host is ready when preloaded; shown once the desktop says so.
            ASSERT_TRUE(KxTest::WaitUntil([&] { return LauncherOnDesktop(c.show); }, 60000));
            x.Kill();
            // A deadline for a host that would hang, not a time the end takes.
            ended = host.Ended(60000);
        }
        ASSERT_TRUE(ended) << "the host stayed after its X server died";
        EXPECT_EQ(*ended, kLostDisplayExitCode);
        EXPECT_NE(KxTest::DebugOutput().find("; the host ends"), std::string::npos);
        EXPECT_FALSE(Platform::FindWindow("KXEventWindowClass")) << "an event window outlived its host";
        {
            Platform::InstanceClaim claim("sorvek");
            EXPECT_TRUE(claim.TryClaim()) << "the claim is still held";
        }
        ANewHostWorks();
    }
}

} // namespace
