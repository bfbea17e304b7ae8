// Sessions that stream, between the server core and the scripted sink,
// whose RTP port is GStreamer (which decodes what comes) or a plain
// receiver (which keeps every packet): the file source plays a transport
// stream made with ffmpeg; the encoder source has the stand-in encode
// library encode its test picture, whose journal tells the frames it made.
// And the streaming check's answer to a lost link.
#include "platform/DriverLibrary.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"
#include "standins/vexo/VexoControl.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Wait.h"
#include "tests/wireless/MovableClock.h"
#include "tests/wireless/ServerFixture.h"
#include "tests/wireless/StreamSinks.h"
#include "tools/wdsink/WDSink.h"
#include "tools/wdsink/WDSinkRtp.h"
#include "wireless/common/WDText.h"
#include "wireless/session/RTSPFraming.h"
#include "wireless/stream/RTPTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kFileMode = 1;
constexpr std::uint32_t kEncoderMode = 2;
constexpr std::int64_t kClockStartMs = 100000;
// Long enough that the sink's first requests come while it still plays.
constexpr int kLongClipFrames = 300;
// The stream of the encoder source: the timing its display drives, a
// handheld mode that the test sink offers.
constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;
constexpr std::uint32_t kRate = 30;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

// The remote display with a small timing, ready unless the test says it
// has no picture yet; it counts its acquisitions and releases.
struct Display : IWDDisplayHardware {
    bool AcquireDisplayHardware(CWDActiveConnection* connection) override
    {
        for (MirovaConnectionConfig_t* config : {&connection->pending, &connection->active}) {
            config->uiTargetWidth = kWidth;
            config->uiTargetHeight = kHeight;
            config->uiTargetFPSNumerator = kRate;
            config->uiTargetFPSDenominator = 1;
        }
        ++acquired;
        return true;
    }
    bool ReleaseDisplayHardware(CWDActiveConnection*) override
    {
        ++released;
        return true;
    }
    bool DisplayReady() const override { return ready; }

    std::atomic<bool> ready{true};
    std::atomic<int> acquired{0};
    std::atomic<int> released{0};
};

bool Logged(KxTest::DebugOutputCapture& log, const std::string& text)
{
    const std::vector<std::string> lines = log.Texts();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// A server of a source kind and a sink; the remote display is the core's
// own display tracker unless the test's is asked for. The core's clock
// stands still unless the test moves it.
struct StreamSession {
    StreamSession(std::uint32_t mode, std::uint32_t flags, bool testDisplay)
        : clock(kClockStartMs), server(mode, testDisplay ? &display : nullptr)
    {
        server.core->SetClock(&clock);
        MirovaConfig_t config{};
        server.core->GetConfig(&config);
        config.uiFlags |= flags;
        server.core->SetConfig(&config);
    }
    const std::filesystem::path& Root() const { return server.machine.Root(); }
    // Changes the default connection configuration.
    void Configure(const std::function<void(MirovaConnectionConfig_t&)>& change)
    {
        MirovaConnectionConfig_t config{};
        server.core->GetConnectionConfig(-1, &config);
        change(config);
        server.core->SetConnectionConfig(-1, &config);
    }

    // Connects the sink, which takes RTP on rtpPort, and plays through to streaming.
    bool Play(std::uint16_t rtpPort, MirovaStreamFormat_e format = MIROVA_STREAMFORMAT_TS_AV)
    {
        if (!PlayThrough(rtpPort, format) || !server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING))
            return false;
        // The first keep-alive follows the PLAY reply.
        const auto keepAlive = sink.Expect("GET_PARAMETER");
        return keepAlive && sink.Reply(keepAlive->cseq, 200);
    }
    // Connects the sink and plays through to its PLAY's answer.
    bool PlayThrough(std::uint16_t rtpPort, MirovaStreamFormat_e format = MIROVA_STREAMFORMAT_TS_AV)
    {
        const std::uint16_t port = WDTest::FreePort();
        sink.capabilities.rtpPorts = "RTP/AVP/UDP;unicast " + std::to_string(rtpPort) + " 0 mode=play";
        const MirovaDisplayDesc_t description{};
        MirovaRemoteDeviceDesc_t remote = WDTest::Sink(MIROVA_PROTOCOL_WFD10, port);
        remote.eStreamFormat = format;
        return server.core->Connect(&description, &remote, &handle) == MIROVA_STATUS_CONNECT_PENDING &&
               sink.Connect(port, 20000) && sink.PlayThrough();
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

    // Records the state changes from now on.
    void RecordStates()
    {
        server.core->SetStateChangeCallback([this](MirovaHandle, MirovaState_e state) {
            std::lock_guard guard(statesLock);
            states.push_back(state);
        });
    }
    std::vector<MirovaState_e> States()
    {
        std::lock_guard guard(statesLock);
        return states;
    }

    WDTest::MovableClock clock;
    Display display;
    // Before the server: the core reports to them until it is gone.
    std::mutex statesLock;
    std::vector<MirovaState_e> states;
    WDTest::Server server;
    MirovaHandle handle = -1;
    WDSink sink;
};

// The file kind playing clip.ts of the machine root.
struct FileSession : StreamSession {
    explicit FileSession(int frames, std::uint32_t flags = 0) : StreamSession(kFileMode, flags, false)
    {
        made = WDTest::MakeClip(Root() / "clip.ts", frames, Root() / "sent.yuv");
        Configure([](MirovaConnectionConfig_t& config) { WDText::CopyW(config.pszExtendedInfo, u"C:\\clip.ts"); });
    }
    bool made = false;
};

// The encoder kind over the stand-in library beside the programs, showing
// its test picture, without quality control or frame dropping: every frame
// the encoder makes is sent, unless the source is stopped first. The remote
// display is the test's, or the core's own tracker over the stand-in
// display-control library.
struct EncoderSession : StreamSession {
    explicit EncoderSession(std::uint32_t flags = 0, bool testDisplay = true)
        : StreamSession(kEncoderMode, flags, testDisplay)
    {
        Configure([](MirovaConnectionConfig_t& config) { config.uiFlags = 0; });
    }
    static void UseStandInLibrary()
    {
        unsetenv("DISPLAY");
        Platform::SetDriverLibraryDirectory(KxTest::BinDir());
    }
};

class EncoderStreamSession : public ::testing::Test {
protected:
    void SetUp() override { EncoderSession::UseStandInLibrary(); }
    void TearDown() override { Platform::SetDriverLibraryDirectory({}); }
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

// The SETUP reply echoes the sink's transport with the port the stream
// leaves from (a port in use on this machine).
TEST(FileStreamSession, TheSetupReplyNamesBothPortsOfTheStream)
{
    FileSession s(30);
    ASSERT_TRUE(s.made);
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port())) << ::testing::PrintToString(s.sink.Log());
    const std::string prefix = "RTP/AVP/UDP;unicast;client_port=" + std::to_string(receiver.Port()) + ";server_port=";
    ASSERT_TRUE(s.sink.transport.starts_with(prefix)) << s.sink.transport;
    const std::string serverPort = s.sink.transport.substr(prefix.size());
    ASSERT_FALSE(serverPort.empty());
    ASSERT_EQ(serverPort.find_first_not_of("0123456789"), std::string::npos) << serverPort;
    CWDSocket taken;
    ASSERT_TRUE(taken.Create(CWDSocket::kUdp));
    EXPECT_FALSE(taken.Bind("0.0.0.0", static_cast<std::uint16_t>(std::stoul(serverPort))));
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
}

