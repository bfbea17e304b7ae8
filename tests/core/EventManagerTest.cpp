// The event manager: dispatch order and results, subscription changes, the
// fall-backs of WM_COPYDATA and WM_TIMER, timers and their pool, registry
// watches, driver events, the grouped display change, bad input from other
// processes, and the trace.
#include "core/ComponentId.h"
#include "core/EventIds.h"
#include "core/EventManager.h"
#include "core/Log.h"
#include "core/RegistryAccess.h"
#include "platform/Desktop.h"
#include "platform/Diagnostics.h"
#include "platform/Event.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Core;
using Platform::WParam;

namespace {

constexpr std::uint32_t kTestEvent = 0x9001;
constexpr std::uint32_t kOtherEvent = 0x9002;
constexpr std::uint32_t kSyncEvent = 0x9003;

// Records handler calls; every handler below reaches it through its context.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::atomic<int> count{0};

    void Add(std::string what)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(what));
        ++count;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// A handler context: a name to record and a result to return.
struct Probe {
    Probe() = default;
    Probe(Recorder* r, std::string n, int res = 0, std::function<void(const EventArgs*)> a = {})
        : recorder(r), name(std::move(n)), result(res), action(std::move(a))
    {
    }
    Recorder* recorder = nullptr;
    std::string name;
    int result = 0;
    std::function<void(const EventArgs*)> action;
};

int ProbeHandler(const EventArgs* args)
{
    auto* probe = static_cast<Probe*>(args->context);
    probe->recorder->Add(probe->name);
    if (probe->action)
        probe->action(args);
    return probe->result;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs an event manager's loop on its own thread, as the host's main thread
// does, and ends it with WMKX_EXIT.
class RunningManager {
public:
    explicit RunningManager(const std::function<void(EventManager&)>& beforeRun = {})
    {
        manager_ = std::make_unique<EventManager>();
        if (beforeRun)
            beforeRun(*manager_);
        created_.recorder = &createdRecorder_;
        created_.name = "created";
        manager_->RegisterEventHandler(ComponentId::Lifecycle, Platform::WM_CREATE, &ProbeHandler, &created_);
        thread_ = std::thread([this] { manager_->Run(); });
        EXPECT_TRUE(WaitUntil([this] { return createdRecorder_.count > 0; }));
    }
    ~RunningManager()
    {
        Stop();
        manager_.reset();
    }
    void Stop()
    {
        if (thread_.joinable()) {
            manager_->PostEvent(WMKX_EXIT, 0, 0);
            thread_.join();
        }
    }
    bool Joined() const { return !thread_.joinable(); }
    EventManager& operator*() { return *manager_; }
    EventManager* operator->() { return manager_.get(); }

    // Runs fn on the loop's thread and waits until it has returned. The
    // subscription is in force for the sync event, which is queued after the
    // registration change that the subscription posts.
    void OnLoop(const std::function<void()>& fn)
    {
        struct Sync {
            const std::function<void()>* fn;
            std::atomic<bool> done{false};
        } sync{&fn};
        const EventHandler run = [](const EventArgs* args) {
            auto* s = static_cast<Sync*>(args->context);
            if (!s->done.load()) {
                (*s->fn)();
                s->done.store(true);
            }
            return 0;
        };
        manager_->RegisterEventHandler(ComponentId::Utilities, kSyncEvent, run, &sync);
        manager_->PostEvent(kSyncEvent, 0, 0);
        EXPECT_TRUE(WaitUntil([&] { return sync.done.load(); }));
        manager_->UnregisterEventHandler(ComponentId::Utilities, kSyncEvent, &sync);
    }

private:
    Recorder createdRecorder_;
    Probe created_;
    std::unique_ptr<EventManager> manager_;
    std::thread thread_;
};

// Captures the log lines written to the debugger output.
class LogCapture {
public:
    LogCapture()
    {
        Log::Open(Log::PriorityDebug, Log::DestinationDebugger, Log::ComponentSet{0});
        Platform::SetDebugOutputHook([this](const std::string& s) {
            std::lock_guard lock(mutex_);
            lines_.push_back(s);
        });
    }
    ~LogCapture()
    {
        Platform::SetDebugOutputHook({});
        Log::Close();
    }
    std::vector<std::string> Matching(const std::string& text)
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos)
                out.push_back(l);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

std::optional<Platform::LResult> SendBlock(EventManager& manager, WParam id, const std::string& bytes)
{
    return Platform::SendData(manager.GetEventWindow(), id, bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0,
                              10000);
}

} // namespace

