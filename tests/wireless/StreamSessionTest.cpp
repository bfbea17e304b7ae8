// Sessions that stream: the file source plays a transport stream made with
// ffmpeg to the scripted sink, whose RTP port is GStreamer (which decodes
// what comes) or a plain receiver (which keeps every packet); and the
// streaming check's answer to a lost link.
#include "tests/support/Wait.h"
#include "tests/wireless/MovableClock.h"
#include "tests/wireless/ServerFixture.h"
#include "tests/wireless/StreamSinks.h"
#include "tools/wdsink/WDSink.h"
#include "wireless/RTPTransport.h"
#include "wireless/WDText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kFileMode = 1;
constexpr std::int64_t kClockStartMs = 100000;
// Long enough that the sink's first requests come while it still plays.
constexpr int kLongClipFrames = 300;

// A server of the file kind that plays clip.ts of its machine root, and a
// sink. The core's clock stands still unless the test moves it.
struct FileSession {
    explicit FileSession(int frames, std::uint32_t flags = 0) : clock(kClockStartMs), server(kFileMode)
    {
        server.core->SetClock(&clock);
        made = WDTest::MakeClip(Root() / "clip.ts", frames, Root() / "sent.yuv");
        MirovaConnectionConfig_t config{};
        server.core->GetConnectionConfig(-1, &config);
        WDText::CopyW(config.pszExtendedInfo, u"C:\\clip.ts");
        server.core->SetConnectionConfig(-1, &config);
        MirovaConfig_t serverConfig{};
        server.core->GetConfig(&serverConfig);
        serverConfig.uiFlags |= flags;
        server.core->SetConfig(&serverConfig);
    }
    const std::filesystem::path& Root() const { return server.machine.Root(); }

    // Connects the sink, which takes RTP on rtpPort, and plays through to streaming.
    bool Play(std::uint16_t rtpPort)
    {
        const std::uint16_t port = WDTest::FreePort();
        sink.capabilities.rtpPorts = "RTP/AVP/UDP;unicast " + std::to_string(rtpPort) + " 0 mode=play";
        handle = server.Connect(MIROVA_PROTOCOL_WFD10, port);
        if (!sink.Connect(port, 20000) || !sink.PlayThrough() ||
            !server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING))
            return false;
        // The first keep-alive follows the PLAY reply.
        const auto keepAlive = sink.Expect("GET_PARAMETER");
        return keepAlive && sink.Reply(keepAlive->cseq, 200);
    }
    // Runs f on the connection under StateLock; false when it is gone.
    bool WithConnection(const std::function<void(CWDActiveConnection&)>& f)
    {
        std::lock_guard state(server.core->StateLock());
        CWDActiveConnection* connection = server.core->FindConnection(handle);
        if (connection)
            f(*connection);
        return connection != nullptr;
    }
    bool SourceIn(std::int32_t sourceState)
    {
        bool in = false;
        WithConnection([&](CWDActiveConnection& c) { in = c.streamSource && c.streamSource->InState(sourceState); });
        return in;
    }

    WDTest::MovableClock clock;
    WDTest::Server server;
    bool made = false;
    MirovaHandle handle = -1;
    WDSink sink;
};

TEST(FileStreamSession, TheSinkDecodesTheWholeFile)
{
    FileSession s(30);
    ASSERT_TRUE(s.made);
    const std::uint16_t rtpPort = WDTest::FreeUdpPort();
    WDTest::GStreamerSink gstreamer(rtpPort, s.Root() / "decoded.yuv");
    ASSERT_TRUE(gstreamer.Started());
    ASSERT_TRUE(s.Play(rtpPort)) << ::testing::PrintToString(s.sink.Log());
    // The source stays at the end of the file.
    ASSERT_TRUE(KxTest::WaitUntil([&] { return s.SourceIn(WDSourceState::kEndOfStream); }, 60000));
    const std::string decoded = gstreamer.Finish();
    const std::string sent = WDTest::ReadBytes(s.Root() / "sent.yuv");
    EXPECT_EQ(sent.size(), 30u * 176 * 144 * 3 / 2);
    EXPECT_EQ(decoded.size(), sent.size());
    EXPECT_TRUE(decoded == sent);
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
    EXPECT_FALSE(s.sink.Failed());
}