// A client changes the configuration while a connection plays through and
// streams: the threads that read it (the session, the send loop, the
// source, the profiles) see one configuration or the other, never a torn
// one (ThreadSanitizer watches), and the stream goes on.
TEST(FileStreamSession, TheConfigurationChangesWhileAConnectionStreams)
{
    FileSession s(kLongClipFrames);
    ASSERT_TRUE(s.made);
    std::atomic<bool> stop{false};
    std::thread client([&] {
        MirovaConfig_t config{};
        s.server.core->GetConfig(&config);
        for (int round = 0; !stop; ++round) {
            config.uiFlags ^= MirovaFlags::kConnectionInfo;
            WDText::CopyW(config.pszOptions, round % 2 ? u"one" : u"other");
            EXPECT_EQ(s.server.core->SetConfig(&config), MIROVA_STATUS_SUCCESS);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    WDTest::RtpReceiver receiver;
    const bool played = s.Play(receiver.Port());
    const bool streamed = played && KxTest::WaitUntil([&] { return receiver.PayloadBytes() > 100000; });
    stop = true;
    client.join();
    ASSERT_TRUE(played) << ::testing::PrintToString(s.sink.Log());
    EXPECT_TRUE(streamed);
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
}

// A sink that names one RTP port in M3 and another in SETUP gets the stream
// on the port SETUP names, which the reply confirms; nothing goes to M3's.
TEST(FileStreamSession, TheStreamGoesToThePortSetupNames)
{
    FileSession s(kLongClipFrames);
    ASSERT_TRUE(s.made);
    WDTest::RtpReceiver m3Port, setupPort;
    s.sink.setupPorts = std::to_string(setupPort.Port());
    ASSERT_TRUE(s.Play(m3Port.Port())) << ::testing::PrintToString(s.sink.Log());
    EXPECT_TRUE(s.sink.transport.starts_with("RTP/AVP/UDP;unicast;client_port=" + s.sink.setupPorts + ";server_port="))
        << s.sink.transport;
    ASSERT_TRUE(KxTest::WaitUntil([&] { return setupPort.PayloadBytes() > 0; }));
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    ASSERT_TRUE(s.server.WaitGone(s.handle));
    EXPECT_EQ(m3Port.Packets().size(), 0u);
    EXPECT_FALSE(s.sink.Failed());
}

// Paused, played again and reconfigured, the stream runs on from where it
// was; a client's disconnection stops the source and lets the transport go.
// Every packet carries seven transport-stream packets or the rest of a
// burst, and together they are the file from its start.
// The one connection of a source is held by a sink whose M3 reply stops
// after 250 of its 100000 bytes: other connections are refused only until
// that message's five seconds have passed.
TEST(FileStreamSession, ASinkThatStopsMidReplyHoldsTheOnlyConnectionFiveSecondsAtMost)
{
    KxTest::DebugOutputCapture log;
    FileSession s(30);
    ASSERT_TRUE(s.made);
    const std::uint16_t port = WDTest::FreePort();
    const MirovaDisplayDesc_t description{};
    const MirovaRemoteDeviceDesc_t remote = WDTest::Sink(MIROVA_PROTOCOL_WFD10, port);
    ASSERT_EQ(s.server.core->Connect(&description, &remote, &s.handle), MIROVA_STATUS_CONNECT_PENDING);
    ASSERT_TRUE(s.sink.Connect(port, 20000));
    const auto m1 = s.sink.Expect("OPTIONS");
    ASSERT_TRUE(m1);
    s.sink.Reply(m1->cseq, 200, "Public: org.wfa.wfd1.0\r\n");
    ASSERT_TRUE(s.sink.Call("OPTIONS"));
    const auto m3 = s.sink.Expect("GET_PARAMETER");
    ASSERT_TRUE(m3);
    s.sink.SendRaw("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(m3->cseq) +
                   "\r\nContent-Type: text/parameters\r\nContent-Length: 100000\r\n\r\n" + std::string(250, 'w'));
    ASSERT_TRUE(KxTest::WaitUntil([&] { return Logged(log, "Parsed Header = CONTENT-LENGTH: 100000"); }));
    MirovaStatus_e other = MIROVA_STATUS_ERROR;
    s.server.Connect(MIROVA_PROTOCOL_WFD10, WDTest::FreePort(), &other);
    EXPECT_EQ(other, MIROVA_STATUS_MAXHANDLES) << "one connection with a source";
    s.clock.Advance(RTSPFraming::kMessageSeconds * 1000);
    ASSERT_TRUE(s.server.WaitGone(s.handle));
    const MirovaHandle next = s.server.Connect(MIROVA_PROTOCOL_WFD10, WDTest::FreePort(), &other);
    EXPECT_EQ(other, MIROVA_STATUS_CONNECT_PENDING);
    EXPECT_EQ(s.server.core->Disconnect(next), MIROVA_STATUS_PENDING);
    EXPECT_TRUE(s.server.WaitGone(next));
}

TEST(FileStreamSession, PauseAndPlayKeepTheStreamWholeAndADisconnectReleasesIt)
{
    FileSession s(kLongClipFrames);
    ASSERT_TRUE(s.made);
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port())) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.PayloadBytes() > 0; }));
    MirovaStatus_e second = MIROVA_STATUS_ERROR;
    s.server.Connect(MIROVA_PROTOCOL_WFD10, WDTest::FreePort(), &second);
    EXPECT_EQ(second, MIROVA_STATUS_MAXHANDLES) << "one connection with a source";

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

// Standby (a sink without standby of its own) stops the source and closes
// the file; resuming opens it again and plays it from its start on the
// same transport.
TEST(FileStreamSession, StandbyStopsTheSourceAndResumePlaysTheFileAgain)
{
    FileSession s(kLongClipFrames);
    ASSERT_TRUE(s.made);
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port())) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.PayloadBytes() > 0; }));
    EXPECT_EQ(s.server.core->SendCommand(s.handle, "STANDBY"), MIROVA_STATUS_SUCCESS);
    ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_SOURCE_DISABLED));
    EXPECT_TRUE(s.SourceIn(WDSourceState::kClosed));
    EXPECT_NE(s.server.core->Transport(), nullptr);
    EXPECT_EQ(s.server.core->SendCommand(s.handle, "RESUME"), MIROVA_STATUS_SUCCESS);
    ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
    EXPECT_TRUE(s.SourceIn(WDSourceState::kRunning));

    // The file's start comes again: before that packet and from it on, the
    // stream is the file from its start. (Its first packets recur in the
    // file, not its first 4 KiB, whose time stamps move on.)
    constexpr size_t kStart = 4096;
    const std::string file = WDTest::ReadBytes(s.Root() / "clip.ts");
    std::string stream;
    size_t restart = 0;
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        stream.clear();
        std::vector<size_t> starts;
        for (const WDTest::RtpPacket& packet : receiver.Packets()) {
            starts.push_back(stream.size());
            stream += packet.payload;
        }
        const auto again = std::find_if(starts.begin() + 1, starts.end(), [&](size_t at) {
            return stream.size() - at >= kStart && stream.compare(at, kStart, file, 0, kStart) == 0;
        });
        restart = again == starts.end() ? 0 : *again;
        return restart > 0;
    }));
    EXPECT_TRUE(file.compare(0, restart, stream, 0, restart) == 0);
    const std::string after = stream.substr(restart);
    EXPECT_TRUE(file.compare(0, after.size(), after) == 0);
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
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
    s.RecordStates();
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
    const std::vector<MirovaState_e> states = s.States();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(std::count(states.begin(), states.end(), MIROVA_STATE_CONNECTED_SIGNALLOST), 1);
    EXPECT_EQ(states.back(), MIROVA_STATE_DISCONNECTED);
}

