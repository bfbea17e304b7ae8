// The lifecycle's registration, start and requests: pause and resume by
// request, session and power, show and hide with their refusals, the error
// message box, hide all, the end of the session, exit, the application
// list, requests that carry nonsense, and a user interface that is loaded
// with the first window built.
#include "tests/support/LifecycleTestHarness.h"

#include "core/base/ErrorFlags.h"
#include "core/host/DeferredUI.h"
#include "platform/MessageBox.h"

#include <climits>

using namespace KxTest;
using Core::LifecycleState::Built;
using Core::LifecycleState::NotBuilt;
using Core::LifecycleState::Shown;

namespace {

constexpr Platform::WParam kSessionLock = 7;
constexpr Platform::WParam kSessionUnlock = 8;
constexpr Platform::WParam kConsoleDisconnect = 2;
constexpr Platform::WParam kSuspend = 4;
constexpr Platform::WParam kResumeAutomatic = 18;

// Mode 2 with an unload delay long enough never to fire during a test.
Delays BuildOnShow()
{
    return {-1, 3600};
}

} // namespace

TEST(LifecycleTest, RegistrationRefusesDuplicatesAndStartInitialisesSystemServicesFirst)
{
    LogLines log;
    LifecycleHarness h({-1, 3600}, false);
    h.AddRuntime(4);
    h.AddRuntime(7, /*initializeResult*/ 5);
    h.AddRuntime(1);
    h.AddRuntime(4);
    h.lifecycle->AddRuntime(nullptr);
    h.AddShell(12, {});
    h.AddShell(12, {});
    h.AddApplication(13, {4}, {12, 40});
    h.AddApplication(13, {}, {12});

    EXPECT_TRUE(log.Has("Can't add runtime 4. Already exists"));
    EXPECT_TRUE(log.Has("Can't add shell UI 12. Already exists"));
    EXPECT_TRUE(log.Has("Can't add application UI 13. Already exists"));

    h.Start();
    EXPECT_EQ(h.journal.With("Initialize"), (std::vector<std::string>{"Initialize 1", "Initialize 4", "Initialize 7"}));
    EXPECT_TRUE(log.Has("Failed to init shell apps. Unknown shell 40"));
    EXPECT_TRUE(log.Has("Failed to initialize runtime 7"));
    EXPECT_EQ(h.RuntimeState(1), Core::LifecycleState::Initialized);
    EXPECT_EQ(h.RuntimeState(7), Core::LifecycleState::InitializationFailed);

    // The runtime that failed is paused like every runtime, but never
    // preloaded, unloaded or destroyed; the system services go last.
    h.Request(WMKX_PAUSE);
    h.Request(WMKX_RESUME);
    h.Exit();
    EXPECT_TRUE(h.journal.Has("Pause 7"));
    EXPECT_TRUE(h.journal.Has("Unpause 7"));
    EXPECT_EQ(h.journal.With("Destroy"), (std::vector<std::string>{"Destroy 4", "Destroy 1"}));
    EXPECT_TRUE(h.journal.With("Preload").empty());
}

TEST(LifecycleTest, PauseAndResumeRunInTheirOrderAndRefuseRepeats)
{
    LogLines log;
    LifecycleHarness h(BuildOnShow());
    h.Start();
    h.journal.Clear();

    h.Request(WMKX_PAUSE);
    EXPECT_EQ(h.journal.Entries(), (std::vector<std::string>{"app Pause 13", "app Pause 47", "shell Pause 12",
                                                             "Pause 3", "Pause 4", "Pause 10", "Pause 1"}));
    EXPECT_TRUE(log.Has("OnPause request recieved"));
    EXPECT_TRUE(log.Has("OnPause request completed"));
    h.Request(WMKX_PAUSE);
    EXPECT_EQ(log.Count("Pause request was recieved to already paused process"), 1);

    h.journal.Clear();
    h.Request(WMKX_RESUME);
    EXPECT_EQ(h.journal.Entries(), (std::vector<std::string>{"Unpause 1", "Unpause 3", "Unpause 4", "Unpause 10",
                                                             "app Unpause 13", "app Unpause 47", "shell Unpause 12"}));
    h.Request(WMKX_RESUME);
    EXPECT_EQ(log.Count("Resume request was recieved when not-paused."), 1);
}

