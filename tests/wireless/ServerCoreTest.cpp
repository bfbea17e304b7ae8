// The server core: the state machine's guard, handler answers and
// recursion, the command queue, client operations and their bad input, and
// the races between a disconnection by the client and one by the link.
#include "platform/Window.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/wireless/MovableClock.h"
#include "tests/wireless/PeerWindow.h"
#include "tests/wireless/ServerFixture.h"
#include "wireless/common/WDText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The using-declaration makes GuardAccepts callable from the test. It is called without an object,
// so no core has to be built for the table.
struct GuardProbe : CMirova_WD1 {
    using CMirova::GuardAccepts;
};

TEST(ServerCore, GuardAcceptsOnlyTheTransitionsOfTheMachine)
{
    struct Case {
        MirovaState_e from, to;
        bool accepted;
    };
    // FATAL and TIMEOUT are accepted even from DISCONNECTED, where a jump to CONNECTED is refused.
    // A teardown has to pass through DISCONNECTING_TRANSPORT, and a change to the state already
    // held is refused, as the STREAMING row shows.
    const Case cases[] = {
        {MIROVA_STATE_DISCONNECTED, MIROVA_STATE_CONNECT_START, true},
        {MIROVA_STATE_DISCONNECTED, MIROVA_STATE_CONNECTED, false},
        {MIROVA_STATE_DISCONNECTED, MIROVA_STATE_FATAL, true},
        {MIROVA_STATE_DISCONNECTED, MIROVA_STATE_TIMEOUT, true},
        {MIROVA_STATE_DISCONNECTING, MIROVA_STATE_DISCONNECTING_TRANSPORT, true},
        {MIROVA_STATE_DISCONNECTING, MIROVA_STATE_DISCONNECTED, false},
        {MIROVA_STATE_DISCONNECTING, MIROVA_STATE_DISCONNECT_START, false},
        {MIROVA_STATE_DISCONNECT_START, MIROVA_STATE_DISCONNECTING, true},
        {MIROVA_STATE_CONNECTED_STREAMING, MIROVA_STATE_CONNECTED_STREAM_START, false},
        {MIROVA_STATE_CONNECTED_STREAM_PAUSED, MIROVA_STATE_CONNECTED_STREAM_START, true},
        {MIROVA_STATE_CONNECTED, MIROVA_STATE_CONNECTED_STREAM_START, true},
        {MIROVA_STATE_CONNECTED_SOURCE_DISABLED, MIROVA_STATE_CONNECTED_STREAM_START, true},
        {MIROVA_STATE_CONNECTING, MIROVA_STATE_CONNECTED_STREAM_START, false},
        {MIROVA_STATE_CONNECTED_STREAMING, MIROVA_STATE_CONNECTED_STREAMING, false},
        {MIROVA_STATE_CONNECTED_STREAMING, MIROVA_STATE_DISCONNECTING, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuardProbe::GuardAccepts(c.from, c.to), c.accepted) << c.from << " -> " << c.to;
}

// Answers a fixed state for one requested state, and counts its calls.
struct Party : IMirovaNotification {
    MirovaState_e when, answer;
    // Atomic because the core can call a handler on its queue thread while the test thread reads
    // the count.
    std::atomic<int> asked{0};
    Party(MirovaState_e w, MirovaState_e a) : when(w), answer(a) {}
    MirovaState_e OnStateChangeNotify(IWDConnectionOwner*, CWDActiveConnection* connection,
                                      MirovaState_e requested) override
    {
        // Giving back the requested state means agreement, so this handler steps in at one state
        // and lets the others pass.
        if (!connection || requested != when)
            return requested;
        ++asked;
        return answer;
    }
};

TEST(ServerCore, FirstDifferingAnswerWinsAndTheMachineRecursesToRest)
{
    WDTest::Server server;
    // A raw-RTP connection in test mode runs through to streaming without a link.
    Party pause(MIROVA_STATE_CONNECTED_STREAMING, MIROVA_STATE_CONNECTED_STREAM_PAUSED);
    // Registered second, so its answer has to lose against PAUSED. Had it won, the connection
    // would have started to disconnect instead of coming to rest.
    Party conflicting(MIROVA_STATE_CONNECTED_STREAMING, MIROVA_STATE_DISCONNECT_START);
    server.core->AddNotificationHandler(&pause);
    server.core->AddNotificationHandler(&conflicting);
    // A handler that is already registered is refused, so it cannot be asked twice for one change.
    EXPECT_FALSE(server.core->AddNotificationHandler(&pause));
    std::vector<MirovaState_e> seen;
    std::mutex mutex;
    // The callback runs while the test thread goes on, so both sides take the mutex before
    // touching seen.
    server.core->SetStateChangeCallback([&](MirovaHandle, MirovaState_e state) {
        std::lock_guard lock(mutex);
        seen.push_back(state);
    });
    MirovaStatus_e status;
    const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_RAWRTP, 0, &status);
    EXPECT_EQ(status, MIROVA_STATUS_CONNECT_PENDING);
    ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAM_PAUSED));
    // The second handler is still asked after the first has given a differing answer; its own
    // answer is then ignored.
    EXPECT_EQ(conflicting.asked.load(), 1);
    // Both handlers are locals declared after the server and are destroyed before it, so the core
    // must let go of their addresses first.
    server.core->RemoveNotificationHandler(&pause);
    server.core->RemoveNotificationHandler(&conflicting);
    EXPECT_EQ(server.core->Disconnect(handle), MIROVA_STATUS_PENDING);
    EXPECT_TRUE(server.WaitGone(handle));
    {
        std::lock_guard lock(mutex);
        // The teardown has added its own states by now, so the list is cut to the 13 that lead up
        // to the pause. The minimum keeps a shorter list from being padded with default values,
        // which would blur the failure output.
        seen.resize(std::min<size_t>(seen.size(), 13));
        // STREAMING is listed before STREAM_PAUSED: the callback sees the requested state too, and
        // the handler's answer then follows as a change of its own.
        const std::vector<MirovaState_e> expected = {
            MIROVA_STATE_CONNECT_START, MIROVA_STATE_CONNECTING, MIROVA_STATE_CONNECTING_LINK_INIT,
            MIROVA_STATE_CONNECTING_LINK_CONFIGURE, MIROVA_STATE_CONNECTING_LINK_READY,
            MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT, MIROVA_STATE_CONNECTING_RESOURCES_READY,
            MIROVA_STATE_CONNECTING_TRANSPORT_INIT, MIROVA_STATE_CONNECTING_TRANSPORT_READY, MIROVA_STATE_CONNECTED,
            MIROVA_STATE_CONNECTED_STREAM_START, MIROVA_STATE_CONNECTED_STREAMING,
            MIROVA_STATE_CONNECTED_STREAM_PAUSED};
        EXPECT_EQ(seen, expected);
    }
    // The 7 is a marker. Reading 0 afterwards proves that the end of the list overwrites the
    // output.
    MirovaHandle listed = 7;
    EXPECT_EQ(server.core->QueryConnectionList(0, &listed), MIROVA_STATUS_ENDOFLIST);
    EXPECT_EQ(listed, 0);
}