// Frames the encoder makes for the sink's display go out as they come; what
// was sent (the dump) reaches GStreamer whole and is the encoder's frames
// from its first one on, as its journal tells them. A key frame asked for
// is among the next frames made (its own come every 150).
TEST_F(EncoderStreamSession, TheSinkDecodesTheFramesTheEncoderMadeAndAKeyFrameComesWhenAsked)
{
    constexpr size_t kFirstFrames = 20;
    constexpr size_t kKeyFrameWithin = 16;
    EncoderSession s(MirovaFlags::kDumpSendData | MirovaFlags::kSendLog);
    std::filesystem::create_directories(s.Root() / "wd");
    const std::uint16_t rtpPort = WDTest::FreeUdpPort();
    WDTest::GStreamerSink gstreamer(rtpPort, s.Root() / "decoded.yuv");
    ASSERT_TRUE(gstreamer.Started());
    ASSERT_TRUE(s.Play(rtpPort, MIROVA_STREAMFORMAT_TS_VIDEO)) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([] { return VexoSim::ReadFrameJournal().size() >= kFirstFrames; }));

    const size_t before = VexoSim::ReadFrameJournal().size();
    EXPECT_EQ(s.server.core->SendCommand(s.handle, "KEYFRAME"), MIROVA_STATUS_SUCCESS);
    ASSERT_TRUE(KxTest::WaitUntil([&] { return VexoSim::ReadFrameJournal().size() >= before + kKeyFrameWithin; }));
    const auto next = VexoSim::ReadFrameJournal();
    EXPECT_TRUE(std::any_of(next.begin() + static_cast<std::ptrdiff_t>(before),
                            next.begin() + static_cast<std::ptrdiff_t>(before + kKeyFrameWithin),
                            [](const VexoSim::JournalFrame& frame) { return frame.key; }));
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    ASSERT_TRUE(s.server.WaitGone(s.handle));

    const auto sendFile = [&](const std::string& ending) {
        for (const auto& entry : std::filesystem::directory_iterator(s.Root() / "wd"))
            if (entry.path().string().ends_with(ending))
                return entry.path();
        return std::filesystem::path();
    };
    // The send log, UTF-16, tells each frame sent and ends with the disconnection.
    const std::string sendLog = WDTest::ReadBytes(sendFile("_cmirovasend.log"));
    std::u16string text(sendLog.size() / 2, u'\0');
    std::memcpy(text.data(), sendLog.data(), text.size() * 2);
    const std::string lines = WDText::Narrow(text);
    EXPECT_NE(lines.find("sendVideo"), std::string::npos);
    EXPECT_NE(lines.rfind("CMirova_WD1::MIROVA_STATE_DISCONNECTED"), std::string::npos);
    const std::filesystem::path dump = sendFile("_cmirovasend.ts");
    ASSERT_FALSE(dump.empty());
    const std::string decoded = gstreamer.Finish();
    ASSERT_TRUE(WDTest::DecodeToYuv(dump, s.Root() / "sent.yuv"));
    const std::string sent = WDTest::ReadBytes(s.Root() / "sent.yuv");
    EXPECT_EQ(decoded.size(), sent.size());
    EXPECT_TRUE(decoded == sent);
    const std::vector<WDTest::VideoPacket> packets = WDTest::VideoPackets(dump);
    const auto journal = VexoSim::ReadFrameJournal();
    ASSERT_FALSE(packets.empty());
    ASSERT_LE(packets.size(), journal.size());
    EXPECT_EQ(sent.size(), packets.size() * kFrameBytes) << "every frame sent decodes";
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].key, journal[i].key) << i;
        EXPECT_EQ(packets[i].bytes, journal[i].bytes) << i;
    }
    EXPECT_FALSE(s.sink.Failed());
}

// PLAY before the remote display has a picture: a sink that announced
// standby is put in standby (M12) and played again by a trigger; a sink
// without standby is sent no M12, keeps its session and gets the stream
// once the picture comes.
TEST_F(EncoderStreamSession, PlayBeforeThePictureWaitsAsTheSinkAllows)
{
    for (const bool capable : {true, false}) {
        EncoderSession s;
        s.display.ready = false;
        if (capable)
            s.sink.capabilities.standby = "supported";
        WDTest::RtpReceiver receiver;
        ASSERT_TRUE(s.PlayThrough(receiver.Port(), MIROVA_STREAMFORMAT_TS_VIDEO)) << capable;
        const auto next = s.sink.Read(10000);
        ASSERT_TRUE(next) << capable;
        EXPECT_EQ(next->method, capable ? "SET_PARAMETER" : "GET_PARAMETER") << capable;
        EXPECT_EQ(next->body.find("wfd_standby") != std::string::npos, capable) << capable;
        ASSERT_TRUE(s.sink.Reply(next->cseq, 200));
        ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_SOURCE_DISABLED)) << capable;
        EXPECT_EQ(receiver.PayloadBytes(), 0u) << capable;

        // The picture comes.
        s.display.ready = true;
        ASSERT_TRUE(s.server.Resume(s.handle, s.sink, capable)) << capable;
        ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING)) << capable;
        EXPECT_TRUE(KxTest::WaitUntil([&] { return receiver.PayloadBytes() > 0; })) << capable;
        EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200) << capable;
        EXPECT_TRUE(s.server.WaitGone(s.handle)) << capable;
    }
}

// The sink's check of what came: RTP in sequence, transport-stream
// counters continuous.
WDRtpFigures CheckedAsTheSinkDoes(const std::vector<WDTest::RtpPacket>& packets)
{
    WDRtpCheck check;
    for (const WDTest::RtpPacket& packet : packets) {
        std::string datagram(WDRtpCheck::kHeaderSize, '\0');
        datagram[0] = '\x80';
        datagram[1] = static_cast<char>((packet.marker ? 0x80 : 0) | packet.payloadType);
        datagram[2] = static_cast<char>(packet.sequence >> 8);
        datagram[3] = static_cast<char>(packet.sequence & 0xFF);
        datagram += packet.payload;
        check.Take(reinterpret_cast<const std::uint8_t*>(datagram.data()), datagram.size());
    }
    return check.Figures();
}

// What GStreamer reads in the transport stream the receiver got, written to file.
WDTest::MeasuredFormat MeasureReceived(WDTest::RtpReceiver& receiver, const std::filesystem::path& file)
{
    std::string stream;
    for (const WDTest::RtpPacket& packet : receiver.Packets())
        stream += packet.payload;
    if (!Platform::WriteFileAtomic(file, stream))
        return {};
    return WDTest::MeasureFormat(file);
}

