// The event manager's window and dispatch: priority order and ORed results,
// subscription changes, the fall-backs of WM_COPYDATA and WM_TIMER, events
// and data blocks from other processes, the system's broadcasts, the end of
// the session, bad input and the trace.
#include "tests/core/EventManagerTestSupport.h"

#include "platform/Desktop.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/SystemNotifications.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

using namespace Core;
using namespace KxTest;
using Platform::WParam;

TEST(EventManagerTest, HandlersRunByPriorityThenSubscriptionOrderAndResultsAreOred)
{
    // The recorder gathers the names of the probes in the order their handler runs; each probe
    // carries the result its handler returns. RunningManager takes the subscriptions first and
    // then has the manager's loop running, so the recorder and the probes must be declared before
    // it and outlive it.
    Recorder rec;
    // Subscribed in this order; the system services (priority 5) come last
    // but run first, the page UI (priority 1) comes first but runs last.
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
    // Page gives 1, the first runtime 2 and the other two 0, so the sender gets 1 | 2 | 0 | 0 = 3.
    // A manager that returned only the last handler's result would give 1 here, and one that added
    // them up would also give 3, which the -1 case below tells apart.
    EXPECT_EQ(SendBlock(*m, kTestEvent, "x"), 3);
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"services1", "runtime4", "runtime5", "page13"}));

    // -1 sign-extends over the whole result.
    runtimeB.result = -1;
    // All bits of -1 are set, so the OR with 1 and 2 leaves it unchanged, where a sum would give
    // 2.
    EXPECT_EQ(SendBlock(*m, kTestEvent, "x"), -1);

    // Posted the same way: the lifecycle runs with the system services on
    // restore-factory-defaults and with the runtimes otherwise.
    Recorder order;
    Probe lifecycle{&order, "lifecycle"};
    Probe services2{&order, "services"};
    Probe runtime{&order, "runtime"};
    // The registrations run on the loop, in the reverse of the expected order for the restore
    // event. The runtime is subscribed first and the lifecycle last, so an order taken from
    // subscription alone would fail.
    m.OnLoop([&] {
        for (std::uint32_t id : {KX_EVENT_RESTORE_FACTORY_DEFAULTS, WMKX_SHOW}) {
            m->RegisterEventHandler(ComponentId::Velar3dRuntime, static_cast<int>(id), &ProbeHandler, &runtime);
            m->RegisterEventHandler(ComponentId::SystemServices, static_cast<int>(id), &ProbeHandler, &services2);
            m->RegisterEventHandler(ComponentId::Lifecycle, static_cast<int>(id), &ProbeHandler, &lifecycle);
        }
    });
    // Both events are posted after the registrations, so the changes are adopted before either is
    // dispatched.
    m->PostEvent(KX_EVENT_RESTORE_FACTORY_DEFAULTS, 0, 0);
    m->PostEvent(WMKX_SHOW, 12, 0);
    // Two events with three subscribers each make six calls.
    ASSERT_TRUE(WaitUntil([&] { return order.count >= 6; }));
    // For the restore event, services and lifecycle both have priority 5 and services subscribed
    // first, then comes the runtime with 3. For WMKX_SHOW only services has 5; runtime and
    // lifecycle tie at 3, and the runtime subscribed first.
    EXPECT_EQ(order.Calls(), (std::vector<std::string>{"services", "lifecycle", "runtime", "services", "runtime",
                                                       "lifecycle"}));
}

TEST(EventManagerTest, PriorityTable)
{
    // The priority belongs to the pair of subscriber and event, not to the subscriber alone:
    // Lifecycle has 5 for restore-factory-defaults and 3 for WMKX_SHOW, and DndRuntime has 5 for
    // WM_DISPLAYCHANGE and 3 for the grouped form. The name is no guide either: NotificationsUi,
    // FramerateUi and DriverUpdateUi get 3, not the 1 of the other Ui ids listed, while
    // HiddenPreload gets 1.
    struct Case {
        int subscriber;
        std::uint32_t event;
        int priority;
    } cases[] = {
        {ComponentId::SystemServices, kTestEvent, 5},
        {ComponentId::SystemServices, Platform::WM_DISPLAYCHANGE, 5},
        {ComponentId::Lifecycle, KX_EVENT_RESTORE_FACTORY_DEFAULTS, 5},
        {ComponentId::Lifecycle, WMKX_SHOW, 3},
        {ComponentId::DndRuntime, Platform::WM_DISPLAYCHANGE, 5},
        {ComponentId::DndRuntime, WM_DISPLAYCHANGE_GROUPED, 3},
        {ComponentId::Unknown, kTestEvent, 3},
        {ComponentId::LauncherUi, kTestEvent, 1},
        {ComponentId::GameManagerUi, kTestEvent, 1},
        {ComponentId::VideoUi, kTestEvent, 1},
        {ComponentId::HdmiUnderscanUi, kTestEvent, 1},
        {ComponentId::SimpleWydexUi, kTestEvent, 1},
        {ComponentId::InfocenterUi, kTestEvent, 1},
        {ComponentId::NotificationsUi, kTestEvent, 3},
        {ComponentId::HiddenPreload, kTestEvent, 1},
        {ComponentId::VirtualResolutionRuntime, kTestEvent, 3},
        {ComponentId::VirtualResolutionUi, kTestEvent, 1},
        {ComponentId::GlidraUi, kTestEvent, 1},
        {ComponentId::DisplayScalingUi, kTestEvent, 1},
        {ComponentId::DisplayUi, kTestEvent, 1},
        {ComponentId::FramerateUi, kTestEvent, 3},
        {ComponentId::DriverUpdateUi, kTestEvent, 3},
        {ComponentId::EventManager, kTestEvent, 3},
    };
    // The pair is streamed into the message because a failing comparison shows only the two
    // priorities, not which row they came from.
    for (const auto& c : cases)
        EXPECT_EQ(EventManager::GetHandlerPriority(c.subscriber, static_cast<int>(c.event)), c.priority)
            << c.subscriber << " " << c.event;
}

