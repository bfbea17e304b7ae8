// The event manager's other sources of events: timers and their id pool,
// registry watches (changes made by another process), driver events through
// the display-control binding, and the grouped display change.
#include "tests/core/EventManagerTestSupport.h"

#include "platform/Registry.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Core;
using namespace KxTest;

namespace {

// Every timer id is free again: nothing holds a timer (and so nothing can
// still fire). Runs on the loop.
void ExpectAllTimerIdsFree(EventManager& em)
{
    std::vector<int> ids;
    int id = 0;
    while (ids.size() <= KX_EVENT_POOL_SIZE && em.CreateTimerEvent(60000, &id) == 0)
        ids.push_back(id);
    EXPECT_EQ(ids.size(), KX_EVENT_POOL_SIZE);
    for (int each : ids)
        EXPECT_EQ(em.KillTimerEvent(each), 0);
}

std::size_t OpenDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

} // namespace

TEST(EventSourcesTest, TimersFireUntilKilledAndThePoolRunsOut)
{
    CapturedLog log;
    Recorder rec;
    Probe tick{&rec, "tick", 0, [](const EventArgs* args) {
                   EXPECT_EQ(args->wParam, 0u);
                   EXPECT_EQ(args->lParam, 0);
               }};
    RunningManager m;
    const int first = static_cast<int>(KX_EVENT_TIMER_BASE);
    m.OnLoop([&] {
        int id = 0;
        ASSERT_EQ(m->CreateTimerEvent(5, &id), 0);
        EXPECT_EQ(id, first);
        EXPECT_EQ(m->TraceName(static_cast<std::uint32_t>(id)), "Timer " + std::to_string(id));
        m->RegisterEventHandler(ComponentId::Utilities, id, &ProbeHandler, &tick);
    });
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 3; }));
    m.OnLoop([&] {
        // Refused while subscribed; the timer keeps firing.
        EXPECT_EQ(m->KillTimerEvent(first), -1);
    });
    const int ticks = rec.count;
    ASSERT_TRUE(WaitUntil([&] { return rec.count > ticks; }));
    m.OnLoop([&] {
        m->UnregisterEventHandler(ComponentId::Utilities, first, &tick);
        EXPECT_EQ(m->KillTimerEvent(first), 0);
        EXPECT_NE(m->KillTimerEvent(first), 0); // not running any more
        // Ids outside the timer range are never put into the pool.
        EXPECT_EQ(m->KillTimerEvent(static_cast<int>(KX_EVENT_TIMER_BASE - 1)), -1);
        EXPECT_EQ(m->KillTimerEvent(static_cast<int>(KX_EVENT_REG_BASE)), -1);
        EXPECT_EQ(m->KillTimerEvent(-1), -1);
    });
    EXPECT_EQ(Matching(log, "KillTimerEvent is called while Timer EventID " + std::to_string(first) +
                                " is still registered by clients")
                  .size(),
              1u);

    m.OnLoop([&] {
        std::vector<int> ids(KX_EVENT_POOL_SIZE);
        for (auto& id : ids)
            ASSERT_EQ(m->CreateTimerEvent(60000, &id), 0);
        // Handed out first-in first-out: the killed id went to the end.
        EXPECT_EQ(ids[0], first + 1);
        EXPECT_EQ(ids[98], first + 99);
        EXPECT_EQ(ids[99], first);
        int extra = 0;
        EXPECT_EQ(m->CreateTimerEvent(60000, &extra), -1);
        EXPECT_EQ(m->CreateTimerEvent(60000, nullptr), -1);
        EXPECT_EQ(m->KillTimerEvent(ids[10]), 0);
        EXPECT_EQ(m->CreateTimerEvent(60000, &extra), 0);
        EXPECT_EQ(extra, ids[10]);
        for (int id : ids)
            EXPECT_EQ(m->KillTimerEvent(id), 0);
    });
    EXPECT_EQ(Matching(log, "No timer event ID available").size(), 1u);
}

TEST(EventSourcesTest, TimerBeforeTheWindowIsRefused)
{
    CapturedLog log;
    EventManager em;
    int id = 0;
    EXPECT_EQ(em.CreateTimerEvent(10, &id), -1);
    EXPECT_EQ(Matching(log, "Attempting to create timer event before event window is created").size(), 1u);
}