// What M4 tells a sink is what it receives. M4 names the sink's mode that
// shows the desktop (1920x1080 at 60 Hz) best, the display is set to it,
// and the encoder takes that mode and the profile, level and audio M4
// named; GStreamer reads the stream as received.
TEST_F(EncoderStreamSession, TheStreamIsTheFormatM4Announced)
{
    constexpr size_t kFrames = 8;
    const std::string kNoSlices = " 00 0000 0000 00 ";
    struct Case {
        const char* name;
        std::string videoFormats, audioCodecs, standby;
        std::string toldVideo, toldAudio;
        WDTest::MeasuredFormat stream;
    };
    const std::string lpcm = "audio/x-private2-lpcm";
    const std::string aac = "audio/mpeg";
    const Case cases[] = {
        {"two codecs, the second with the larger mode",
         "00 00 01 01 00000001 00000000 00000000" + kNoSlices + "none none, 02 04 00000020 00000000 00000000" +
             kNoSlices + "none none",
         "LPCM 00000003 00, AAC 00000007 00", "none", "00 00 02 04 00000020 00000000 00000000" + kNoSlices + "none none",
         "LPCM 00000002 00", {1280, 720, "high", "4", lpcm}},
        {"only 640x480", "00 00 01 10 00000001 00000000 00000000" + kNoSlices + "none none", "LPCM 00000002 00", "none",
         "00 00 01 10 00000001 00000000 00000000" + kNoSlices + "none none", "LPCM 00000002 00",
         {640, 480, "constrained-baseline", "4.2", lpcm}},
        {"only 720p60, AAC only, standby", "00 00 01 02 00000040 00000000 00000000" + kNoSlices + "none none",
         "AAC 00000001 00", "supported", "00 00 01 02 00000040 00000000 00000000" + kNoSlices + "none none",
         "AAC 00000001 00", {1280, 720, "constrained-baseline", "3.2", aac}},
        {"VESA and handheld, maximum sizes given: 800x600 shows more of the desktop than 640x360",
         "00 00 02 08 00000000 00000001 00000040" + kNoSlices + "0500 02d0", "AAC 00000003 00, LPCM 00000002 00", "none",
         "00 00 02 08 00000000 00000001 00000000" + kNoSlices + "0500 02d0", "LPCM 00000002 00",
         {800, 600, "high", "4.1", lpcm}},
        {"handheld only, none fields between codecs",
         "00 00 01 01 00000000 00000000 00000040" + kNoSlices + "none none, 01 01 00000000 00000000 00000000" +
             kNoSlices + "none none",
         "AAC 00000001 00, AC3 00000001 00", "none",
         "00 00 01 01 00000000 00000000 00000040" + kNoSlices + "none none", "AAC 00000001 00",
         {640, 360, "constrained-baseline", "3.1", aac}},
        {"AC3 only: no audio at all", "00 00 01 10 00000001 00000000 00000000" + kNoSlices + "none none",
         "AC3 00000007 00", "none", "00 00 01 10 00000001 00000000 00000000" + kNoSlices + "none none", "none",
         {640, 480, "constrained-baseline", "4.2", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderSession s(0, false);
        s.sink.capabilities.videoFormats = c.videoFormats;
        s.sink.capabilities.audioCodecs = c.audioCodecs;
        s.sink.capabilities.standby = c.standby;
        WDTest::RtpReceiver receiver;
        ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_AV)) << ::testing::PrintToString(s.sink.Log());
        EXPECT_NE(s.sink.setParameters.find("wfd_video_formats: " + c.toldVideo + "\r\n"), std::string::npos)
            << s.sink.setParameters;
        EXPECT_NE(s.sink.setParameters.find("wfd_audio_codecs: " + c.toldAudio + "\r\n"), std::string::npos)
            << s.sink.setParameters;
        ASSERT_TRUE(KxTest::WaitUntil([&] { return CheckedAsTheSinkDoes(receiver.Packets()).videoFrames >= kFrames; }));
        EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
        ASSERT_TRUE(s.server.WaitGone(s.handle));

        const WDTest::MeasuredFormat measured = MeasureReceived(receiver, s.Root() / "received.ts");
        EXPECT_EQ(measured.width, c.stream.width);
        EXPECT_EQ(measured.height, c.stream.height);
        EXPECT_EQ(measured.profile, c.stream.profile);
        EXPECT_EQ(measured.level, c.stream.level);
        EXPECT_EQ(measured.audio, c.stream.audio);
        EXPECT_FALSE(s.sink.Failed());
    }
}

// Whatever the sink's level, the stream shows the biggest picture of the
// desktop the remote display mirrors (1920x1080 at 60 Hz) that the level
// allows, for sinks that offer every mode and sinks with the CEA modes up to
// 720p60: 1080p60 only where the machine enables unverified timings; at
// level 3.2 1366x768 at 30 Hz, 16:9 within 0.05 %, is bigger than 1280x720;
// from level 5 on 1920x1200 at 60 Hz shows the picture of 1920x1080 at
// 30 Hz. M4 names it, the display drives it, and GStreamer decodes pictures
// of its size at the sink's level.
TEST_F(EncoderStreamSession, EveryLevelGetsTheBiggestPictureOfTheDesktop)
{
    const auto level = [](const char* l, const char* upTo = "") { return *WDSinkCapabilities::VideoFormatsOfLevel(l, upTo); };
    const std::string cea = " 00000000 00000000 "; // no VESA nor handheld mode
    const struct {
        const char* name;
        std::string videoFormats;
        bool unverified;
        std::string told;
        int width, height;
        const char* level;
        const char* profile;
    } cases[] = {
        {"3.1", level("3.1"), false, "00 00 02 01 00000020" + cea, 1280, 720, "3.1", "high"},
        {"3.1 to 720p60", level("3.1", "1280x720p60"), false, "00 00 02 01 00000020" + cea, 1280, 720, "3.1", "high"},
        {"3.2", level("3.2"), false, "00 00 02 02 00000000 00001000 00000000 ", 1366, 768, "3.2", "high"},
        {"3.2 to 720p60", level("3.2", "1280x720p60"), false, "00 00 02 02 00000040" + cea, 1280, 720, "3.2", "high"},
        {"4", level("4"), false, "00 00 02 04 00000080" + cea, 1920, 1080, "4", "high"},
        {"4 to 720p60", level("4", "1280x720p60"), false, "00 00 02 04 00000040" + cea, 1280, 720, "4", "high"},
        {"4.2", level("4.2"), false, "00 00 02 10 00000080" + cea, 1920, 1080, "4.2", "high"},
        {"4.2 to 720p60", level("4.2", "1280x720p60"), false, "00 00 02 10 00000040" + cea, 1280, 720, "4.2", "high"},
        {"4.2 with unverified timings", level("4.2"), true, "00 00 02 10 00000100" + cea, 1920, 1080, "4.2", "high"},
        {"5", level("5"), false, "00 00 02 20 00000000 20000000 00000000 ", 1920, 1200, "5", "high"},
        {"5.2", level("5.2"), false, "00 00 02 80 00000000 20000000 00000000 ", 1920, 1200, "5.2", "high"},
        {"3.1 baseline without 1080p50", "00 00 01 01 0001DFFF 3FFFFFFF 00000FFF 00 0000 0000 00 none none", false,
         "00 00 01 01 00000020" + cea, 1280, 720, "3.1", "constrained-baseline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderSession s(0, false);
        if (c.unverified)
            Platform::Registry::SetValue(Platform::Hive::LocalMachine, "Software\\Ovrin\\Mirova",
                                         "EnableUnverifiedTimings", Platform::RegValue::Dword(1));
        s.sink.capabilities.videoFormats = c.videoFormats;
        WDTest::RtpReceiver receiver;
        ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_AV)) << ::testing::PrintToString(s.sink.Log());
        EXPECT_NE(s.sink.setParameters.find("wfd_video_formats: " + c.told), std::string::npos) << s.sink.setParameters;
        ASSERT_TRUE(KxTest::WaitUntil([&] { return CheckedAsTheSinkDoes(receiver.Packets()).videoFrames >= 4; }));
        EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
        ASSERT_TRUE(s.server.WaitGone(s.handle));

        const WDTest::MeasuredFormat measured = MeasureReceived(receiver, s.Root() / "received.ts");
        EXPECT_EQ(measured.decodedWidth, c.width);
        EXPECT_EQ(measured.decodedHeight, c.height);
        EXPECT_EQ(measured.level, c.level);
        EXPECT_EQ(measured.profile, c.profile);
        EXPECT_FALSE(s.sink.Failed());
    }
}

// Where the desktop's picture lies in a decoded picture (I420): the columns
// (rows) from the first to the last whose mean luma, over the middle half of
// the rows (columns), is not black; the test picture's grey ramp averages
// far above black, and the bars are black (16).
struct PictureSpan {
    int left = 0, right = 0, top = 0, bottom = 0; // right and bottom excluded
};

PictureSpan SpanOf(const std::string& frame, int width, int height)
{
    const auto luma = [&](int x, int y) { return static_cast<unsigned char>(frame[static_cast<size_t>(y) * width + x]); };
    const auto lit = [](double sum, int count) { return sum / count > 40; };
    const auto column = [&](int x) {
        double sum = 0;
        for (int y = height / 4; y < height * 3 / 4; ++y)
            sum += luma(x, y);
        return lit(sum, height * 3 / 4 - height / 4);
    };
    // Below the frame number drawn at the picture's top left.
    const auto row = [&](int y) {
        double sum = 0;
        for (int x = width / 2; x < width * 3 / 4; ++x)
            sum += luma(x, y);
        return lit(sum, width * 3 / 4 - width / 2);
    };
    PictureSpan span{0, width, 0, height};
    while (span.left < width && !column(span.left))
        ++span.left;
    while (span.right > span.left && !column(span.right - 1))
        --span.right;
    while (span.top < height && !row(span.top))
        ++span.top;
    while (span.bottom > span.top && !row(span.bottom - 1))
        --span.bottom;
    return span;
}

