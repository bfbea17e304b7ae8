// The host end to end, as real processes on a private machine: the single
// instance, the forwarder with and without jxcmd, the exit and its tear-down
// order, the four preload modes, pause and resume on session events, the
// message box when the display-control library is missing, and the user
// interface's libraries loaded with the first window.
#include "core/base/EventIds.h"
#include "platform/Desktop.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/MessageBox.h"
#include "platform/NamedEvent.h"
#include "platform/Power.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "tests/support/HostAccess.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";
constexpr const char* kEventWindowClass = "KXEventWindowClass";
constexpr std::uint32_t WM_WTSSESSION_CHANGE = 0x2B1;
constexpr Platform::WParam kSessionLock = 7;
constexpr Platform::WParam kSessionUnlock = 8;

// How long a state of the host is waited for: each host starts, builds its
// launcher and ends under the sanitizers, which on a loaded machine takes
// far longer than it does alone. Only a failure waits this long.
constexpr int kStateWaitMs = 180000;

bool WaitUntil(const std::function<bool()>& state, int timeoutMs = kStateWaitMs)
{
    return KxTest::WaitUntil(state, timeoutMs);
}

// The positions of the texts in the debug output, in the order given; npos
// for a text that is missing or comes before the previous one.
bool InOrder(const std::string& log, const std::vector<std::string>& texts)
{
    size_t from = 0;
    for (const auto& text : texts) {
        const size_t at = log.find(text, from);
        if (at == std::string::npos)
            return false;
        from = at + text.size();
    }
    return true;
}

using KxTest::LauncherWindow;

std::optional<Platform::Hwnd> EventWindow()
{
    return Platform::FindWindow(kEventWindowClass);
}

bool PostToHost(std::uint32_t message, Platform::WParam wParam = 0, Platform::LParam lParam = 0)
{
    auto window = EventWindow();
    return window && Platform::PostMessage(*window, message, wParam, lParam);
}

std::vector<std::string> ShellOpens(const std::string& program)
{
    std::vector<std::string> out;
    for (const auto& line : Platform::ShellOpenRecord())
        if (line.find(program) != std::string::npos)
            out.push_back(line);
    return out;
}

// A private machine, with the log of every program going to its debug output.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("log_enabled", "1", 1);
        setenv("log_destination", "1", 1);
        setenv("log_minpriority", "0", 1);
    }
    void TearDown() override
    {
        unsetenv("log_enabled");
        unsetenv("log_destination");
        unsetenv("log_minpriority");
    }

    static void SetDelays(std::int64_t preload, std::int64_t unload)
    {
        using Platform::RegValue;
        Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, "PreloadDelay",
                                     RegValue::Dword(static_cast<std::uint32_t>(preload)));
        Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, "UnloadDelay",
                                     RegValue::Dword(static_cast<std::uint32_t>(unload)));
    }

    // Starts "sorvek atlogon" and waits until its event window has been
    // created and the host has set "sorvekready".
    static std::unique_ptr<KxTest::PeerProcess> StartHost(const fs::path& program = {})
    {
        auto ready = Platform::NamedEvent::Create("sorvekready");
        std::unique_ptr<KxTest::PeerProcess> host;
        if (program.empty()) {
            host = std::make_unique<KxTest::PeerProcess>("sorvek", std::vector<std::string>{"atlogon"});
        } else {
            // PeerProcess starts programs of the build's folder: name this one by its path.
            host = std::make_unique<KxTest::PeerProcess>(fs::relative(program, KxTest::BinDir()).string(),
                                                        std::vector<std::string>{"atlogon"});
        }
        EXPECT_TRUE(host->Started());
        EXPECT_TRUE(ready && ready->Wait(kStateWaitMs)) << "the host did not signal sorvekready";
        return host;
    }

    static void ExitHost(KxTest::PeerProcess& host)
    {
        ASSERT_TRUE(PostToHost(WMKX_EXIT));
        EXPECT_EQ(host.Wait(kStateWaitMs), 0);
    }

    KxTest::TempMachine machine_;
};

} // namespace

