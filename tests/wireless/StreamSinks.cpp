/*
 * Runs ffmpeg, ffprobe and gst-launch-1.0 as child processes to make, decode and measure transport
 * streams, and receives RTP over loopback UDP. The measuring functions read a tool's text output
 * line by line and leave a field at its default when the tool says nothing of it. The GStreamer
 * sink owns one child process: its constructor returns after waiting for the port to be bound, and
 * finishing it drains, interrupts and reaps that child before the decoded file is read. The RTP
 * receiver instead fills a list from its own thread, and one mutex guards that list and its byte
 * count.
 */
#include "tests/wireless/StreamSinks.h"

#include "tests/support/Wait.h"
#include "wireless/common/CWDSocket.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

extern char** environ;

namespace WDTest {

namespace {

// Asked for by both receivers, the pipeline's udpsrc and the plain socket, so that a burst can
// wait in the kernel while the reader is busy.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

// The result is the wait status of std::system, so callers may only test it against 0, which means
// the command ran and succeeded.
int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

// The receive queue of the socket bound to the loopback UDP port, as
// /proc/net/udp tells it ("sl local remote st tx_queue:rx_queue ...");
// nothing without such a socket.
std::optional<unsigned long> UdpReceiveQueue(std::uint16_t port)
{
    std::ifstream table("/proc/net/udp");
    for (std::string line; std::getline(table, line);) {
        unsigned address = 0, local = 0;
        unsigned long queued = 0;
        // The heading line fails the pattern and is passed over. Ports and queue lengths are
        // hexadecimal: a local field of 0100007F:1F90 is port 8080. The starred fields are not
        // counted, hence 3, and the address is read but not compared, so the first socket on this
        // port is taken whatever its address.
        if (std::sscanf(line.c_str(), " %*d: %x:%x %*x:%*x %*x %*x:%lx", &address, &local, &queued) == 3 &&
            local == port)
            return queued;
    }
    return std::nullopt;
}

} // namespace

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binding to port 0 makes the system choose a free port, which is then read back from the socket.
std::uint16_t FreeUdpPort()
{
    CWDSocket probe;
    probe.Create(CWDSocket::kUdp);
    probe.Bind("127.0.0.1", 0);
    return probe.LocalPort();
}

bool MakeClip(const std::filesystem::path& ts, int frames, const std::filesystem::path& yuv)
{
    // There is no -y, and -nostdin keeps ffmpeg from asking, so an output file that exists already
    // makes the command fail.
    if (Shell("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=176x144:rate=30 -frames:v " +
              std::to_string(frames) + " -c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p -f mpegts " + ts.string()) != 0)
        return false;
    // Without a yuv path, success is that of the encoding alone.
    return yuv.empty() || DecodeToYuv(ts, yuv);
}

bool DecodeToYuv(const std::filesystem::path& ts, const std::filesystem::path& yuv)
{
    // Raw output has no headers: a 176x144 picture takes 176 * 144 * 3 / 2 = 38016 bytes, so the
    // number of frames follows from the file's size.
    return Shell("ffmpeg -nostdin -loglevel error -i " + ts.string() + " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " +
                 yuv.string()) == 0;
}

namespace {

// A field's value in a caps text: "width=(int)640" gives "640".
std::string CapsField(const std::string& caps, const std::string& name)
{
    // The blank before the name keeps "width" from matching the end of a longer field name. A
    // missing field gives "", which atoi turns into 0.
    const size_t at = caps.find(" " + name + "=(");
    if (at == std::string::npos)
        return {};
    const size_t value = caps.find(')', at) + 1;
    // When no comma or newline follows, find_first_of gives npos and the huge length is cut by
    // substr to the rest of the text.
    return caps.substr(value, caps.find_first_of(",\n", value) - value);
}

} // namespace

namespace {

// The caps the pads of one gst-launch run report, into format. A run that
// finds no pad to link may wait instead of ending with an error: it is
// stopped after a while, having reported what it found.
void ReadCaps(const std::string& pipeline, MeasuredFormat& format)
{
    // It is -v that prints the caps. After 30 seconds timeout ends the run, and 5 seconds later
    // kills it if it is still there, so the loop below comes to an end.
    FILE* pipe = ::popen(("timeout -k 5 30 gst-launch-1.0 -v " + pipeline + " 2>&1").c_str(), "r");
    if (!pipe)
        return;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text = line;
        const size_t caps = text.find(" caps = ");
        // Ghost pads print as ".GstGhostPad:" and are left out here; only real pads are read.
        if (caps == std::string::npos || text.find(".GstPad:") == std::string::npos)
            continue;
        const std::string value = text.substr(caps + 8);
        // These are the names gst-launch gives by default to the first element of each type, so a
        // pipeline must hold one parser and one decoder at most. Later caps of the same pad
        // overwrite earlier ones.
        if (text.find("GstH264Parse:h264parse0.GstPad:src:") != std::string::npos) {
            format.width = std::atoi(CapsField(value, "width").c_str());
            format.height = std::atoi(CapsField(value, "height").c_str());
            format.profile = CapsField(value, "profile");
            format.level = CapsField(value, "level");
        } else if (text.find("avdec_h264-0.GstPad:src:") != std::string::npos) {
            format.decodedWidth = std::atoi(CapsField(value, "width").c_str());
            format.decodedHeight = std::atoi(CapsField(value, "height").c_str());
            format.pixelAspect = CapsField(value, "pixel-aspect-ratio");
        } else if (value.starts_with("audio/")) {
            format.audio = value.substr(0, value.find_first_of(",\n"));
        }
    }
    ::pclose(pipe);
}

// One run for the video, one for the audio: a branch that never gets a pad
// (a stream without audio) would hold a pipeline of both for ever; one of
// the audio alone ends with an error when there is none.
MeasuredFormat MeasureOnce(const std::filesystem::path& ts)
{
    MeasuredFormat format;
    const std::string source = "filesrc location=" + ts.string() + " ! tsdemux";
    ReadCaps(source + " ! video/x-h264 ! queue ! h264parse ! avdec_h264 ! fakesink", format);
    // The quotes keep the shell from taking the semicolon between the two media types as the end
    // of the command.
    ReadCaps(source + " ! 'audio/x-private2-lpcm;audio/mpeg' ! queue ! fakesink", format);
    return format;
}

} // namespace