TEST(EventSourcesTest, RegistryChangeOfAnotherProcessReachesItsSubscriber)
{
    CapturedLog log;
    const char* key = "SOFTWARE\\Ovrin\\KX\\Watched";
    ASSERT_TRUE(Platform::Registry::CreateKey(Platform::Hive::CurrentUser, key));
    Recorder rec;
    Probe changed{&rec, "changed", 0, [](const EventArgs* args) {
                      EXPECT_EQ(args->wParam, 0u);
                      EXPECT_EQ(args->lParam, 0);
                  }};
    RunningManager m;
    unsigned id = 0, again = 0, missing = 0;
    m.OnLoop([&] {
        ASSERT_EQ(m->CreateRegistryEvent(Platform::Hive::CurrentUser, key, &id), 0);
        EXPECT_EQ(id, KX_EVENT_REG_BASE);
        EXPECT_EQ(m->TraceName(id), "Registry " + std::to_string(id));
        // One id per key, shared by every caller.
        ASSERT_EQ(m->CreateRegistryEvent(Platform::Hive::CurrentUser, key, &again), 0);
        EXPECT_EQ(again, id);
        EXPECT_NE(m->CreateRegistryEvent(Platform::Hive::CurrentUser, "SOFTWARE\\NoSuchKey", &missing), 0);
        EXPECT_EQ(m->CreateRegistryEvent(Platform::Hive::CurrentUser, nullptr, &missing), -1);
        m->RegisterEventHandler(ComponentId::Velar3dRuntime, static_cast<int>(id), &ProbeHandler, &changed);
    });
    // A value below the watched key (the subtree counts), set by another process.
    ASSERT_EQ(RunTool("kxreg", {"add", "HKCU\\SOFTWARE\\Ovrin\\KX\\Watched\\Sub", "/v", "AppGpuId", "/t", "REG_DWORD",
                                "/d", "1", "/f"}),
              0);
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 1; }));
    const int seen = rec.count;
    ASSERT_EQ(RunTool("kxreg", {"add", "HKCU\\SOFTWARE\\Ovrin\\KX\\Watched", "/v", "Other", "/d", "x", "/f"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.count > seen; }));

    m.OnLoop([&] {
        EXPECT_EQ(m->KillRegistryEvent(id), -1); // still subscribed
        m->UnregisterEventHandler(ComponentId::Velar3dRuntime, static_cast<int>(id), &changed);
        EXPECT_EQ(m->KillRegistryEvent(id), 0);
        EXPECT_EQ(m->KillRegistryEvent(id), -1); // unknown now
        EXPECT_EQ(m->KillRegistryEvent(12345), -1);
    });
    EXPECT_EQ(Matching(log, "KillRegistryEvent is called while Timer EventID " + std::to_string(id) +
                                " is still registered by clients")
                  .size(),
              1u);
    EXPECT_EQ(Matching(log, "KillRegistryEvent is called with invalid eventID").size(), 2u);

    // A killed watch posts nothing more, and its id goes to the end of the pool.
    const int before = rec.count;
    ASSERT_EQ(RunTool("kxreg", {"add", "HKCU\\SOFTWARE\\Ovrin\\KX\\Watched", "/v", "Other", "/d", "y", "/f"}), 0);
    m.OnLoop([&] {
        unsigned next = 0;
        ASSERT_EQ(m->CreateRegistryEvent(Platform::Hive::LocalMachine, "SOFTWARE", &next), 0);
        EXPECT_EQ(next, KX_EVENT_REG_BASE + 1);
        EXPECT_EQ(m->KillRegistryEvent(next), 0);
    });
    EXPECT_EQ(rec.count, before);
}

TEST(EventSourcesTest, FailedRegistryWatchesLeaveNothingOpen)
{
    // (Each watch holds an inotify instance, of which a user has few; the
    // pool of 100 ids is therefore not run out here.)
    RunningManager m;
    m.OnLoop([&] {
        const std::size_t open = OpenDescriptors();
        unsigned id = 0;
        for (int i = 0; i < 50; ++i)
            EXPECT_NE(m->CreateRegistryEvent(Platform::Hive::LocalMachine, "SOFTWARE\\Missing\\Key", &id), 0);
        EXPECT_EQ(OpenDescriptors(), open);
        // Nothing was taken from the pool either.
        ASSERT_EQ(m->CreateRegistryEvent(Platform::Hive::LocalMachine, "SOFTWARE", &id), 0);
        EXPECT_EQ(id, KX_EVENT_REG_BASE);
        EXPECT_EQ(m->KillRegistryEvent(id), 0);
    });
}