TEST_F(HostTest, ASecondHostEndsAtOnceWithoutTouchingTheLog)
{
    SetDelays(-1, 300);
    auto host = StartHost();
    // The host has written its start-up lines: the news feed's first run, on
    // a thread of its own, and the power settings the host is told of when
    // it registers for them (the power source, and the video playback
    // setting where one is in effect), which come after "sorvekready".
    const std::size_t broadcasts = Platform::PowerVideoPlaybackInEffect() ? 2 : 1;
    ASSERT_TRUE(WaitUntil([broadcasts] {
        const std::string log = KxTest::DebugOutput();
        return log.find("Fetching data from NewsFeedDownloadManager") != std::string::npos &&
               KxTest::Occurrences(log, "OnPowerBroadCast request completed") == broadcasts;
    })) << KxTest::DebugOutput();
    const std::string before = KxTest::DebugOutput();
    std::string output;
    EXPECT_EQ(KxTest::RunTool("sorvek", {"atlogon"}, &output), 0);
    EXPECT_EQ(KxTest::RunTool("sorvek", {"--quiet/atlogon2"}, &output), 0);
    EXPECT_TRUE(output.empty()) << output;
    EXPECT_EQ(KxTest::DebugOutput(), before);
    int eventWindows = 0;
    for (const auto& window : Platform::EnumWindows())
        eventWindows += window.className == kEventWindowClass;
    EXPECT_EQ(eventWindows, 1);
    ExitHost(*host);
}

TEST_F(HostTest, AHostThatDownloadsNothingNeverLoadsTheHttpLibrary)
{
    // No preload and no news feed: nothing is fetched, so the HTTP library,
    // with the TLS and directory libraries it brings, stays out of the process.
    SetDelays(-1, 300);
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, kHostKey, "KX_Hide_NewsFeed",
                                             Platform::RegValue::String("true")));
    auto host = StartHost();
    const auto maps = Platform::ReadFile("/proc/" + std::to_string(host->Pid()) + "/maps");
    ASSERT_TRUE(maps);
    EXPECT_EQ(maps->find("libcurl"), std::string::npos);
    ExitHost(*host);
}

TEST_F(HostTest, TheUserInterfaceLibrariesAreLoadedWithTheFirstWindow)
{
    const auto mapped = [](const KxTest::PeerProcess& host, const char* library) {
        const auto maps = Platform::ReadFile("/proc/" + std::to_string(host.Pid()) + "/maps");
        return maps && maps->find(library) != std::string::npos;
    };
    {
        // Ready without a window: neither the host's user interface nor Qt's
        // user-interface libraries are mapped; the first show loads them.
        SetDelays(-1, 300);
        auto host = StartHost();
        for (const char* library : {"sorvekui.so", "libQt5Gui", "libQt5Qml", "libQt5Quick", "libQt5Widgets"})
            EXPECT_FALSE(mapped(*host, library)) << library;
        ASSERT_TRUE(PostToHost(WMKX_SHOW, 12, 0));
        ASSERT_TRUE(WaitUntil([] { return LauncherWindow() && LauncherWindow()->visible; }));
        EXPECT_TRUE(mapped(*host, "sorvekui.so"));
        EXPECT_TRUE(mapped(*host, "libQt5Quick"));
        ExitHost(*host);
    }
    {
        // A program folder without the user-interface module: the host runs
        // on without a window, and says why.
        const fs::path folder = machine_.Root() / "program";
        fs::create_directories(folder);
        for (const char* file : {"sorvek", "vyxlibxx.so"})
            fs::copy_file(KxTest::BinDir() / file, folder / file);
        auto host = StartHost(folder / "sorvek");
        ASSERT_TRUE(PostToHost(WMKX_SHOW, 12, 0));
        ASSERT_TRUE(WaitUntil(
            [] { return KxTest::DebugOutput().find("Can't load the user interface") != std::string::npos; }));
        EXPECT_FALSE(LauncherWindow());
        ExitHost(*host);
    }
}