// Desktops of other shapes: M4 names the sink's mode that shows the biggest
// picture of the desktop (on a TV offering the CEA modes, 1920x1080 at 30 Hz
// for a 3:2, a 4:3 and a portrait desktop; where 720x480 is the biggest, its
// samples of 8:9) and the sink's level; GStreamer decodes pictures of that
// size, their time stamps at that rate, with the sample aspect M4's mode
// implies; the desktop lies in the middle of it, in its own proportions
// (as the TV shows the samples), black bars on the two sides it does not
// fill. A desktop whose timing is a hair above a whole rate keeps the
// cadence of that rate: 50.02 Hz is sent at 50 Hz, not at 60 Hz in
// 1920x1200; 60.004 Hz (1024x768's usual timing) at 30 Hz, not 50 Hz.
TEST_F(EncoderStreamSession, EveryDesktopKeepsItsProportionsInTheBiggestPicture)
{
    const auto level = [](const char* l, const char* upTo = "") {
        return *WDSinkCapabilities::VideoFormatsOfLevel(l, upTo);
    };
    enum Bars { kSides, kTopAndBottom };
    const struct {
        const char* name;
        VyxSim::Timing desktop; // 60 Hz but where named
        std::string videoFormats;
        const char* told;
        int width, height, rate, levelIdc;
        int sampleWidth, sampleHeight;
        Bars bars;
    } cases[] = {
        {"3:2 2256x1504, a TV of level 4.2", {2256, 1504, 2400, 1600, 23040}, level("4.2", "1920x1080p24"),
         "00 00 02 10 00000080 00000000 00000000 ", 1920, 1080, 30, 42, 1, 1, kSides},
        {"4:3 1024x768, a TV of level 4.2", {1024, 768, 1300, 800, 6240}, level("4.2", "1920x1080p24"),
         "00 00 02 10 00000080 00000000 00000000 ", 1920, 1080, 30, 42, 1, 1, kSides},
        {"portrait 1080x1920, a TV of level 4.2", {1080, 1920, 1200, 2000, 14400}, level("4.2", "1920x1080p24"),
         "00 00 02 10 00000080 00000000 00000000 ", 1920, 1080, 30, 42, 1, 1, kSides},
        {"5:4 1280x1024, CEA modes up to 720x480p60", {1280, 1024, 1700, 1100, 11220}, level("4.2", "720x480p60"),
         "00 00 02 10 00000002 00000000 00000000 ", 720, 480, 60, 42, 8, 9, kSides},
        {"21:9 2560x1080, level 5.2, every mode", {2560, 1080, 2800, 1125, 18900}, level("5.2"),
         "00 00 02 80 00000000 20000000 00000000 ", 1920, 1200, 60, 52, 1, 1, kTopAndBottom},
        {"1920x1080 at 50.02 Hz, level 5.2, every mode", {1920, 1080, 2640, 1125, 14856}, level("5.2"),
         "00 00 02 80 00002000 00000000 00000000 ", 1920, 1080, 50, 52, 1, 1, kSides},
        {"4:3 1024x768 at 60.004 Hz, a TV of 1080p30 and 1080p50", {1024, 768, 1344, 806, 6500},
         "00 00 02 10 00002080 00000000 00000000 00 0000 0000 00 none none", "00 00 02 10 00000080 00000000 00000000 ",
         1920, 1080, 30, 42, 1, 1, kSides},
    };
    constexpr int kDesktopDisplay = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderSession s(0, false);
        std::string error;
        ASSERT_TRUE(VyxSim::SetDisplayTiming(0, kDesktopDisplay, c.desktop, &error)) << error;
        s.sink.capabilities.videoFormats = c.videoFormats;
        WDTest::RtpReceiver receiver;
        ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_AV)) << ::testing::PrintToString(s.sink.Log());
        EXPECT_NE(s.sink.setParameters.find(std::string("wfd_video_formats: ") + c.told), std::string::npos)
            << s.sink.setParameters;
        ASSERT_TRUE(KxTest::WaitUntil([&] { return CheckedAsTheSinkDoes(receiver.Packets()).videoFrames >= 6; }));
        EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
        ASSERT_TRUE(s.server.WaitGone(s.handle));

        const std::filesystem::path received = s.Root() / "received.ts";
        const WDTest::MeasuredFormat measured = MeasureReceived(receiver, received);
        EXPECT_EQ(measured.decodedWidth, c.width);
        EXPECT_EQ(measured.decodedHeight, c.height);
        EXPECT_EQ(measured.pixelAspect, std::to_string(c.sampleWidth) + "/" + std::to_string(c.sampleHeight));
        const WDTest::ProbedVideo probed = WDTest::ProbeVideo(received);
        EXPECT_EQ(probed.levelIdc, c.levelIdc);
        EXPECT_EQ(probed.frameRate, c.rate);
        const std::string sampleAspect = std::to_string(c.sampleWidth) + ":" + std::to_string(c.sampleHeight);
        EXPECT_EQ(probed.sampleAspect.empty() ? "1:1" : probed.sampleAspect, sampleAspect);

        ASSERT_TRUE(WDTest::DecodeToYuv(received, s.Root() / "received.yuv"));
        const std::string decoded = WDTest::ReadBytes(s.Root() / "received.yuv");
        const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
        ASSERT_GE(decoded.size(), frameBytes);
        const PictureSpan span = SpanOf(decoded.substr(decoded.size() - frameBytes, frameBytes), c.width, c.height);
        // The picture fills the mode one way and lies in the middle the other.
        const double desktop = static_cast<double>(c.desktop.hActive) / c.desktop.vActive;
        const double shown = static_cast<double>(c.width) * c.sampleWidth / (c.height * c.sampleHeight);
        constexpr int kEdge = 4; // the scaler's blur at the picture's edges
        if (c.bars == kSides) {
            EXPECT_EQ(span.top, 0);
            EXPECT_EQ(span.bottom, c.height);
            const double width = c.width * desktop / shown;
            EXPECT_NEAR(span.left, (c.width - width) / 2, kEdge);
            EXPECT_NEAR(c.width - span.right, (c.width - width) / 2, kEdge);
        } else {
            EXPECT_EQ(span.left, 0);
            EXPECT_EQ(span.right, c.width);
            const double height = c.height * shown / desktop;
            EXPECT_NEAR(span.top, (c.height - height) / 2, kEdge);
            EXPECT_NEAR(c.height - span.bottom, (c.height - height) / 2, kEdge);
        }
        // As the TV shows the samples, the picture has the desktop's proportions.
        const double picture = static_cast<double>(span.right - span.left) * c.sampleWidth /
                               ((span.bottom - span.top) * c.sampleHeight);
        EXPECT_NEAR(picture / desktop, 1.0, 0.01) << span.left << "-" << span.right << " x " << span.top << "-"
                                                  << span.bottom;
        EXPECT_FALSE(s.sink.Failed());
    }
}