TEST(EventSourcesTest, DriverEventsAreRegisteredOnFirstSubscriptionAndPosted)
{
    CapturedLog log;
    FakeRegistrar registrar;
    RegistrarInstalled installed(&registrar);
    Recorder rec;
    Probe hotplug{&rec, "hotplug"};
    Probe tuning{&rec, "tuning"};
    Probe start{&rec, "start"};
    {
        RunningManager m([&](EventManager& em) {
            em.RegisterEventHandler(ComponentId::SystemServices, KX_EVENT_GD_HOTPLUG, &ProbeHandler, &hotplug);
            em.RegisterEventHandler(ComponentId::GpuTnRuntime, KX_EVENT_GD_HOTPLUG, &ProbeHandler, &tuning);
            em.RegisterEventHandler(ComponentId::GameManagerRuntime, KX_EVENT_GD_QORRSTART, &ProbeHandler, &start);
            // Signalled before the window exists: posted once it does.
            EXPECT_TRUE(registrar.Fire(15));
        });
        // One registration per driver event, each preceded by an unregistration.
        EXPECT_EQ(registrar.Calls(), (std::vector<std::string>{"unregister -1 2 10", "register -1 2 10",
                                                               "unregister -1 2 15", "register -1 2 15"}));
        ASSERT_TRUE(WaitUntil([&] { return rec.count >= 1; }));
        EXPECT_EQ(rec.Calls(), std::vector<std::string>{"start"});

        ASSERT_TRUE(registrar.Fire(10));
        ASSERT_TRUE(WaitUntil([&] { return rec.count >= 3; }));
        EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"start", "hotplug", "tuning"}));
        // Each signal posts the id once; the event is reset for the next one.
        ASSERT_TRUE(registrar.Fire(10));
        ASSERT_TRUE(WaitUntil([&] { return rec.count >= 5; }));
        m.OnLoop([] {});
        EXPECT_EQ(rec.count, 5);

        m->UnregisterEventHandler(ComponentId::SystemServices, KX_EVENT_GD_HOTPLUG, &hotplug);
        EXPECT_EQ(registrar.Calls().size(), 4u); // still one listener left
        m->UnregisterEventHandler(ComponentId::GpuTnRuntime, KX_EVENT_GD_HOTPLUG, &tuning);
        EXPECT_EQ(registrar.Calls().back(), "unregister -1 2 10");
        EXPECT_FALSE(registrar.Registered(10));

        // The id is registered again by the next first subscription.
        m->RegisterEventHandler(ComponentId::SystemServices, KX_EVENT_GD_HOTPLUG, &ProbeHandler, &hotplug);
        EXPECT_EQ(registrar.Calls().back(), "register -1 2 10");
        m.OnLoop([] {});
        ASSERT_TRUE(registrar.Fire(10));
        ASSERT_TRUE(WaitUntil([&] { return rec.count >= 6; }));
        EXPECT_EQ(rec.Calls().back(), "hotplug");
    }
    // The manager's end lets go of what the library still holds.
    EXPECT_FALSE(registrar.Registered(10));
    EXPECT_FALSE(registrar.Registered(15));
    const auto trace = Matching(log, "Vyx2_RegisterEventX2 adapter index -1, event id 10, event handle ");
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_NE(trace[0].find(", ret 0"), std::string::npos) << trace[0];
}

