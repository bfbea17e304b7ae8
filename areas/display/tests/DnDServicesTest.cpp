// The multi-display services as a runtime: answers kept until an event
// marks them stale (the driver's journal shows no second call), which event
// marks what, a change marking the desktops stale at once, refusals while
// paused, bad arrangements refused, a display change showing a group deleted
// outside the services before the event thread has handled it, callers on
// two threads while events arrive; and, without a GPU, no display's desktop
// place and a single surface never active, refused while paused.
#include "areas/display/runtime/DnDServices.h"
#include "areas/display/tests/support/WydexTestSupport.h"
#include "core/base/EventIds.h"
#include "core/host/EventManager.h"
#include "tests/support/DisplayTopologyRecords.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Runtime::DnDServices;

// Each cached answer and the library call only its computation makes.
struct Answer {
    const char* name;
    const char* call;
    std::function<void(DnDServices*)> ask;
};

const std::vector<Answer>& Answers()
{
    static const std::vector<Answer> answers = {
        {"topology", "Vyx2_Display_DisplayMapConfig_Get", [](DnDServices* s) { s->GetTopology(); }},
        {"supported", "Vyx2_Adapter_Caps", [](DnDServices* s) { s->IsWydexSupported(); }},
        {"enough displays", "Vyx2_Adapter_Caps", [](DnDServices* s) { s->IsEnoughDisplaysForWydex(); }},
        {"quick setup on the only GPU", "Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get",
         [](DnDServices* s) { s->IsEasyWydexAvailable(0); }},
        {"quick-setup GPU", "Vyx2_Adapter_ObservedClockInfo_Get", [](DnDServices* s) { s->IsEasyWydexAvailable(1); }},
    };
    return answers;
}

// The answers that called the library again, in the order of Answers().
std::vector<std::string> Recomputed(WydexTest::Machine& machine)
{
    std::vector<std::string> out;
    for (const Answer& a : Answers()) {
        const int before = machine.Calls(a.call);
        a.ask(machine.services());
        if (machine.Calls(a.call) != before)
            out.push_back(a.name);
    }
    return out;
}

// Holds the event thread in a handler from construction to destruction, so
// that nothing the machine announces meanwhile is handled.
class HeldEventThread {
public:
    explicit HeldEventThread(HomeTest::Machine& machine) : machine_(machine)
    {
        ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::VideoUi, kHold, &Hold, this);
        machine_.Sync();
        ServiceLocator::GetEventManager()->PostEvent(kHold, 0, 0);
        EXPECT_TRUE(KxTest::WaitUntil([&] { return held_.load(); }));
    }
    ~HeldEventThread()
    {
        release_ = true;
        machine_.Sync();
        ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::VideoUi, kHold, this);
    }

private:
    static constexpr std::uint32_t kHold = 0x9F03;
    static int Hold(const EventArgs* args)
    {
        auto* self = static_cast<HeldEventThread*>(args->context);
        self->held_ = true;
        while (!self->release_)
            std::this_thread::yield();
        return 0;
    }

    HomeTest::Machine& machine_;
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
};

TEST(DnDServicesTest, ASecondQueryAsksTheLibraryNothing)
{
    WydexTest::Machine machine("groups-row.json");
    EXPECT_EQ(Recomputed(machine).size(), Answers().size());
    machine.Post(0x9F02); // any event that is none of the display events
    EXPECT_EQ(Recomputed(machine), std::vector<std::string>{});
    EXPECT_TRUE(machine.services()->IsWydexSupported());
    EXPECT_TRUE(machine.services()->IsEnoughDisplaysForWydex());
    EXPECT_TRUE(machine.services()->IsEasyWydexAvailable(0));
    EXPECT_TRUE(machine.services()->IsEasyWydexAvailable(1));
    EXPECT_FALSE(machine.services()->IsEasyWydexAvailable(2));
    EXPECT_FALSE(machine.services()->IsWydexEnabled());
}