TEST(EventManagerTest, SubscriptionChangesTakeEffectWithTheRegistrationChangedMessage)
{
    Recorder rec;
    Probe late{&rec, "late"};
    Probe victim{&rec, "victim"};
    Probe neverSeen{&rec, "registration-changed"};
    // The probes are built before the manager exists, so their actions reach it through this
    // pointer, which the setup callback fills before any event can be dispatched.
    EventManager* em = nullptr;
    // Limits the change to the first dispatch. The second dispatch must only show which list it
    // used, not make changes of its own.
    bool changed = false;
    // The first dispatch of kTestEvent subscribes "late" and removes
    // "victim"; the second kTestEvent was queued before those changes, so it
    // still reaches "victim" and not yet "late".
    Probe first{&rec, "first", 0, [&](const EventArgs*) {
                    if (!changed) {
                        changed = true;
                        em->RegisterEventHandler(ComponentId::Utilities, kTestEvent, &ProbeHandler, &late);
                        em->UnregisterEventHandler(ComponentId::Utilities, kTestEvent, &victim);
                    }
                }};
    // Posting both events from inside one handler puts them in the queue together: the loop can't
    // dispatch the first until this handler returns, so the second is surely queued ahead of the
    // changes that the first one makes.
    Probe burst{&rec, "burst", 0, [&](const EventArgs*) {
                    em->PostEvent(kTestEvent, 0, 0);
                    em->PostEvent(kTestEvent, 0, 0);
                }};
    RunningManager m([&](EventManager& e) {
        em = &e;
        e.RegisterEventHandler(ComponentId::Lifecycle, kTestEvent, &ProbeHandler, &first);
        e.RegisterEventHandler(ComponentId::Utilities, kTestEvent, &ProbeHandler, &victim);
        e.RegisterEventHandler(ComponentId::Lifecycle, kOtherEvent, &ProbeHandler, &burst);
        // Handled by the window procedure itself, never dispatched.
        e.RegisterEventHandler(ComponentId::Lifecycle, KX_EVENT_REGISTRATION_CHANGED, &ProbeHandler, &neverSeen);
    });
    m->PostEvent(kOtherEvent, 0, 0);
    // One call of burst and two dispatches with two subscribers each: 1 + 2 * 2 = 5.
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 5; }));
    // An empty call on the loop serves as a barrier. A surplus handler call still under way would
    // be recorded by the time it returns, so the comparison below sees it.
    m.OnLoop([] {});
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"burst", "first", "victim", "first", "victim"}));

    // This event is queued behind the changes, so the new list applies: "late" has taken the place
    // of "victim", and the count goes from 5 to 7.
    m->PostEvent(kTestEvent, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 7; }));
    m.OnLoop([] {});
    EXPECT_EQ(rec.Calls().size(), 7u);
    EXPECT_EQ(rec.Calls()[5], "first");
    EXPECT_EQ(rec.Calls()[6], "late");

    // Another process posting the message only makes the manager adopt.
    ASSERT_EQ(RunTool("kxdesktop", {"post", EventManager::WindowClassName, "0x8073"}), 0);
    m.OnLoop([] {});
    // The count stays at 7 although neverSeen is subscribed to this id and shares the recorder, so
    // its handler didn't run for the foreign post nor for the manager's own posts before.
    EXPECT_EQ(rec.count, 7);
}

TEST(EventManagerTest, HandlerWithANestedMessageLoopKeepsItsDispatch)
{
    // A handler that pumps messages (as a modal dialog does) while its own
    // dispatch is under way: the subscription change it made is adopted in
    // the nested loop, and the outer dispatch goes on with the list it began.
    Recorder rec;
    Probe added{&rec, "added"};
    Probe after{&rec, "after"};
    EventManager* em = nullptr;
    // The order inside this action matters. The event that ends the nested loop is posted after
    // both subscription changes, so the loop has already handled the change when it meets
    // kOtherEvent. Posted first, it could end the loop before the change was adopted, and the case
    // would not be tested.
    Probe pumping{&rec, "pumping", 0, [&](const EventArgs*) {
                      em->RegisterEventHandler(ComponentId::Utilities, kTestEvent, &ProbeHandler, &added);
                      em->UnregisterEventHandler(ComponentId::Utilities, kTestEvent, &after);
                      em->PostEvent(kOtherEvent, 0, 0);
                      Platform::Msg msg;
                      // GetMessage gives 0 for the quit message and a negative value for an error,
                      // so "> 0" ends the nested loop in both cases instead of spinning.
                      while (Platform::GetMessage(msg) > 0) {
                          Platform::DispatchMessage(msg);
                          // Checked after the dispatch, so the marker handler has run before the
                          // nested loop is left.
                          if (msg.message == kOtherEvent)
                              break;
                      }
                  }};
    Probe marker{&rec, "marker"};
    RunningManager m([&](EventManager& e) {
        em = &e;
        e.RegisterEventHandler(ComponentId::Lifecycle, kTestEvent, &ProbeHandler, &pumping);
        e.RegisterEventHandler(ComponentId::Utilities, kTestEvent, &ProbeHandler, &after);
        e.RegisterEventHandler(ComponentId::Utilities, kOtherEvent, &ProbeHandler, &marker);
    });
    m->PostEvent(kTestEvent, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 3; }));
    m.OnLoop([] {});
    // "marker" between the other two shows that the nested loop did dispatch. "after" still runs
    // though it was removed, and "added" is absent though the new list was adopted meanwhile: the
    // outer dispatch must neither switch lists nor walk one that has been freed.
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"pumping", "marker", "after"}));
}

