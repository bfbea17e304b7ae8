// A transport stream made with ffmpeg, sent as RTP by wdprobe (through
// RTPTransport) to GStreamer, which decodes it: the frames decoded are the
// frames in the file.
#include "tests/support/TempMachine.h"
#include "tests/wireless/StreamSinks.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