TEST(DnDServicesTest, EachEventMarksItsAnswersStale)
{
    struct Case {
        std::uint32_t event;
        std::vector<std::string> stale;
    } cases[] = {
        {Platform::WM_DISPLAYCHANGE, {"topology", "quick setup on the only GPU", "quick-setup GPU"}},
        {KX_EVENT_GPUS_DIRTY, {"supported", "enough displays", "quick setup on the only GPU", "quick-setup GPU"}},
        {KX_EVENT_DISPLAYS_DIRTY, {"enough displays", "quick setup on the only GPU", "quick-setup GPU"}},
    };
    WydexTest::Machine machine("groups-row.json");
    Recomputed(machine);
    machine.machine.Sync();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        machine.Post(c.event);
        EXPECT_EQ(Recomputed(machine), c.stale);
    }
}

// Once unsupported, the dependent answers stay false without a library call
// until an event.
TEST(DnDServicesTest, WithoutGroupsTheOtherTestsAskNothing)
{
    WydexTest::Machine machine("groups-row.json");
    machine.control.FailCall("Vyx2_Adapter_Caps", -1);
    DnDServices* services = machine.services();
    EXPECT_FALSE(services->IsWydexSupported());
    machine.control.FailCall(nullptr, 0);
    machine.control.ClearJournal();
    EXPECT_FALSE(services->IsEnoughDisplaysForWydex());
    EXPECT_FALSE(services->IsEasyWydexAvailable(0));
    EXPECT_FALSE(services->IsEasyWydexAvailable(1));
    EXPECT_EQ(services->EnableWydex(1), -1);
    EXPECT_EQ(machine.CallsOf("Vyx2_"), std::vector<std::string>{});
    machine.machine.Sync();
    machine.Post(KX_EVENT_DISPLAYS_DIRTY);
    EXPECT_TRUE(services->IsEnoughDisplaysForWydex());
    EXPECT_TRUE(services->IsEasyWydexAvailable(1));
}

// The event thread is held while the change is made: the next query must
// not wait for the driver's display change to see the new desktops.
TEST(DnDServicesTest, AChangeShowsAtTheNextQuery)
{
    WydexTest::Machine machine("groups-row.json");
    DnDServices* services = machine.services();
    EXPECT_FALSE(services->IsWydexEnabled());
    EXPECT_TRUE(services->IsEasyWydexAvailable(0));
    machine.machine.Sync();

    HeldEventThread held(machine.machine);

    const int index = services->EnableWydex(0);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(services->IsWydexEnabled());
    EXPECT_TRUE(services->WydexOK(index));
    // A group exists now: no quick setup on the only GPU.
    EXPECT_FALSE(services->IsEasyWydexAvailable(0));

    std::vector<Runtime::DesktopTopology> desktops = services->GetTopology();
    ASSERT_EQ(desktops.size(), 1u);
    std::vector<Runtime::TopologyDisplay> order = desktops[0].displays;
    ASSERT_EQ(order.size(), 3u);
    std::swap(order[0].gridColumn, order[2].gridColumn);
    EXPECT_TRUE(services->RearrangeWydex(index, order));
    desktops = services->GetTopology();
    ASSERT_EQ(desktops.size(), 1u);
    ASSERT_EQ(desktops[0].displays.size(), 3u);
    EXPECT_EQ(desktops[0].displays[0].display.displayLogicalIndex, 2);

    EXPECT_TRUE(services->DisableWydex());
    EXPECT_FALSE(services->IsWydexEnabled());
    EXPECT_TRUE(services->DeleteWydex());
    EXPECT_TRUE(WydexTest::GroupLines().empty());
}