MeasuredFormat MeasureFormat(const std::filesystem::path& ts)
{
    // The demuxer now and then reaches the end of a short file before it has
    // added a pad for each stream: a run that misses a stream is run again.
    constexpr int kRuns = 5;
    MeasuredFormat format;
    // A file without audio never meets the second condition and so takes all five runs.
    for (int run = 0; run < kRuns && (format.width == 0 || format.audio.empty()); ++run) {
        const MeasuredFormat found = MeasureOnce(ts);
        // Video fields are taken together from one run, while audio may come from another. If run
        // 1 finds only audio/mpeg and run 2 only video, run 2 replaces the whole format and the
        // audio saved from run 1 is put back.
        if (format.width == 0) {
            const std::string audio = format.audio;
            format = found;
            format.audio = audio;
        }
        if (format.audio.empty())
            format.audio = found.audio;
    }
    return format;
}

ProbedVideo ProbeVideo(const std::filesystem::path& ts)
{
    ProbedVideo probed;
    const std::string stream = "ffprobe -v error -select_streams v:0 -show_entries stream=level,sample_aspect_ratio "
                               "-of default=nw=1 " + ts.string();
    if (FILE* pipe = ::popen(stream.c_str(), "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, pipe)) {
            // The line end is cut off so that the comparison with N/A and the stored aspect hold
            // the bare value.
            const std::string text(line, std::strcspn(line, "\r\n"));
            if (text.starts_with("level="))
                probed.levelIdc = std::atoi(text.c_str() + 6);
            else if (text.starts_with("sample_aspect_ratio=") && text != "sample_aspect_ratio=N/A")
                probed.sampleAspect = text.substr(20);
        }
        ::pclose(pipe);
    }
    // The rate: one frame in the shortest step between time stamps (a frame
    // the encoder skipped leaves a longer one).
    const std::string packets =
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " + ts.string();
    std::vector<double> times;
    if (FILE* pipe = ::popen(packets.c_str(), "r")) {
        char line[128];
        // Lines that do not begin with a digit, such as N/A, carry no usable time and are skipped.
        while (std::fgets(line, sizeof line, pipe))
            if (line[0] >= '0' && line[0] <= '9')
                times.push_back(std::atof(line));
        ::pclose(pipe);
    }
    // Packets come in decoding order, which can differ from the order of their time stamps.
    std::sort(times.begin(), times.end());
    double shortest = 0;
    // Times 1.400000, 1.433333 and 1.500000 give steps of 0.033333 and 0.066667; the shorter one
    // gives a rate of 30. Equal time stamps are ignored, and without two different ones the rate
    // stays 0.
    for (size_t i = 1; i < times.size(); ++i)
        if (const double step = times[i] - times[i - 1]; step > 0 && (shortest == 0 || step < shortest))
            shortest = step;
    if (shortest > 0)
        probed.frameRate = static_cast<int>(std::lround(1 / shortest));
    return probed;
}

std::vector<VideoPacket> VideoPackets(const std::filesystem::path& ts)
{
    std::vector<VideoPacket> packets;
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries packet=size,flags -of csv=p=0 " + ts.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return packets;
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) {
        // "size,flags", the flags beginning with K for a key frame.
        unsigned long bytes = 0;
        char flags[16] = {};
        // The width of 15 leaves room for the terminating null in flags. A line without both
        // values is skipped.
        if (std::sscanf(line, "%lu,%15s", &bytes, flags) == 2)
            packets.push_back({bytes, flags[0] == 'K'});
    }
    ::pclose(pipe);
    return packets;
}