TEST(EventSourcesTest, DriverEventIdsWithoutTheLibraryWorkAsPostedEvents)
{
    FakeRegistrar failing;
    failing.registerResult = 5;
    FakeRegistrar missingEntryPoints;
    missingEntryPoints.canRegister = false;
    struct Case {
        FakeRegistrar* registrar;
        const char* ret;
        std::size_t calls;
    } cases[] = {{&failing, "ret 5", 4}, {&missingEntryPoints, "ret -1", 0}, {nullptr, "ret -1", 0}};
    for (const auto& c : cases) {
        CapturedLog log;
        RegistrarInstalled installed(c.registrar);
        Recorder rec;
        Probe multiGpu{&rec, "multigpu"};
        Probe again{&rec, "again"};
        RunningManager m([&](EventManager& em) {
            em.RegisterEventHandler(ComponentId::GameManagerRuntime, KX_EVENT_GD_MULTIGPU, &ProbeHandler, &multiGpu);
            // Nothing was kept, so the next subscription tries again.
            em.RegisterEventHandler(ComponentId::InfocenterRuntime, KX_EVENT_GD_MULTIGPU, &ProbeHandler, &again);
        });
        if (c.registrar) {
            EXPECT_EQ(c.registrar->Calls().size(), c.calls) << c.ret;
            EXPECT_FALSE(c.registrar->Fire(11));
        }
        EXPECT_TRUE(m->PostEvent(KX_EVENT_GD_MULTIGPU, 0, 0));
        ASSERT_TRUE(WaitUntil([&] { return rec.count >= 2; }));
        EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"multigpu", "again"}));
        // Both subscriptions tried, and the trace tells what the library said.
        const auto trace = Matching(log, "Vyx2_RegisterEventX2 adapter index -1, event id 11, event handle ");
        ASSERT_EQ(trace.size(), 2u) << c.ret;
        for (const auto& line : trace)
            EXPECT_NE(line.find(c.ret), std::string::npos) << line;
    }
}

TEST(EventSourcesTest, DriverEventNumbers)
{
    const std::pair<std::uint32_t, int> cases[] = {
        {KX_EVENT_GD_GAMMARAMP, 5},         {KX_EVENT_GD_HALVO, 6},     {KX_EVENT_GD_TUNARA, 7},
        {KX_EVENT_GD_OTM, 8},               {KX_EVENT_GD_VIDEOMODE, 9}, {KX_EVENT_GD_HOTPLUG, 10},
        {KX_EVENT_GD_MULTIGPU, 11},         {KX_EVENT_GD_QUERYVIDEOCAPS, 12}, {KX_EVENT_GD_GLSYNC, 13},
        {0x806E, -1},                       {KX_EVENT_GD_QUERYVIDEOVALUES, 14}, {KX_EVENT_GD_QORRSTOP, 16},
        {KX_EVENT_GD_QORRSTART, 15},        {0x8064, -1},               {KX_EVENT_UI_NOTIFY_SHOWN, -1},
        {WMKX_SHOW, -1},                    {Platform::WM_DISPLAYCHANGE, -1},
    };
    for (const auto& [id, number] : cases)
        EXPECT_EQ(EventManager::ToDriverEventNumber(static_cast<int>(id)), number) << std::hex << id;
}

namespace {

// Posts WM_DISPLAYCHANGE at the given offsets (ms) and waits for the grouped
// event. Records each change as the first handler saw it. Returns false
// when the machine was too slow to keep the gaps below the delay, so the
// burst was not one burst.
struct Burst {
    std::vector<std::string> calls;
    std::vector<std::int64_t> changedAt;
    std::int64_t groupedAt = 0;
};

bool RunBurst(const std::vector<int>& offsetsMs, std::int64_t delayMs, Burst* out)
{
    Recorder rec;
    std::mutex mutex;
    Burst burst;
    Probe change{&rec, "change", 0, [&](const EventArgs*) {
                     std::lock_guard lock(mutex);
                     burst.changedAt.push_back(NowMs());
                 }};
    Probe grouped{&rec, "grouped", 0, [&](const EventArgs* args) {
                      EXPECT_EQ(args->wParam, 0u);
                      EXPECT_EQ(args->lParam, 0);
                      std::lock_guard lock(mutex);
                      burst.groupedAt = NowMs();
                  }};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::DisplayUi, WM_DISPLAYCHANGE_GROUPED, &ProbeHandler, &grouped);
        em.RegisterEventHandler(ComponentId::SystemServices, Platform::WM_DISPLAYCHANGE, &ProbeHandler, &change);
    });
    const auto start = std::chrono::steady_clock::now();
    for (int offset : offsetsMs) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(offset));
        EXPECT_TRUE(Platform::PostMessage(m->GetEventWindow(), Platform::WM_DISPLAYCHANGE, 32, 0));
    }
    EXPECT_TRUE(WaitUntil([&] { return rec.count >= static_cast<int>(offsetsMs.size()) + 1; }));
    {
        std::lock_guard lock(mutex);
        for (std::size_t i = 1; i < burst.changedAt.size(); ++i)
            if (burst.changedAt[i] - burst.changedAt[i - 1] >= delayMs - 100)
                return false;
    }
    // Once the grouped event is out no timer is left, so nothing can follow.
    m.OnLoop([&] { ExpectAllTimerIdsFree(*m); });
    burst.calls = rec.Calls();
    std::lock_guard lock(mutex);
    *out = burst;
    return true;
}

