// The host whose X server dies under it: once with its launcher built and
// hidden, once with the launcher shown, and at moments of the launcher's
// preload as the host starts. Each time the X server is ended (as a crash
// ends it) at a state the test waited for; the host then ends by itself with
// exit code 1, without a crash, says why in its log, frees its claim and
// leaves no event window behind, and a host started next (on another X
// server) shows its launcher and exits as asked. A host asked to exit while
// its X server is stopped ends all the same.
#include "core/base/EventIds.h"
#include "platform/InstanceClaim.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "tests/support/HostAccess.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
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

// The id of the thread that wrote the first log line holding what, as the
// log's lines begin ("Thread Id:<id>\t..."); nullopt while there is none.
std::optional<int> ThreadOfLine(const std::string& log, const std::string& what)
{
    const std::size_t at = log.find(what);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t begin = log.rfind('\n', at);
    std::istringstream line(log.substr(begin == std::string::npos ? 0 : begin + 1));
    std::string prefix(10, '\0');
    int id = 0;
    if (!line.read(prefix.data(), 10) || prefix != "Thread Id:" || !(line >> id))
        return std::nullopt;
    return id;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Tells when a thread of a process is blocked: asleep, and not woken since
// the last look (its count of voluntary switches is the same).
class BlockedThread {
public:
    BlockedThread(int pid, int tid) : task_("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid)) {}

    bool operator()()
    {
        const std::string stat = ReadFile(task_ + "/stat");
        const std::size_t name = stat.rfind(')');
        const bool asleep = name != std::string::npos && name + 2 < stat.size() &&
                            (stat[name + 2] == 'S' || stat[name + 2] == 'D');
        const std::string status = ReadFile(task_ + "/status");
        const std::size_t field = status.find("voluntary_ctxt_switches:");
        const std::string switches = field == std::string::npos ? "" : status.substr(field, status.find('\n', field) - field);
        const bool still = asleep && !switches.empty() && switches == lastSwitches_;
        lastSwitches_ = asleep ? switches : "";
        return still;
    }

private:
    std::string task_;
    std::string lastSwitches_;
};

// The lines that mark the UI thread's way through a shell's preload: none
// comes after a window that waits for the X server.
std::size_t PreloadSteps(const std::string& log)
{
    return KxTest::Occurrences(log, "Preload Shell Start") + KxTest::Occurrences(log, "Preload Shell End");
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

// The host started on an X server of its own, which DISPLAY names while
// this lives; no host when the server did not start.
struct HostOnItsOwnXServer {
    HostOnItsOwnXServer()
    {
        if (x.Started())
            host.emplace();
    }

    // Whether the server and the host on it started; what failed when not.
    ::testing::AssertionResult Started() const
    {
        if (!x.Started())
            return ::testing::AssertionFailure() << x.Error();
        if (!host->Started())
            return ::testing::AssertionFailure() << "the host did not signal it was ready";
        return ::testing::AssertionSuccess();
    }

    KxTest::PrivateXServer x;
    KxTest::ScopedEnv display{"DISPLAY", x.Name()};
    std::optional<KxTest::RunningHost> host;
};

// A host on a new X server shows its launcher and exits as asked.
void ANewHostWorks()
{
    HostOnItsOwnXServer on;
    ASSERT_TRUE(on.Started());
    ASSERT_TRUE(on.host->Post(WMKX_SHOW, kLauncherShell, 0));
    EXPECT_TRUE(KxTest::WaitUntil([] { return LauncherOnDesktop(true); }, 60000));
    EXPECT_EQ(on.host->Exit(), 0);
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
            HostOnItsOwnXServer on;
            ASSERT_TRUE(on.Started());
            KxTest::PrivateXServer& x = on.x;
            KxTest::RunningHost& host = *on.host;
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

// The X server dies while the host, as it starts, preloads its launcher
// (PreloadDelay 0). At a line of the host's log the server either dies at
// once, or is stopped, so that the host gets no further than its next wait on
// it (the first window's OpenGL setup after "Preload Shell Start"), and dies
// once the UI thread that wrote the line is blocked: the host then builds
// nothing more. Each moment a few times, since where the host is when the
// server dies at once varies.
TEST_F(DisplayLossHostTest, TheHostEndsWhereverThePreloadIsWhenItsXServerDies)
{
    struct Moment {
        const char* name;
        const char* line; // in the host's log
        bool stop;        // stopped there, killed once the UI thread waits
    };
    const Moment moments[] = {
        {"as the shell's preload begins", "Preload Shell Start", false},
        {"while the first window is made", "Preload Shell Start", true},
        {"after the shell and its pages are built", "Preload Shell End", true},
    };
    constexpr int kRepetitions = 3;
    for (const Moment& moment : moments) {
        for (int repetition = 0; repetition < kRepetitions; ++repetition) {
            SCOPED_TRACE(std::string(moment.name) + ", try " + std::to_string(repetition + 1));
            KxTest::TempMachine machine;
            ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, "PreloadDelay",
                                                     Platform::RegValue::Dword(0)));
            const std::string errors = (machine.Root() / "host-errors.txt").string();
            std::optional<int> ended;
            std::string atDeath;
            {
                KxTest::PrivateXServer x;
                ASSERT_TRUE(x.Started()) << x.Error();
                KxTest::ScopedEnv display("DISPLAY", x.Name());
                KxTest::PeerProcess host("sorvek", {"atlogon"}, errors);
                ASSERT_TRUE(host.Started());
                std::optional<int> uiThread;
                ASSERT_TRUE(KxTest::WaitUntil(
                    [&] { return (uiThread = ThreadOfLine(KxTest::DebugOutput(), moment.line)).has_value(); }, 120000))
                    << "the host never logged \"" << moment.line << "\"";
                if (moment.stop) {
                    x.Stop();
                    ASSERT_TRUE(KxTest::WaitUntil(BlockedThread(host.Pid(), *uiThread), 60000))
                        << "the UI thread never waited for the stopped X server";
                    atDeath = KxTest::DebugOutput();
                }
                x.Kill();
                // A deadline for a host that would hang, not a time the end takes.
                ended = host.Wait(60000);
            }
            ASSERT_TRUE(ended) << "the host stayed after its X server died";
            const std::string hostErrors = ReadFile(errors);
            EXPECT_EQ(*ended, kLostDisplayExitCode) << hostErrors;
            EXPECT_EQ(hostErrors.find("Sanitizer"), std::string::npos) << hostErrors;
            EXPECT_EQ(hostErrors.find("runtime error"), std::string::npos) << hostErrors;
            const std::string log = KxTest::DebugOutput();
            EXPECT_NE(log.find("The connection to the X display broke; the host ends"), std::string::npos);
            if (moment.stop)
                EXPECT_EQ(PreloadSteps(log), PreloadSteps(atDeath)) << "the UI thread built on without its X server";
            Platform::InstanceClaim claim("sorvek");
            EXPECT_TRUE(claim.TryClaim()) << "the claim is still held";
        }
    }
    KxTest::TempMachine machine;
    ANewHostWorks();
}

// Asked to exit while its X server is stopped (it keeps the connection and
// answers nothing), the host does not wait for the UI thread that waits for
// the server: given 10 s to answer, it ends without it (exit code 1), says
// why and frees its claim. Once with the launcher shown, once with it built
// and hidden again; each time the host is idle when the server stops.
TEST_F(DisplayLossHostTest, TheHostEndsAsAskedWhileItsXServerIsStopped)
{
    const auto completed = [](const std::string& request) {
        return KxTest::Occurrences(KxTest::DebugOutput(), request + " request completed");
    };
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "the launcher built and hidden" : "the launcher shown");
        KxTest::TempMachine machine;
        HostOnItsOwnXServer on;
        ASSERT_TRUE(on.Started());
        KxTest::PrivateXServer& x = on.x;
        KxTest::RunningHost& host = *on.host;
        ASSERT_TRUE(host.Post(WMKX_SHOW, kLauncherShell, 0));
        ASSERT_TRUE(KxTest::WaitUntil([&] { return LauncherOnDesktop(true) && completed("OnShow") == 1; }, 60000));
        if (hidden) {
            ASSERT_TRUE(host.Post(WMKX_HIDE, kLauncherShell, 0));
            ASSERT_TRUE(KxTest::WaitUntil([&] { return LauncherOnDesktop(false) && completed("OnHide") == 1; }, 60000));
        }
        x.Stop();
        ASSERT_TRUE(host.Post(WMKX_EXIT));
        // A deadline for a host that would hang, not a time the end takes.
        const std::optional<int> ended = host.Ended(120000);
        ASSERT_TRUE(ended) << "the host ignored its exit while its X server was stopped";
        EXPECT_EQ(*ended, kLostDisplayExitCode);
        EXPECT_NE(KxTest::DebugOutput().find("The UI thread gave no answer within 10 s when the exit asked it"),
                  std::string::npos)
            << KxTest::DebugOutput();
        EXPECT_FALSE(Platform::FindWindow("KXEventWindowClass")) << "an event window outlived its host";
        Platform::InstanceClaim claim("sorvek");
        EXPECT_TRUE(claim.TryClaim()) << "the claim is still held";
    }
}