// The driver's display change reaches these services while the event thread
// is held, before the system services' own handler could see it: the next
// query reads the desktops as they are now, not the library's view from
// before the change.
TEST(DnDServicesTest, ADisplayChangeShowsAGroupDeletedElsewhereAtTheNextQuery)
{
    WydexTest::Machine machine("groups-row.json");
    DnDServices* services = machine.services();
    const int index = services->EnableWydex(0);
    ASSERT_EQ(index, 0);
    machine.machine.Sync();
    HeldEventThread held(machine.machine);
    EventArgs change{Platform::WM_DISPLAYCHANGE, 0, 0, services};
    // A read after a change refreshes the library's view: nothing of the
    // creation is left pending.
    DnDServices::OnEvent(&change);
    ASSERT_TRUE(services->WydexOK(index));

    WydexTest::Kxdriver({"group-delete", "0", std::to_string(index)});
    DnDServices::OnEvent(&change);
    EXPECT_FALSE(services->WydexOK(index));
    EXPECT_FALSE(services->IsWydexEnabled());
}

TEST(DnDServicesTest, ABadArrangementIsRefusedAndChangesNothing)
{
    WydexTest::Machine machine("groups-square.json");
    DnDServices* services = machine.services();
    ASSERT_EQ(services->EnableWydex(0), 0);
    const std::vector<Runtime::DesktopTopology> desktops = services->GetTopology();
    ASSERT_EQ(desktops.size(), 1u);
    const std::vector<Runtime::TopologyDisplay> group = desktops[0].displays;
    ASSERT_EQ(group.size(), 4u);
    const std::string stored = WydexTest::GroupLines().at("adapter 0  group 0");

    auto with = [&](const std::function<void(std::vector<Runtime::TopologyDisplay>&)>& change) {
        std::vector<Runtime::TopologyDisplay> order = group;
        change(order);
        return order;
    };
    struct Case {
        const char* name;
        int index;
        std::vector<Runtime::TopologyDisplay> order;
    } cases[] = {
        {"unknown group", 5, group},
        {"index -1", -1, group},
        {"empty", 0, {}},
        {"one entry", 0, with([](auto& o) { o.resize(1); })},
        {"display twice", 0, with([](auto& o) { o[1].display = o[0].display; })},
        {"unknown display", 0, with([](auto& o) { o[3].display.displayLogicalIndex = 9; })},
        {"two in one cell", 0, with([](auto& o) { o[1].gridColumn = o[0].gridColumn, o[1].gridRow = o[0].gridRow; })},
        {"column outside", 0, with([](auto& o) { o[2].gridColumn = 2; })},
        {"row negative", 0, with([](auto& o) { o[2].gridRow = -1; })},
        {"10,000 entries", 0, with([](auto& o) { o.resize(10000, o[0]); })},
    };
    machine.control.ClearJournal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(services->RearrangeWydex(c.index, c.order));
    }
    EXPECT_EQ(machine.Calls("Vyx2_Display_SLSMapConfig_Rearrange"), 0);
    EXPECT_EQ(WydexTest::GroupLines().at("adapter 0  group 0"), stored);
    EXPECT_FALSE(services->DeleteWydex(0, 7));
    EXPECT_FALSE(services->DeleteWydex(-1, 0));
    EXPECT_FALSE(services->WydexOK(3));
}