// An entry is identified by event, subscriber and context together; the handler function is not
// part of the key. Each probe returns its own bit, so the ORed result tells which entries ran and
// the recorder tells how often and in what order.
TEST(EventManagerTest, SameSubscriberAndContextReplacesAnotherContextAdds)
{
    Recorder rec;
    Probe a{&rec, "a", 1};
    Probe b{&rec, "b", 2};
    Probe other{&rec, "other", 4};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::GpuTnRuntime, kTestEvent, &ProbeHandler, &a);
        em.RegisterEventHandler(ComponentId::SystemServices, kTestEvent, &ProbeHandler, &other);
        // Replaces the handler of the first entry, which keeps its place.
        em.RegisterEventHandler(ComponentId::GpuTnRuntime, kTestEvent,
                                [](const EventArgs* args) { return ProbeHandler(args) | 8; }, &a);
        em.RegisterEventHandler(ComponentId::GpuTnRuntime, kTestEvent, &ProbeHandler, &b); // adds
    });
    // The bit 8 can come only from the replacing handler, which proves it took over. Had it been
    // added instead, "a" would be recorded twice below; had it been moved to the end of the list,
    // the order would still hold, since "b" is subscribed after it.
    EXPECT_EQ(SendBlock(*m, kTestEvent, "x"), 1 | 2 | 4 | 8);
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"other", "a", "b"}));

    // After the last removal the id keeps an empty list: handled, result 0,
    // no fall-back to the subscribers of WM_COPYDATA.
    m->UnregisterEventHandler(ComponentId::GpuTnRuntime, kTestEvent, &a);
    m->UnregisterEventHandler(ComponentId::GpuTnRuntime, kTestEvent, &b);
    m->UnregisterEventHandler(ComponentId::SystemServices, kTestEvent, &other);
    m->UnregisterEventHandler(ComponentId::SystemServices, kTestEvent, &other); // nothing left to remove
    // Removing from an id without a list must not create an empty one. The last check of this test
    // depends on it: the block under 0x9999 still falls back and returns 7.
    m->UnregisterEventHandler(ComponentId::SystemServices, 0x9999, &other);    // id never subscribed
    Recorder fallback;
    Probe copyData{&fallback, "copydata", 7};
    m->RegisterEventHandler(ComponentId::NotificationsRuntime, Platform::WM_COPYDATA, &ProbeHandler, &copyData);
    m.OnLoop([] {}); // the registration changes land before the sent block
    // The 0 comes from the empty list. With a fall-back the sender would get the 7 of copyData,
    // which is subscribed by now.
    EXPECT_EQ(SendBlock(*m, kTestEvent, "x"), 0);
    EXPECT_EQ(fallback.count, 0);
    EXPECT_EQ(SendBlock(*m, 0x9999, "x"), 7);
}

TEST(EventManagerTest, CopyDataAndTimerFallBackToTheirOwnSubscribers)
{
    Recorder rec;
    // The results 4 and 16 differ so that the sender's side can tell which of the two subscribers
    // received the block.
    Probe copyData{&rec, "copydata", 4, [&](const EventArgs* args) {
                       // The fall-back keeps the message's own wParam.
                       EXPECT_EQ(args->eventId, Platform::WM_COPYDATA);
                       EXPECT_EQ(args->wParam, 0x9999u);
                       const auto* block = reinterpret_cast<const Platform::CopyData*>(args->lParam);
                       // A failed ASSERT leaves only this lambda, not the test. That is enough to
                       // keep the next line from reading through a null pointer, and the failure
                       // is still reported.
                       ASSERT_NE(block, nullptr);
                       // The string is built with the block's length, since a data block need not
                       // end in a zero.
                       EXPECT_EQ(std::string(static_cast<const char*>(block->lpData), block->cbData), "payload");
                   }};
    Probe byId{&rec, "byid", 16, [&](const EventArgs* args) {
                   // Under its own id: wParam 0, the block in lParam.
                   EXPECT_EQ(args->eventId, kTestEvent);
                   EXPECT_EQ(args->wParam, 0u);
                   const auto* block = reinterpret_cast<const Platform::CopyData*>(args->lParam);
                   ASSERT_NE(block, nullptr);
                   EXPECT_EQ(block->cbData, 3u);
               }};
    Probe timer{&rec, "timer", 0, [](const EventArgs* args) { EXPECT_EQ(args->wParam, 0x7777u); }};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::NotificationsRuntime, Platform::WM_COPYDATA, &ProbeHandler, &copyData);
        em.RegisterEventHandler(ComponentId::NotificationsRuntime, kTestEvent, &ProbeHandler, &byId);
        em.RegisterEventHandler(ComponentId::Utilities, Platform::WM_TIMER, &ProbeHandler, &timer);
    });
    EXPECT_EQ(SendBlock(*m, 0x9999, "payload"), 4);
    // Only the low 32 bits of wParam name the id.
    EXPECT_EQ(SendBlock(*m, (WParam{1} << 32) | kTestEvent, "abc"), 16);

    // A window timer whose id nobody subscribed arrives as WM_TIMER itself.
    m.OnLoop([&] { Platform::SetTimer(m->GetEventWindow(), 0x7777, 10); });
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 3; }));
    m.OnLoop([&] { Platform::KillTimer(m->GetEventWindow(), 0x7777); });
    // Only the third call is checked, not the whole list: the timer repeats every 10 ms and may
    // have fired again before it was killed.
    EXPECT_EQ(rec.Calls()[2], "timer");
}

