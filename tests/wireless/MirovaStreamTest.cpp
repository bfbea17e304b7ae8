// Streams through the server program: mirovasvc started as a client starts
// it and driven through the proxy, the encoder kind over the stand-in
// encode library beside the programs (the X screen when there is one, else
// its test picture), and the sink forwarding its RTP to GStreamer, which
// decodes what comes.
#include "platform/FileUtil.h"
#include "standins/vexo/VexoControl.h"
#include "tests/support/TempMachine.h"
#include "tests/wireless/MirovaFixture.h"
#include "tests/wireless/ServerFixture.h"
#include "tests/wireless/StreamSinks.h"
#include "tools/wdsink/WDSink.h"
#include "tools/wdsink/WDSinkRtp.h"
#include "wireless/server/CMirova.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace {

// The remote display's timing: 640x360 at 30 Hz (the clock in 10 kHz), the
// one mode the test sink offers, so the one M4 names (beside 640x480 at
// 60 Hz, which shows the 16:9 desktop as big, M4 would name that).
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;
const std::vector<std::string> kTiming = {"mode", "0", "2", "640", "360", "800", "375", "900"};
const char* const kVideoFormats = "00 00 02 10 00000000 00000000 00000040 00 0000 0000 00 none none";

using KxTest::DebugOutput;
using KxTest::Occurrences;

// The server registered on the test's machine and reached through the
// proxy, its connections of the encoder kind without quality control (every
// frame the encoder makes is sent), the remote display driving kTiming.
struct ProgramStream {
    explicit ProgramStream(std::uint32_t flags = 0)
    {
        std::filesystem::create_directories(server.machine.Root() / "wd");
        EXPECT_EQ(KxTest::RunTool("kxdriver", kTiming), 0);
        proxy = MirovaTest::CreateProxy();
        if (!proxy)
            return;
        std::uint32_t cookie = 0;
        EXPECT_EQ(proxy->Advise(events, &cookie), MirovaResult::kOk);
        MirovaStatus_e status = MIROVA_STATUS_ERROR;
        MirovaConfig_t config{};
        proxy->GetConfig(&config, &status);
        config.uiFlags |= flags;
        EXPECT_EQ(proxy->SetConfig(&config, &status), MirovaResult::kOk);
        MirovaConnectionConfig_t connection{};
        proxy->Mirova_GetConnectionConfig(-1, &connection, &status);
        connection.eMode = 2;
        connection.uiFlags = 0;
        EXPECT_EQ(proxy->Mirova_SetConnectionConfig(-1, &connection, &status), MirovaResult::kOk);
    }

    // A connection whose sink connects to a free port of loopback; its handle.
    MirovaHandle Connect(std::uint16_t& port)
    {
        port = WDTest::FreePort();
        MirovaRemoteDeviceDesc_t remote = MirovaTest::Sink(MIROVA_PROTOCOL_WFD10, port);
        remote.eStreamFormat = MIROVA_STREAMFORMAT_TS_VIDEO;
        const MirovaDisplayDesc_t display{};
        MirovaHandle handle = -1;
        MirovaStatus_e status = MIROVA_STATUS_ERROR;
        EXPECT_EQ(proxy->Mirova_Connect(&display, &remote, &handle, &status), MirovaResult::kOk);
        EXPECT_EQ(status, MIROVA_STATUS_CONNECT_PENDING);
        return handle;
    }
    // Connects the sink, whose RTP the receiver takes from the source the
    // SETUP reply names, and plays through to streaming.
    bool Play(WDSink& sink, WDRtpForwarder& rtp)
    {
        std::uint16_t port = 0;
        handle = Connect(port);
        sink.ReceiveRtpWith(rtp);
        sink.capabilities.videoFormats = kVideoFormats;
        if (!sink.Connect(port, 20000) || !sink.PlayThrough() ||
            !events->WaitForState(handle, MIROVA_STATE_CONNECTED_STREAMING))
            return false;
        const auto keepAlive = sink.Expect("GET_PARAMETER");
        return keepAlive && sink.Reply(keepAlive->cseq, 200);
    }
    MirovaStatus_e Send(std::u16string_view command)
    {
        MirovaStatus_e status = MIROVA_STATUS_ERROR;
        proxy->Mirova_SendCommand(handle, command, &status);
        return status;
    }
    std::filesystem::path Root() const { return server.machine.Root(); }

    MirovaTest::RegisteredServer server;
    std::shared_ptr<MirovaTest::RecordingSink> events = std::make_shared<MirovaTest::RecordingSink>();
    std::unique_ptr<MirovaProxy> proxy;
    MirovaHandle handle = -1;
};