// A display that drives another mode than M4 named (forced here to 320x240;
// M4 names the sink's 1920x1080 at 30 Hz for the desktop) is acquired again
// with M4's mode; as it still drives its own, that is a fault: it is logged
// and the encoder makes M4's mode, which is what arrives.
TEST_F(EncoderStreamSession, ADisplayDrivingAnotherModeThanM4IsLoggedAndTheStreamIsM4s)
{
    constexpr int kRemoteAdapter = 0;
    constexpr int kRemoteDisplay = 2;
    KxTest::DebugOutputCapture log;
    EncoderSession s(0, false);
    std::string error;
    ASSERT_TRUE(VyxSim::SetDisplayTiming(kRemoteAdapter, kRemoteDisplay, VyxSim::Timing{320, 240, 400, 250, 300},
                                         &error))
        << error;
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_AV)) << ::testing::PrintToString(s.sink.Log());
    EXPECT_NE(s.sink.setParameters.find("wfd_video_formats: 00 00 02 10 00000080 00000000 00000000 "),
              std::string::npos)
        << s.sink.setParameters;
    ASSERT_TRUE(KxTest::WaitUntil([&] { return CheckedAsTheSinkDoes(receiver.Packets()).videoFrames >= 4; }));
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    ASSERT_TRUE(s.server.WaitGone(s.handle));
    EXPECT_TRUE(Logged(log, "FAULT: the display drives 320x240@30, M4 sets 1920x1080@30"));
    EXPECT_TRUE(Logged(log, "CWDDisplayTracker::SetDisplayMode() CEA=0x80 VESA=0x0 HH=0x0"));
    EXPECT_TRUE(Logged(log, "the encoder takes M4's mode"));

    const WDTest::MeasuredFormat measured = MeasureReceived(receiver, s.Root() / "received.ts");
    EXPECT_EQ(measured.width, 1920);
    EXPECT_EQ(measured.height, 1080);
}

// A display driving M4's mode at its own timing (VESA's 1280x1024 at
// 60.02 Hz for the mode of 60 Hz) drives what M4 named: it is not set again,
// nothing is logged as a fault, and the stream is that mode.
TEST_F(EncoderStreamSession, ADisplayDrivingM4sModeAtAFractionalRateIsNoFault)
{
    constexpr int kRemoteAdapter = 0;
    constexpr int kRemoteDisplay = 2;
    KxTest::DebugOutputCapture log;
    EncoderSession s(0, false);
    s.sink.capabilities.videoFormats = "00 00 02 10 00000001 00008000 00000000 00 0000 0000 00 none none";
    std::string error;
    ASSERT_TRUE(VyxSim::SetDisplayTiming(kRemoteAdapter, kRemoteDisplay, VyxSim::Timing{1280, 1024, 1688, 1066, 10800},
                                         &error))
        << error;
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_AV)) << ::testing::PrintToString(s.sink.Log());
    EXPECT_NE(s.sink.setParameters.find("wfd_video_formats: 00 00 02 10 00000000 00008000 00000000 "),
              std::string::npos)
        << s.sink.setParameters;
    ASSERT_TRUE(KxTest::WaitUntil([&] { return CheckedAsTheSinkDoes(receiver.Packets()).videoFrames >= 4; }));
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    ASSERT_TRUE(s.server.WaitGone(s.handle));
    for (const std::string& line : log.Texts())
        EXPECT_EQ(line.find("FAULT: "), std::string::npos) << line;
    EXPECT_FALSE(Logged(log, "the display is set to M4's mode"));
    EXPECT_FALSE(Logged(log, "CWDDisplayTracker::SetDisplayMode()"));

    const WDTest::MeasuredFormat measured = MeasureReceived(receiver, s.Root() / "received.ts");
    EXPECT_EQ(measured.width, 1280);
    EXPECT_EQ(measured.height, 1024);
}
// Standby stops the encoder and resume makes a new encoder session, whose
// own counters begin again: the sink still gets one continuous stream (no
// continuity error on any PID), whether the sink takes the standby itself
// (M12, then a PLAY trigger) or the server handles it alone.
TEST_F(EncoderStreamSession, StandbyAndResumeKeepTheTransportStreamContinuous)
{
    for (const bool capable : {false, true}) {
        SCOPED_TRACE(capable ? "the sink takes standby" : "standby handled by the server");
        EncoderSession s;
        if (capable)
            s.sink.capabilities.standby = "supported";
        WDTest::RtpReceiver receiver;
        ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_AV)) << ::testing::PrintToString(s.sink.Log());
        ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.Packets().size() >= 20; }));
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(s.server.core->SendCommand(s.handle, "STANDBY"), MIROVA_STATUS_SUCCESS);
            if (capable) {
                const auto standby = s.sink.Expect("SET_PARAMETER");
                ASSERT_TRUE(standby) << ::testing::PrintToString(s.sink.Log());
                EXPECT_NE(standby->body.find("wfd_standby"), std::string::npos);
                ASSERT_TRUE(s.sink.Reply(standby->cseq, 200));
            }
            ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_SOURCE_DISABLED));
            const size_t before = receiver.Packets().size();
            ASSERT_TRUE(s.server.Resume(s.handle, s.sink, capable));
            if (capable) {
                // The PLAY's answer is followed by a keep-alive, as after the first PLAY.
                const auto keepAlive = s.sink.Expect("GET_PARAMETER");
                ASSERT_TRUE(keepAlive) << ::testing::PrintToString(s.sink.Log());
                ASSERT_TRUE(s.sink.Reply(keepAlive->cseq, 200));
            }
            ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
            ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.Packets().size() >= before + 20; }));
        }
        EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
        ASSERT_TRUE(s.server.WaitGone(s.handle));
        const WDRtpFigures figures = CheckedAsTheSinkDoes(receiver.Packets());
        EXPECT_EQ(figures.sequenceGaps, 0u) << figures.Describe();
        EXPECT_EQ(figures.continuityErrors, 0u) << figures.Describe();
        EXPECT_GT(figures.videoFrames, 0u) << figures.Describe();
        EXPECT_FALSE(s.sink.Failed());
    }
}

// The desktop's mode changes while the encoder streams: the new M4 goes to
// the sink at once, whether the sink takes standby or not. It is the first
// thing the sink hears of the change (no standby before it), and it comes
// while the stream is held for the reconfiguration, before the encoder is
// started again: nothing of the restart (nor a wait for the sink's standby)
// lies between the change and the M4. Once the sink agrees, the stream
// goes on.
TEST_F(EncoderStreamSession, ADesktopModeChangeReachesTheSinkAsM4BeforeTheStreamRestarts)
{
    constexpr int kDesktopAdapter = 0;
    constexpr int kDesktopDisplay = 0;
    for (const bool capable : {false, true}) {
        SCOPED_TRACE(capable ? "a sink with standby" : "a sink without standby");
        KxTest::DebugOutputCapture log;
        EncoderSession s(0, false);
        if (capable)
            s.sink.capabilities.standby = "supported";
        WDTest::RtpReceiver receiver;
        ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_AV)) << ::testing::PrintToString(s.sink.Log());
        const std::string firstM4 = s.sink.setParameters;
        ASSERT_TRUE(KxTest::WaitUntil([&] { return CheckedAsTheSinkDoes(receiver.Packets()).videoFrames >= 2; }));

        std::string error;
        ASSERT_TRUE(VyxSim::SetDisplayTiming(kDesktopAdapter, kDesktopDisplay,
                                             VyxSim::Timing{1280, 1024, 1688, 1066, 10800}, &error))
            << error;
        s.RecordStates();
        // As the tracker's window procedure does for WM_DISPLAYCHANGE.
        std::thread change([&] { s.server.core->Tracker()->OnDisplayChange(0, 32, 1280, 1024, false); });
        const auto m4 = s.sink.Expect("SET_PARAMETER");
        const MirovaState_e atM4 = s.server.StateOf(s.handle);
        const bool sourceRunning = s.SourceIn(WDSourceState::kRunning);
        const std::vector<MirovaState_e> beforeM4 = s.States();
        change.join();
        ASSERT_TRUE(m4) << ::testing::PrintToString(s.sink.Log());
        EXPECT_EQ(m4->body.find("wfd_standby"), std::string::npos) << m4->body;
        EXPECT_NE(m4->body.find("wfd_av_format_change_timing: "), std::string::npos) << m4->body;
        const size_t video = m4->body.find("wfd_video_formats: ");
        ASSERT_NE(video, std::string::npos) << m4->body;
        const std::string told = m4->body.substr(video, m4->body.find("\r\n", video) - video);
        EXPECT_EQ(firstM4.find(told), std::string::npos) << "a 5:4 desktop after a 16:9 one: " << told;
        EXPECT_EQ(atM4, MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME);
        EXPECT_FALSE(sourceRunning) << "the encoder starts again only once the sink agreed";
        EXPECT_EQ(beforeM4, (std::vector<MirovaState_e>{MIROVA_STATE_CONNECTED_RECONFIG_START,
                                                        MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME}));

        // The new M4 names 1280x1024 at 60 Hz, VESA; the display is set to it
        // before the M4, and the encoder starts again in it.
        EXPECT_NE(told.find(" 00000000 00008000 00000000 "), std::string::npos) << told;
        EXPECT_TRUE(Logged(log, "CWDDisplayTracker::SetDisplayMode() CEA=0x0 VESA=0x8000 HH=0x0"));

        const size_t before = receiver.Packets().size();
        ASSERT_TRUE(s.sink.Reply(m4->cseq, 200));
        ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
        ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.Packets().size() >= before + 20; }));
        EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
        ASSERT_TRUE(s.server.WaitGone(s.handle));
        EXPECT_FALSE(Logged(log, "FAULT")) << "the display drives what M4 named";
        EXPECT_FALSE(s.sink.Failed());
    }
}