TEST(EventManagerTest, HandlersRunByPriorityThenSubscriptionOrderAndResultsAreOred)
{
    Recorder rec;
    // Subscribed in this order; the system services (priority 5) come last
    // but run first, the page UI (priority 1) runs last.
    Probe page{&rec, "page13", 1};
    Probe runtimeA{&rec, "runtime4", 2};
    Probe runtimeB{&rec, "runtime5", 0};
    Probe services{&rec, "services1", 0};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::GameManagerUi, kTestEvent, &ProbeHandler, &page);
        em.RegisterEventHandler(ComponentId::GameManagerRuntime, kTestEvent, &ProbeHandler, &runtimeA);
        em.RegisterEventHandler(ComponentId::GpuTnRuntime, kTestEvent, &ProbeHandler, &runtimeB);
        em.RegisterEventHandler(ComponentId::SystemServices, kTestEvent, &ProbeHandler, &services);
    });
    EXPECT_EQ(SendBlock(*m, kTestEvent, "x"), 3);
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"services1", "runtime4", "runtime5", "page13"}));

    runtimeB.result = -1;
    EXPECT_EQ(SendBlock(*m, kTestEvent, "x"), -1);
}

TEST(EventManagerTest, PriorityTable)
{
    struct Case {
        int subscriber;
        std::uint32_t event;
        int priority;
    } cases[] = {
        {ComponentId::SystemServices, kTestEvent, 5},
        {ComponentId::Lifecycle, KX_EVENT_RESTORE_FACTORY_DEFAULTS, 5},
        {ComponentId::Lifecycle, WMKX_SHOW, 3},
        {ComponentId::DndRuntime, Platform::WM_DISPLAYCHANGE, 5},
        {ComponentId::DndRuntime, kTestEvent, 3},
        {ComponentId::LauncherUi, kTestEvent, 1},
        {ComponentId::InfocenterUi, kTestEvent, 1},
        {ComponentId::NotificationsUi, kTestEvent, 3},
        {ComponentId::HiddenPreload, kTestEvent, 1},
        {ComponentId::VirtualResolutionUi, kTestEvent, 1},
        {ComponentId::GlidraUi, kTestEvent, 1},
        {ComponentId::DisplayScalingUi, kTestEvent, 1},
        {ComponentId::DisplayUi, kTestEvent, 1},
        {ComponentId::FramerateUi, kTestEvent, 3},
        {ComponentId::EventManager, kTestEvent, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EventManager::GetHandlerPriority(c.subscriber, static_cast<int>(c.event)), c.priority)
            << c.subscriber << " " << c.event;
}

TEST(EventManagerTest, SubscriptionChangesTakeEffectWithTheRegistrationChangedMessage)
{
    Recorder rec;
    Probe late{&rec, "late", 0};
    EventManager* em = nullptr;
    bool subscribed = false;
    // The first dispatch of kTestEvent subscribes "late"; the second
    // kTestEvent was queued before that change and must not reach it.
    Probe first{&rec, "first", 0, [&](const EventArgs*) {
                    if (!subscribed) {
                        subscribed = true;
                        em->RegisterEventHandler(ComponentId::Utilities, kTestEvent, &ProbeHandler, &late);
                    }
                }};
    Probe burst{&rec, "burst", 0, [&](const EventArgs*) {
                    em->PostEvent(kTestEvent, 0, 0);
                    em->PostEvent(kTestEvent, 0, 0);
                }};
    RunningManager m([&](EventManager& e) {
        em = &e;
        e.RegisterEventHandler(ComponentId::Lifecycle, kTestEvent, &ProbeHandler, &first);
        e.RegisterEventHandler(ComponentId::Lifecycle, kOtherEvent, &ProbeHandler, &burst);
    });
    m->PostEvent(kOtherEvent, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 3; }));
    m.OnLoop([] {});
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"burst", "first", "first"}));

    m->PostEvent(kTestEvent, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 5; }));
    EXPECT_EQ(rec.Calls().back(), "late");
}