TEST(LifecycleTest, SessionAndPowerEventsPauseAndResume)
{
    LifecycleHarness h(BuildOnShow());
    h.Start();
    auto paused = [&] { return h.Query<bool>([&] { return h.lifecycle->IsPaused(); }); };

    // A lock followed by an automatic resume from sleep stays paused until the unlock.
    h.Request(Platform::WM_WTSSESSION_CHANGE, kSessionLock, 1);
    EXPECT_TRUE(paused());
    h.Request(Platform::WM_POWERBROADCAST, kSuspend);
    h.Request(Platform::WM_POWERBROADCAST, kResumeAutomatic);
    EXPECT_TRUE(paused());
    h.Request(Platform::WM_WTSSESSION_CHANGE, kSessionUnlock, 1);
    EXPECT_FALSE(paused());

    // Suspend and automatic resume on their own.
    h.Request(Platform::WM_POWERBROADCAST, kSuspend);
    EXPECT_TRUE(paused());
    h.Request(Platform::WM_POWERBROADCAST, kResumeAutomatic);
    EXPECT_FALSE(paused());

    // A console disconnect hides every window first.
    h.Request(WMKX_SHOW, 12, 0);
    EXPECT_EQ(h.ShellState(12), Shown);
    h.Request(Platform::WM_WTSSESSION_CHANGE, kConsoleDisconnect, 1);
    EXPECT_EQ(h.ShellState(12), Built);
    EXPECT_TRUE(paused());
    // The unload timer that the hide armed stands still while paused and
    // runs again after the reconnect.
    EXPECT_FALSE(h.Query<bool>([&] { return h.lifecycle->IsUnloadTimerRunning(); }));
    h.Request(Platform::WM_WTSSESSION_CHANGE, 1 /* console connect */, 1);
    EXPECT_FALSE(paused());
    EXPECT_TRUE(h.Query<bool>([&] { return h.lifecycle->IsUnloadTimerRunning(); }));
}

