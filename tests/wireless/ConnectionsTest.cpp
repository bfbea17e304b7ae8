// Several Wi-Fi Display connections of one server core at once, each with a
// link of its own, and the client calls that go on while a connection waits
// for its sink.
#include "tests/support/Wait.h"
#include "tests/wireless/MovableClock.h"
#include "tests/wireless/ServerFixture.h"
#include "tools/wdsink/WDSink.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>

namespace {

// A test-mode core whose clock stands still unless the test moves it.
struct Core {
    Core() { server.core->SetClock(&clock); }

    WDTest::MovableClock clock;
    WDTest::Server server;
};

// The eight connections test mode offers stream at once, each to its own
// sink; a ninth is refused while they are open. One sink tearing down mid
// stream ends its connection only: the others pause, play and tear down.
TEST(WfdConnections, EightSinksStreamAtOnceAndOneEndingLeavesTheOthers)
{
    Core c;
    constexpr int kCount = 8;
    std::array<std::uint16_t, kCount> ports{};
    std::array<MirovaHandle, kCount> handles{};
    std::array<WDSink, kCount> sinks;
    for (int i = 0; i < kCount; ++i) {
        ports[i] = WDTest::FreePort();
        MirovaStatus_e status = MIROVA_STATUS_ERROR;
        handles[i] = c.server.Connect(MIROVA_PROTOCOL_WFD10, ports[i], &status);
        EXPECT_EQ(status, MIROVA_STATUS_CONNECT_PENDING) << i;
    }
    MirovaStatus_e refused = MIROVA_STATUS_ERROR;
    c.server.Connect(MIROVA_PROTOCOL_WFD10, WDTest::FreePort(), &refused);
    EXPECT_EQ(refused, MIROVA_STATUS_MAXHANDLES);

    // The sinks come in reverse order: no connection waits for another's sink.
    for (int i = kCount - 1; i >= 0; --i) {
        ASSERT_TRUE(sinks[i].Connect(ports[i], 20000)) << i;
        ASSERT_TRUE(sinks[i].PlayThrough()) << i << ::testing::PrintToString(sinks[i].Log());
    }
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(c.server.WaitFor(handles[i], MIROVA_STATE_CONNECTED_STREAMING)) << i;

    constexpr int kEnding = 3;
    const auto teardown = sinks[kEnding].Call("TEARDOWN");
    ASSERT_TRUE(teardown);
    EXPECT_EQ(teardown->status, 200);
    ASSERT_TRUE(c.server.WaitGone(handles[kEnding]));
    EXPECT_EQ(c.server.core->GetConnectionCount(), kCount - 1);

    for (int i = 0; i < kCount; ++i) {
        if (i == kEnding)
            continue;
        EXPECT_EQ(c.server.StateOf(handles[i]), MIROVA_STATE_CONNECTED_STREAMING) << i;
        const auto paused = sinks[i].Call("PAUSE");
        ASSERT_TRUE(paused) << i;
        EXPECT_EQ(paused->status, 200) << i;
        EXPECT_TRUE(c.server.WaitFor(handles[i], MIROVA_STATE_CONNECTED_STREAM_PAUSED)) << i;
        EXPECT_EQ(sinks[i].Call("PLAY")->status, 200) << i;
        EXPECT_TRUE(c.server.WaitFor(handles[i], MIROVA_STATE_CONNECTED_STREAMING)) << i;
    }
    for (int i = 0; i < kCount; ++i) {
        if (i == kEnding)
            continue;
        EXPECT_EQ(sinks[i].Call("TEARDOWN")->status, 200) << i;
        EXPECT_TRUE(c.server.WaitGone(handles[i])) << i;
        EXPECT_FALSE(sinks[i].Failed()) << i;
    }
    EXPECT_EQ(c.server.core->GetConnectionCount(), 0);
}

// While a connection waits for its sink, every client call is answered, and
// the wait goes on: had a call waited for it to end, the connection would
// have left its link state (only its sink, the time-out or a disconnect end
// the wait, and the sink comes last).
TEST(WfdConnections, ClientCallsAreAnsweredWhileAConnectionWaitsForItsSink)
{
    Core c;
    CMirova_WD1& core = *c.server.core;
    const std::uint16_t port = WDTest::FreePort();
    MirovaStatus_e status = MIROVA_STATUS_ERROR;
    const MirovaHandle waiting = c.server.Connect(MIROVA_PROTOCOL_WFD10, port, &status);
    EXPECT_EQ(status, MIROVA_STATUS_CONNECT_PENDING);
    ASSERT_TRUE(c.server.WaitFor(waiting, MIROVA_STATE_CONNECTING_LINK_INIT));

    // From another thread than the one that connected, as a second client.
    std::thread client([&] {
        MirovaConfig_t config{};
        EXPECT_EQ(core.GetConfig(&config), MIROVA_STATUS_SUCCESS);
        EXPECT_EQ(core.SetConfig(&config), MIROVA_STATUS_SUCCESS);
        MirovaConnectionConfig_t connection{};
        EXPECT_EQ(core.GetConnectionConfig(waiting, &connection), MIROVA_STATUS_SUCCESS);
        EXPECT_EQ(core.SetConnectionConfig(-1, &connection), MIROVA_STATUS_SUCCESS);
        MirovaHandle listed = -1;
        EXPECT_EQ(core.QueryConnectionList(0, &listed), MIROVA_STATUS_SUCCESS);
        EXPECT_EQ(listed, waiting);
        MirovaConnectionInfo_t info{};
        EXPECT_EQ(core.GetConnectionInfo(waiting, 0, &info), MIROVA_STATUS_SUCCESS);
        core.ReportStatus();
        EXPECT_EQ(core.SendCommand(waiting, "KEYFRAME"), MIROVA_STATUS_UNSUPPORTED);
        // A second connection, and its disconnect during its own link set-up.
        MirovaStatus_e second = MIROVA_STATUS_ERROR;
        const MirovaHandle other = c.server.Connect(MIROVA_PROTOCOL_WFD10, WDTest::FreePort(), &second);
        EXPECT_EQ(second, MIROVA_STATUS_CONNECT_PENDING);
        EXPECT_EQ(core.Disconnect(other), MIROVA_STATUS_PENDING);
        EXPECT_TRUE(c.server.WaitGone(other)) << "gone with one disconnect";
    });
    client.join();
    EXPECT_EQ(c.server.StateOf(waiting), MIROVA_STATE_CONNECTING_LINK_INIT);

    WDSink sink;
    ASSERT_TRUE(sink.Connect(port, 20000));
    ASSERT_TRUE(sink.PlayThrough()) << ::testing::PrintToString(sink.Log());
    ASSERT_TRUE(c.server.WaitFor(waiting, MIROVA_STATE_CONNECTED_STREAMING));
    EXPECT_EQ(sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(c.server.WaitGone(waiting));
}

// One disconnect ends a connection whatever its state: waiting for its sink,
// with its sink connected but not yet answering, streaming and paused. The
// sink that is asked to tear down does not answer: the server ends the
// session itself.
TEST(WfdConnections, OneDisconnectEndsAConnectionInEveryState)
{
    struct Case {
        const char* name;
        // Brings the connection to its state with the sink (which may stay away).
        std::function<bool(WDSink&, std::uint16_t)> reach;
        MirovaState_e state;
    };
    const Case cases[] = {
        {"waiting for its sink", [](WDSink&, std::uint16_t) { return true; }, MIROVA_STATE_CONNECTING_LINK_INIT},
        {"sink connected, M1 unanswered",
         [](WDSink& sink, std::uint16_t port) { return sink.Connect(port, 20000) && sink.Expect("OPTIONS"); },
         MIROVA_STATE_CONNECTING_LINK_CONFIGURE},
        {"streaming", [](WDSink& sink, std::uint16_t port) { return sink.Connect(port, 20000) && sink.PlayThrough(); },
         MIROVA_STATE_CONNECTED_STREAMING},
        {"paused",
         [](WDSink& sink, std::uint16_t port) {
             return sink.Connect(port, 20000) && sink.PlayThrough() && sink.Call("PAUSE");
         },
         MIROVA_STATE_CONNECTED_STREAM_PAUSED},
    };
    for (const Case& test : cases) {
        Core c;
        const std::uint16_t port = WDTest::FreePort();
        const MirovaHandle handle = c.server.Connect(MIROVA_PROTOCOL_WFD10, port);
        WDSink sink;
        ASSERT_TRUE(test.reach(sink, port)) << test.name;
        ASSERT_TRUE(c.server.WaitFor(handle, test.state)) << test.name;
        // The end is under way when the call returns, and needs no second call.
        EXPECT_EQ(c.server.core->Disconnect(handle), MIROVA_STATUS_PENDING) << test.name;
        EXPECT_TRUE(c.server.WaitGone(handle)) << test.name;
        EXPECT_EQ(c.server.core->GetConnectionCount(), 0) << test.name;
    }
}

} // namespace