TEST(EventManagerTest, SameSubscriberAndContextReplacesAnotherContextAdds)
{
    Recorder rec;
    Probe a{&rec, "a", 1};
    Probe b{&rec, "b", 2};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::GpuTnRuntime, kTestEvent, &ProbeHandler, &a);
        em.RegisterEventHandler(ComponentId::GpuTnRuntime, kTestEvent, &ProbeHandler, &a); // replaces
        em.RegisterEventHandler(ComponentId::GpuTnRuntime, kTestEvent, &ProbeHandler, &b); // adds
    });
    EXPECT_EQ(SendBlock(*m, kTestEvent, "x"), 3);
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"a", "b"}));

    // After the last removal the id keeps an empty list: handled, result 0.
    m->UnregisterEventHandler(ComponentId::GpuTnRuntime, kTestEvent, &a);
    m->UnregisterEventHandler(ComponentId::GpuTnRuntime, kTestEvent, &b);
    Recorder fallback;
    Probe copyData{&fallback, "copydata", 7};
    m->RegisterEventHandler(ComponentId::NotificationsRuntime, Platform::WM_COPYDATA, &ProbeHandler, &copyData);
    // A sent block overtakes posted messages: let the registration changes land first.
    m.OnLoop([] {});
    EXPECT_EQ(SendBlock(*m, kTestEvent, "x"), 0);
    EXPECT_EQ(fallback.count, 0);
}

TEST(EventManagerTest, CopyDataAndTimerFallBackToTheirOwnSubscribers)
{
    Recorder rec;
    Probe copyData{&rec, "copydata", 4, [&](const EventArgs* args) {
                       // The fall-back keeps the message's own wParam.
                       EXPECT_EQ(args->wParam, 0x9999u);
                       const auto* block = reinterpret_cast<const Platform::CopyData*>(args->lParam);
                       ASSERT_NE(block, nullptr);
                       EXPECT_EQ(std::string(static_cast<const char*>(block->lpData), block->cbData), "payload");
                   }};
    Probe timer{&rec, "timer", 0};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::NotificationsRuntime, Platform::WM_COPYDATA, &ProbeHandler, &copyData);
        em.RegisterEventHandler(ComponentId::Utilities, Platform::WM_TIMER, &ProbeHandler, &timer);
    });
    EXPECT_EQ(SendBlock(*m, 0x9999, "payload"), 4);

    // A window timer whose id nobody subscribed arrives as WM_TIMER itself.
    m.OnLoop([&] { Platform::SetTimer(m->GetEventWindow(), 0x7777, 10); });
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 2; }));
    m.OnLoop([&] { Platform::KillTimer(m->GetEventWindow(), 0x7777); });
    EXPECT_EQ(rec.Calls()[1], "timer");
}

TEST(EventManagerTest, TimersFireUntilKilledAndThePoolRunsOut)
{
    LogCapture log;
    Recorder rec;
    Probe tick{&rec, "tick", 0};
    RunningManager m;
    m.OnLoop([&] {
        int id = 0;
        ASSERT_EQ(m->CreateTimerEvent(5, &id), 0);
        EXPECT_EQ(id, static_cast<int>(KX_EVENT_TIMER_BASE));
        EXPECT_EQ(m->TraceName(static_cast<std::uint32_t>(id)), "Timer " + std::to_string(id));
        m->RegisterEventHandler(ComponentId::Utilities, id, &ProbeHandler, &tick);
    });
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 3; }));
    const int first = static_cast<int>(KX_EVENT_TIMER_BASE);
    m.OnLoop([&] {
        // Refused while subscribed; the timer keeps firing.
        EXPECT_EQ(m->KillTimerEvent(first), -1);
        m->UnregisterEventHandler(ComponentId::Utilities, first, &tick);
        EXPECT_EQ(m->KillTimerEvent(first), 0);
        EXPECT_NE(m->KillTimerEvent(first), 0); // not running any more
    });
    EXPECT_EQ(log.Matching("KillTimerEvent is called while Timer EventID " + std::to_string(first)).size(), 1u);

    m.OnLoop([&] {
        std::vector<int> ids(100);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(m->CreateTimerEvent(60000, &ids[static_cast<size_t>(i)]), 0);
        // The killed id went to the end of the pool.
        EXPECT_EQ(ids[99], first);
        int extra = 0;
        EXPECT_EQ(m->CreateTimerEvent(60000, &extra), -1);
        EXPECT_EQ(m->CreateTimerEvent(60000, nullptr), -1);
        EXPECT_EQ(m->KillTimerEvent(ids[10]), 0);
        EXPECT_EQ(m->CreateTimerEvent(60000, &extra), 0);
        EXPECT_EQ(extra, ids[10]);
    });
    EXPECT_EQ(log.Matching("No timer event ID available").size(), 1u);
}