TEST(LifecycleTest, RequestsWhilePausedAreDroppedButExitIsHandled)
{
    LogLines log;
    LifecycleHarness h(BuildOnShow());
    h.Start();
    h.Request(WMKX_PAUSE);
    log.Clear();
    h.Request(WMKX_SHOW, 12, 0);
    h.Request(WMKX_HIDE, 12, 0);
    h.Request(WMKX_HIDEALL);
    h.Request(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
    EXPECT_EQ(h.ShellState(12), NotBuilt);
    EXPECT_FALSE(log.Has("request recieved"));
    h.Exit();
    EXPECT_TRUE(log.Has("OnExit request completed"));
    EXPECT_TRUE(h.journal.Has("Destroy 1"));
}

TEST(LifecycleTest, ShowAndHideTheLauncherAndItsPages)
{
    LogLines log;
    LifecycleHarness h(BuildOnShow());
    h.Start();
    h.journal.Clear();

    // Shell 0 means the launcher: its prerequisite is preloaded, the runtimes
    // hear of the change, and the UI thread builds and shows it.
    h.Request(WMKX_SHOW, 0, 0);
    EXPECT_EQ(h.ShellState(12), Shown);
    EXPECT_EQ(h.RuntimeState(10), Core::LifecycleState::Preloaded);
    EXPECT_EQ(h.RuntimeState(4), Core::LifecycleState::Initialized);
    EXPECT_TRUE(h.journal.Has("Active 0,0,12,0 1"));
    EXPECT_TRUE(h.journal.Has("ui ShowNotPreloaded 12 0"));
    EXPECT_TRUE(log.Has("Starting preloading runtime notifications_runtime_component"));

    h.Request(WMKX_SHOW, 0, 0);
    EXPECT_TRUE(log.Has("Request recieved to show already shown shell"));

    // A page: built on the running UI thread, the broadcast names the home page as previous.
    h.Request(WMKX_SHOW, 12, 13);
    EXPECT_EQ(h.ApplicationState(13, 12), Shown);
    EXPECT_TRUE(h.journal.Has("Active 12,0,12,13 4"));
    EXPECT_TRUE(h.journal.Has("ui ShowNotPreloaded 12 13"));
    h.Request(WMKX_SHOW, 12, 13);
    EXPECT_TRUE(log.Has("Request recieved to show already shown application"));

    // Another page replaces it.
    h.Request(WMKX_SHOW, 12, 47);
    EXPECT_EQ(h.ApplicationState(13, 12), Built);
    EXPECT_EQ(h.ApplicationState(47, 12), Shown);
    EXPECT_TRUE(h.journal.Has("Active 12,13,12,47 3"));

    // Closing the page returns the launcher to its home page and keeps it shown.
    h.Request(WMKX_HIDE, 12, 47);
    EXPECT_EQ(h.ShellState(12), Shown);
    EXPECT_EQ(h.ApplicationState(47, 12), Built);
    EXPECT_TRUE(h.journal.Has("ui Show 12 0"));

    // A shell id of 0 is not the launcher when hiding.
    h.Request(WMKX_HIDE, 0, 0);
    EXPECT_TRUE(log.Has("Request recieved to hide unknown shell UI"));
    h.Request(WMKX_HIDE, 12, 0);
    EXPECT_EQ(h.ShellState(12), Built);
    EXPECT_TRUE(h.journal.Has("Active 12,0,0,0 1"));
    h.Request(WMKX_HIDE, 12, 0);
    EXPECT_TRUE(log.Has("Request recieved to hide shell that is not shown"));

    // Shown again from the built window, without a new build.
    h.journal.Clear();
    h.Request(WMKX_SHOW, 12, 47);
    EXPECT_EQ(h.journal.With("ui"), (std::vector<std::string>{"ui Show 12 47"}));
    EXPECT_TRUE(log.Has("OnShow request completed"));
}

TEST(LifecycleTest, ShowRefusals)
{
    LogLines log;
    LifecycleHarness h(BuildOnShow());
    h.AddShell(40, {});
    h.AddApplication(16, {}, {40});
    h.AddApplication(17, {99}, {12});           // needs a runtime that does not exist
    h.AddRuntime(8, /*initializeResult*/ 1);    // fails to initialise
    h.AddApplication(14, {8}, {12});            // needs it
    h.AddRuntime(6, 0, /*preloadResult*/ 0);    // fails to preload
    h.AddApplication(18, {6}, {12});            // needs it
    h.Start();
    h.Request(WMKX_SHOW, 12, 0);

    struct Case {
        int shell;
        int application;
        const char* line;
    } cases[] = {
        {32, 0, "Request recieved to show unknown shell UI"},
        {12, 15, "Request recieved to show unknown application UI"},
        {12, 16, "Request recieved to show application that is not supported in the shell"},
        {12, 17, "PreloadPrerequisiteRuntimes, Can't find runtime 99"},
        {12, 17, "Request recieved to show application UI with un-preloadable prerequisites "},
        {12, 14, "PreloadPrerequisiteRuntimes, runtime 8 in state 2 can't be preloaded. "},
        {12, 18, "Failed to preload runtime component with id 6"},
    };
    for (const auto& c : cases) {
        log.Clear();
        h.Request(WMKX_SHOW, static_cast<Platform::WParam>(c.shell), c.application);
        EXPECT_TRUE(log.Has(c.line)) << c.line;
        EXPECT_EQ(h.ShellState(12), Shown) << c.line;
    }
    EXPECT_EQ(h.ApplicationState(14, 12), Core::LifecycleState::PrerequisitesMissing);
    EXPECT_EQ(h.RuntimeState(6), Core::LifecycleState::PreloadFailed);
    // The launcher still shows its home page.
    EXPECT_EQ(h.Query<int>([&] { return h.lifecycle->Shells().at(12)->currentApplicationId; }), 0);
}

TEST(LifecycleTest, ShellWithMissingPrerequisitesIsRefusedForGood)
{
    LogLines log;
    LifecycleHarness h(BuildOnShow(), false);
    h.AddRuntime(1);
    h.AddRuntime(10, 1); // the launcher's prerequisite fails to initialise
    h.AddShell(12, {10});
    h.Start();
    h.Request(WMKX_SHOW, 12, 0);
    EXPECT_EQ(h.ShellState(12), Core::LifecycleState::PrerequisitesMissing);
    h.Request(WMKX_SHOW, 12, 0);
    EXPECT_TRUE(log.Has("Request recieved to show shell UI with un-preloadable prerequisites "));
    EXPECT_TRUE(h.journal.With("ui").empty());
}

TEST(LifecycleTest, AnErrorFlagShowsTheMessageBoxInsteadOfAWindow)
{
    LifecycleHarness h(BuildOnShow());
    h.Start();
    const auto before = Platform::MessageBoxRecords().size();
    ServiceLocator::GetErrorFlags()->Set(ErrorFlags::AspectListEmpty);
    h.Request(WMKX_SHOW, 0, 0);
    h.Request(WMKX_SHOW, 12, 13);
    const auto boxes = Platform::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), before + 2);
    EXPECT_EQ(boxes.back().caption, "Graphics");
    EXPECT_EQ(boxes.back().text, "No Ovrin graphics driver is installed, or the Ovrin driver is not functioning "
                                 "properly. Please install the Ovrin driver appropriate for your Ovrin hardware.");
    EXPECT_EQ(boxes.back().style, Platform::MB_ICONERROR);
    EXPECT_EQ(h.ShellState(12), NotBuilt);
    EXPECT_EQ(h.Query<int>([&] { return h.lifecycle->OnShow(12, 0); }), -1);
    ServiceLocator::GetErrorFlags()->Clear(ErrorFlags::AspectListEmpty);
}