TEST(EventManagerTest, WindowIsFoundByClassAndItsHandleProperties)
{
    RunningManager m;
    // WM_CREATE comes inside the creation, once; the properties are set after
    // it, before the loop runs.
    m.OnLoop([] {});
    EXPECT_EQ(m.CreatedCount(), 1);
    // The lookup gives an optional-like result, so it must be tested before the handle is read;
    // the ASSERT ends the test before a missing window is dereferenced.
    auto found = Platform::FindWindow(EventManager::WindowClassName);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, m->GetEventWindow());
    // Each of the two properties holds the window's own handle as its value, so reading either one
    // back from the found window must give that same handle.
    for (const char* property : {"{83AD98F4-227C-4c36-B9F8-0C7D8515E567}", "{04874F40-A61B-405c-8206-7116B598FD8A}"})
        EXPECT_EQ(Platform::GetWindowProperty(*found, property), static_cast<std::int64_t>(*found)) << property;
    std::string listing;
    ASSERT_EQ(RunTool("kxdesktop", {"list"}, &listing), 0);
    EXPECT_NE(listing.find("Ovrin:Qorr-KelmCapturingWindow"), std::string::npos) << listing;

    // The window asked for session, suspend/resume, display-adapter and the
    // three power-setting notifications.
    for (const char* registration : {"notify:session", "notify:suspendresume",
                                     "notify:device:{5B45201D-F2F2-4F3B-85BB-30FF1F953599}",
                                     "notify:power:{245D8541-3943-4422-B025-13A784F679B7}",
                                     "notify:power:{34C7B99F-9A6D-4B3C-8DC7-B6693B78CEF4}",
                                     "notify:power:{5D3E9A59-E9D5-4B00-A6BD-FF34FF516548}"})
        EXPECT_EQ(Platform::GetWindowProperty(*found, registration), 1) << registration;
}

TEST(EventManagerTest, EventsAndDataBlocksOfAnotherProcessArrive)
{
    Recorder rec;
    // The handlers run on the manager's loop while the test's thread polls, so the counter and the
    // flag are atomic, and the received text below has a mutex.
    std::atomic<int> expected{0};
    std::atomic<bool> inOrder{true};
    // The peer numbers its messages: the one with index i carries wParam i and lParam -i. Message
    // 3 must therefore arrive as 3 and -3 when the counter stands at 3. One lost, doubled or
    // swapped message makes all comparisons from there on, or at least one, fail, and the flag
    // never goes back to true.
    Probe burst{&rec, "burst", 0, [&](const EventArgs* args) {
                    const int i = expected.load();
                    if (args->wParam != static_cast<WParam>(i) || args->lParam != -static_cast<Platform::LParam>(i))
                        inOrder = false;
                    ++expected;
                }};
    std::mutex mutex;
    std::string received;
    Probe data{&rec, "data", 42, [&](const EventArgs* args) {
                   const auto* block = reinterpret_cast<const Platform::CopyData*>(args->lParam);
                   std::lock_guard lock(mutex);
                   // The bytes are copied because the memory of a WM_COPYDATA block is valid only
                   // while the message is being handled.
                   received.assign(static_cast<const char*>(block->lpData), block->cbData);
               }};
    Probe logEnable{&rec, "logenable", 5, [&](const EventArgs* args) {
                        const auto* block = reinterpret_cast<const Platform::CopyData*>(args->lParam);
                        auto record = ParseLogEnableRecord(block->lpData, block->cbData);
                        // The parser can refuse a block, so the record is checked before it is
                        // dereferenced. A failure here ends only the lambda; the handler's result
                        // is still sent back.
                        ASSERT_TRUE(record);
                        EXPECT_EQ(record->minPriority, 2);
                        EXPECT_EQ(record->ComponentIdList(), (std::vector<int>{30, 31}));
                    }};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::Lifecycle, kTestEvent, &ProbeHandler, &burst);
        em.RegisterEventHandler(ComponentId::Lifecycle, kOtherEvent, &ProbeHandler, &data);
        em.RegisterEventHandler(ComponentId::Log, WMKX_LOG_ENABLE, &ProbeHandler, &logEnable);
    });
    const std::string hwnd = std::to_string(m->GetEventWindow());

    // A burst of thousands of posted events, all dispatched, in order.
    ASSERT_EQ(RunTool("kx_test_peer", {"post-burst", hwnd, std::to_string(kTestEvent), "5000"}), 0);
    // The counter goes up once per dispatch, so a lost message keeps it below 5000 and the wait
    // runs out.
    ASSERT_TRUE(WaitUntil([&] { return expected == 5000; }));
    EXPECT_TRUE(inOrder);

    // A data block reaches its handler and the result goes back to the sender.
    std::string out;
    ASSERT_EQ(RunTool("kx_test_peer", {"send-data", hwnd, std::to_string(kOtherEvent), "hello"}, &out), 0);
    // The tool prints the result it got from the send, so 42 has travelled from the handler
    // through the manager back to the other process.
    EXPECT_EQ(out, "42\n");
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(received, "hello");
    }

    // The log-enable record, sent by the desktop tool from a file.
    std::string record(LogEnableRecord::Size, '\0');
    const std::int32_t fields[] = {2, 0, 30, 31, 48};
    std::memcpy(record.data(), fields, sizeof fields);
    const auto file = Platform::MachineRoot() / "logenable.bin";
    ASSERT_TRUE(Platform::WriteFileAtomic(file, record));
    out.clear();
    ASSERT_EQ(RunTool("kxdesktop", {"send-data", EventManager::WindowClassName, "0x8007", file.string()}, &out), 0);
    EXPECT_EQ(out, "5\n");
}