// The X server stops and the host is asked to show its launcher, then to
// exit: the main thread is waiting for the UI thread, which waits for the
// server, when the exit arrives. The host notices it there, gives the UI
// thread 10 s and ends without it (exit code 1), says why and frees its
// claim. Once with the launcher still to build (the main thread waits for
// the build), once built and hidden (it waits for the show's events or the
// show).
TEST_F(DisplayLossHostTest, TheHostEndsAsAskedWhileItWaitsForAStoppedXServer)
{
    struct Case {
        const char* name;
        int preloadDelay;        // 0: built as the host starts; -1: built when shown
        const char* waitedFor;   // what the main thread waited for, in the log ("": any request)
    };
    const Case cases[] = {
        {"the launcher to build", -1, "to build the user interface"},
        // The show's events reach the page models on the UI thread, then the window shows.
        {"the launcher built and hidden", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTest::TempMachine machine;
        const auto preloadDelay = Platform::RegValue::Dword(static_cast<std::uint32_t>(c.preloadDelay));
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, "PreloadDelay", preloadDelay));
        KxTest::PrivateXServer x;
        ASSERT_TRUE(x.Started()) << x.Error();
        KxTest::ScopedEnv display("DISPLAY", x.Name());
        KxTest::RunningHost host;
        ASSERT_TRUE(host.Started());
        if (c.preloadDelay == 0) {
            ASSERT_TRUE(KxTest::WaitUntil(
                [] { return LauncherOnDesktop(false) && KxTest::DebugOutput().find("Preload Shell End") != std::string::npos; },
                60000));
        }
        x.Stop();
        // The show comes first from the queue: the exit waits behind it.
        ASSERT_TRUE(host.Post(WMKX_SHOW, kLauncherShell, 0));
        ASSERT_TRUE(host.Post(WMKX_EXIT));
        // A deadline for a host that would hang, not a time the end takes.
        const std::optional<int> ended = host.Ended(120000);
        ASSERT_TRUE(ended) << "the host ignored its exit while it waited for its stopped X server";
        EXPECT_EQ(*ended, kLostDisplayExitCode);
        EXPECT_NE(KxTest::DebugOutput().find(std::string("The UI thread gave no answer within 10 s of the exit, asked "
                                                         "while the main thread waited for it ") +
                                             c.waitedFor),
                  std::string::npos)
            << KxTest::DebugOutput();
        EXPECT_FALSE(Platform::FindWindow("KXEventWindowClass")) << "an event window outlived its host";
        Platform::InstanceClaim claim("sorvek");
        EXPECT_TRUE(claim.TryClaim()) << "the claim is still held";
    }
}

} // namespace