TEST(LifecycleTest, OnDetachableGraphicsTheBoxSaysTheSettingsAreNotAvailable)
{
    Platform::Registry::SetValue(Platform::Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\services\\ovrinkmdap",
                                 "DetachGfxPlatform", Platform::RegValue::Dword(1));
    LifecycleHarness h(BuildOnShow());
    h.Start();
    const auto before = Platform::MessageBoxRecords().size();
    ServiceLocator::GetErrorFlags()->Set(ErrorFlags::AspectListEmpty);
    h.Request(WMKX_SHOW, 0, 0);
    const auto boxes = Platform::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().caption, "Graphics");
    EXPECT_EQ(boxes.back().text,
              "Velar Settings are currently not available. Please try again after connecting Ovrin graphics.");
    EXPECT_EQ(boxes.back().style, Platform::MB_ICONINFORMATION);
    ServiceLocator::GetErrorFlags()->Clear(ErrorFlags::AspectListEmpty);
    Platform::Registry::DeleteValue(Platform::Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\services\\ovrinkmdap",
                                    "DetachGfxPlatform");
}

TEST(LifecycleTest, HideAllHidesEveryShellOrSaysThereIsNone)
{
    LogLines log;
    LifecycleHarness h(BuildOnShow());
    h.Start();
    h.Request(WMKX_HIDEALL);
    EXPECT_TRUE(log.Has("OnHideAll. No single componenet to hide"));
    h.Request(WMKX_SHOW, 12, 13);
    h.Request(WMKX_HIDEALL);
    EXPECT_EQ(h.ShellState(12), Built);
    EXPECT_EQ(h.ApplicationState(13, 12), Built);
    EXPECT_TRUE(h.journal.Has("Active 12,13,0,0 4"));
    EXPECT_TRUE(h.Query<bool>([&] { return h.lifecycle->IsUnloadTimerRunning(); }));
}