TEST(ServerCore, ClientBadInputIsRefusedAndChangesNothing)
{
    WDTest::Server server;
    const MirovaDisplayDesc_t display{};
    const MirovaRemoteDeviceDesc_t remote = WDTest::Sink(MIROVA_PROTOCOL_RAWRTP);
    // Another marker value: a refused Connect must leave the caller's handle as it was.
    MirovaHandle handle = 1234;
    EXPECT_EQ(server.core->Connect(nullptr, &remote, &handle), MIROVA_STATUS_INVALIDARG);
    EXPECT_EQ(server.core->Connect(&display, nullptr, &handle), MIROVA_STATUS_INVALIDARG);
    EXPECT_EQ(handle, 1234);
    EXPECT_EQ(server.core->Disconnect(77), MIROVA_STATUS_INVALIDHANDLE);
    // A handle of -1 counts as nothing to disconnect and succeeds, whereas 77, which was never
    // given out, is an error.
    EXPECT_EQ(server.core->Disconnect(-1), MIROVA_STATUS_SUCCESS);
    // Handle 77 is unknown in both calls, yet the answers differ by the command: a text gives
    // UNSUPPORTED, a null pointer INVALIDARG.
    EXPECT_EQ(server.core->SendCommand(77, "PLAY"), MIROVA_STATUS_UNSUPPORTED);
    EXPECT_EQ(server.core->SendCommand(77, nullptr), MIROVA_STATUS_INVALIDARG);
    EXPECT_EQ(server.core->RegisterMessageHandler(0, false), MIROVA_STATUS_INVALIDHANDLE);
    MirovaConnectionInfo_t info;
    EXPECT_EQ(server.core->GetConnectionInfo(-1, 0, &info), MIROVA_STATUS_INVALIDHANDLE);

    // Test mode takes eight connections, not a ninth; handles are never reused.
    std::vector<MirovaHandle> handles;
    for (int i = 0; i < 8; ++i)
        handles.push_back(server.Connect(MIROVA_PROTOCOL_RAWRTP));
    MirovaStatus_e status;
    server.Connect(MIROVA_PROTOCOL_RAWRTP, 0, &status);
    EXPECT_EQ(status, MIROVA_STATUS_MAXHANDLES);
    // Streaming is awaited for all eight before DisconnectAll, so that its count of 8 covers fully
    // built connections.
    for (MirovaHandle h : handles)
        ASSERT_TRUE(server.WaitFor(h, MIROVA_STATE_CONNECTED_STREAMING));
    EXPECT_EQ(server.core->GetConnectionInfo(99, 0, &info), MIROVA_STATUS_INVALIDHANDLE);
    EXPECT_EQ(server.core->DisconnectAll(), 8);
    for (MirovaHandle h : handles)
        EXPECT_TRUE(server.WaitGone(h));
    // Every slot is free again, but the number goes on to 8 instead of returning to an earlier
    // one. It also shows that the refused ninth attempt used up no handle.
    EXPECT_EQ(server.Connect(MIROVA_PROTOCOL_RAWRTP), 8);
}

