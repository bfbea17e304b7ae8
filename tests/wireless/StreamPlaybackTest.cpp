// A transport stream made with ffmpeg, sent as RTP by wdprobe (through
// RTPTransport) to GStreamer, which decodes it: the frames decoded are the
// frames in the file.
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"
#include "wireless/CWDSocket.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

// A UDP port nobody listens on right now.
std::uint16_t FreeUdpPort()
{
    CWDSocket probe;
    probe.Create(CWDSocket::kUdp);
    probe.Bind("127.0.0.1", 0);
    return probe.LocalPort();
}

bool UdpPortBound(std::uint16_t port)
{
    std::ifstream table("/proc/net/udp");
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    for (std::string line; std::getline(table, line);)
        if (line.find(wanted) != std::string::npos)
            return true;
    return false;
}

TEST(StreamPlayback, GStreamerDecodesTheFramesThatWereSent)
{
    KxTest::TempMachine machine;
    const fs::path dir = machine.Root();
    const std::string clip = (dir / "clip.ts").string();
    ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=176x144:rate=30 -frames:v 30 "
                  "-c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p -f mpegts " + clip),
              0);
    ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -i " + clip + " -f rawvideo -pix_fmt yuv420p " +
                  (dir / "sent.yuv").string()),
              0);

    const std::uint16_t port = FreeUdpPort();
    const std::string pipeline =
        "udpsrc port=" + std::to_string(port) + " address=127.0.0.1 buffer-size=4194304 "
        "caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=MP2T,payload=33 ! rtpmp2tdepay ! "
        "tsdemux ! h264parse ! avdec_h264 ! videoconvert ! video/x-raw,format=I420 ! filesink location=" +
        (dir / "decoded.yuv").string();
    std::vector<std::string> args = {"gst-launch-1.0", "-q", "-e"};
    for (size_t at = 0; at < pipeline.size();) {
        const size_t blank = std::min(pipeline.find(' ', at), pipeline.size());
        args.push_back(pipeline.substr(at, blank - at));
        at = blank + 1;
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t gst = 0;
    ASSERT_EQ(posix_spawnp(&gst, "gst-launch-1.0", nullptr, nullptr, argv.data(), environ), 0);
    ASSERT_TRUE(KxTest::WaitUntil([&] { return UdpPortBound(port); }));

    EXPECT_EQ(KxTest::RunTool("wdprobe", {"rtpsend", clip, "127.0.0.1", std::to_string(port)}), 0);
    ::kill(gst, SIGINT); // -e: the end of stream flushes the decoder
    int status = 0;
    ::waitpid(gst, &status, 0);

    const std::string sent = ReadBytes(dir / "sent.yuv");
    const std::string decoded = ReadBytes(dir / "decoded.yuv");
    EXPECT_EQ(sent.size(), 30u * 176 * 144 * 3 / 2);
    EXPECT_EQ(decoded.size(), sent.size());
    EXPECT_TRUE(decoded == sent);
}

} // namespace