TEST_F(HostTest, TheForwarderAsksJxcmdThenBringsTheVisibleLauncherForward)
{
    SetDelays(-1, 300);
    auto host = StartHost();
    EXPECT_FALSE(LauncherWindow());

    // No launcher window: jxcmd shows it. The word in capitals is not the host's.
    EXPECT_EQ(KxTest::RunTool("sorvek", {"ATLOGON"}), 0);
    ASSERT_TRUE(WaitUntil([] { return LauncherWindow() && LauncherWindow()->visible; }));
    ASSERT_EQ(ShellOpens("jxcmd").size(), 1u);
    EXPECT_NE(ShellOpens("jxcmd")[0].find("\tshow launcher"), std::string::npos);

    // A visible launcher is restored and brought to the front; nothing is started.
    EXPECT_EQ(KxTest::RunTool("sorvek", {}), 0);
    EXPECT_EQ(Platform::GetForegroundWindow(), LauncherWindow()->hwnd);
    EXPECT_EQ(ShellOpens("jxcmd").size(), 1u);

    // A hidden launcher window counts as none.
    ASSERT_TRUE(PostToHost(WMKX_HIDE, 12, 0));
    ASSERT_TRUE(WaitUntil([] { return LauncherWindow() && !LauncherWindow()->visible; }));
    EXPECT_EQ(KxTest::RunTool("sorvek", {}), 0);
    EXPECT_EQ(ShellOpens("jxcmd").size(), 2u);
    ExitHost(*host);
}

TEST_F(HostTest, TheForwarderWithoutJxcmdDoesNothing)
{
    const fs::path folder = machine_.Root() / "program";
    fs::create_directories(folder);
    fs::copy_file(KxTest::BinDir() / "sorvek", folder / "sorvek");
    KxTest::PeerProcess forwarder(fs::relative(folder / "sorvek", KxTest::BinDir()).string(), {});
    EXPECT_EQ(forwarder.Wait(kStateWaitMs), 0);
    EXPECT_TRUE(Platform::ShellOpenRecord().empty());
    EXPECT_FALSE(EventWindow());
}

TEST_F(HostTest, ExitEndsTheHostWithCodeZeroInTheTearDownOrder)
{
    SetDelays(-1, 300);
    auto host = StartHost();
    ASSERT_TRUE(PostToHost(WMKX_SHOW, 0, 0));
    ASSERT_TRUE(WaitUntil([] { return LauncherWindow() && LauncherWindow()->visible; }));
    ExitHost(*host);
    EXPECT_FALSE(EventWindow());
    EXPECT_FALSE(LauncherWindow());
    EXPECT_TRUE(InOrder(KxTest::DebugOutput(),
                        {"OnExit request recieved", "Unload", "OnExit request completed",
                         "Host tear-down: the game manager UI", "Host tear-down: the launcher",
                         "Host tear-down: the singletons", "Host tear-down: the display-control library",
                         "Host tear-down: the log"}))
        << KxTest::DebugOutput();
}