TEST(EventManagerTest, SystemBroadcastsReachTheirSubscribers)
{
    // Windows' own message numbers and values: session lock and unlock,
    // suspend and resume, a power-setting change, device arrival and
    // removal, a display change, the end of the session.
    constexpr WParam WTS_SESSION_LOCK = 0x7, WTS_SESSION_UNLOCK = 0x8;
    constexpr WParam PBT_APMSUSPEND = 0x4, PBT_APMRESUMEAUTOMATIC = 0x12, PBT_POWERSETTINGCHANGE = 0x8013;
    constexpr WParam DBT_DEVICEARRIVAL = 0x8000, DBT_DEVICEREMOVECOMPLETE = 0x8004;
    static_assert(Platform::WM_WTSSESSION_CHANGE == 0x2B1 && Platform::WM_POWERBROADCAST == 0x218 &&
                  Platform::WM_DEVICECHANGE == 0x219 && Platform::WM_DISPLAYCHANGE == 0x7E &&
                  Platform::WM_ENDSESSION == 0x16 && Platform::WM_QUERYENDSESSION == 0x11);
    // The same table gives the broadcasts and the expected calls, in order. The display change
    // packs the size as height in the high and width in the low 16 bits: 1080 * 65536 + 1920 =
    // 70780800, with 32 bits per pixel in wParam.
    const std::tuple<std::uint32_t, WParam, Platform::LParam> cases[] = {
        {Platform::WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1},
        {Platform::WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 1},
        {Platform::WM_POWERBROADCAST, PBT_APMSUSPEND, 0},
        {Platform::WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0},
        {Platform::WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0},
        {Platform::WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0},
        {Platform::WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0},
        {Platform::WM_DISPLAYCHANGE, 32, (1080 << 16) | 1920},
        {Platform::WM_QUERYENDSESSION, 0, 0},
    };
    std::mutex mutex;
    std::vector<std::tuple<std::uint32_t, WParam, Platform::LParam>> seen;
    // What the window learns as it registers: the power source (mains) with
    // its record.
    std::vector<std::uint32_t> sources;
    Recorder rec;
    Probe record{&rec, "system", 0, [&](const EventArgs* args) {
                     std::lock_guard lock(mutex);
                     // Two kinds of power-setting change arrive here. The one sent on registration
                     // points to a record and goes to sources; the broadcast from the table has
                     // lParam 0 and must go to seen, without being read as a pointer.
                     if (args->eventId == Platform::WM_POWERBROADCAST && args->wParam == PBT_POWERSETTINGCHANGE &&
                         args->lParam != 0) {
                         const auto* setting = reinterpret_cast<const Platform::PowerBroadcastSetting*>(args->lParam);
                         // The window asked for three power settings, but the test expects a
                         // record for this one alone; a record of another setting would fail here.
                         EXPECT_EQ(setting->powerSetting,
                                   *Platform::ParseGuid("{5D3E9A59-E9D5-4B00-A6BD-FF34FF516548}"));
                         EXPECT_EQ(setting->dataLength, 4u);
                         sources.push_back(setting->data[0]);
                         return;
                     }
                     seen.emplace_back(args->eventId, args->wParam, args->lParam);
                 }};
    Probe exit{&rec, "exit"};
    // WM_ENDSESSION itself is not subscribed. The manager answers it by raising WMKX_EXIT, which
    // is what the exit probe waits for.
    RunningManager m([&](EventManager& em) {
        for (std::uint32_t id : {Platform::WM_WTSSESSION_CHANGE, Platform::WM_POWERBROADCAST, Platform::WM_DEVICECHANGE,
                                 Platform::WM_DISPLAYCHANGE, Platform::WM_QUERYENDSESSION})
            em.RegisterEventHandler(ComponentId::Lifecycle, static_cast<int>(id), &ProbeHandler, &record);
        em.RegisterEventHandler(ComponentId::Lifecycle, WMKX_EXIT, &ProbeHandler, &exit);
    });
    // Each tool run ends before the next begins, so the broadcasts are queued in the table's order
    // and the whole list can be compared at once.
    for (const auto& [message, wParam, lParam] : cases) {
        std::string out;
        ASSERT_EQ(RunTool("kxdesktop", {"broadcast", std::to_string(message), std::to_string(wParam),
                                         std::to_string(lParam)},
                          &out),
                  0);
        EXPECT_NE(out.find("posted to"), std::string::npos);
    }
    // Nine broadcasts plus the power-source record sent on registration make ten calls; the
    // recorder counts the record too, although it goes to another list.
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= static_cast<int>(std::size(cases)) + 1; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, std::vector(std::begin(cases), std::end(cases)));
        EXPECT_EQ(sources, std::vector<std::uint32_t>{0});
    }

    // The end of the session, even a cancelled one (wParam FALSE), exits.
    ASSERT_EQ(RunTool("kxdesktop", {"broadcast", "0x16", "0", "0"}), 0);
    // The recorder already holds ten calls, so back() is never called on an empty list.
    ASSERT_TRUE(WaitUntil([&] { return rec.Calls().back() == "exit"; }));
    // The loop has ended by itself here; stopping it again must still return and leave the thread
    // joined.
    m.Stop();
    EXPECT_TRUE(m.Joined());
    EXPECT_EQ(m->GetEventWindow(), 0u);
    EXPECT_FALSE(Platform::FindWindow(EventManager::WindowClassName));
}