std::filesystem::path SendDump(const std::filesystem::path& root)
{
    for (const auto& entry : std::filesystem::directory_iterator(root / "wd"))
        if (entry.path().string().ends_with("_cmirovasend.ts"))
            return entry.path();
    return {};
}

// The mean luma of the first decoded I420 frame.
int FirstFrameLuma(const std::string& decoded)
{
    if (decoded.size() < kFrameBytes)
        return -1;
    const auto luma = std::accumulate(decoded.begin(), decoded.begin() + kWidth * kHeight, 0L,
                                      [](long sum, char c) { return sum + static_cast<unsigned char>(c); });
    return static_cast<int>(luma / (kWidth * kHeight));
}

// The frames the encoder makes reach GStreamer through the program and the
// sink: RTP of type 33 in payloads of 7 transport-stream packets, a marker
// ending each frame, no sequence gap and no continuity error; every frame
// in the encoder's journal decoded, and what was decoded is what was sent.
// A key frame asked for through the proxy comes once the source passes the
// request on.
// Under an X server the picture is its screen (made white here), else the
// test picture.
void StreamsWholeToGStreamer(bool screen)
{
    constexpr size_t kFirstFrames = 20;
    Display* x = nullptr;
    if (screen) {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        const Window root = DefaultRootWindow(x);
        XSetWindowBackground(x, root, WhitePixel(x, DefaultScreen(x)));
        XClearWindow(x, root);
        XSync(x, False);
    } else {
        ::unsetenv("DISPLAY");
    }
    ProgramStream s(MirovaFlags::kDumpSendData);
    ASSERT_TRUE(s.proxy);
    const std::uint16_t gstreamerPort = WDTest::FreeUdpPort();
    WDTest::GStreamerSink gstreamer(gstreamerPort, s.Root() / "decoded.yuv");
    ASSERT_TRUE(gstreamer.Started());
    WDRtpForwarder forwarder(gstreamerPort);
    ASSERT_TRUE(forwarder.Started());
    WDSink sink;
    ASSERT_TRUE(s.Play(sink, forwarder)) << ::testing::PrintToString(sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([] { return VexoSim::ReadFrameJournal().size() >= kFirstFrames; }));

    // The source passes the request to the encoder at its next query (a
    // line of the server's output tells when), and the encoder's next frame
    // is a key frame.
    const size_t before = VexoSim::ReadFrameJournal().size();
    EXPECT_EQ(s.Send(u"KEYFRAME"), MIROVA_STATUS_SUCCESS);
    ASSERT_TRUE(KxTest::WaitUntil(
        [] { return DebugOutput().find("SourceProcess() TriggerKeyFrame: DEMSetConfig:") != std::string::npos; }));
    const size_t asked = VexoSim::ReadFrameJournal().size();
    ASSERT_TRUE(KxTest::WaitUntil([&] { return VexoSim::ReadFrameJournal().size() > asked; }));
    const auto next = VexoSim::ReadFrameJournal();
    EXPECT_TRUE(std::any_of(next.begin() + static_cast<std::ptrdiff_t>(before), next.end(),
                            [](const VexoSim::JournalFrame& frame) { return frame.key; }));

    // The encoder's queries fail from now on, so it makes no more frames (the
    // source's note of the first failure tells that a query in flight has
    // ended); once the sink has every frame made, it leaves.
    ASSERT_EQ(KxTest::RunTool("kxvexo", {"fail", "DEMQueryOutputs", "7"}), 0);
    ASSERT_TRUE(KxTest::WaitUntil([] { return DebugOutput().find("DEMQueryOutputs: demStatus=0x7") != std::string::npos; }));
    ASSERT_TRUE(KxTest::WaitUntil(
        [&] { return forwarder.Figures().videoFrames == VexoSim::ReadFrameJournal().size(); }))
        << forwarder.Figures().Describe();
    EXPECT_EQ(sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.events->WaitForState(s.handle, MIROVA_STATE_DISCONNECTED));

    const std::string decoded = gstreamer.Finish();
    const auto journal = VexoSim::ReadFrameJournal();
    const WDRtpFigures rtp = forwarder.Figures();
    EXPECT_TRUE(rtp.Clean()) << rtp.Describe();
    EXPECT_EQ(rtp.videoFrames, journal.size()) << rtp.Describe();
    EXPECT_EQ(rtp.markers, rtp.videoFrames) << rtp.Describe();
    EXPECT_LE(rtp.packets - rtp.markers, rtp.fullPayloads) << "only a frame's last payload is short";
    EXPECT_EQ(decoded.size(), journal.size() * kFrameBytes) << "every frame made decodes";

    const std::filesystem::path dump = SendDump(s.Root());
    ASSERT_FALSE(dump.empty());
    ASSERT_TRUE(WDTest::DecodeToYuv(dump, s.Root() / "sent.yuv"));
    EXPECT_TRUE(decoded == WDTest::ReadBytes(s.Root() / "sent.yuv")) << "GStreamer decodes what was sent";
    const std::vector<WDTest::VideoPacket> packets = WDTest::VideoPackets(dump);
    ASSERT_EQ(packets.size(), journal.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].key, journal[i].key) << i;
        EXPECT_EQ(packets[i].bytes, journal[i].bytes) << i;
    }
    if (screen) {
        EXPECT_GT(FirstFrameLuma(decoded), 200) << "the white screen, not the test picture";
        XCloseDisplay(x);
    }
    EXPECT_FALSE(sink.Failed());
}

