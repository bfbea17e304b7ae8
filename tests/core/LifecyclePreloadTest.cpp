// The lifecycle's preload modes and timers: the mode chosen from the
// registry, the four modes at work with short delays, pause and resume of
// the timers, the memory-threshold restart, the multi-GPU UI restart and the
// ready event.
#include "tests/support/LifecycleTestHarness.h"

#include "platform/NamedEvent.h"

#include <climits>

using namespace KxTest;
using Core::Lifecycle;
using Core::LifecycleState::Built;
using Core::LifecycleState::NotBuilt;
using Core::LifecycleState::Preloaded;
using Core::LifecycleState::Shown;

TEST(LifecyclePreloadTest, ModeFromTheRegistry)
{
    struct Case {
        Delays delays;
        int mode;
        int preload;
        int unload;
        const char* line;
    } cases[] = {
        // Not set: the defaults, as meant, said without a warning.
        {{}, Lifecycle::ModePreloadShells, 300, 300,
         "DEBUG\tlifecycle_component\tNo Preload Delay set. Setting it to 300"},
        {{}, Lifecycle::ModePreloadShells, 300, 300,
         "DEBUG\tlifecycle_component\tNo Unload Delay set. Setting it to 300"},
        {{std::nullopt, 20}, Lifecycle::ModePreloadShells, 300, 20, nullptr},
        {{0, -7}, Lifecycle::ModePreloadAtStart, 0, -7, nullptr},
        {{-1, -5}, Lifecycle::ModeBuildOnShow, -1, 1800, "Unload Delay value of -5 is invalid. Setting it to 1800"},
        {{-1, 0}, Lifecycle::ModeBuildOnShow, -1, 0, nullptr},
        {{10, 0}, Lifecycle::ModePreloadAfterDelay, 10, 0, nullptr},
        {{10, -3}, Lifecycle::ModePreloadAfterDelay, 10, -3, nullptr},
        {{INT_MAX, INT_MAX}, Lifecycle::ModePreloadShells, INT_MAX, INT_MAX, "Preload Delay value of 2147483647 is too large"},
        // A DWORD above 0x7FFFFFFF reads as a negative number of seconds.
        {{0xFFFFFFF6, 5}, Lifecycle::ModeBuildOnShow, -10, 5, nullptr},
    };
    for (const auto& c : cases) {
        LogLines log;
        LifecycleHarness h(c.delays, false);
        EXPECT_EQ(h.lifecycle->GetPreloadMode(), c.mode);
        EXPECT_EQ(h.lifecycle->GetPreloadDelay(), c.preload);
        EXPECT_EQ(h.lifecycle->GetUnloadDelay(), c.unload);
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line)) << c.line;
        }
        // Only an invalid or too large value is worth more than a trace.
        if (!c.line || std::string(c.line).rfind("DEBUG", 0) == 0) {
            EXPECT_EQ(log.Count("\tWARNING\t") + log.Count("\tERROR\t"), 0) << c.mode << " " << c.preload;
        }
    }

    // Values that are not numbers count as missing.
    LogLines log;
    SetHostString("PreloadDelay", "soon");
    SetHostString("UnloadDelay", "-");
    Lifecycle lifecycle(ServiceLocator::GetEventManager());
    EXPECT_EQ(lifecycle.GetPreloadMode(), Lifecycle::ModePreloadShells);
    EXPECT_EQ(lifecycle.GetPreloadDelay(), 300);
    EXPECT_EQ(lifecycle.GetUnloadDelay(), 300);
    EXPECT_TRUE(log.Has("WARNING\tlifecycle_component\tFailed to get value for Preload Delay. Setting it to 300"));
    EXPECT_TRUE(log.Has("WARNING\tlifecycle_component\tFailed to get value for Unload Delay. Setting it to 300"));
    Platform::Registry::DeleteValue(Platform::Hive::CurrentUser, kHostKey, "PreloadDelay");
    Platform::Registry::DeleteValue(Platform::Hive::CurrentUser, kHostKey, "UnloadDelay");
    ServiceLocator::DestroyAll();
}