void ExpectOneGroupedEventAfterTheLastChange(const std::vector<int>& offsetsMs, std::int64_t delayMs)
{
    Burst burst;
    bool ran = false;
    for (int attempt = 0; attempt < 3 && !ran; ++attempt)
        ran = RunBurst(offsetsMs, delayMs, &burst);
    ASSERT_TRUE(ran) << "the changes never came close enough together";
    std::vector<std::string> expected(offsetsMs.size(), "change");
    expected.push_back("grouped");
    EXPECT_EQ(burst.calls, expected);
    ASSERT_EQ(burst.changedAt.size(), offsetsMs.size());
    // Posted once the changes have been quiet for the delay.
    EXPECT_GE(burst.groupedAt - burst.changedAt.back(), delayMs);
}

} // namespace

TEST(EventSourcesTest, BurstOfDisplayChangesGivesOneGroupedEventWithTheDefaultDelay)
{
    // No WM_DISPLAYCHANGE_DELAY: 2000 ms.
    ASSERT_FALSE(Platform::Registry::GetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX",
                                              "WM_DISPLAYCHANGE_DELAY"));
    ExpectOneGroupedEventAfterTheLastChange({0, 500, 1500, 3000}, 2000);
}

TEST(EventSourcesTest, BurstOfDisplayChangesWithTheDelayFromTheRegistry)
{
    HostDword delay("WM_DISPLAYCHANGE_DELAY", 500);
    ExpectOneGroupedEventAfterTheLastChange({0, 125, 375, 750}, 500);
    ExpectOneGroupedEventAfterTheLastChange({0}, 500);
}

TEST(EventSourcesTest, GroupedDisplayChangeStopsWithItsLastSubscriberAndStartsAgain)
{
    // The default delay, so the pending timer cannot fire before the stop.
    Recorder rec;
    Probe grouped{&rec, "grouped"};
    Probe second{&rec, "second"};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::SimpleWydexUi, WM_DISPLAYCHANGE_GROUPED, &ProbeHandler, &grouped);
        em.RegisterEventHandler(ComponentId::GlidraRuntime, WM_DISPLAYCHANGE_GROUPED, &ProbeHandler, &second);
    });
    // A change arms the timer; removing one subscriber keeps it, removing
    // the last one stops it while the timer is pending.
    ASSERT_TRUE(Platform::PostMessage(m->GetEventWindow(), Platform::WM_DISPLAYCHANGE, 0, 0));
    m.OnLoop([&] {
        m->UnregisterEventHandler(ComponentId::GlidraRuntime, WM_DISPLAYCHANGE_GROUPED, &second);
        m->UnregisterEventHandler(ComponentId::SimpleWydexUi, WM_DISPLAYCHANGE_GROUPED, &grouped);
    });
    m.OnLoop([&] { ExpectAllTimerIdsFree(*m); });
    EXPECT_EQ(rec.count, 0);

    // Subscribed again: the next change starts a new timer and the grouped
    // event follows as usual.
    m->RegisterEventHandler(ComponentId::SimpleWydexUi, WM_DISPLAYCHANGE_GROUPED, &ProbeHandler, &grouped);
    m.OnLoop([] {});
    ASSERT_TRUE(Platform::PostMessage(m->GetEventWindow(), Platform::WM_DISPLAYCHANGE, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 1; }));
    m.OnLoop([&] { ExpectAllTimerIdsFree(*m); });
    EXPECT_EQ(rec.Calls(), std::vector<std::string>{"grouped"});

    // A second burst gives a second grouped event.
    ASSERT_TRUE(Platform::PostMessage(m->GetEventWindow(), Platform::WM_DISPLAYCHANGE, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 2; }));
}

TEST(EventSourcesTest, DisplayChangeDelayOutOfRangeFallsBackToTheDefault)
{
    HostDword delay("WM_DISPLAYCHANGE_DELAY", 0xFFFFFFFF);
    CapturedLog log;
    Recorder rec;
    Probe grouped{&rec, "grouped"};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::DisplayUi, WM_DISPLAYCHANGE_GROUPED, &ProbeHandler, &grouped);
    });
    EXPECT_EQ(Matching(log, "WM_DISPLAYCHANGE_DELAY 4294967295 is out of range; 2000 ms used").size(), 1u);
}