// Hide all used to arm the unload timer a second time over the one the hide
// had armed, losing the first timer for good. Each lost timer holds an id of
// the event manager's pool of 100, so the pool would run dry.
TEST(LifecycleTest, HideAllReplacesTheRunningUnloadTimerInsteadOfLeakingIt)
{
    LogLines log;
    LifecycleHarness h(BuildOnShow());
    h.Start();
    for (int i = 0; i < 120; ++i) {
        h.Request(WMKX_SHOW, 12, 0);
        h.Request(WMKX_HIDEALL);
    }
    EXPECT_FALSE(log.Has("Failed to create unload timer"));
    EXPECT_FALSE(log.Has("No timer event ID available"));
    EXPECT_TRUE(h.Query<bool>([&] { return h.lifecycle->IsUnloadTimerRunning(); }));
}

TEST(LifecycleTest, QueryEndSessionHidesAndEndsTheUIThreadAndAgrees)
{
    LogLines log;
    LifecycleHarness h(BuildOnShow());
    h.Start();
    // Without a UI thread there is nothing to do, and the answer is yes all the same.
    Platform::LResult result = 0;
    h.OnLoop([&] { h.Manager().DispatchEvent(Platform::WM_QUERYENDSESSION, 0, 0, &result); });
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(log.Has("WM_QUERYENDSESSION request completed"));

    h.Request(WMKX_SHOW, 12, 13);
    h.journal.Clear();
    result = 0;
    h.OnLoop([&] { h.Manager().DispatchEvent(Platform::WM_QUERYENDSESSION, 0, 0, &result); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(h.journal.With("ui"), (std::vector<std::string>{"ui Hide 12", "ui Stop"}));
    EXPECT_TRUE(h.journal.Has("Active 12,13,0,0 10"));
    EXPECT_EQ(h.ShellState(12), NotBuilt);
    EXPECT_TRUE(log.Has("WM_QUERYENDSESSION request completed"));
    EXPECT_FALSE(h.Query<bool>([&] { return h.lifecycle->IsPaused(); }));
}

TEST(LifecycleTest, ExitHidesStopsUnloadsAndDestroysInOrder)
{
    LifecycleHarness h(BuildOnShow());
    h.Start();
    h.Request(WMKX_SHOW, 12, 13);
    h.journal.Clear();
    h.Exit();
    const auto entries = h.journal.Entries();
    const std::vector<std::string> expected = {"ui Hide 12", "Active 12,13,0,0 1", "ui Stop",  "Unload 4",
                                               "Unload 10",  "Destroy 3",          "Destroy 4", "Destroy 10",
                                               "Destroy 1"};
    std::vector<std::string> relevant;
    for (const auto& e : entries)
        if (e.rfind("ui ", 0) == 0 || e.rfind("Unload ", 0) == 0 || e.rfind("Destroy", 0) == 0 || e == "Active 12,13,0,0 1")
            relevant.push_back(e);
    EXPECT_EQ(relevant, expected);
}

TEST(LifecycleTest, ApplicationListHoldsTheAvailablePagesAndSetsTheFlagWhenEmpty)
{
    {
        LifecycleHarness h(BuildOnShow(), false);
        h.AddApplication(13, {}, {12}, false);
        auto list = h.lifecycle->GetApplications();
        EXPECT_TRUE(list.empty());
        EXPECT_TRUE(ServiceLocator::GetErrorFlags()->IsSet(ErrorFlags::NoApplicationAvailable));
    }
    LifecycleHarness h(BuildOnShow(), false);
    auto* video = h.AddApplication(14, {}, {12});
    h.AddApplication(13, {}, {12}, false);
    auto list = h.lifecycle->GetApplications();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], static_cast<Foundations::IApplication*>(video));
    EXPECT_FALSE(ServiceLocator::GetErrorFlags()->IsSet(ErrorFlags::NoApplicationAvailable));
}