TEST(DnDServicesTest, WhilePausedEveryOperationIsRefused)
{
    WydexTest::Machine machine("groups-stored.json");
    DnDServices* services = machine.services();
    EXPECT_TRUE(services->IsWydexSupported());
    services->Pause();
    machine.control.ClearJournal();
    KxTest::CapturedLog log;
    struct Case {
        const char* logName;
        std::function<bool()> refused;
    } cases[] = {
        {"EnableWydex", [&] { return services->EnableWydex(0) == -1; }},
        {"DisableWydex", [&] { return !services->DisableWydex(); }},
        {"DeleteWydex", [&] { return !services->DeleteWydex(); }},
        {"DeleteWydex", [&] { return !services->DeleteWydex(0, 0); }},
        {"RearrangeWydex", [&] { return !services->RearrangeWydex(0, {}); }},
        {"WydexOK", [&] { return !services->WydexOK(-1); }},
        {"GetTopology", [&] { return services->GetTopology().empty(); }},
        {"IsEasyWydexAvilable", [&] { return !services->IsEasyWydexAvailable(1); }},
        {"IsEnoughDisplaysForWydex", [&] { return !services->IsEnoughDisplaysForWydex(); }},
        {"IsWydexEnabled", [&] { return !services->IsWydexEnabled(); }},
        {"IsWydexSupported", [&] { return !services->IsWydexSupported(); }},
        {"GetTopology", [&] {
             DisplayTopologyInfo info;
             VyxDisplayID id;
             id.displayLogicalIndex = id.displayPhysicalIndex = id.logicalAdapterIndex = id.physicalAdapterIndex = 0;
             return !services->GetDisplayTopologyInfo(id, info) && !info.found;
         }},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logName);
        EXPECT_TRUE(c.refused());
        expected.push_back(std::string("DnDServices::") + c.logName + "() called while Paused");
    }
    std::vector<std::string> refusals;
    for (const std::string& line : log.Lines())
        if (line.ends_with("called while Paused")) {
            EXPECT_EQ(line.rfind("ERROR\t", 0), 0u) << line;
            refusals.push_back(line.substr(line.rfind('\t') + 1));
        }
    EXPECT_EQ(refusals, expected);
    EXPECT_EQ(machine.CallsOf("Vyx2_"), std::vector<std::string>{});
    EXPECT_TRUE(WydexTest::GroupLines().count("adapter 0  group 0"));

    // Back: subscriptions again, every answer computed afresh.
    services->Unpause();
    services->Unpause();
    EXPECT_EQ(Recomputed(machine).size(), Answers().size());
    EXPECT_EQ(services->EnableWydex(0), 0);
}

TEST(DnDServicesTest, EveryOperationLogsItsEntryAndExit)
{
    WydexTest::Machine machine("groups-row.json");
    KxTest::CapturedLog log;
    machine.services()->IsEasyWydexAvailable(2);
    machine.services()->WydexOK(-1);
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines())
        if (line.find("ENTER:") != std::string::npos || line.find("EXIT:") != std::string::npos)
            lines.push_back(line.substr(line.rfind('\t') + 1));
    EXPECT_EQ(lines, (std::vector<std::string>{"ENTER: IsEasyWydexAvailable", "EXIT:  IsEasyWydexAvailable",
                                               "ENTER: WydexOK", "EXIT:  WydexOK"}));
}

// The pages' thread and the main thread ask and change while the event
// thread marks the answers stale.
TEST(DnDServicesTest, CallersOnTwoThreadsWhileEventsArrive)
{
    WydexTest::Machine machine("groups-row.json");
    DnDServices* services = machine.services();
    constexpr int kRounds = 40;
    std::thread mainThread([&] {
        for (int i = 0; i < kRounds; ++i) {
            services->IsWydexEnabled();
            services->IsEasyWydexAvailable(i % 2);
            DisplayTopologyInfo info;
            VyxDisplayID id;
            id.displayLogicalIndex = id.displayPhysicalIndex = i % 3;
            id.logicalAdapterIndex = id.physicalAdapterIndex = 0;
            services->GetDisplayTopologyInfo(id, info);
        }
    });
    GpuRuntimeTest::WhileTheMainThreadWorks(
        kRounds, {Platform::WM_DISPLAYCHANGE, KX_EVENT_GPUS_DIRTY, KX_EVENT_DISPLAYS_DIRTY}, [&](int round) {
            services->IsWydexSupported();
            services->IsEnoughDisplaysForWydex();
            if (round % 10 == 0) {
                const int index = services->EnableWydex(0);
                if (index != -1)
                    services->DeleteWydex(0, index);
            }
            services->GetTopology();
        });
    mainThread.join();
    machine.machine.Sync();
    EXPECT_TRUE(services->IsWydexSupported());
    EXPECT_EQ(WydexTest::Draw(services->GetTopology()).size(), 3u);
}