TEST(EventManagerTest, ExitDispatchesThenDestroysTheWindowAndEndsTheLoop)
{
    Recorder rec;
    // The exit probe has to exist before the manager, so it reaches it through this pointer. It is
    // set after the construction but before Stop, and the handler runs only on exit.
    RunningManager* running = nullptr;
    Probe exit{&rec, "exit", 0, [&](const EventArgs*) {
                   // The window still exists while the subscribers run.
                   EXPECT_NE((*running)->GetEventWindow(), 0u);
               }};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::Lifecycle, WMKX_EXIT, &ProbeHandler, &exit);
    });
    running = &m;
    m.Stop();
    EXPECT_EQ(rec.Calls(), std::vector<std::string>{"exit"});
    EXPECT_EQ(m->GetEventWindow(), 0u);
    // Nothing is posted to a window that is gone.
    EXPECT_FALSE(m->PostEvent(kTestEvent, 0, 0));
}

TEST(EventManagerTest, BadInputIsDroppedWithALogLine)
{
    // The log capture is declared first, so it already records the refusals made during the setup
    // and is destroyed after the manager has stopped.
    CapturedLog log;
    Recorder rec;
    Probe logEnable{&rec, "logenable", 1};
    Probe driverText{&rec, "drivertext", 1};
    Probe device{&rec, "device", 1};
    Probe copyData{&rec, "copydata", 2};
    Probe bad{&rec, "bad", 1};
    Probe valid{&rec, "valid", 0};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::Log, WMKX_LOG_ENABLE, &ProbeHandler, &logEnable);
        em.RegisterEventHandler(ComponentId::NotificationsRuntime, KX_DRIVER_NOTIFICATION_MESSAGE, &ProbeHandler,
                                &driverText);
        em.RegisterEventHandler(ComponentId::SystemServices, Platform::WM_DEVICECHANGE, &ProbeHandler, &device);
        em.RegisterEventHandler(ComponentId::DriverUpdateRuntime, Platform::WM_COPYDATA, &ProbeHandler, &copyData);
        // Three refusals, each for one reason: the end marker and -1 are outside the range of
        // component ids, and the third call has a valid id but no handler.
        em.RegisterEventHandler(ComponentId::ListEnd, kTestEvent, &ProbeHandler, &bad);
        em.RegisterEventHandler(-1, kTestEvent, &ProbeHandler, &bad);
        em.RegisterEventHandler(ComponentId::Lifecycle, kTestEvent, nullptr, &bad);
        em.RegisterEventHandler(ComponentId::Lifecycle, kOtherEvent, &ProbeHandler, &valid);
    });
    EXPECT_EQ(Matching(log, "Subscription to event 0x9001 refused").size(), 3u);

    struct Case {
        WParam id;
        // The blocks are given with their length because a plain literal would be cut at its first
        // zero byte. In the row with "a;b" the literal is split in two: written as one, the "a"
        // would be read as a further hex digit of the escape before it.
        std::string bytes;
        Platform::LResult result;
        const char* called; // the handler that ran, or null
    } cases[] = {
        {WMKX_LOG_ENABLE, std::string(199, '\0'), 0, nullptr},
        {WMKX_LOG_ENABLE, std::string(201, '\0'), 0, nullptr},
        {WMKX_LOG_ENABLE, "", 0, nullptr},
        {WMKX_LOG_ENABLE, std::string(200, '\0'), 1, "logenable"},
        {KX_DRIVER_NOTIFICATION_MESSAGE, std::string("\x01\x00\x00\x00", 4), 0, nullptr},
        {KX_DRIVER_NOTIFICATION_MESSAGE, std::string("\x01\x00", 2), 0, nullptr},
        {KX_DRIVER_NOTIFICATION_MESSAGE, std::string("\x01\x00\x00\x00no-nul", 10), 0, nullptr},
        {KX_DRIVER_NOTIFICATION_MESSAGE, std::string("\x01\x00\x00\x00" "a;b\0", 8), 1, "drivertext"},
        {KX_DRIVER_NOTIFICATION_MESSAGE, std::string("\x01\x00\x00\x00\0", 5), 1, "drivertext"},
        // A Windows message's id never carries a data block to its handlers.
        {Platform::WM_DEVICECHANGE, "x", 2, "copydata"},
        // Nobody valid subscribed: the id keeps no list, the fall-back runs.
        {kTestEvent, "x", 2, "copydata"},
        {0xFFFFFFFFu, "x", 2, "copydata"},
    };
    for (const auto& c : cases) {
        // A sent block is handled before the call returns, so comparing the count before and after
        // needs no waiting.
        const int before = rec.count;
        EXPECT_EQ(SendBlock(*m, c.id, c.bytes), c.result) << c.id << " " << c.bytes.size();
        if (c.called) {
            ASSERT_EQ(rec.count, before + 1) << c.id;
            EXPECT_EQ(rec.Calls().back(), c.called) << c.id;
        } else {
            EXPECT_EQ(rec.count, before) << c.id;
        }
    }
    // The six rows with a null "called" give one line each. This must be checked before the bursts
    // below, which add many more lines with the same word.
    EXPECT_EQ(Matching(log, "dropped").size(), 6u);

    // Another process posts WM_CREATE, WM_DESTROY and thousands of ids that
    // nobody handles: all dropped, the host stays up and handles what follows.
    const std::string hwnd = std::to_string(m->GetEventWindow());
    ASSERT_EQ(RunTool("kx_test_peer", {"post-burst", hwnd, "1", "3"}), 0);
    ASSERT_EQ(RunTool("kx_test_peer", {"post-burst", hwnd, "2", "3"}), 0);
    for (const char* id : {"0x8000", "0xC123", "0x7FFFFFFF", "0xFFFFFFFF", "0x8485"})
        ASSERT_EQ(RunTool("kx_test_peer", {"post-burst", hwnd, id, "1000"}), 0) << id;
    ASSERT_EQ(RunTool("kx_test_peer", {"post-burst", hwnd, std::to_string(kOtherEvent), "1"}), 0);
    // The posts of the peers are queued before this last one, so when "valid" is recorded all the
    // ids before it have been handled and the counts below are final.
    ASSERT_TRUE(WaitUntil([&] { return rec.Calls().back() == "valid"; }));
    EXPECT_EQ(m.CreatedCount(), 1);
    EXPECT_EQ(Matching(log, "WM_CREATE after the event window's creation dropped").size(), 3u);
    EXPECT_EQ(Matching(log, "WM_DESTROY without the event window's destruction dropped").size(), 3u);
    // One line for each post: without the trace, repeats of an id are not folded together.
    EXPECT_EQ(Matching(log, "Event 0xc123 (49443) has no handler; dropped").size(), 1000u);
    EXPECT_EQ(SendBlock(*m, WMKX_LOG_ENABLE, std::string(200, '\0')), 1);
}

