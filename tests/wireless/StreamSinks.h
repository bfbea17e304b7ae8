#pragma once
// The far end of a media stream in tests: a transport stream made with
// ffmpeg, a GStreamer pipeline that decodes the RTP it receives into raw
// frames, and a plain RTP receiver that keeps every packet.
#include "wireless/common/CWDSocket.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace WDTest {

std::string ReadBytes(const std::filesystem::path& path);

// A UDP port nobody listens on right now.
std::uint16_t FreeUdpPort();

// An H.264 test picture of 176x144 at 30 frames per second (a key frame
// every 10, no B frames) in an MPEG transport stream; its frames decoded by
// ffmpeg to raw I420 in yuv when given. False when ffmpeg failed.
bool MakeClip(const std::filesystem::path& ts, int frames, const std::filesystem::path& yuv = {});
// The video frames of a transport stream decoded by ffmpeg to raw I420,
// each once (none repeated where time stamps skip).
bool DecodeToYuv(const std::filesystem::path& ts, const std::filesystem::path& yuv);

// One H.264 access unit of a transport stream, as ffprobe finds it.
struct VideoPacket {
    size_t bytes = 0;
    bool key = false;
};
std::vector<VideoPacket> VideoPackets(const std::filesystem::path& ts);

// What GStreamer finds in a transport stream: the H.264 stream's size,
// profile and level as h264parse reads them, the size of the pictures
// avdec_h264 decodes, and the media type its demuxer gives the audio stream
// ("" for a stream it does not have; a stream missing from a run is looked
// for in a few more).
struct MeasuredFormat {
    int width = 0;
    int height = 0;
    std::string profile;
    std::string level;
    std::string audio;
    int decodedWidth = 0;
    int decodedHeight = 0;
    // The decoded pictures' pixel aspect ("16/15"; "1/1" for square ones).
    std::string pixelAspect = {};
};
MeasuredFormat MeasureFormat(const std::filesystem::path& ts);

// What ffprobe reads in a transport stream's H.264 stream: its sequence
// parameter set's level_idc and sample aspect ("16:15"; "" when unsaid),
// and the frames' rate from their time stamps (frames a second, rounded).
struct ProbedVideo {
    int levelIdc = 0;
    std::string sampleAspect;
    int frameRate = 0;
};
ProbedVideo ProbeVideo(const std::filesystem::path& ts);

// gst-launch receiving RTP (MPEG-2 transport stream) on a loopback UDP
// port and writing the decoded frames as raw I420 to a file.
class GStreamerSink {
public:
    GStreamerSink(std::uint16_t port, std::filesystem::path decoded);
    ~GStreamerSink();

    // The pipeline runs and its port is bound.
    bool Started() const { return started_; }
    // Once every datagram that came is read, ends the pipeline with an end
    // of stream (which drains the decoder); the decoded frames.
    std::string Finish();

private:
    std::uint16_t port_;
    std::filesystem::path decoded_;
    pid_t pid_ = 0;
    bool started_ = false;
};

// One RTP packet as received.
struct RtpPacket {
    std::uint8_t version = 0;
    bool marker = false;
    std::uint8_t payloadType = 0;
    std::uint16_t sequence = 0;
    std::string payload;
};

// Receives RTP datagrams on a loopback port on a thread of its own.
class RtpReceiver {
public:
    RtpReceiver();
    ~RtpReceiver();
    RtpReceiver(const RtpReceiver&) = delete;
    RtpReceiver& operator=(const RtpReceiver&) = delete;

    std::uint16_t Port() const { return port_; }
    std::vector<RtpPacket> Packets();
    // The payload bytes received so far.
    size_t PayloadBytes();

private:
    void Receive();

    CWDSocket socket_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<RtpPacket> packets_;
    size_t payloadBytes_ = 0;
    std::thread thread_;
};

} // namespace WDTest