GStreamerSink::GStreamerSink(std::uint16_t port, std::filesystem::path decoded)
    : port_(port), decoded_(std::move(decoded))
{
    const std::string pipeline =
        "udpsrc port=" + std::to_string(port) + " address=127.0.0.1 buffer-size=" +
        std::to_string(kReceiveBufferBytes) +
        " caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=MP2T,payload=33 ! rtpmp2tdepay ! "
        "tsdemux ! h264parse ! avdec_h264 ! videoconvert ! video/x-raw,format=I420 ! filesink location=" +
        decoded_.string();
    std::vector<std::string> args = {"gst-launch-1.0", "-q", "-e"};
    // No shell is involved, so the description is cut at each blank into arguments here. Nothing
    // in it may contain a blank, the decoded file's path included.
    for (size_t at = 0; at < pipeline.size();) {
        const size_t blank = std::min(pipeline.find(' ', at), pipeline.size());
        args.push_back(pipeline.substr(at, blank - at));
        at = blank + 1;
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change any more from here on.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Spawned directly, pid_ is gst-launch itself, so the signals sent later reach it and not a
    // shell around it.
    if (posix_spawnp(&pid_, "gst-launch-1.0", nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = 0;
        return;
    }
    // Datagrams sent before the port is bound would be lost, so the constructor waits until the
    // kernel lists the socket.
    started_ = KxTest::WaitUntil([&] { return UdpReceiveQueue(port_).has_value(); });
}

// After Finish pid_ is 0 and nothing is left to do. Otherwise the child is killed and reaped, so
// that neither a process nor a zombie outlives the sink.
GStreamerSink::~GStreamerSink()
{
    if (pid_ == 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::string GStreamerSink::Finish()
{
    if (pid_ == 0)
        return {};
    // A socket that is gone counts as an empty queue, so a pipeline that died early does not hold
    // this up.
    KxTest::WaitUntil([&] { return UdpReceiveQueue(port_).value_or(0) == 0; });
    ::kill(pid_, SIGINT); // -e: the end of stream flushes the decoder
    ::waitpid(pid_, nullptr, 0);
    // Cleared once the child is reaped, so the destructor does not signal a pid that may belong to
    // another process by then. A second Finish returns "".
    pid_ = 0;
    return ReadBytes(decoded_);
}

RtpReceiver::RtpReceiver()
{
    socket_.Create(CWDSocket::kUdp);
    ::setsockopt(socket_.Handle(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    socket_.Bind("127.0.0.1", 0);
    port_ = socket_.LocalPort();
    // Started last, when the socket is bound and port_ is set, since the thread reads from the
    // socket at once.
    thread_ = std::thread([this] { Receive(); });
}

RtpReceiver::~RtpReceiver()
{
    // The loop looks at the flag after each wait of at most 50 ms. The join must come before the
    // members are destroyed, as the thread uses them.
    stop_ = true;
    thread_.join();
}

void RtpReceiver::Receive()
{
    constexpr size_t kHeader = 12;
    std::uint8_t bytes[2048];
    while (!stop_) {
        if (socket_.WaitReadable(50) != 1)
            continue;
        const int n = socket_.ReceiveSome(bytes, sizeof bytes);
        // The cast keeps the comparison signed: against a size_t, a negative n would turn into a
        // huge number and pass as a packet.
        if (n < static_cast<int>(kHeader))
            continue;
        RtpPacket packet;
        // First bytes 0x80 0xA1 0x01 0x02 give version 2, marker set, payload type 33 and sequence
        // 258. The header is taken as exactly 12 bytes; all that follows is payload.
        packet.version = bytes[0] >> 6;
        packet.marker = (bytes[1] & 0x80) != 0;
        packet.payloadType = bytes[1] & 0x7F;
        packet.sequence = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
        packet.payload.assign(reinterpret_cast<const char*>(bytes) + kHeader, static_cast<size_t>(n) - kHeader);
        std::lock_guard lock(lock_);
        // Counted before the move below empties the packet, and under the same lock, so the count
        // and the list agree.
        payloadBytes_ += packet.payload.size();
        packets_.push_back(std::move(packet));
    }
}

// Returns a copy, which the caller can walk while the thread goes on receiving.
std::vector<RtpPacket> RtpReceiver::Packets()
{
    std::lock_guard lock(lock_);
    return packets_;
}

size_t RtpReceiver::PayloadBytes()
{
    std::lock_guard lock(lock_);
    return payloadBytes_;
}

} // namespace WDTest