TEST(EventManagerTest, TimerBeforeTheWindowIsRefused)
{
    EventManager em;
    int id = 0;
    EXPECT_EQ(em.CreateTimerEvent(10, &id), -1);
    EXPECT_FALSE(em.PostEvent(kTestEvent, 0, 0));
}

TEST(EventManagerTest, RegistryChangeOfAnotherProcessReachesItsSubscriber)
{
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
        // One id per key, shared by every caller.
        ASSERT_EQ(m->CreateRegistryEvent(Platform::Hive::CurrentUser, key, &again), 0);
        EXPECT_EQ(again, id);
        EXPECT_NE(m->CreateRegistryEvent(Platform::Hive::CurrentUser, "SOFTWARE\\NoSuchKey", &missing), 0);
        m->RegisterEventHandler(ComponentId::Velar3dRuntime, static_cast<int>(id), &ProbeHandler, &changed);
    });
    // A value below the watched key (the subtree counts), set by another process.
    ASSERT_EQ(KxTest::RunTool("kxreg", {"add", "HKCU\\SOFTWARE\\Ovrin\\KX\\Watched\\Sub", "/v", "AppGpuId", "/t",
                                        "REG_DWORD", "/d", "1", "/f"}),
              0);
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 1; }));
    const int seen = rec.count;
    ASSERT_EQ(KxTest::RunTool("kxreg", {"add", "HKCU\\SOFTWARE\\Ovrin\\KX\\Watched", "/v", "Other", "/d", "x", "/f"}),
              0);
    ASSERT_TRUE(WaitUntil([&] { return rec.count > seen; }));

    m.OnLoop([&] {
        EXPECT_EQ(m->KillRegistryEvent(id), -1); // still subscribed
        m->UnregisterEventHandler(ComponentId::Velar3dRuntime, static_cast<int>(id), &changed);
        EXPECT_EQ(m->KillRegistryEvent(id), 0);
        EXPECT_EQ(m->KillRegistryEvent(id), -1); // unknown now
    });
}

namespace {

// A stand-in for the display-control binding that keeps the registered
// descriptors, so a test can signal them as the driver would.
class FakeRegistrar : public DriverEventRegistrar {
public:
    bool CanRegisterEvents() override { return true; }
    int RegisterEvent(int adapter, int client, int number, int fd) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("register " + std::to_string(adapter) + " " + std::to_string(client) + " " +
                        std::to_string(number));
        fds[number] = fd;
        return 0;
    }
    int UnregisterEvent(int adapter, int client, int number, int fd) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("unregister " + std::to_string(adapter) + " " + std::to_string(client) + " " +
                        std::to_string(number));
        return 0;
    }
    void Fire(int number)
    {
        std::lock_guard lock(mutex);
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(fds.at(number), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
    std::map<int, int> fds;
};

} // namespace

TEST(EventManagerTest, DriverEventsAreRegisteredOnFirstSubscriptionAndPosted)
{
    FakeRegistrar registrar;
    EventManager::SetDriverEventRegistrar(&registrar);
    Recorder rec;
    Probe hotplug{&rec, "hotplug", 0};
    Probe tuning{&rec, "tuning", 0};
    Probe start{&rec, "start", 0};
    {
        RunningManager m([&](EventManager& em) {
            em.RegisterEventHandler(ComponentId::SystemServices, KX_EVENT_GD_HOTPLUG, &ProbeHandler, &hotplug);
            em.RegisterEventHandler(ComponentId::GpuTnRuntime, KX_EVENT_GD_HOTPLUG, &ProbeHandler, &tuning);
            em.RegisterEventHandler(ComponentId::GameManagerRuntime, KX_EVENT_GD_QORRSTART, &ProbeHandler, &start);
        });
        {
            std::lock_guard lock(registrar.mutex);
            // One registration per driver event, each preceded by an unregistration.
            EXPECT_EQ(registrar.calls, (std::vector<std::string>{"unregister -1 2 10", "register -1 2 10",
                                                                 "unregister -1 2 15", "register -1 2 15"}));
        }
        registrar.Fire(10);
        ASSERT_TRUE(WaitUntil([&] { return rec.count >= 2; }));
        EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"hotplug", "tuning"}));
        registrar.Fire(15);
        ASSERT_TRUE(WaitUntil([&] { return rec.count >= 3; }));

        m->UnregisterEventHandler(ComponentId::SystemServices, KX_EVENT_GD_HOTPLUG, &hotplug);
        {
            std::lock_guard lock(registrar.mutex);
            EXPECT_EQ(registrar.calls.size(), 4u); // still one listener left
        }
        m->UnregisterEventHandler(ComponentId::GpuTnRuntime, KX_EVENT_GD_HOTPLUG, &tuning);
        std::lock_guard lock(registrar.mutex);
        EXPECT_EQ(registrar.calls.back(), "unregister -1 2 10");
    }
    EventManager::SetDriverEventRegistrar(nullptr);
}