TEST(LifecycleTest, NonsenseAndFloodsOfRequestsAreRefusedAndTheHostStaysResponsive)
{
    LogLines log;
    LifecycleHarness h(BuildOnShow());
    h.Start();
    // Ids are ints; what lies beyond is not part of the request.
    h.Request(WMKX_SHOW, 0xFFFFFFFF0000000Cull, 0);
    EXPECT_EQ(h.ShellState(12), Shown);
    h.Request(WMKX_SHOW, 12, static_cast<Platform::LParam>(INT_MIN));
    h.Request(WMKX_HIDE, static_cast<Platform::WParam>(-1), -1);
    EXPECT_TRUE(log.Has("Request recieved to show unknown application UI"));
    EXPECT_TRUE(log.Has("Request recieved to hide unknown shell UI"));

    // A flood from another process, posted without waiting.
    for (int i = 0; i < 400; ++i) {
        const int page = i % 3 == 0 ? 13 : (i % 3 == 1 ? 47 : 0);
        ASSERT_TRUE(h.Manager().PostEvent(i % 2 ? WMKX_HIDE : WMKX_SHOW, 12, page));
    }
    h.Request(WMKX_SHOW, 12, 47);
    EXPECT_EQ(h.ShellState(12), Shown);
    EXPECT_EQ(h.ApplicationState(47, 12), Shown);
    EXPECT_EQ(h.ApplicationState(13, 12), Built);
}

// The host's UI thread and launcher come from a module loaded with the first
// window built: nothing loads it before, a failed load builds nothing and is
// tried again with the next show, and once loaded the real runner and shell
// take every request.
TEST(LifecycleTest, TheUserInterfaceIsLoadedWithTheFirstWindowBuilt)
{
    LogLines log;
    LifecycleHarness h(BuildOnShow(), false);
    for (int id : {10, 1})
        h.AddRuntime(id);
    Core::DeferredShell launcher(12, [] { return std::vector<int>{10}; });
    h.lifecycle->AddShellUI(&launcher);
    int loads = 0;
    bool loadable = false;
    const auto load = [&]() -> std::unique_ptr<Core::IUIThreadRunner> {
        ++loads;
        if (!loadable)
            return nullptr;
        launcher.Attach(new FakeShell(&h.journal, 12, {}),
                        [](Foundations::IUIShellLifecycleParticipant* shell) { delete static_cast<FakeShell*>(shell); });
        return std::make_unique<RecordingUIRunner>(h.lifecycle, &h.journal);
    };
    h.lifecycle->SetUIThreadRunner(std::make_unique<Core::DeferredUIThread>(load));
    h.Start();
    h.Request(WMKX_HIDE, 12, 0);
    h.Request(WMKX_HIDEALL, 0, 0);
    EXPECT_EQ(loads, 0);

    // The stand-in shell names the launcher's prerequisites without the module.
    h.Request(WMKX_SHOW, 12, 0);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(log.Has("Can't load the user interface"));
    EXPECT_EQ(h.RuntimeState(10), Core::LifecycleState::Preloaded);
    EXPECT_EQ(h.ShellState(12), NotBuilt);
    EXPECT_TRUE(h.journal.With("ui").empty());

    loadable = true;
    h.Request(WMKX_SHOW, 12, 0);
    h.Request(WMKX_HIDE, 12, 0);
    h.Request(WMKX_SHOW, 12, 0);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(h.ShellState(12), Shown);
    EXPECT_EQ(h.journal.With("ui"),
              (std::vector<std::string>{"ui ShowNotPreloaded 12 0", "ui Hide 12", "ui Show 12 0"}));
    EXPECT_TRUE(h.journal.Has("shell Show 12"));
    h.Exit();
    EXPECT_TRUE(h.journal.Has("shell Unload 12"));
}