// The ids whose handlers read a data block, posted without one (from this
// process and from another) with parameters a handler would dereference:
// no handler sees them, and a real block still arrives afterwards.
TEST(EventManagerTest, DataBlockIdsPostedWithoutDataAreDropped)
{
    CapturedLog log;
    Recorder rec;
    Probe handler{&rec, "data", 1};
    // One probe serves all three ids and returns 1, so a single wrong delivery under any of them
    // adds a second "data" to the recorder.
    const std::uint32_t ids[] = {WMKX_LOG_ENABLE, KX_EVENT_DRIVER_UPDATE, KX_DRIVER_NOTIFICATION_MESSAGE};
    RunningManager m([&](EventManager& em) {
        for (std::uint32_t id : ids)
            em.RegisterEventHandler(ComponentId::Log, id, &ProbeHandler, &handler);
    });
    // As kxdesktop takes them: a WPARAM is unsigned, an LPARAM signed.
    const struct {
        const char* wParam;
        const char* lParam;
        // The value is what both texts mean as 64 bits. -1 cast to WParam gives
        // 0xFFFFFFFFFFFFFFFF, while 0xFFFFFFFF stays the positive 4294967295 and is not widened to
        // -1.
        std::int64_t value;
    } hostile[] = {
        {"0", "0", 0},
        {"0x10", "0x10", 0x10},
        {"0x41414140", "0x41414140", 0x41414140},
        {"0xFFFFFFFFFFFFFFFF", "-1", -1},
        {"0xFFFFFFFF", "0xFFFFFFFF", 0xFFFFFFFF},
    };
    for (std::uint32_t id : ids) {
        for (const auto& p : hostile) {
            // Each pair is posted twice, directly from this process and then through the tool, so
            // both ways into the window are covered.
            ASSERT_TRUE(Platform::PostMessage(m->GetEventWindow(), id, static_cast<WParam>(p.value), p.value));
            ASSERT_EQ(RunTool("kxdesktop", {"post", EventManager::WindowClassName, std::to_string(id), p.wParam,
                                            p.lParam}),
                      0);
        }
    }
    EXPECT_EQ(SendBlock(*m, WMKX_LOG_ENABLE, std::string(200, '\0')), 1);
    EXPECT_EQ(rec.Calls(), std::vector<std::string>{"data"});
    // Three ids with five parameter pairs make 15 posts from this process. The check is a lower
    // bound because the tool's posts may add lines of their own.
    EXPECT_GE(Matching(log, "arrived without its data block; dropped").size(), 15u)
        << "each post of this process is dropped by the event window";
}

TEST(EventManagerTest, PostBeforeTheWindowIsDroppedWithALogLine)
{
    CapturedLog log;
    // The manager is used without its loop, so no window exists and DispatchEvent is called
    // straight from the test's thread.
    EventManager em;
    EXPECT_FALSE(em.PostEvent(kTestEvent, 0, 0));
    EXPECT_EQ(Matching(log, "Event 0x9001 posted before the event window exists; dropped").size(), 1u);
    // Subscriptions before the window take effect at once.
    Recorder rec;
    Probe probe{&rec, "probe", 6};
    em.RegisterEventHandler(ComponentId::Lifecycle, kTestEvent, &ProbeHandler, &probe);
    Platform::LResult result = 0;
    // The return value says whether the id has a list, and the handlers' ORed result comes back
    // through the pointer. After the removal the list is empty but present, hence true with 0;
    // kOtherEvent never had a list, hence false.
    EXPECT_TRUE(em.DispatchEvent(kTestEvent, 0, 0, &result));
    EXPECT_EQ(result, 6);
    em.UnregisterEventHandler(ComponentId::Lifecycle, kTestEvent, &probe);
    result = 0;
    EXPECT_TRUE(em.DispatchEvent(kTestEvent, 0, 0, &result)); // the empty list stays
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(em.DispatchEvent(kOtherEvent, 0, 0, &result));
}