TEST_F(HostTest, PreloadModesBuildAndDropTheLauncherWindow)
{
    {
        // PreloadDelay 0: built before the host is ready, and kept.
        SetDelays(0, 1);
        auto host = StartHost();
        ASSERT_TRUE(LauncherWindow());
        EXPECT_FALSE(LauncherWindow()->visible);
        ASSERT_TRUE(PostToHost(WMKX_SHOW, 12, 0));
        ASSERT_TRUE(WaitUntil([] { return LauncherWindow() && LauncherWindow()->visible; }));
        ASSERT_TRUE(PostToHost(WMKX_HIDE, 12, 0));
        ASSERT_TRUE(WaitUntil([] { return LauncherWindow() && !LauncherWindow()->visible; }));
        ExitHost(*host);
        EXPECT_FALSE(KxTest::DebugOutput().find("Unload timer event is recieved") != std::string::npos);
    }
    {
        // PreloadDelay -1, UnloadDelay 0: built at the first show, dropped right after the last hide.
        SetDelays(-1, 0);
        auto host = StartHost();
        EXPECT_FALSE(LauncherWindow());
        ASSERT_TRUE(PostToHost(WMKX_SHOW, 12, 0));
        ASSERT_TRUE(WaitUntil([] { return LauncherWindow() && LauncherWindow()->visible; }));
        ASSERT_TRUE(PostToHost(WMKX_HIDE, 12, 0));
        ASSERT_TRUE(WaitUntil([] { return !LauncherWindow(); }));
        ExitHost(*host);
    }
    {
        // PreloadDelay 1, UnloadDelay 0: built a second after the start, and kept.
        fs::remove(Platform::MachineRoot() / "debug" / "output.log");
        SetDelays(1, 0);
        auto host = StartHost();
        ASSERT_TRUE(WaitUntil([] { return LauncherWindow().has_value(); }));
        ASSERT_TRUE(PostToHost(WMKX_SHOW, 12, 0));
        ASSERT_TRUE(PostToHost(WMKX_HIDE, 12, 0));
        ASSERT_TRUE(WaitUntil([] {
            return LauncherWindow() && !LauncherWindow()->visible &&
                   KxTest::DebugOutput().find("OnHide request completed") != std::string::npos;
        }));
        ExitHost(*host);
        EXPECT_FALSE(KxTest::DebugOutput().find("Unload timer event is recieved") != std::string::npos);
    }
    {
        // PreloadDelay 1, UnloadDelay 1: built, dropped a second after the
        // last hide, and built again five seconds later.
        SetDelays(1, 1);
        auto host = StartHost();
        ASSERT_TRUE(WaitUntil([] { return LauncherWindow().has_value(); }));
        ASSERT_TRUE(PostToHost(WMKX_SHOW, 12, 0));
        ASSERT_TRUE(WaitUntil([] { return LauncherWindow() && LauncherWindow()->visible; }));
        ASSERT_TRUE(PostToHost(WMKX_HIDE, 12, 0));
        ASSERT_TRUE(WaitUntil([] { return !LauncherWindow(); }));
        ASSERT_TRUE(WaitUntil([] { return LauncherWindow().has_value(); }));
        EXPECT_FALSE(LauncherWindow()->visible);
        ExitHost(*host);
    }
}

TEST_F(HostTest, SessionLockPausesAndUnlockResumes)
{
    SetDelays(-1, 300);
    auto host = StartHost();
    auto count = [](const std::string& text) { return KxTest::Occurrences(KxTest::DebugOutput(), text); };

    EXPECT_GE(Platform::BroadcastMessage(WM_WTSSESSION_CHANGE, kSessionLock, 1), 1);
    ASSERT_TRUE(WaitUntil([&] { return count("OnSessionChange request completed") == 1; }));
    // The notifications, the game library, the tuning, the video, the
    // system-information and the underscan runtimes.
    EXPECT_EQ(count("\tPause\n"), 6u);
    // Paused: the show request is dropped.
    ASSERT_TRUE(PostToHost(WMKX_SHOW, 12, 0));
    EXPECT_GE(Platform::BroadcastMessage(WM_WTSSESSION_CHANGE, kSessionUnlock, 1), 1);
    ASSERT_TRUE(WaitUntil([&] { return count("OnSessionChange request completed") == 2; }));
    EXPECT_EQ(count("\tUnpause\n"), 6u);
    EXPECT_FALSE(LauncherWindow());
    EXPECT_EQ(count("OnShow request recieved"), 0u);

    ASSERT_TRUE(PostToHost(WMKX_SHOW, 12, 0));
    ASSERT_TRUE(WaitUntil([] { return LauncherWindow() && LauncherWindow()->visible; }));
    ExitHost(*host);
}

TEST_F(HostTest, WithoutTheDisplayControlLibraryShowRequestsOpenTheMessageBox)
{
    const fs::path folder = machine_.Root() / "program";
    fs::create_directories(folder);
    fs::copy_file(KxTest::BinDir() / "sorvek", folder / "sorvek");
    SetDelays(-1, 300);
    auto host = StartHost(folder / "sorvek");
    ASSERT_TRUE(PostToHost(WMKX_SHOW, 0, 0));
    ASSERT_TRUE(WaitUntil([] { return !Platform::MessageBoxRecords().empty(); }));
    const auto box = Platform::MessageBoxRecords().front();
    EXPECT_EQ(box.caption, "Graphics");
    EXPECT_EQ(box.text, "No Ovrin graphics driver is installed, or the Ovrin driver is not functioning properly. "
                        "Please install the Ovrin driver appropriate for your Ovrin hardware.");
    EXPECT_EQ(box.style, Platform::MB_ICONERROR);
    EXPECT_FALSE(LauncherWindow());
    ExitHost(*host);
    EXPECT_NE(KxTest::DebugOutput().find("Set Error Flag: 2"), std::string::npos);
}