TEST(EventManagerTest, DriverEventNumbers)
{
    const std::pair<std::uint32_t, int> cases[] = {
        {KX_EVENT_GD_GAMMARAMP, 5}, {KX_EVENT_GD_HOTPLUG, 10},       {KX_EVENT_GD_MULTIGPU, 11},
        {KX_EVENT_GD_GLSYNC, 13},   {0x806E, -1},                    {KX_EVENT_GD_QUERYVIDEOVALUES, 14},
        {KX_EVENT_GD_QORRSTOP, 16}, {KX_EVENT_GD_QORRSTART, 15},     {WMKX_SHOW, -1},
    };
    for (const auto& [id, number] : cases)
        EXPECT_EQ(EventManager::ToDriverEventNumber(static_cast<int>(id)), number) << std::hex << id;
}

TEST(EventManagerTest, BurstOfDisplayChangesGivesOneGroupedEvent)
{
    // A shorter quiet delay keeps the test quick; the rule is the same.
    constexpr std::uint32_t delayMs = 400;
    ASSERT_TRUE(RegistryAccess::WriteDword("SOFTWARE\\Ovrin\\KX", "WM_DISPLAYCHANGE_DELAY", &delayMs));
    Recorder rec;
    std::atomic<std::int64_t> groupedAt{0};
    auto now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    Probe grouped{&rec, "grouped", 0, [&](const EventArgs* args) {
                      EXPECT_EQ(args->wParam, 0u);
                      groupedAt = now();
                  }};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::DisplayUi, WM_DISPLAYCHANGE_GROUPED, &ProbeHandler, &grouped);
    });
    std::int64_t last = 0;
    const std::int64_t start = now();
    for (int offset : {0, 100, 300, 600}) {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::milliseconds(start + offset)));
        last = now();
        ASSERT_TRUE(Platform::PostMessage(m->GetEventWindow(), Platform::WM_DISPLAYCHANGE, 0, 0));
    }
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 1; }));
    EXPECT_GE(groupedAt - last, static_cast<std::int64_t>(delayMs));
    // Nothing more follows the one grouped event.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * delayMs));
    EXPECT_EQ(rec.count, 1);
    RegistryAccess::DeleteValue("SOFTWARE\\Ovrin\\KX", "WM_DISPLAYCHANGE_DELAY");
}

TEST(EventManagerTest, EndSessionExitsTheLoopEvenWhenCancelled)
{
    Recorder rec;
    Probe exit{&rec, "exit", 0};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::Lifecycle, WMKX_EXIT, &ProbeHandler, &exit);
    });
    ASSERT_TRUE(Platform::PostMessage(m->GetEventWindow(), Platform::WM_ENDSESSION, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return rec.count == 1; }));
    m.Stop();
    EXPECT_TRUE(m.Joined());
    EXPECT_EQ(m->GetEventWindow(), 0u);
}

TEST(EventManagerTest, OtherProcessesFindTheWindowAndTheirEventsArrive)
{
    Recorder rec;
    std::atomic<int> expected{0};
    std::atomic<bool> inOrder{true};
    Probe burst{&rec, "burst", 0, [&](const EventArgs* args) {
                    if (args->wParam != static_cast<WParam>(expected.load()))
                        inOrder = false;
                    ++expected;
                }};
    Probe data{&rec, "data", 42};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::Lifecycle, kTestEvent, &ProbeHandler, &burst);
        em.RegisterEventHandler(ComponentId::Lifecycle, kOtherEvent, &ProbeHandler, &data);
    });
    auto found = Platform::FindWindow(EventManager::WindowClassName);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, m->GetEventWindow());
    EXPECT_EQ(Platform::GetWindowProperty(*found, EventManager::WindowHandleProperty1),
              static_cast<std::int64_t>(*found));

    const std::string hwnd = std::to_string(*found);
    ASSERT_EQ(KxTest::RunTool("kx_test_peer", {"post-burst", hwnd, std::to_string(kTestEvent), "3000"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return expected == 3000; }));
    EXPECT_TRUE(inOrder);

    std::string out;
    ASSERT_EQ(KxTest::RunTool("kx_test_peer", {"send-data", hwnd, std::to_string(kOtherEvent), "hello"}, &out), 0);
    EXPECT_NE(out.find("42"), std::string::npos) << out;
}