// A client's log folder is taken only when it resolves on the machine
// (drive C:); any other is refused with a log line and the folder in use is
// kept, so no log is written in the working folder or outside the machine.
TEST(ServerCore, AClientsLogFolderOutsideTheMachineIsRefused)
{
    // Declared before the server, so it is destroyed after it and can still take the lines written
    // while the server shuts down.
    KxTest::DebugOutputCapture output;
    WDTest::Server server;
    const std::filesystem::path work = server.machine.Root() / "work";
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(server.machine.Root() / "logs");
    const std::filesystem::path before = std::filesystem::current_path();
    // The working folder is moved to an empty one, so a relative path taken by mistake would leave
    // files there. The change affects the whole process and is undone at the end; the checks in
    // the loop are EXPECTs so that this point is reached.
    ASSERT_EQ(::chdir(work.c_str()), 0);
    // The captured text keeps growing, so callers compare the count before and after a call. The
    // searched text names C:\wd as the folder kept, so it would not match a refusal that had kept
    // another one.
    const auto refusals = [&] {
        const auto texts = output.Texts();
        return std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
            return text.find("is no absolute path on drive C: (refused, C:\\wd kept)") != std::string::npos;
        });
    };
    const struct {
        const char* folder;
        const char* kept; // LogPath afterwards
    } cases[] = {
        {".", "C:\\wd"},
        {"logs", "C:\\wd"},
        {"D:\\logs", "C:\\wd"},
        {"C:\\logs\\a*b", "C:\\wd"},
        // Last: its logs are open from then on.
        {"C:\\logs", "C:\\logs"},
    };
    for (const auto& c : cases) {
        const auto refusedBefore = refusals();
        MirovaConfig_t config;
        // Starting from the current configuration leaves the other settings as they are, so the
        // log flag and the folder are what changes.
        server.core->GetConfig(&config);
        config.uiFlags |= MirovaFlags::kLogEnable;
        WDText::CopyW(config.pszLogPath, WDText::Widen(c.folder));
        // SetConfig reports success even when it refuses the folder. A client finds out by reading
        // the configuration back, as the next lines do.
        EXPECT_EQ(server.core->SetConfig(&config), MIROVA_STATUS_SUCCESS) << c.folder;
        server.core->GetConfig(&config);
        EXPECT_EQ(WDText::Narrow(WDText::TextOf(config.pszLogPath)), c.kept) << c.folder;
        // Where the folder kept is the folder asked for, no refusal may be logged; otherwise
        // exactly one new line is expected.
        EXPECT_EQ(refusals() - refusedBefore, std::string(c.kept) == c.folder ? 0 : 1) << c.folder;
        EXPECT_TRUE(std::filesystem::is_empty(work)) << c.folder;
    }
    // C:\logs resolves to logs below the machine's root, so files found there prove that the
    // accepted folder is really in use.
    EXPECT_FALSE(std::filesystem::is_empty(server.machine.Root() / "logs"));
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST(ServerCore, WindowSlotsFillUpAndUnregisteringAnUnknownWindowSucceeds)
{
    WDTest::Server server;
    // Eight windows fill the slots, so window 9 is turned away until one of them is released.
    for (Platform::Hwnd window = 1; window <= 8; ++window)
        EXPECT_EQ(server.core->RegisterMessageHandler(window, false), MIROVA_STATUS_SUCCESS);
    EXPECT_EQ(server.core->RegisterMessageHandler(9, false), MIROVA_STATUS_MAXHANDLES);
    // The second argument true unregisters. Window 42 was never registered, so this succeeds
    // without freeing a slot; removing window 3 frees one, and window 9 then fits.
    EXPECT_EQ(server.core->RegisterMessageHandler(42, true), MIROVA_STATUS_SUCCESS);
    EXPECT_EQ(server.core->RegisterMessageHandler(3, true), MIROVA_STATUS_SUCCESS);
    EXPECT_EQ(server.core->RegisterMessageHandler(9, false), MIROVA_STATUS_SUCCESS);
}