TEST_F(HostTest, AFloodOfRequestsFromAnotherProcessLeavesTheHostResponsive)
{
    SetDelays(-1, 0);
    auto host = StartHost();
    auto window = EventWindow();
    ASSERT_TRUE(window);
    const Platform::WParam shells[] = {0, 12, 40, 0xFFFFFFFF};
    const Platform::LParam pages[] = {0, 13, 14, 15, 47, -1};
    for (int i = 0; i < 600; ++i)
        Platform::PostMessage(*window, i % 3 ? WMKX_SHOW : WMKX_HIDE, shells[i % 4], pages[i % 6]);
    // The pages' own documents are still to come: the launcher's home page.
    ASSERT_TRUE(PostToHost(WMKX_SHOW, 12, 0));
    ASSERT_TRUE(WaitUntil([] {
        const std::string log = KxTest::DebugOutput();
        return log.rfind("OnShow request completed") != std::string::npos && LauncherWindow() &&
               LauncherWindow()->visible;
    }));
    ExitHost(*host);
}

TEST_F(HostTest, AHostAboveTheMemoryThresholdIsRestartedThroughJxcmd)
{
    SetDelays(-1, 0);
    Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, "MemorySizeTreshold",
                                 Platform::RegValue::Dword(1));
    auto host = StartHost();
    const auto first = EventWindow();
    ASSERT_TRUE(first);
    ASSERT_TRUE(PostToHost(WMKX_SHOW, 12, 0));
    ASSERT_TRUE(WaitUntil([] { return LauncherWindow() && LauncherWindow()->visible; }));
    ASSERT_TRUE(PostToHost(WMKX_HIDE, 12, 0));

    // jxcmd ends this host and starts a new one.
    EXPECT_EQ(host->Wait(kStateWaitMs), 0);
    ASSERT_TRUE(WaitUntil([&] { return EventWindow() && EventWindow() != first; }));
    EXPECT_EQ(ShellOpens("jxcmd").size(), 1u);
    EXPECT_NE(ShellOpens("jxcmd")[0].find("\trestart"), std::string::npos);

    // The new host is no child of this test: end it and wait for its window
    // to go, then for the process, which writes its log after the window
    // went (to this test's machine, removed once the test ends).
    const auto newHost = Platform::GetWindowInfo(*EventWindow());
    ASSERT_TRUE(newHost);
    const std::string run = Platform::ProcessStartStamp(newHost->processId);
    ASSERT_TRUE(PostToHost(WMKX_EXIT));
    EXPECT_TRUE(WaitUntil([] { return !EventWindow(); }));
    EXPECT_TRUE(WaitUntil([&] { return !Platform::ProcessAlive(newHost->processId, run); }, kStateWaitMs));
}

TEST_F(HostTest, AWorkstationGpuStartsTheAdvancedSettingsProgram)
{
    SetDelays(-1, 300);
    Platform::Registry::SetValue(Platform::Hive::LocalMachine, "SOFTWARE\\Brenn\\Vesk\\Packages\\Core-Static",
                                 "Location", Platform::RegValue::String(KxTest::BinDir().string()));
    const fs::path pellorLog = Platform::MachineRoot() / "programs" / "Pellor.log";

    // The default machine's GPU is a consumer card: no advanced-settings program.
    auto host = StartHost();
    ExitHost(*host);
    EXPECT_FALSE(fs::exists(pellorLog));

    // A workstation card (the driver reports the workstation ASIC bit).
    const fs::path fixture = Platform::MachineRoot() / "driver" / "vyxlib.json";
    std::string json = Platform::ReadFile(fixture).value_or("");
    const size_t at = json.find("\"asicType\": 1");
    ASSERT_NE(at, std::string::npos);
    json.replace(at, 13, "\"asicType\": 5");
    ASSERT_TRUE(Platform::WriteFileAtomic(fixture, json));
    host = StartHost();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(pellorLog); }));
    ExitHost(*host);
    EXPECT_NE(Platform::ReadFile(pellorLog).value_or("").find("start"), std::string::npos);
}