TEST(EventManagerTest, BadInputIsDroppedWithALogLine)
{
    LogCapture log;
    Recorder rec;
    Probe logEnable{&rec, "logenable", 1};
    Probe driverText{&rec, "drivertext", 1};
    Probe bad{&rec, "bad", 1};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::Log, WMKX_LOG_ENABLE, &ProbeHandler, &logEnable);
        em.RegisterEventHandler(ComponentId::NotificationsRuntime, KX_DRIVER_NOTIFICATION_MESSAGE, &ProbeHandler,
                                &driverText);
        em.RegisterEventHandler(99, kTestEvent, &ProbeHandler, &bad);
        em.RegisterEventHandler(-1, kTestEvent, &ProbeHandler, &bad);
    });
    EXPECT_EQ(log.Matching("Subscription to event 0x9001 refused").size(), 2u);

    struct Case {
        WParam id;
        std::string bytes;
        Platform::LResult result;
    } cases[] = {
        {WMKX_LOG_ENABLE, std::string(199, '\0'), 0},
        {WMKX_LOG_ENABLE, std::string(201, '\0'), 0},
        {WMKX_LOG_ENABLE, std::string(200, '\0'), 1},
        {KX_DRIVER_NOTIFICATION_MESSAGE, std::string("\x01\x00\x00\x00", 4), 0},
        {KX_DRIVER_NOTIFICATION_MESSAGE, std::string("\x01\x00\x00\x00no-nul", 10), 0},
        {KX_DRIVER_NOTIFICATION_MESSAGE, std::string("\x01\x00\x00\x00" "a;b\0", 8), 1},
        {kTestEvent, "x", 0}, // nobody valid subscribed
        {0xFFFFFFFFu, "x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendBlock(*m, c.id, c.bytes), c.result) << c.id << " " << c.bytes.size();
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"logenable", "drivertext"}));
    EXPECT_EQ(log.Matching("dropped").size(), 4u);

    // Unknown ids are ignored; the loop stays up.
    for (std::uint32_t id : {0x8000u, 0xC123u, 0x7FFFFFFFu})
        EXPECT_TRUE(Platform::PostMessage(m->GetEventWindow(), id, 1, 2));
    EXPECT_EQ(SendBlock(*m, WMKX_LOG_ENABLE, std::string(200, '\0')), 1);
}

TEST(EventManagerTest, TraceFoldsRepeatsOfOneId)
{
    const std::uint32_t level = 1;
    ASSERT_TRUE(RegistryAccess::WriteDword("SOFTWARE\\Ovrin\\KX", "EventManagerLog", &level));
    LogCapture log;
    Recorder rec;
    Probe show{&rec, "show", 0};
    Probe other{&rec, "other", 0};
    {
        RunningManager m([&](EventManager& em) {
            em.RegisterEventHandler(ComponentId::Lifecycle, WMKX_SHOW, &ProbeHandler, &show);
            em.RegisterEventHandler(ComponentId::Lifecycle, kOtherEvent, &ProbeHandler, &other);
        });
        m.OnLoop([&] {
            for (int i = 0; i < 12; ++i)
                m->PostEvent(WMKX_SHOW, 12, 0);
            m->PostEvent(kOtherEvent, 0, -1);
        });
        ASSERT_TRUE(WaitUntil([&] { return rec.count >= 13; }));
    }
    EXPECT_EQ(log.Matching("Event Dispatch: msg WMKX_SHOW, wParam 0xc (12), lParam 0 (0)").size(), 1u);
    EXPECT_EQ(log.Matching("Event Repeated 10 times.").size(), 1u);
    EXPECT_EQ(log.Matching("Event Repeated 12 times.").size(), 1u);
    EXPECT_EQ(log.Matching("Event Dispatch: msg 0x9002 (36866), wParam 0 (0), lParam 0xffffffffffffffff (-1)").size(),
              1u);
    // WM_CREATE, the first WMKX_SHOW and the other event trace their handler.
    EXPECT_EQ(log.Matching("Event Handler lifecycle_component").size(), 3u);
    RegistryAccess::DeleteValue("SOFTWARE\\Ovrin\\KX", "EventManagerLog");
}
