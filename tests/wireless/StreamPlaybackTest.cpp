// A transport stream made with ffmpeg, sent as RTP by wdprobe (through
// RTPTransport) to GStreamer, which decodes it: the frames decoded are the
// frames in the file. And wdprobe's choice of modes for a sink's reply.
#include "tests/support/TempMachine.h"
#include "tests/wireless/StreamSinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(StreamPlayback, GStreamerDecodesTheFramesThatWereSent)
{
    KxTest::TempMachine machine;
    const fs::path dir = machine.Root();
    const std::string clip = (dir / "clip.ts").string();
    ASSERT_TRUE(WDTest::MakeClip(clip, 30, dir / "sent.yuv"));

    const std::uint16_t port = WDTest::FreeUdpPort();
    WDTest::GStreamerSink gstreamer(port, dir / "decoded.yuv");
    ASSERT_TRUE(gstreamer.Started());

    EXPECT_EQ(KxTest::RunTool("wdprobe", {"rtpsend", clip, "127.0.0.1", std::to_string(port)}), 0);
    const std::string decoded = gstreamer.Finish();

    const std::string sent = WDTest::ReadBytes(dir / "sent.yuv");
    EXPECT_EQ(sent.size(), 30u * 176 * 144 * 3 / 2);
    EXPECT_EQ(decoded.size(), sent.size());
    EXPECT_TRUE(decoded == sent);
}

// A sink listing two H.264 codecs, the second with 720p, and two audio codecs.
TEST(StreamPlayback, ProbeChoosesFromASinkWithSeveralCodecs)
{
    KxTest::TempMachine machine;
    const fs::path reply = machine.Root() / "reply.txt";
    std::ofstream(reply) << "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n"
                            "wfd_video_formats: 00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none, "
                            "02 10 000001C1 00000000 00000000 00 0000 0000 00 none none\r\n"
                            "wfd_audio_codecs: LPCM 00000002 00, AAC 00000001 00\r\n";
    std::string output;
    EXPECT_EQ(KxTest::RunTool("wdprobe", {"choose", reply.string(), "1280x720p60", "AAC/2/48000/16"}, &output), 0);
    EXPECT_NE(output.find("wfd_video_formats: 00 00 02 10 00000040 00000000 00000000 00 0000 0000 00 none none"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("wfd_audio_codecs: AAC 00000001 00"), std::string::npos) << output;
    // The modes' names, without a separator after the last.
    EXPECT_NE(output.find("\nvideo: 1280x720@60Hz\naudio: AAC 2CH 48/16\n"), std::string::npos) << output;
}

} // namespace