// A delay of millions of seconds used to overflow when turned into
// milliseconds, giving a timer that fired far too early.
TEST(LifecyclePreloadTest, TimerLengthsAreClampedInsteadOfOverflowing)
{
    struct Case {
        int seconds;
        unsigned ms;
    } cases[] = {
        {-5, 0u},
        {0, 0u},
        {1, 1000u},
        {2147483, 2147483000u},
        {2147484, Lifecycle::MaxTimerMs},
        {4294968, Lifecycle::MaxTimerMs}, // 4294968000 wraps to 704 in 32 bits
        {INT_MAX, Lifecycle::MaxTimerMs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lifecycle::TimerMs(c.seconds), c.ms) << c.seconds;

    // Such a preload timer is armed and waits.
    LifecycleHarness h({4294968, 5});
    h.Start();
    EXPECT_TRUE(h.Query<bool>([&] { return h.lifecycle->IsPreloadTimerRunning(); }));
    EXPECT_EQ(h.RuntimeState(10), Core::LifecycleState::Initialized);
}

TEST(LifecyclePreloadTest, ModeOneBuildsEverythingBeforeTheLoopAndSignalsReady)
{
    auto ready = Platform::NamedEvent::Create("sorvekready");
    ASSERT_TRUE(ready);
    LifecycleHarness h({0, 300});
    h.Start();
    EXPECT_TRUE(ready->IsSet());
    for (int id : {1, 3, 4, 10})
        EXPECT_EQ(h.RuntimeState(id), Preloaded) << id;
    EXPECT_EQ(h.ShellState(12), Built);
    EXPECT_EQ(h.ApplicationState(13, 12), Built);
    EXPECT_EQ(h.ApplicationState(47, 12), Built);
    EXPECT_TRUE(h.Query<bool>([&] { return h.lifecycle->IsHiddenPreloadWindowUp(); }));

    // Windows are never torn down.
    h.Request(WMKX_SHOW, 12, 13);
    h.Request(WMKX_HIDE, 12, 0);
    EXPECT_FALSE(h.Query<bool>([&] { return h.lifecycle->IsUnloadTimerRunning() || h.lifecycle->IsPreloadTimerRunning(); }));
    EXPECT_EQ(h.journal.With("ui"), (std::vector<std::string>{"ui PreloadUIs", "ui Show 12 13", "ui Hide 12"}));
}

TEST(LifecyclePreloadTest, ModeThreePreloadsShellsThenUnloadsAndRebuildsThem)
{
    LogLines log;
    LifecycleHarness h({1, 1});
    h.Start();
    EXPECT_TRUE(h.Query<bool>([&] { return h.lifecycle->IsPreloadTimerRunning(); }));

    // The preload timer: every runtime, the shell and the hidden window, no page.
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetShellState(12) == Built; }));
    EXPECT_TRUE(log.Has("Preload timer event is recieved"));
    EXPECT_EQ(h.RuntimeState(4), Preloaded);
    EXPECT_EQ(h.ApplicationState(13, 12), NotBuilt);
    EXPECT_EQ(h.Query<std::size_t>([&] { return h.lifecycle->GetApplications().size(); }), 2u);

    // A page is built at its first show, on the running UI thread.
    h.Request(WMKX_SHOW, 12, 13);
    EXPECT_EQ(h.ApplicationState(13, 12), Shown);
    EXPECT_TRUE(h.journal.Has("ui ShowNotPreloaded 12 13"));
    h.journal.Clear();
    h.Request(WMKX_HIDE, 12, 0);

    // The unload timer ends the UI thread but keeps the runtimes; the shell
    // is built again 5 seconds later.
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetShellState(12) == NotBuilt; }));
    EXPECT_TRUE(log.Has("Unload timer event is recieved"));
    EXPECT_EQ(h.RuntimeState(4), Preloaded);
    EXPECT_TRUE(h.journal.With("Unload ").empty());
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetShellState(12) == Built; }));
    EXPECT_EQ(h.journal.With("ui"), (std::vector<std::string>{"ui Hide 12", "ui Stop", "ui PreloadUIs"}));
    EXPECT_EQ(h.ApplicationState(13, 12), NotBuilt);
}

TEST(LifecyclePreloadTest, ModeTwoBuildsOnShowAndUnloadsTheRuntimesAfterTheLastHide)
{
    LifecycleHarness h({-1, 0});
    h.Start();
    EXPECT_FALSE(h.Query<bool>([&] { return h.lifecycle->IsPreloadTimerRunning(); }));
    EXPECT_EQ(h.RuntimeState(10), Core::LifecycleState::Initialized);

    h.Request(WMKX_SHOW, 12, 13);
    EXPECT_TRUE(h.journal.Has("ui ShowNotPreloaded 12 13"));
    h.Request(WMKX_HIDE, 12, 0);
    // UnloadDelay 0: the unload timer fires at once.
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetRuntimeState(10) == Core::LifecycleState::Initialized; }));
    EXPECT_TRUE(h.journal.Has("ui Stop"));
    EXPECT_TRUE(h.journal.Has("Unload 10"));
    EXPECT_TRUE(h.journal.Has("Unload 4"));
    EXPECT_EQ(h.ShellState(12), NotBuilt);

    // The next show preloads the runtimes again.
    h.journal.Clear();
    h.Request(WMKX_SHOW, 0, 0);
    EXPECT_TRUE(h.journal.Has("Preload 10"));
    EXPECT_EQ(h.ShellState(12), Shown);
}