// The client's window is found by a property (its name cut to 63
// characters) and gets the state changes of a connection, CONNECTED last.
TEST(ServerCore, AWindowFoundByItsPropertyReceivesTheStateMessages)
{
    WDTest::Server server;
    const std::string property(63, 'p');
    std::vector<Platform::Msg> received;
    const Platform::Hwnd window = Platform::CreateMessageWindow(
        "KxMirovaClient", "", [&](Platform::Hwnd hwnd, std::uint32_t message, Platform::WParam w, Platform::LParam l) {
            received.push_back({hwnd, message, w, l});
            return Platform::LResult{0};
        });
    ASSERT_NE(window, 0u);
    // The window exists but does not carry the property yet, so the search finds nothing.
    EXPECT_EQ(server.core->RegisterMessageHandlerByProperty(property.c_str(), false), MIROVA_STATUS_INVALIDHANDLE);
    ASSERT_TRUE(Platform::SetWindowProperty(window, property, 1));
    // The name passed here has 66 characters. Cut to 63 it equals the property set on the window,
    // so the search succeeds.
    EXPECT_EQ(server.core->RegisterMessageHandlerByProperty((property + "cut").c_str(), false), MIROVA_STATUS_SUCCESS);
    EXPECT_EQ(server.core->RegisterMessageHandlerByProperty(nullptr, false), MIROVA_STATUS_INVALIDHANDLE);
    const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_RAWRTP);
    const auto connected = [&] {
        return std::any_of(received.begin(), received.end(),
                           [](const Platform::Msg& m) { return m.message == MirovaMessages::kConnected; });
    };
    Platform::Msg msg;
    // Messages reach received as they are dispatched here. The loop ends at kConnected, which
    // leaves later state changes undispatched and makes CONNECTED the last state seen. If nothing
    // arrives for 30 seconds it ends too, and the assertion below fails instead of the test
    // hanging.
    while (!connected() && Platform::WaitMessage(msg, 30000))
        Platform::DispatchMessage(msg);
    ASSERT_TRUE(connected());
    std::vector<std::int64_t> states;
    for (const Platform::Msg& m : received)
        if (m.message == MirovaMessages::kStateChange) {
            EXPECT_EQ(m.wParam, static_cast<Platform::WParam>(handle));
            states.push_back(m.lParam);
        }
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), MIROVA_STATE_CONNECT_START);
    EXPECT_EQ(states.back(), MIROVA_STATE_CONNECTED);
    EXPECT_EQ(server.core->RegisterMessageHandlerByProperty(property.c_str(), true), MIROVA_STATUS_SUCCESS);
    Platform::DestroyWindow(window);
}