// The quick setup's two questions per machine: on the only GPU driving
// displays (mode 0) and whether some GPU can take it (mode 1), with the
// group's GPU the one with the most displays.
TEST(DnDServicesTest, TheQuickSetupQuestionsPerMachine)
{
    struct Case {
        const char* name;
        const char* fixture;
        std::vector<std::vector<std::string>> setup;
        const char* failing;
        bool onlyGpu, someGpu;
        int gridQueries; // of the mode 0 question
        int groupAdapter;
    } cases[] = {
        {"one GPU", "groups-row.json", {}, nullptr, true, true, 1, 0},
        {"two GPUs drive displays", "groups-two-gpus.json", {}, nullptr, false, true, 0, 1},
        {"a group exists", "groups-row.json", {{"group-create", "0", "1", "3", "0", "1", "2"}}, nullptr, false, true,
         0, -1},
        {"no clock readable", "groups-row.json", {}, "Vyx2_Adapter_ObservedClockInfo_Get", true, false, 1, -1},
        {"no grid for the displays", "groups-row.json", {}, "Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get", false,
         false, 1, -1},
        {"two displays", "groups-row.json", {{"unplug", "0", "2"}}, nullptr, false, false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WydexTest::Machine machine(c.fixture, c.setup);
        DnDServices* services = machine.services();
        if (c.failing)
            machine.control.FailCall(c.failing, -1);
        machine.control.ClearJournal();
        EXPECT_EQ(services->IsEasyWydexAvailable(0), c.onlyGpu);
        EXPECT_EQ(machine.Calls("Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get"), c.gridQueries);
        EXPECT_EQ(services->IsEasyWydexAvailable(1), c.someGpu);
        machine.control.FailCall(nullptr, 0);
        if (c.groupAdapter == -1)
            continue;
        Runtime::WydexEnableResult result;
        EXPECT_NE(services->EnableWydex(1, &result), -1);
        EXPECT_EQ(result.adapterIndex, c.groupAdapter);
    }
}

// On the test's own machine, which has no GPU.
TEST(DnDServicesTest, WithoutGpusNoDisplayHasADesktopPlace)
{
    VyxDisplayID known;
    known.displayLogicalIndex = 0;
    known.logicalAdapterIndex = 0;
    for (const VyxDisplayID& display : {VyxDisplayID{}, known}) {
        DisplayTopologyInfo info = KxTest::StaleTopology();
        EXPECT_FALSE(ServiceLocator::GetDnDServices()->GetDisplayTopologyInfo(display, info));
        KxTest::ExpectNoPlace(info);
    }
    ServiceLocator::DestroyAll();
}

// Without a GPU the surface calls answer "none"; paused, each says it was
// refused.
TEST(DnDServicesTest, WithoutGpusTheSingleSurfaceIsNeverActive)
{
    Runtime::DnDServices* services = ServiceLocator::GetDnDServices();
    Core::ISingleSurface* surface = services;
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        if (paused)
            services->Pause();
        KxTest::CapturedLog log;
        EXPECT_FALSE(surface->IsWydexEnabled());
        EXPECT_EQ(surface->EnableWydex(1), -1);
        // With no group to disable, nothing failed.
        EXPECT_EQ(surface->DisableWydex(), !paused);
        EXPECT_FALSE(surface->IsEasyWydexAvailable(1));
        std::vector<std::string> refusals;
        for (const std::string& line : log.Lines())
            if (line.ends_with("() called while Paused"))
                refusals.push_back(line.substr(line.rfind('\t') + 1));
        const std::vector<std::string> expected =
            paused ? std::vector<std::string>{"DnDServices::IsWydexEnabled() called while Paused",
                                              "DnDServices::EnableWydex() called while Paused",
                                              "DnDServices::DisableWydex() called while Paused",
                                              "DnDServices::IsEasyWydexAvilable() called while Paused"}
                   : std::vector<std::string>{};
        EXPECT_EQ(refusals, expected);
    }
    services->Unpause();
    ServiceLocator::DestroyAll();
}

} // namespace