TEST(MirovaStream, TheTestPictureReachesGStreamerWhole)
{
    StreamsWholeToGStreamer(false);
}

TEST(MirovaStreamScreen, TheScreenReachesGStreamerWhole)
{
    StreamsWholeToGStreamer(true);
}

// The sink goes away mid-stream: the connection ends DISCONNECTED, the
// remote display is released and the encoder session destroyed; the server
// serves on.
TEST(MirovaStream, ASinkClosingMidStreamLeavesTheDisplayReleasedAndTheEncoderDestroyed)
{
    ::unsetenv("DISPLAY");
    ProgramStream s;
    ASSERT_TRUE(s.proxy);
    WDRtpForwarder receiver;
    WDSink sink;
    ASSERT_TRUE(s.Play(sink, receiver)) << ::testing::PrintToString(sink.Log());
    ASSERT_TRUE(KxTest::WaitUntil([&] { return receiver.Figures().videoFrames > 0; }));
    sink.Close();
    ASSERT_TRUE(s.events->WaitForState(s.handle, MIROVA_STATE_DISCONNECTED));
    ASSERT_TRUE(KxTest::WaitUntil([] { return DebugOutput().find("DEMDestroy") != std::string::npos; }));
    const std::string output = DebugOutput();
    EXPECT_EQ(Occurrences(output, "CWDDisplayTracker::AcquireDisplayHardware() success"), 1u);
    EXPECT_EQ(Occurrences(output, "Vyx_RemoteDisplay_Display_Release success"), 1u);
    EXPECT_EQ(Occurrences(output, "CWDStreamSourceKodo::SourceClose() DEMDestroy"), 1u);
    EXPECT_EQ(output.find("DEMDestroy failed"), std::string::npos);
    EXPECT_TRUE(receiver.Figures().Clean()) << receiver.Figures().Describe();

    // The client hears of the disconnection as the connection ends; the
    // server counts it out just after.
    MirovaStatusInfo_t info{};
    EXPECT_TRUE(KxTest::WaitUntil([&] {
        return s.proxy->QueryStatus(&info) == MirovaResult::kOk && info.uiConnectionsOpen == 0u;
    })) << info.uiConnectionsOpen;
}

// The sink program forwards what it receives and says what it found.
TEST(MirovaStream, TheSinkProgramForwardsTheStreamAndTellsWhatItHeld)
{
    ::unsetenv("DISPLAY");
    ProgramStream s;
    ASSERT_TRUE(s.proxy);
    const std::uint16_t gstreamerPort = WDTest::FreeUdpPort();
    WDTest::GStreamerSink gstreamer(gstreamerPort, s.Root() / "decoded.yuv");
    ASSERT_TRUE(gstreamer.Started());
    std::uint16_t port = 0;
    s.handle = s.Connect(port);
    const std::filesystem::path script = s.Root() / "sink.txt";
    ASSERT_TRUE(Platform::WriteFileAtomic(script, "forward " + std::to_string(gstreamerPort) + "\nvideo " +
                                                      kVideoFormats + "\nplay\nstream 2\ncall TEARDOWN\n"));
    std::string output;
    EXPECT_EQ(KxTest::RunTool("wdsink", {std::to_string(port), script.string()}, &output), 0) << output;
    const size_t figures = output.rfind("rtp packets ");
    ASSERT_NE(figures, std::string::npos) << output;
    const std::string line = output.substr(figures);
    EXPECT_NE(line.find(" not-rtp 0 other-type 0 "), std::string::npos) << line;
    EXPECT_NE(line.find(" torn 0 "), std::string::npos) << line;
    EXPECT_NE(line.find(" gaps 0 continuity-errors 0 frames "), std::string::npos) << line;
    const size_t frames = std::strtoul(line.c_str() + line.rfind(' '), nullptr, 10);
    EXPECT_GT(frames, 0u) << line;
    EXPECT_TRUE(s.events->WaitForState(s.handle, MIROVA_STATE_DISCONNECTED));
    EXPECT_GE(gstreamer.Finish().size(), kFrameBytes);
}

} // namespace