// Paused, played again and reconfigured, the stream runs on from where it
// was; a client's disconnection stops the source and lets the transport go.
// Every packet carries seven transport-stream packets or the rest of a
// burst, and together they are the file from its start.
TEST(FileStreamSession, PauseAndPlayKeepTheStreamWholeAndADisconnectReleasesIt)
{
    FileSession s(kLongClipFrames);
    ASSERT_TRUE(s.made);
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port())) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.PayloadBytes() > 0; }));

    // A new configuration reaches the open source and becomes the active one.
    MirovaConnectionConfig_t config{};
    ASSERT_EQ(s.server.core->GetConnectionConfig(s.handle, &config), MIROVA_STATUS_SUCCESS);
    config.uiTargetBitrate = 1234000;
    EXPECT_EQ(s.server.core->SetConnectionConfig(s.handle, &config), MIROVA_STATUS_SUCCESS);
    EXPECT_TRUE(s.WithConnection([](CWDActiveConnection& c) { EXPECT_EQ(c.active.uiTargetBitrate, 1234000u); }));

    EXPECT_EQ(s.sink.Call("PAUSE")->status, 200);
    EXPECT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTED_STREAM_PAUSED);
    EXPECT_TRUE(s.SourceIn(WDSourceState::kPaused));
    EXPECT_EQ(s.sink.Call("PLAY")->status, 200);
    EXPECT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTED_STREAMING);
    EXPECT_TRUE(s.SourceIn(WDSourceState::kRunning));
    const size_t atPlay = receiver.PayloadBytes();
    ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.PayloadBytes() > atPlay; }));

    std::thread client([&] { EXPECT_EQ(s.server.core->Disconnect(s.handle), MIROVA_STATUS_PENDING); });
    const auto trigger = s.sink.Expect("SET_PARAMETER", "TEARDOWN");
    ASSERT_TRUE(trigger);
    s.sink.Reply(trigger->cseq, 200);
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    client.join();
    ASSERT_TRUE(s.server.WaitGone(s.handle));
    EXPECT_EQ(s.server.core->Transport(), nullptr);

    const std::vector<WDTest::RtpPacket> packets = receiver.Packets();
    ASSERT_FALSE(packets.empty());
    std::string stream;
    for (size_t i = 0; i < packets.size(); ++i) {
        const WDTest::RtpPacket& packet = packets[i];
        EXPECT_EQ(packet.version, 2) << i;
        EXPECT_EQ(packet.payloadType, RTPTransport::kPayloadType) << i;
        EXPECT_EQ(packet.sequence, static_cast<std::uint16_t>(packets[0].sequence + i)) << i;
        EXPECT_EQ(packet.payload.size() % 188, 0u) << i;
        EXPECT_LE(packet.payload.size(), RTPTransport::kMaxPayload) << i;
        // The rest of a burst ends it.
        EXPECT_TRUE(packet.marker || packet.payload.size() == RTPTransport::kMaxPayload) << i;
        stream += packet.payload;
    }
    const std::string file = WDTest::ReadBytes(s.Root() / "clip.ts");
    EXPECT_GT(stream.size(), atPlay);
    EXPECT_TRUE(file.compare(0, stream.size(), stream) == 0);
    EXPECT_FALSE(s.sink.Failed());
}

// With the sink's RTSP port taken, the link never comes up; the connection
// goes on without it (LOOSE_LINK) and is driven to streaming by hand. The
// check then finds the link lost: kept while LOOSE_LINK is set, checked at
// most once per period, and otherwise ended through SIGNALLOST.
TEST(FileStreamSession, TheStreamingCheckEndsAConnectionWhoseLinkIsLost)
{
    FileSession s(kLongClipFrames, MirovaFlags::kLooseLink);
    ASSERT_TRUE(s.made);
    CWDSocket taken;
    ASSERT_TRUE(taken.Create(CWDSocket::kTcp));
    ASSERT_TRUE(taken.Bind("0.0.0.0", 0));
    ASSERT_TRUE(taken.Listen());
    WDTest::RtpReceiver receiver;
    std::mutex lock;
    std::vector<MirovaState_e> states;
    s.server.core->SetStateChangeCallback([&](MirovaHandle, MirovaState_e state) {
        std::lock_guard guard(lock);
        states.push_back(state);
    });
    const MirovaDisplayDesc_t display{};
    MirovaRemoteDeviceDesc_t remote = WDTest::Sink(MIROVA_PROTOCOL_WFD10, taken.LocalPort());
    std::snprintf(remote.pszIPAddress, sizeof remote.pszIPAddress, "127.0.0.1");
    remote.uiVideoPort = receiver.Port();
    ASSERT_EQ(s.server.core->Connect(&display, &remote, &s.handle), MIROVA_STATUS_CONNECT_PENDING);
    ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTING_LINK_CONFIGURE));

    CMirova_WD1& core = *s.server.core;
    const auto check = [&] {
        s.WithConnection([&](CWDActiveConnection& c) { core.CheckStreaming(&c); });
        core.CommandQueue().WaitUntilEmpty();
    };
    ASSERT_TRUE(s.WithConnection([&](CWDActiveConnection& c) {
        EXPECT_EQ(core.ChangeState(&c, MIROVA_STATE_CONNECTING_LINK_READY), MIROVA_STATE_CONNECTING_RESOURCES_READY);
        EXPECT_EQ(core.ChangeState(&c, MIROVA_STATE_CONNECTING_TRANSPORT_INIT), MIROVA_STATE_CONNECTED);
        EXPECT_EQ(core.ChangeState(&c, MIROVA_STATE_CONNECTED_STREAM_START), MIROVA_STATE_CONNECTED_STREAMING);
    }));
    ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.PayloadBytes() > 0; }));
    check();
    EXPECT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTED_STREAMING) << "LOOSE_LINK keeps the connection";

    MirovaConfig_t config{};
    core.GetConfig(&config);
    config.uiFlags &= ~MirovaFlags::kLooseLink;
    core.SetConfig(&config);
    check();
    EXPECT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTED_STREAMING) << "within the check period";
    s.clock.Advance(2000);
    check();
    EXPECT_TRUE(s.server.WaitGone(s.handle));
    std::lock_guard guard(lock);
    const auto lost = std::find(states.begin(), states.end(), MIROVA_STATE_CONNECTED_SIGNALLOST);
    ASSERT_NE(lost, states.end());
    EXPECT_EQ(std::count(states.begin(), states.end(), MIROVA_STATE_CONNECTED_SIGNALLOST), 1);
    EXPECT_EQ(states.back(), MIROVA_STATE_DISCONNECTED);
}

} // namespace