// The desktop's mode changes while the sink has paused: the sink is told at
// once (M4), the session stays paused once it agreed, and its PLAY starts
// the stream in the new format.
TEST_F(EncoderStreamSession, ADesktopModeChangeWhilePausedIsToldAtOnceAndPlayStartsTheNewFormat)
{
    EncoderSession s(0, false);
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_AV)) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([&] { return CheckedAsTheSinkDoes(receiver.Packets()).videoFrames >= 2; }));
    EXPECT_EQ(s.sink.Call("PAUSE")->status, 200);
    ASSERT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTED_STREAM_PAUSED);

    std::string error;
    ASSERT_TRUE(VyxSim::SetDisplayTiming(0, 0, VyxSim::Timing{1280, 1024, 1688, 1066, 10800}, &error)) << error;
    std::thread change([&] { s.server.core->Tracker()->OnDisplayChange(0, 32, 1280, 1024, false); });
    const auto m4 = s.sink.Expect("SET_PARAMETER");
    change.join();
    ASSERT_TRUE(m4) << ::testing::PrintToString(s.sink.Log());
    EXPECT_NE(m4->body.find("wfd_av_format_change_timing: "), std::string::npos) << m4->body;
    EXPECT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME);
    ASSERT_TRUE(s.sink.Reply(m4->cseq, 200));
    // Still paused: a second PAUSE is out of place.
    const auto again = s.sink.Call("PAUSE");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 455);
    EXPECT_FALSE(s.SourceIn(WDSourceState::kRunning));

    const size_t before = receiver.Packets().size();
    EXPECT_EQ(s.sink.Call("PLAY")->status, 200);
    EXPECT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTED_STREAMING);
    EXPECT_TRUE(s.SourceIn(WDSourceState::kRunning));
    ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.Packets().size() >= before + 20; }));
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    ASSERT_TRUE(s.server.WaitGone(s.handle));
    EXPECT_FALSE(s.sink.Failed());
}

// Another display goes and comes back (the second monitor unplugged and
// plugged in again, each announced as Windows does) while the desktop the
// remote display mirrors and the remote display's mode stay as they are:
// the sink hears nothing of it (no M4), and the encoder session and the
// stream go on.
TEST_F(EncoderStreamSession, ADisplayChangeThatLeavesTheMirroredDesktopAloneSendsNoM4AndKeepsTheEncoder)
{
    constexpr int kAdapter = 0;
    constexpr int kSecondDisplay = 1;
    KxTest::DebugOutputCapture log;
    EncoderSession s(0, false);
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_AV)) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([&] { return CheckedAsTheSinkDoes(receiver.Packets()).videoFrames >= 2; }));
    const auto setParameters = [&] {
        const std::vector<std::string>& lines = s.sink.Log();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("<- SET_PARAMETER") != std::string::npos; });
    };
    const auto toldBefore = setParameters();
    s.RecordStates();
    for (const bool connected : {false, true}) {
        std::string error;
        ASSERT_TRUE(VyxSim::SetDisplayConnected(kAdapter, kSecondDisplay, connected, &error)) << error;
        // As the tracker's window procedure does for WM_DISPLAYCHANGE.
        s.server.core->Tracker()->OnDisplayChange(0, 32, 1920, 1080, false);
    }
    EXPECT_EQ(s.States(), std::vector<MirovaState_e>{}) << "no reconfiguration";
    const size_t before = receiver.Packets().size();
    ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.Packets().size() >= before + 20; }));
    EXPECT_TRUE(s.SourceIn(WDSourceState::kRunning));
    EXPECT_FALSE(Logged(log, "DEMDestroy")) << "the encoder session is kept";
    EXPECT_TRUE(Logged(log, "the mirrored desktop and the display's mode are as they were"));
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    ASSERT_TRUE(s.server.WaitGone(s.handle));
    EXPECT_EQ(setParameters(), toldBefore) << ::testing::PrintToString(s.sink.Log());
    EXPECT_FALSE(s.sink.Failed());
}

// A normal session, from the sink's connection to its TEARDOWN, logs each
// step at its own level: the encoder session made while the link was set
// up and made again for what M4 told, the display's first picture waking a
// session that was never in standby, the frames left out while the source
// stops. No line says FAULT, WARNING or ERROR.
TEST_F(EncoderStreamSession, ANormalSessionLogsNoFaultWarningOrError)
{
    KxTest::DebugOutputCapture log;
    EncoderSession s(0, false);
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_AV)) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([&] { return CheckedAsTheSinkDoes(receiver.Packets()).videoFrames >= 4; }));
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    ASSERT_TRUE(s.server.WaitGone(s.handle));
    EXPECT_TRUE(Logged(log, "the encoder session made before M4 makes"));
    EXPECT_TRUE(Logged(log, "RTSPClientSession::Resume() not in standby"));
    for (const std::string& line : log.Texts())
        for (const char* word : {"FAULT", "WARNING", "ERROR"})
            EXPECT_EQ(line.find(word), std::string::npos) << line;
    EXPECT_FALSE(s.sink.Failed());
}

// A datagram of the test's own among the stream's packets: on loopback,
// whatever the source sent before it was sent is ahead of it.
void MarkReceiver(const WDTest::RtpReceiver& receiver, const std::string& text)
{
    CWDSocket marker;
    ASSERT_TRUE(marker.Create(CWDSocket::kUdp));
    ASSERT_TRUE(marker.Connect("127.0.0.1", receiver.Port()));
    std::string datagram("\x80\x60\0\0\0\0\0\0\0\0\0\0", 12);
    datagram += text;
    ASSERT_EQ(marker.Send(reinterpret_cast<const std::uint8_t*>(datagram.data()), static_cast<int>(datagram.size())),
              static_cast<int>(datagram.size()));
}

bool IsMark(const WDTest::RtpPacket& packet, const std::string& text)
{
    return packet.payloadType != RTPTransport::kPayloadType && packet.payload == text;
}