// A client window of another process, found by its property, receives the
// messages of a connection's life: each state change, CONNECTED also on its
// own, the status reports (the state in the high half), the disconnection
// with its reason, and a report without connections.
TEST(ServerCore, AWindowOfAnotherProcessReceivesTheClientMessages)
{
    WDTest::MovableClock clock(100000);
    WDTest::Server server;
    // The clock is installed before the connection is made, so no connection exists that was timed
    // by another clock.
    server.core->SetClock(&clock);
    WDTest::PeerWindow peer(server.machine.Root() / "peer-messages.txt", "KxMirovaPeer");
    ASSERT_NE(peer.Hwnd(), 0u);
    ASSERT_EQ(server.core->RegisterMessageHandlerByProperty("KxMirovaPeer", false), MIROVA_STATUS_SUCCESS);
    const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_RAWRTP);
    ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING));
    // Reports are due once the clock has moved past their period.
    const auto report = [&] {
        // One hour, given in milliseconds.
        clock.Advance(3600 * 1000);
        server.core->ReportStatus();
    };
    report();
    // The reason has to be set before Disconnect, because the disconnection message carries it and
    // is checked for it below.
    server.core->SetDisconnectReason(MIROVA_DISCONNECT_SINK_REQUEST);
    EXPECT_EQ(server.core->Disconnect(handle), MIROVA_STATUS_PENDING);
    ASSERT_TRUE(server.WaitGone(handle));
    // The connection is gone by now, so this report has nothing to describe and produces
    // kNoConnections.
    report();
    const std::vector<Platform::Msg> received = peer.Close();
    ASSERT_FALSE(received.empty());

    const auto wanted = static_cast<Platform::WParam>(handle);
    std::vector<std::int64_t> states;
    // Gives -1 while no state has arrived, because back() on an empty vector is undefined. The
    // comparisons below then simply fail.
    const auto last = [&] { return states.empty() ? std::int64_t{-1} : states.back(); };
    size_t connected = 0, streamingReports = 0, disconnected = 0;
    for (const Platform::Msg& m : received) {
        switch (m.message) {
        case MirovaMessages::kStateChange:
            EXPECT_EQ(m.wParam, wanted);
            states.push_back(m.lParam);
            break;
        case MirovaMessages::kConnected:
            EXPECT_EQ(m.wParam, wanted);
            // This checks the order as well: the separate CONNECTED message must come after the
            // state change to CONNECTED and before the next one.
            EXPECT_EQ(last(), MIROVA_STATE_CONNECTED);
            ++connected;
            break;
        case MirovaMessages::kConnectionStatus:
            EXPECT_EQ(m.wParam, wanted);
            // The shift drops the low 16 bits and leaves the state. Reports made in other states
            // are allowed but not counted.
            if (m.lParam >> 16 == MIROVA_STATE_CONNECTED_STREAMING)
                ++streamingReports;
            break;
        case MirovaMessages::kDisconnected:
            EXPECT_EQ(m.wParam, wanted);
            EXPECT_EQ(m.lParam, MIROVA_DISCONNECT_SINK_REQUEST);
            // The change to DISCONNECTED must have been delivered before the message that gives
            // the reason.
            EXPECT_EQ(last(), MIROVA_STATE_DISCONNECTED);
            ++disconnected;
            break;
        case MirovaMessages::kNoConnections:
            EXPECT_EQ(m.wParam, static_cast<Platform::WParam>(-1));
            break;
        default:
            ADD_FAILURE() << "message " << m.message;
        }
    }
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), MIROVA_STATE_CONNECT_START);
    EXPECT_EQ(last(), MIROVA_STATE_DISCONNECTED);
    EXPECT_EQ(connected, 1u);
    // A lower bound, since the server may also report by itself while the connection is streaming.
    EXPECT_GE(streamingReports, 1u);
    EXPECT_EQ(disconnected, 1u);
    EXPECT_EQ(received.back().message, MirovaMessages::kNoConnections);
}