TEST(LifecyclePreloadTest, ModeZeroPreloadsEverythingAfterTheDelayAndKeepsIt)
{
    LifecycleHarness h({1, 0});
    h.Start();
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetApplicationState(47, 12) == Built; }));
    EXPECT_EQ(h.ApplicationState(13, 12), Built);
    EXPECT_EQ(h.RuntimeState(3), Preloaded);
    h.Request(WMKX_SHOW, 12, 47);
    h.Request(WMKX_HIDE, 12, 0);
    EXPECT_FALSE(h.Query<bool>([&] { return h.lifecycle->IsUnloadTimerRunning() || h.lifecycle->IsPreloadTimerRunning(); }));
    EXPECT_EQ(h.ShellState(12), Built);
}

TEST(LifecyclePreloadTest, PauseStopsThePreloadTimerAndResumeArmsItAgain)
{
    LifecycleHarness h({3600, 3600});
    h.Start();
    auto running = [&] { return h.Query<bool>([&] { return h.lifecycle->IsPreloadTimerRunning(); }); };
    EXPECT_TRUE(running());
    h.Request(WMKX_PAUSE);
    EXPECT_FALSE(running());
    h.Request(WMKX_RESUME);
    EXPECT_TRUE(running());
    // A show stops it; in this mode the last hide arms the unload timer.
    h.Request(WMKX_SHOW, 12, 0);
    EXPECT_FALSE(running());
    h.Request(WMKX_HIDE, 12, 0);
    EXPECT_TRUE(h.Query<bool>([&] { return h.lifecycle->IsUnloadTimerRunning(); }));
}

// The restart through jxcmd used to report failure in every case, so that
// with jxcmd missing nothing was ever unloaded again.
TEST(LifecyclePreloadTest, MemoryThresholdRestartWithoutJxcmdUnloadsAsUsual)
{
    LogLines log;
    LifecycleHarness h({-1, 0});
    SetHostDword("MemorySizeTreshold", 1); // 1 MB: always exceeded
    h.Start();
    h.Request(WMKX_SHOW, 12, 0);
    h.Request(WMKX_HIDE, 12, 0);
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetRuntimeState(10) == Core::LifecycleState::Initialized; }));
    EXPECT_TRUE(log.Has("Failed to find jxcmd to restart."));
    EXPECT_TRUE(h.journal.Has("ui Stop"));
    EXPECT_TRUE(h.journal.Has("Unload 10"));
    Platform::Registry::DeleteValue(Platform::Hive::CurrentUser, kHostKey, "MemorySizeTreshold");
}

TEST(LifecyclePreloadTest, MultiGpuRestartDropsTheUIUntilDeviceChangesSettle)
{
    LogLines log;
    LifecycleHarness h({-1, 3600});
    h.Start();
    h.Request(WMKX_TD_RESTART_UI);
    EXPECT_TRUE(log.Has("WMKX_TD_RESTART_UI recieved with no UI thread running"));

    h.Request(WMKX_SHOW, 12, 13);
    h.journal.Clear();
    h.Request(WMKX_TD_RESTART_UI);
    EXPECT_EQ(h.journal.With("ui"), (std::vector<std::string>{"ui Hide 12", "ui Stop"}));
    EXPECT_TRUE(h.journal.Has("Active 12,13,0,0 4"));
    EXPECT_TRUE(h.Query<bool>([&] { return h.lifecycle->IsTandraTimerRunning(); }));

    // Show requests are dropped meanwhile, and device changes start the quiet time over.
    h.Request(WMKX_SHOW, 12, 0);
    EXPECT_TRUE(log.Has("OnShow request recieved when waiting for TD toggle"));
    EXPECT_EQ(h.ShellState(12), NotBuilt);
    h.Request(Platform::WM_DEVICECHANGE, 7, 0);
    EXPECT_TRUE(log.Has("OnDeviceChanged request recieved (wparam=7, lparam=0)"));
    EXPECT_TRUE(h.Query<bool>([&] { return h.lifecycle->IsTandraTimerRunning(); }));

    // The launcher comes back on its home page.
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetShellState(12) == Shown; }, 60000));
    EXPECT_EQ(h.Query<int>([&] { return h.lifecycle->Shells().at(12)->currentApplicationId; }), 0);
    EXPECT_FALSE(h.Query<bool>([&] { return h.lifecycle->IsTandraTimerRunning(); }));
}