// The source stops the stream and tells the sink so (its PAUSE trigger and
// the sink's PAUSE, or the sink's TEARDOWN): once the sink has the reply,
// nothing more of the stream comes, neither from the file source, which
// sends by itself, nor from the send loop of the encoder's frames. The end
// of the connection (its threads joined, a mark sent after it) bounds the
// wait.
TEST_F(EncoderStreamSession, NothingOfTheStreamFollowsTheReplyToPauseOrTeardown)
{
    for (const bool file : {true, false}) {
        for (const bool pause : {true, false}) {
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(std::string(file ? "file source, " : "encoder source, ") +
                             (pause ? "PAUSE then TEARDOWN" : "TEARDOWN while streaming") + ", round " +
                             std::to_string(round));
                std::optional<FileSession> fileSession;
                std::optional<EncoderSession> encoderSession;
                if (file)
                    ASSERT_TRUE(fileSession.emplace(kLongClipFrames).made);
                StreamSession& s = file ? static_cast<StreamSession&>(*fileSession) : encoderSession.emplace();
                WDTest::RtpReceiver receiver;
                ASSERT_TRUE(s.Play(receiver.Port())) << ::testing::PrintToString(s.sink.Log());
                ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.Packets().size() >= 10; }));
                if (pause) {
                    EXPECT_EQ(s.server.core->SendCommand(s.handle, "PAUSE"), MIROVA_STATUS_SUCCESS);
                    const auto trigger = s.sink.Expect("SET_PARAMETER", "PAUSE");
                    ASSERT_TRUE(trigger) << ::testing::PrintToString(s.sink.Log());
                    ASSERT_TRUE(s.sink.Reply(trigger->cseq, 200));
                    const auto paused = s.sink.Call("PAUSE");
                    ASSERT_TRUE(paused);
                    ASSERT_EQ(paused->status, 200);
                } else {
                    const auto torn = s.sink.Call("TEARDOWN");
                    ASSERT_TRUE(torn);
                    ASSERT_EQ(torn->status, 200);
                }
                MarkReceiver(receiver, "answered");
                if (pause)
                    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
                ASSERT_TRUE(s.server.WaitGone(s.handle));
                MarkReceiver(receiver, "gone");
                ASSERT_TRUE(KxTest::WaitUntil([&] {
                    const std::vector<WDTest::RtpPacket> packets = receiver.Packets();
                    return std::any_of(packets.begin(), packets.end(),
                                       [](const WDTest::RtpPacket& p) { return IsMark(p, "gone"); });
                }));
                const std::vector<WDTest::RtpPacket> packets = receiver.Packets();
                const auto answered = std::find_if(packets.begin(), packets.end(),
                                                   [](const WDTest::RtpPacket& p) { return IsMark(p, "answered"); });
                ASSERT_NE(answered, packets.end());
                EXPECT_GT(answered - packets.begin(), 0);
                EXPECT_EQ(std::count_if(answered, packets.end(),
                                        [](const WDTest::RtpPacket& p) {
                                            return p.payloadType == RTPTransport::kPayloadType;
                                        }),
                          0);
                EXPECT_FALSE(s.sink.Failed());
            }
        }
    }
}

// Another audio format from the encoder: the sink is told (M4 with the
// change's timing), and once it agrees the encoder takes the format and the
// stream goes on.
TEST_F(EncoderStreamSession, AnAudioFormatChangeIsAnnouncedToTheSinkAndTakenByTheEncoder)
{
    KxTest::DebugOutputCapture log;
    EncoderSession s;
    s.RecordStates();
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_AV)) << ::testing::PrintToString(s.sink.Log());
    // LPCM at 44.1 kHz, 16 bits, 2 channels.
    ASSERT_EQ(KxTest::RunTool("kxvexo", {"audio", "0x1221"}), 0);
    const auto change = s.sink.Expect("SET_PARAMETER");
    ASSERT_TRUE(change);
    EXPECT_NE(change->body.find("wfd_av_format_change_timing"), std::string::npos);
    ASSERT_TRUE(s.sink.Reply(change->cseq, 200));
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        const std::vector<MirovaState_e> states = s.States();
        return !states.empty() && states.back() == MIROVA_STATE_CONNECTED_STREAMING &&
               std::count(states.begin(), states.end(), MIROVA_STATE_CONNECTED_STREAMING) == 2;
    }));
    {
        const std::vector<MirovaState_e> states = s.States();
        const std::vector<MirovaState_e> reconfiguration(states.end() - 4, states.end());
        EXPECT_EQ(reconfiguration,
                  (std::vector<MirovaState_e>{MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY,
                                              MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV,
                                              MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_UNMUTE,
                                              MIROVA_STATE_CONNECTED_STREAMING}));
    }
    EXPECT_TRUE(Logged(log, "CWDStreamSourceKodo::UnMute() DEMSetConfig: Type=1, Freq=1, Bitdepth=1, Channels=1"));
    const size_t atUnmute = receiver.PayloadBytes();
    EXPECT_TRUE(KxTest::WaitUntil([&] { return receiver.PayloadBytes() > atUnmute; }));
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
}

TEST_F(EncoderStreamSession, ASinkClosingMidStreamLeavesTheDisplayReleasedAndTheEncoderSessionDestroyed)
{
    KxTest::DebugOutputCapture log;
    EncoderSession s;
    s.RecordStates();
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_VIDEO)) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.PayloadBytes() > 0; }));
    s.sink.Close();
    ASSERT_TRUE(s.server.WaitGone(s.handle));
    {
        const std::vector<MirovaState_e> states = s.States();
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), MIROVA_STATE_DISCONNECTED);
    }
    EXPECT_EQ(s.display.acquired, 1);
    EXPECT_EQ(s.display.released, 1);
    EXPECT_EQ(s.server.core->Transport(), nullptr);
    EXPECT_TRUE(Logged(log, "CWDStreamSourceKodo::Stop(WDSTREAMSOURCE_KODO_DEM) DEMStopEncode"));
    EXPECT_TRUE(Logged(log, "CWDStreamSourceKodo::SourceClose() DEMDestroy"));
    EXPECT_FALSE(Logged(log, "DEMDestroy failed"));
}

// Nobody listens on the sink's RTP port at first: the frames sent meanwhile
// are lost, the session streams on, and a receiver that comes later gets the
// stream.
TEST_F(EncoderStreamSession, NoReceiverOnTheRtpPortAtFirstAndTheStreamReachesOneThatComesLater)
{
    EncoderSession s;
    const std::uint16_t rtpPort = WDTest::FreeUdpPort();
    ASSERT_TRUE(s.Play(rtpPort, MIROVA_STREAMFORMAT_TS_VIDEO)) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([] { return VexoSim::ReadFrameJournal().size() >= 10; }));
    CWDSocket late;
    ASSERT_TRUE(late.Create(CWDSocket::kUdp));
    ASSERT_TRUE(late.Bind("127.0.0.1", rtpPort));
    ASSERT_EQ(late.WaitReadable(30000), 1);
    std::uint8_t datagram[2048];
    EXPECT_GT(late.ReceiveSome(datagram, sizeof datagram), 12);
    EXPECT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTED_STREAMING);
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
}

// A service stop deletes the core without a shutdown: the encoder is closed
// before the connection's link is torn down (the sink here never answers).
TEST_F(EncoderStreamSession, ACoreDeletedWithoutShutdownClosesTheEncoderFirst)
{
    KxTest::DebugOutputCapture log;
    EncoderSession s;
    WDTest::RtpReceiver receiver;
    ASSERT_TRUE(s.Play(receiver.Port(), MIROVA_STREAMFORMAT_TS_VIDEO)) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.PayloadBytes() > 0; }));
    s.server.core.reset();
    const std::vector<std::string> lines = log.Texts();
    const auto at = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const auto destroyed = at("CWDStreamSourceKodo::SourceClose() DEMDestroy");
    ASSERT_NE(destroyed, lines.end());
    EXPECT_LT(destroyed, at("CWDRTSPLinkManager::TearDownLink() enter"));
    EXPECT_FALSE(Logged(log, "DEMDestroy failed"));
}

} // namespace