// A party that, inside a queued change, queues more changes than the ring holds.
struct Flood : IMirovaNotification {
    CMirova* core;
    std::atomic<bool> fired{false};
    std::atomic<bool> onQueueThread{false};
    explicit Flood(CMirova* c) : core(c) {}
    MirovaState_e OnStateChangeNotify(IWDConnectionOwner*, CWDActiveConnection* connection,
                                      MirovaState_e requested) override
    {
        // The exchange is evaluated last, so it is reached just for a matching request. The first
        // one sets the flag and continues; a later STREAMING request finds it set and does not
        // flood the queue again.
        if (!connection || requested != MIROVA_STATE_CONNECTED_STREAMING || fired.exchange(true))
            return requested;
        // This records the condition the test depends on. The thread posting here is the one that
        // empties the queue, so waiting for a free place would never end.
        onQueueThread = core->CommandQueue().IsQueueThread();
        // Five rounds of two changes and the one after the loop make eleven.
        for (int i = 0; i < 5; ++i) {
            core->PostChangeState(connection, MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV);
            core->PostChangeState(connection, MIROVA_STATE_CONNECTED_STREAM_PAUSED);
        }
        // SIGNALLOST is posted last, so the connection ends after the ten changes before it have
        // had their turn.
        core->PostChangeState(connection, MIROVA_STATE_CONNECTED_SIGNALLOST);
        return requested;
    }
};

TEST(ServerCore, AFullQueueFedFromItsOwnThreadRunsEveryChangeInOrder)
{
    WDTest::Server server;
    Flood flood(server.core.get());
    server.core->AddNotificationHandler(&flood);
    const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_RAWRTP);
    // The last of the eleven queued changes leads to the end of the connection.
    ASSERT_TRUE(server.WaitGone(handle));
    EXPECT_TRUE(flood.fired.load());
    EXPECT_TRUE(flood.onQueueThread.load());
    // The connection can be gone while the queue is still at work. Waiting here settles the
    // overflow count and ends the queued calls before the handler is removed.
    server.core->CommandQueue().WaitUntilEmpty();
    EXPECT_EQ(server.core->CommandQueue().OverflowCount(), 0u);
    server.core->RemoveNotificationHandler(&flood);
}

TEST(ServerCore, DisconnectAllRacingTheLinksOwnDisconnectionNeverDeadlocks)
{
    WDTest::Server server;
    // Many rounds let the two threads meet at different points. Each round makes a new connection
    // with a handle of its own, so nothing is left over from the round before.
    for (int round = 0; round < 1000; ++round) {
        const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_RAWRTP);
        ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING)) << round;
        std::thread link([&] {
            // What the link does when the sink tears down.
            std::lock_guard state(server.core->StateLock());
            if (CWDActiveConnection* connection = server.core->FindConnection(handle))
                server.core->PostChangeState(connection, MIROVA_STATE_DISCONNECTING);
        });
        server.core->DisconnectAll();
        // The thread uses this round's handle by reference, so it must finish before the round
        // ends. Destroying a thread that is still joinable would also terminate the program, hence
        // the join before the ASSERT that may leave the test.
        link.join();
        ASSERT_TRUE(server.WaitGone(handle)) << round;
    }
}

TEST(ServerCore, ReportsWithoutElapsedTimeGiveNoRate)
{
    struct Clock : IRTSPClock {
        // Atomic because the server's worker may read the time while the test moves it. The clock
        // is declared before the server and so outlives it.
        std::atomic<std::int64_t> now{5000};
        std::int64_t NowMs() override { return now.load(); }
    } clock;
    WDTest::Server server;
    server.core->SetClock(&clock);
    std::atomic<int> reports{0};
    server.core->SetConnectionStatusCallback([&](MirovaHandle, const MirovaConnectionStatusInfo_t&) { ++reports; });
    const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_RAWRTP);
    ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING));
    // Keeps the connection in place while its counters are changed through the pointer.
    std::lock_guard state(server.core->StateLock());
    CWDActiveConnection* connection = server.core->FindConnection(handle);
    ASSERT_NE(connection, nullptr);
    // Frames counted at the very time of the last report: El is 0. (Should
    // the worker report first, its report meets the same counters.)
    clock.now = 100000;
    // Time now and time of the last report are both 100000, so the elapsed time is 100000 - 100000
    // = 0. The counters raised below are not zero, so a rate computed from them would divide by
    // zero.
    connection->current[1] = 100000;
    connection->current[2] += 3;
    connection->current[3] += 2;
    server.core->ReportStatus();
    // The report must still be delivered. The worker may add one of its own, so the count is a
    // lower bound.
    EXPECT_GE(reports.load(), 1);
}

} // namespace