TEST(EventManagerTest, TraceFoldsRepeatsOfOneId)
{
    // The trace level is set before the manager is created and stays set until it is gone. Level 1
    // folds repeats; the next test uses level 2, which doesn't.
    HostDword level("EventManagerLog", 1);
    CapturedLog log;
    Recorder rec;
    Probe show{&rec, "show"};
    Probe other{&rec, "other"};
    {
        RunningManager m([&](EventManager& em) {
            em.RegisterEventHandler(ComponentId::Lifecycle, WMKX_SHOW, &ProbeHandler, &show);
            em.RegisterEventHandler(ComponentId::Lifecycle, kOtherEvent, &ProbeHandler, &other);
        });
        // All thirteen events are posted in one call on the loop, so nothing else is dispatched
        // between the repeats and breaks the run.
        m.OnLoop([&] {
            for (int i = 0; i < 12; ++i)
                m->PostEvent(WMKX_SHOW, 12, 0);
            m->PostEvent(kOtherEvent, 0x123456789ABCull, -0x123456789AB);
        });
        ASSERT_TRUE(WaitUntil([&] { return rec.count >= 13; }));
    }
    // The twelve dispatches of WMKX_SHOW leave one dispatch line, a line when the count reaches
    // 10, and one with the final 12 once another id ends the run. The count includes the first
    // dispatch.
    EXPECT_EQ(Matching(log, "Event Dispatch: msg WMKX_SHOW, wParam 0xc (12), lParam 0 (0)").size(), 1u);
    EXPECT_EQ(Matching(log, "Event Repeated 10 times.").size(), 1u);
    EXPECT_EQ(Matching(log, "Event Repeated 12 times.").size(), 1u);
    // 64-bit values are printed whole; unnamed ids as "%#x (%d)".
    EXPECT_EQ(Matching(log, "Event Dispatch: msg 0x9002 (36866), wParam 0x123456789abc (20015998343868), "
                            "lParam 0xfffffedcba987655 (-1250999896491)")
                  .size(),
              1u);
    // WM_CREATE, the first WMKX_SHOW and the other event trace their handler.
    EXPECT_EQ(Matching(log, "Event Handler lifecycle_component").size(), 3u);
    EXPECT_EQ(Matching(log, "Event Handler Ret 0").size(), 4u); // and the loop's sync handler
    // The repeat line for 12 comes before the next id's dispatch line.
    const auto texts = log.Texts();
    // Gives the index of the first line containing the text, or the number of lines if there is
    // none. A missing line would thus look like a late one, but the counts above have already
    // shown that both are there.
    auto position = [&](const std::string& text) {
        return std::find_if(texts.begin(), texts.end(),
                            [&](const std::string& t) { return t.find(text) != std::string::npos; }) -
               texts.begin();
    };
    EXPECT_LT(position("Event Repeated 12 times."), position("Event Dispatch: msg 0x9002"));
}

TEST(EventManagerTest, TraceLevelTwoTracesEveryDispatch)
{
    HostDword level("EventManagerLog", 2);
    CapturedLog log;
    Recorder rec;
    // A negative result shows that the trace prints it signed, as -3.
    Probe probe{&rec, "probe", -3};
    {
        RunningManager m([&](EventManager& em) {
            em.RegisterEventHandler(ComponentId::VideoRuntime, KX_EVENT_VIDEO_VALUES, &ProbeHandler, &probe);
        });
        // Three equal events in a row would be folded at level 1; here each must keep its own
        // dispatch, handler and result line.
        m.OnLoop([&] {
            for (int i = 0; i < 3; ++i)
                m->PostEvent(KX_EVENT_VIDEO_VALUES, 0, 0);
        });
        ASSERT_TRUE(WaitUntil([&] { return rec.count >= 3; }));
        // With the trace on, the manager has a table of names. An id outside that table is given
        // in hex and decimal even though the code has a constant for it: 0x8009 is 32777.
        EXPECT_EQ(m->TraceName(WMKX_TD_RESTART_UI), "WMKX_TD_RESTART_UI");
        EXPECT_EQ(m->TraceName(KX_EVENT_RESTORE_FACTORY_DEFAULTS), "0x8009 (32777)");
    }
    EXPECT_EQ(Matching(log, "Event Dispatch: msg KX_EVENT_VIDEO_VALUES, wParam 0 (0), lParam 0 (0)").size(), 3u);
    EXPECT_EQ(Matching(log, "Event Handler video_runtime_component").size(), 3u);
    EXPECT_EQ(Matching(log, "Event Handler Ret -3").size(), 3u);
    EXPECT_TRUE(Matching(log, "Event Repeated").empty());
}

TEST(EventManagerTest, WithoutTraceNoNamesAreLoadedAndNothingIsTraced)
{
    CapturedLog log;
    Recorder rec;
    Probe probe{&rec, "probe"};
    RunningManager m([&](EventManager& em) {
        em.RegisterEventHandler(ComponentId::Lifecycle, WMKX_SHOW, &ProbeHandler, &probe);
    });
    m.OnLoop([&] { m->PostEvent(WMKX_SHOW, 0, 0); });
    ASSERT_TRUE(WaitUntil([&] { return rec.count >= 1; }));
    // The level-1 test prints this same id as WMKX_SHOW. Here only the number appears, because the
    // names are loaded only for the trace.
    EXPECT_EQ(m->TraceName(WMKX_SHOW), "0x8001 (32769)");
    // Timers still get their names when they are handed out.
    m.OnLoop([&] {
        int id = 0;
        // Success is 0 and the id comes back through the pointer. The period is long so that the
        // timer doesn't fire before it is killed a few lines below.
        ASSERT_EQ(m->CreateTimerEvent(60000, &id), 0);
        EXPECT_EQ(m->TraceName(static_cast<std::uint32_t>(id)), "Timer " + std::to_string(id));
        EXPECT_EQ(m->KillTimerEvent(id), 0);
    });
    EXPECT_TRUE(Matching(log, "Event Dispatch").empty());
    EXPECT_TRUE(Matching(log, "Event Handler").empty());
}