TEST_F(HostTest, SixteenSimultaneousStartsMakeOneHost)
{
    SetDelays(-1, 300);
    auto ready = Platform::NamedEvent::Create("sorvekready");
    std::vector<std::unique_ptr<KxTest::PeerProcess>> starts;
    for (int i = 0; i < 16; ++i)
        starts.push_back(std::make_unique<KxTest::PeerProcess>("sorvek", std::vector<std::string>{"atlogon"}));
    ASSERT_TRUE(ready && ready->Wait(kStateWaitMs)) << "no host signalled sorvekready";

    // Every start but one ends by itself, with code 0; the one left is the host.
    std::vector<KxTest::PeerProcess*> running;
    ASSERT_TRUE(WaitUntil(
        [&] {
            running.clear();
            for (auto& start : starts)
                if (!start->Wait(0))
                    running.push_back(start.get());
            return running.size() <= 1;
        }));
    ASSERT_EQ(running.size(), 1u);
    for (auto& start : starts) {
        if (start.get() != running[0]) {
            EXPECT_EQ(start->Wait(0), 0);
        }
    }
    int eventWindows = 0;
    for (const auto& window : Platform::EnumWindows())
        eventWindows += window.className == kEventWindowClass;
    EXPECT_EQ(eventWindows, 1);
    ExitHost(*running[0]);
}

TEST_F(HostTest, AStaleWindowWhoseProcessIdWasReusedDoesNotStopTheHost)
{
    SetDelays(-1, 300);
    auto crashed = StartHost();
    crashed->Kill();
    crashed->Wait(-1);
    // The dead host's event window is still on the desktop; its process id
    // now names a live process (this one).
    int rewritten = 0;
    for (const auto& entry : fs::directory_iterator(Platform::MachineRoot() / "desktop" / "windows")) {
        std::string text = Platform::ReadFile(entry.path()).value_or("");
        const size_t pid = text.find("\npid ");
        if (entry.path().extension() != ".window" || text.find("\nclass KXEventWindowClass\n") == std::string::npos ||
            pid == std::string::npos)
            continue;
        text.replace(pid + 5, text.find('\n', pid + 1) - pid - 5, std::to_string(getpid()));
        ASSERT_TRUE(Platform::WriteFileAtomic(entry.path(), text));
        ++rewritten;
    }
    ASSERT_EQ(rewritten, 1);

    auto host = StartHost();
    ExitHost(*host);
}

// Every id the host handles, posted by another process with parameters that
// a handler taking them for pointers or indices would trip over. Left out:
// the exit, which does what it is for, and the restart around a multi-GPU
// switch, after which show requests wait for the devices to settle.
TEST_F(HostTest, HostileParametersOfEveryHandledIdLeaveTheHostRunning)
{
    SetDelays(-1, 300);
    auto host = StartHost();
    std::vector<std::uint32_t> ids = {Platform::WM_CREATE, Platform::WM_DESTROY, Platform::WM_COPYDATA,
                                      Platform::WM_TIMER, Platform::WM_POWERBROADCAST, KX_DRIVER_NOTIFICATION_MESSAGE};
    for (const auto& named : EventTraceNames)
        if (named.id != WMKX_EXIT && named.id != WMKX_TD_RESTART_UI)
            ids.push_back(named.id);
    const Platform::LParam parameters[] = {0, 0x10, 0x41414140, -1, 0xFFFFFFFFll};
    for (std::uint32_t id : ids)
        for (Platform::LParam parameter : parameters)
            PostToHost(id, static_cast<Platform::WParam>(parameter), parameter);
    // The host still answers: it resumes, shows its launcher and exits in order.
    ASSERT_TRUE(PostToHost(WMKX_RESUME));
    ASSERT_TRUE(PostToHost(WMKX_SHOW, 0, 0));
    ASSERT_TRUE(WaitUntil([] { return LauncherWindow() && LauncherWindow()->visible; }));
    ExitHost(*host);
}

