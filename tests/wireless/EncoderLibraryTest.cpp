// The stand-in encode library through the server's binding: the outputs
// decode (FFmpeg's demuxers and decoders) into the frames its journal says
// it made, a configuration write brings an IDR frame, frames never come
// faster than the frame rate, outputs stay valid until reclaimed, and what
// kxvexo sets from another process shows in the results. The screen test
// runs under a private X server.
#include "platform/FileUtil.h"
#include "standins/vexo/VexoControl.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"
#include "wireless/stream/EncoderLibraryBinding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// After FFmpeg's headers: Xlib defines names such as Status as macros.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every Session both asks for this many outputs per query and owns this many descriptors. The two
// must stay equal, because the library fills the array by the count it was asked for.
constexpr std::uint32_t kWanted = 8;
constexpr std::uint32_t kRate = 30;
constexpr std::uint32_t kDefaultAudioFormat = 0x1241;

// Zeroes a library struct and fills in its size field, so fields a test leaves alone are sent as 0
// and output structs read as 0 where the library writes nothing. DEM_CONFIG carries a version
// instead and does not go through here.
template <class R>
R Sized()
{
    R record{};
    record.size = sizeof record;
    return record;
}

// One output as the test keeps it.
struct Taken {
    // The bytes are copied because a descriptor's data pointer is good only until its task is
    // reclaimed, and Collect reclaims before it returns. hadData records whether the pointer was
    // non-null, which an empty vector alone could not tell.
    std::uint32_t taskId = 0;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
    bool hadData = false;
    std::int64_t timeStamp = 0;
    DEMFrameInfo frame{};
    DEMAudioInfo audio{};
};

// A session of the stand-in, driven through the binding as the server does.
class Session {
public:
    // Only fills in the request and makes no library call, so a test can still change Request()
    // before Create(). The base request is one that Create accepts: 176x144 at 30/1 frames a
    // second.
    Session(EncoderLibraryBinding& binding, std::uint32_t outputSelect) : binding_(binding)
    {
        request_ = Sized<DEMCreateIn>();
        request_.flags = DEM_CREATE_FLAG_HDCP;
        request_.usage = 1;
        request_.width = 176;
        request_.height = 144;
        request_.profile = 66;
        request_.level = 40;
        request_.frameRateNumerator = kRate;
        request_.frameRateDenominator = 1;
        request_.outputSelect = outputSelect;
        request_.hdcpVersion = 0x20;
        for (std::uint32_t i = 0; i < kWanted; ++i) {
            frames_[i] = Sized<DEMFrameInfo>();
            audios_[i] = Sized<DEMAudioInfo>();
            outputs_[i] = Sized<DEMOutputDescriptor>();
            outputs_[i].flags = DEM_OUTPUT_FLAG_FRAME_INFO | DEM_OUTPUT_FLAG_AUDIO_INFO;
            // Each descriptor points at the frame and audio records of the same index in this
            // object, so after a query frames_[i] and audios_[i] describe outputs_[i].
            outputs_[i].frameInfo = &frames_[i];
            outputs_[i].audioInfo = &audios_[i];
        }
    }
    ~Session()
    {
        // A null handle means Create was not called or gave no session, so there is nothing to
        // destroy. The binding is held by reference and must outlive the session for this call.
        if (!handle_)
            return;
        auto in = Sized<DEMDestroyIn>();
        in.session = handle_;
        auto out = Sized<DEMDestroyOut>();
        EXPECT_EQ(binding_.DEMDestroy(&in, &out), DEM_OK);
    }
    // A copy would destroy the same handle twice, and its descriptors would still point into the
    // arrays of the object it came from.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // May be called again after a failure, as the failure test does. After a success a second call
    // would overwrite the handle and the first session would not be destroyed.
    DEMStatus Create()
    {
        auto out = Sized<DEMCreateOut>();
        const DEMStatus status = binding_.DEMCreate(&request_, &out);
        // Taken whatever the status is; out starts zeroed, so a failure that writes nothing leaves
        // the handle null and the destructor idle.
        handle_ = out.session;
        interfaceVersion_ = out.interfaceVersion;
        return status;
    }
    std::uint32_t InterfaceVersion() const { return interfaceVersion_; }
    DEMCreateIn& Request() { return request_; }

    DEMStatus GetConfig(DEM_CONFIG& config)
    {
        // The version goes in before the call and the library fills the caller's struct through
        // the pointer in out, so config must live until the call returns.
        config.version = DEM_CONFIG_VERSION;
        auto in = Sized<DEMGetConfigIn>();
        auto out = Sized<DEMGetConfigOut>();
        out.config = &config;
        return binding_.DEMGetConfig(handle_, &in, &out);
    }
    // Takes the configuration by value, so the write flag set here does not end up in the caller's
    // copy.
    DEMStatus SetConfig(DEM_CONFIG config)
    {
        config.flags |= DEM_CONFIG_FLAG_WRITE;
        auto in = Sized<DEMSetConfigIn>();
        in.config = &config;
        auto out = Sized<DEMSetConfigOut>();
        return binding_.DEMSetConfig(handle_, &in, &out);
    }
    // A GOP (and IDR period) of that many frames.
    DEMStatus SetGop(std::uint32_t frames)
    {
        DEM_CONFIG config{};
        // Any status other than zero is returned at once, so a configuration that could not be
        // read is not written back. The fields not changed below keep the library's own values.
        if (DEMStatus status = GetConfig(config))
            return status;
        // Both periods get the same value, so the key frames of a run can be counted from one
        // number: SetGop(10) gives them at frames 0, 10 and 20.
        config.gopSize = config.idrPeriod = frames;
        config.targetBitrate = 500000;
        config.peakBitrate = 800000;
        return SetConfig(config);
    }
    DEMStatus Start()
    {
        auto in = Sized<DEMStartEncodeIn>();
        auto out = Sized<DEMStartEncodeOut>();
        return binding_.DEMStartEncode(handle_, &in, &out);
    }
    DEMStatus Stop()
    {
        auto in = Sized<DEMStopEncodeIn>();
        auto out = Sized<DEMStopEncodeOut>();
        return binding_.DEMStopEncode(handle_, &in, &out);
    }
    // The outputs due now, left in the descriptors until reclaimed.
    DEMStatus Query(std::uint32_t& returned)
    {
        auto in = Sized<DEMQueryOutputsIn>();
        in.outputsWanted = kWanted;
        auto out = Sized<DEMQueryOutputsOut>();
        out.outputs = outputs_;
        const DEMStatus status = binding_.DEMQueryOutputs(handle_, &in, &out);
        // Set even when the call fails; out was zeroed, so the count is 0 unless the library wrote
        // one.
        returned = out.outputsReturned;
        return status;
    }
    // Refers to the descriptor array itself, which the next Query writes over. A caller that needs
    // an output beyond that must copy the descriptor.
    const DEMOutputDescriptor& Output(std::uint32_t i) const { return outputs_[i]; }
    // Hands back the task and the earlier ones still outstanding, so reclaiming the last id of a
    // batch is enough. An id already handed back, or one not yet given out, gets
    // DEM_ERR_INVALID_PARAMETER.
    DEMStatus Reclaim(std::uint32_t taskId)
    {
        auto in = Sized<DEMReclaimOutputResourceIn>();
        in.taskId = taskId;
        auto out = Sized<DEMReclaimOutputResourceOut>();
        return binding_.DEMReclaimOutputResource(handle_, &in, &out);
    }
    // One query: its outputs copied and handed back.
    std::vector<Taken> Collect()
    {
        // Stays 0 if the query fails, so the loop below is skipped and the test records the
        // failure and goes on with an empty result.
        std::uint32_t returned = 0;
        EXPECT_EQ(Query(returned), DEM_OK);
        std::vector<Taken> taken;
        for (std::uint32_t i = 0; i < returned; ++i) {
            const DEMOutputDescriptor& d = outputs_[i];
            // An empty output has a null pointer and size 0, which makes an empty range and so an
            // empty vector. The copy has to come before the Reclaim below, after which the data
            // may be gone.
            taken.push_back({d.taskId, d.outputType, std::vector<std::uint8_t>(d.data, d.data + d.dataSize),
                             d.data != nullptr, d.timeStamp, frames_[i], audios_[i]});
        }
        // With no outputs there is no task to name, and back() on an empty vector would be
        // undefined.
        if (returned) {
            EXPECT_EQ(Reclaim(taken.back().taskId), DEM_OK);
        }
        return taken;
    }
    // Queries until the journal holds that many frames; every output taken.
    std::vector<Taken> CollectFrames(size_t frames)
    {
        // The number is the total in the journal, not the frames made during this call, so callers
        // that want more add to the current size, as in before + 3. More may arrive than were
        // asked for. On a timeout the expectation fails but what was gathered is still returned.
        std::vector<Taken> all;
        EXPECT_TRUE(KxTest::WaitUntil([&] {
            // Collects first and counts afterwards, so the outputs of the last query are in the
            // result before the journal is found long enough. Tests that compare outputs.size()
            // with the journal's size depend on this order.
            for (Taken& t : Collect())
                all.push_back(std::move(t));
            return VexoSim::ReadFrameJournal().size() >= frames;
        })) << "the library made no frames";
        return all;
    }

private:
    EncoderLibraryBinding& binding_;
    DEMCreateIn request_{};
    DEMHandle handle_ = nullptr;
    std::uint32_t interfaceVersion_ = 0;
    DEMFrameInfo frames_[kWanted];
    DEMAudioInfo audios_[kWanted];
    DEMOutputDescriptor outputs_[kWanted];
};

// What FFmpeg finds in a stream of outputs.
struct Decoded {
    // True only if the file opened, its stream information was found and a decoder opened for each
    // audio or video stream picked. The other fields mean little without it, so tests assert it or
    // the presence of frames.
    bool opened = false;
    std::vector<int> videoPacketSizes;
    std::vector<bool> keyFrames; // per decoded video frame
    int audioFrames = 0;
    // Samples of the Wi-Fi Display LPCM stream (type 0x83), whose packets
    // FFmpeg hands over undecoded; a packet that is not a header and its
    // whole units of 80 stereo 16-bit samples counts as an error. The rate
    // code is the last packet's (1: 44.1 kHz, 2: 48 kHz).
    int lpcmSamples = 0;
    int lpcmRateCode = 0;
    int decodeErrors = 0;
    // Stays -1 when no video frame was decoded, a value no real mean can have.
    double firstFrameMeanLuma = -1;
};

// Owns one FFmpeg decoder context and one frame that is reused for each picture or block of sound,
// so a callback must take what it needs from the frame before it returns.
class Decoder {
public:
    explicit Decoder(const AVCodecParameters* parameters)
    {
        // No decoder for the codec gives null, and then the parameters are not applied and opened_
        // stays false. Callers look at Opened() before they feed packets.
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        context_ = avcodec_alloc_context3(codec);
        if (codec && context_ && avcodec_parameters_to_context(context_, parameters) >= 0)
            opened_ = avcodec_open2(context_, codec, nullptr) >= 0;
        frame_ = av_frame_alloc();
    }
    ~Decoder()
    {
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool Opened() const { return opened_; }
    // Sends a packet (null: the end) and hands each frame that comes out on.
    template <class F>
    void Decode(const AVPacket* packet, Decoded& result, F&& onFrame)
    {
        if (avcodec_send_packet(context_, packet) < 0)
            ++result.decodeErrors;
        // Takes out everything the decoder has ready before the next packet goes in. One packet
        // may give no frame or several, and a decoder with output left waiting can refuse further
        // input.
        while (avcodec_receive_frame(context_, frame_) == 0)
            onFrame(*frame_);
    }

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool opened_ = false;
};

// Averages the first plane, which holds brightness in planar YUV, reading one byte a pixel. The
// result lies between 0 (black) and 255, and the frame must not be empty.
double MeanLuma(const AVFrame& frame)
{
    double sum = 0;
    // Rows are linesize bytes apart, which can be more than the width because FFmpeg pads them;
    // stepping by width would read padding and shift the rows.
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            sum += frame.data[0][y * frame.linesize[0] + x];
    return sum / (frame.width * frame.height);
}

// Demuxes the file with the named format and sorts packets by stream index: video and ordinary
// audio go through a Decoder, while LPCM packets are checked by hand. Failures are reported in the
// result, not by assertions, so the caller decides what matters.
Decoded Decode(const fs::path& file, const char* format)
{
    Decoded result;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, file.c_str(), av_find_input_format(format), nullptr) < 0)
        return result;
    result.opened = avformat_find_stream_info(input, nullptr) >= 0;
    // A missing stream gives a negative index. Packet indexes start at 0, so such an index matches
    // no packet and the decoder pointers behind it are not touched.
    const int videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    constexpr std::uint32_t kLpcmStreamType = 0x83;
    int lpcmIndex = -1;
    // The MPEG-TS demuxer keeps the stream type from the program map in codec_tag, which is how a
    // stream without a known codec can still be found.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_tag == kLpcmStreamType)
            lpcmIndex = static_cast<int>(i);
    std::unique_ptr<Decoder> video, audio;
    if (videoIndex >= 0)
        video = std::make_unique<Decoder>(input->streams[videoIndex]->codecpar);
    if (audioIndex >= 0)
        audio = std::make_unique<Decoder>(input->streams[audioIndex]->codecpar);
    // A stream that is absent does not count against the file: an audio-only transport stream has
    // no video decoder and is still opened.
    result.opened = result.opened && (!video || video->Opened()) && (!audio || audio->Opened());
    const auto onVideo = [&](const AVFrame& frame) {
        // The list is empty only for the first frame, so this test has to come before the push
        // below.
        if (result.keyFrames.empty())
            result.firstFrameMeanLuma = MeanLuma(frame);
        result.keyFrames.push_back(frame.key_frame);
    };
    const auto onAudio = [&](const AVFrame&) { ++result.audioFrames; };
    AVPacket* packet = av_packet_alloc();
    while (result.opened && av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == videoIndex) {
            result.videoPacketSizes.push_back(packet->size);
            video->Decode(packet, result, onVideo);
        } else if (packet->stream_index == audioIndex) {
            audio->Decode(packet, result, onAudio);
        } else if (packet->stream_index == lpcmIndex) {
            // 80 samples of 2 channels at 2 bytes each make 320 bytes a unit.
            constexpr int kUnitBytes = 80 * 2 * 2;
            const std::uint8_t* p = packet->data;
            constexpr std::uint8_t kStereo = 1;
            // The header is 4 bytes, and the size is tested first so that they can be read. Byte 1
            // counts the units: 6 units need 4 + 6 * 320 = 1924 bytes and hold 480 samples. The
            // mask 0xC7 leaves out bits 3 to 5 of byte 3, the rate code, so 0x11 passes as stereo
            // and gives 0x11 >> 3 = 2, 48 kHz.
            if (packet->size >= 4 && p[0] == 0xA0 && p[2] == 0 && (p[3] & 0xC7) == kStereo &&
                packet->size == 4 + p[1] * kUnitBytes) {
                result.lpcmSamples += p[1] * 80;
                result.lpcmRateCode = p[3] >> 3;
            } else
                ++result.decodeErrors;
        }
        av_packet_unref(packet);
    }
    // A null packet makes the decoder give up the frames it still holds back. Without it the last
    // pictures could be missing and the frame count would fall short of the journal.
    if (video)
        video->Decode(nullptr, result, onVideo);
    if (audio)
        audio->Decode(nullptr, result, onAudio);
    av_packet_free(&packet);
    avformat_close_input(&input);
    return result;
}

// The outputs of a type, end to end, in a file.
fs::path WriteOutputs(const std::vector<Taken>& outputs, std::uint32_t type, const fs::path& file)
{
    // The stream is closed when the function returns, so the bytes are in the file before Decode
    // opens it. An existing file is replaced.
    std::ofstream out(file, std::ios::binary);
    // Outputs of other types are skipped, so the video can be pulled out of a sequence that
    // alternates video and audio.
    for (const Taken& t : outputs)
        if (t.type == type)
            out.write(reinterpret_cast<const char*>(t.bytes.data()), static_cast<std::streamsize>(t.bytes.size()));
    return file;
}

// Runs the control tool as its own process and returns its exit code: 0 when the setting was
// taken, 2 when the arguments are refused.
int Kxvexo(const std::vector<std::string>& args)
{
    return KxTest::RunTool("kxvexo", args);
}

class EncoderLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test pattern, whatever display the test runs on.
        unsetenv("DISPLAY");
        Platform::SetDriverLibraryDirectory(KxTest::BinDir());
    }
    // The directory is a setting of the whole process, so it is put back for the tests that run
    // later.
    void TearDown() override { Platform::SetDriverLibraryDirectory({}); }

    // Declared before binding_, so it is built first and destroyed last.
    KxTest::TempMachine machine_;
    EncoderLibraryBinding binding_{EncoderLibraryBinding::kLibraryName};
};

TEST_F(EncoderLibrary, MakesDecodableH264InATransportStreamAsItsJournalSays)
{
    Session session(binding_, DEM_OUTPUT_SELECT_AV_TS);
    ASSERT_EQ(session.Create(), DEM_OK);
    EXPECT_EQ(session.InterfaceVersion(), DEM_INTERFACE_VERSION);
    DEM_CONFIG config{};
    ASSERT_EQ(session.GetConfig(config), DEM_OK);
    EXPECT_EQ(config.version, DEM_CONFIG_VERSION);
    EXPECT_EQ(config.audioFormat, kDefaultAudioFormat);
    ASSERT_EQ(session.SetGop(10), DEM_OK);
    ASSERT_EQ(session.Start(), DEM_OK);
    // 24 frames at a period of 10 take in three key frames, at 0, 10 and 20, with whole periods
    // between them.
    const std::vector<Taken> outputs = session.CollectFrames(24);
    ASSERT_EQ(session.Stop(), DEM_OK);

    // Read after Stop, when no more queries are made, so the list stays the same through the
    // comparisons below. It may hold more than 24 frames, so the loops run by its size.
    const std::vector<VexoSim::JournalFrame> journal = VexoSim::ReadFrameJournal();
    ASSERT_EQ(outputs.size(), journal.size()) << "one output a frame";
    for (size_t i = 0; i < journal.size(); ++i) {
        const Taken& output = outputs[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(journal[i].frame, i);
        EXPECT_EQ(journal[i].key, i % 10 == 0) << "an IDR frame every 10 frames";
        EXPECT_EQ(output.type, DEM_OUTPUT_TYPE_AV_TS);
        // A transport stream packet is 188 bytes, and each output must hold whole packets so that
        // the outputs can simply be joined in a file.
        EXPECT_EQ(output.bytes.size() % 188, 0u);
        EXPECT_EQ(output.timeStamp, journal[i].timeStamp);
        EXPECT_EQ(output.frame.pictureType, journal[i].key ? DEM_PICTURE_TYPE_IDR : DEM_PICTURE_TYPE_P);
        const std::uint32_t parameterSets = DEM_FRAME_FLAG_SPS | DEM_FRAME_FLAG_PPS;
        // Only key frames carry the parameter sets, and a decoder can start at any of them; P
        // frames must report no flags.
        EXPECT_EQ(output.frame.flags, journal[i].key ? parameterSets : 0u);
        EXPECT_EQ(output.audio.audioFormat, kDefaultAudioFormat);
        EXPECT_EQ(output.audio.flags, 0u);
        if (i > 0) {
            EXPECT_GT(journal[i].timeStamp, journal[i - 1].timeStamp);
        }
    }

    const Decoded decoded = Decode(WriteOutputs(outputs, DEM_OUTPUT_TYPE_AV_TS, machine_.Root() / "av.ts"), "mpegts");
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.decodeErrors, 0);
    ASSERT_EQ(decoded.keyFrames.size(), journal.size()) << "every frame made decodes";
    ASSERT_EQ(decoded.videoPacketSizes.size(), journal.size());
    for (size_t i = 0; i < journal.size(); ++i) {
        EXPECT_EQ(decoded.keyFrames[i], journal[i].key) << i;
        // The journal's byte count is that of the coded picture, so it is compared with the
        // demuxed packet and not with the output, which adds the transport stream's packets and
        // the audio.
        EXPECT_EQ(decoded.videoPacketSizes[i], static_cast<int>(journal[i].bytes)) << i;
    }
    EXPECT_GT(decoded.lpcmSamples, 0) << "the silent track, LPCM as the default format word names";
    EXPECT_EQ(decoded.audioFrames, 0) << "no AAC";
}

TEST_F(EncoderLibrary, AConfigurationWriteBringsAnIdrFrameOnTheNextFrame)
{
    Session session(binding_, DEM_OUTPUT_SELECT_VIDEO_TS);
    ASSERT_EQ(session.Create(), DEM_OK);
    // A period far beyond the frames made here, so that after the first frame a key frame can come
    // only from a configuration write.
    ASSERT_EQ(session.SetGop(1000), DEM_OK);
    ASSERT_EQ(session.Start(), DEM_OK);
    session.CollectFrames(4);
    for (int write = 0; write < 2; ++write) {
        // The count is also the index of the next frame. With 4 frames in the journal the write
        // must make journal[4] a key frame and journal[5] an ordinary one, and waiting for before
        // + 3 ensures that both exist.
        const size_t before = VexoSim::ReadFrameJournal().size();
        DEM_CONFIG config{};
        ASSERT_EQ(session.GetConfig(config), DEM_OK);
        // The bit rate really changes, as it would when a server adapts to the link, and the other
        // fields go back as they were read.
        config.targetBitrate += 100000;
        ASSERT_EQ(session.SetConfig(config), DEM_OK);
        const std::vector<Taken> outputs = session.CollectFrames(before + 3);
        const std::vector<VexoSim::JournalFrame> journal = VexoSim::ReadFrameJournal();
        EXPECT_TRUE(journal[before].key) << "the frame after the write";
        EXPECT_FALSE(journal[before + 1].key);
        ASSERT_FALSE(outputs.empty());
        EXPECT_EQ(outputs.front().type, DEM_OUTPUT_TYPE_VIDEO_TS);
        EXPECT_EQ(outputs.front().frame.pictureType, DEM_PICTURE_TYPE_IDR);
    }
    size_t keys = 0;
    for (const auto& frame : VexoSim::ReadFrameJournal())
        keys += frame.key;
    // Counts over the whole journal, so an extra key frame anywhere, not just next to a write,
    // fails the test.
    EXPECT_EQ(keys, 3u) << "the first frame and one a write";
}

TEST_F(EncoderLibrary, FramesNeverComeFasterThanTheFrameRate)
{
    Session session(binding_, DEM_OUTPUT_SELECT_VIDEO_TS);
    ASSERT_EQ(session.Create(), DEM_OK);
    // Taken before Start, so the measured time is at least as long as the encoder has run and the
    // limit cannot be too strict because of a slow start.
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(session.Start(), DEM_OK);
    const auto expectPaced = [&] {
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        const size_t made = VexoSim::ReadFrameJournal().size();
        // The extra 1 is for the first frame, which is due at once: after 0.3 s at 30 frames a
        // second at most 10 frames may exist.
        EXPECT_LE(static_cast<double>(made), elapsed * kRate + 1) << made << " frames in " << elapsed << " s";
    };
    // An eager consumer, then a late one: neither gets frames ahead of time.
    session.CollectFrames(10);
    expectPaced();
    // 400 ms is 12 frame times, more than the 8 descriptors, so the consumer is late by more than
    // one query can return.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(session.Collect().size(), kWanted);
    // Waits for three frames beyond the late query before the pace is measured again, so a library
    // that caught up by hurrying would show it here.
    session.CollectFrames(VexoSim::ReadFrameJournal().size() + 3);
    expectPaced();
}

TEST_F(EncoderLibrary, OutputsStayValidUntilReclaimed)
{
    Session session(binding_, DEM_OUTPUT_SELECT_AV_TS);
    ASSERT_EQ(session.Create(), DEM_OK);
    ASSERT_EQ(session.Start(), DEM_OK);
    std::uint32_t returned = 0;
    ASSERT_TRUE(KxTest::WaitUntil([&] { return session.Query(returned) == DEM_OK && returned > 0; }));
    // Copied by value because later queries rewrite the session's descriptors; the data pointer in
    // the copy still names the library's own memory, which is what is being tested.
    const DEMOutputDescriptor first = session.Output(0);
    const std::vector<std::uint8_t> copy(first.data, first.data + first.dataSize);
    // More queries, nothing reclaimed: the first output's bytes stay.
    std::uint32_t lastTask = first.taskId;
    // Goes on until a task at least 3 past the first has been handed out, so the library has had
    // several chances to reuse the first buffer.
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        std::uint32_t more = 0;
        if (session.Query(more) == DEM_OK && more > 0)
            lastTask = session.Output(more - 1).taskId;
        return lastTask > first.taskId + 2;
    }));
    EXPECT_EQ(std::vector<std::uint8_t>(first.data, first.data + first.dataSize), copy);

    EXPECT_EQ(session.Reclaim(lastTask + 100), DEM_ERR_INVALID_PARAMETER) << "a task never handed out";
    // Reclaiming the newest task releases the first one as well, which the refusal on the next
    // line confirms.
    EXPECT_EQ(session.Reclaim(lastTask), DEM_OK);
    EXPECT_EQ(session.Reclaim(first.taskId), DEM_ERR_INVALID_PARAMETER) << "already reclaimed";
}

TEST_F(EncoderLibrary, RawOutputsAndAudioOnly)
{
    {
        Session session(binding_, DEM_OUTPUT_SELECT_AV_RAW);
        ASSERT_EQ(session.Create(), DEM_OK);
        ASSERT_EQ(session.Start(), DEM_OK);
        const std::vector<Taken> outputs = session.CollectFrames(6);
        const size_t frames = VexoSim::ReadFrameJournal().size();
        // Raw selection splits each frame in two outputs, so the indexes alternate: even ones
        // video, odd ones audio.
        ASSERT_EQ(outputs.size(), 2 * frames) << "a video and an audio output a frame";
        for (size_t i = 0; i < outputs.size(); i += 2) {
            EXPECT_EQ(outputs[i].type, DEM_OUTPUT_TYPE_VIDEO_RAW);
            EXPECT_EQ(outputs[i + 1].type, DEM_OUTPUT_TYPE_AUDIO_RAW);
            // 1/30 s of 48 kHz, 16-bit stereo silence.
            EXPECT_EQ(outputs[i + 1].bytes, std::vector<std::uint8_t>(1600 * 4));
        }
        const Decoded decoded =
            Decode(WriteOutputs(outputs, DEM_OUTPUT_TYPE_VIDEO_RAW, machine_.Root() / "raw.h264"), "h264");
        ASSERT_TRUE(decoded.opened);
        EXPECT_EQ(decoded.keyFrames.size(), frames);
        EXPECT_EQ(decoded.decodeErrors, 0);
    }
    // The frames of the session above are still in the journal, and the check below that
    // audio-only sessions add none needs it empty.
    ASSERT_EQ(Kxvexo({"journal", "clear"}), 0);
    // The audio is the codec the configuration's format word names: LPCM at
    // 48 kHz (the default) or 44.1 kHz, or AAC (codec type 2: 48 kHz, 16
    // bits, 2 channels).
    struct Case {
        std::uint32_t word;
        bool aac;
        int lpcmRateCode;
    };
    // The AAC case expects rate code 0, the value the field keeps when no LPCM packet has been
    // seen.
    constexpr Case kCases[] = {{kDefaultAudioFormat, false, 2}, {0x1221, false, 1}, {0x1242, true, 0}};
    for (const auto& [word, aac, lpcmRateCode] : kCases) {
        SCOPED_TRACE(word);
        Session session(binding_, DEM_OUTPUT_SELECT_AUDIO_TS);
        ASSERT_EQ(session.Create(), DEM_OK);
        DEM_CONFIG config{};
        ASSERT_EQ(session.GetConfig(config), DEM_OK);
        config.audioFormat = word;
        // Written before Start, so that all the sound in the file is in one format and the rate
        // code of the last packet stands for the whole.
        ASSERT_EQ(session.SetConfig(config), DEM_OK);
        ASSERT_EQ(session.Start(), DEM_OK);
        std::vector<Taken> outputs;
        // Counts outputs and not journal entries: an audio-only session writes no frames to the
        // journal, so CollectFrames would wait until it timed out.
        ASSERT_TRUE(KxTest::WaitUntil([&] {
            for (Taken& t : session.Collect())
                outputs.push_back(std::move(t));
            return outputs.size() >= 8;
        }));
        for (const Taken& output : outputs)
            EXPECT_EQ(output.type, DEM_OUTPUT_TYPE_AUDIO_TS);
        EXPECT_TRUE(VexoSim::ReadFrameJournal().empty()) << "no video frames";
        const Decoded decoded =
            Decode(WriteOutputs(outputs, DEM_OUTPUT_TYPE_AUDIO_TS, machine_.Root() / "a.ts"), "mpegts");
        ASSERT_TRUE(decoded.opened);
        EXPECT_TRUE(decoded.keyFrames.empty());
        EXPECT_EQ(decoded.audioFrames > 0, aac);
        EXPECT_EQ(decoded.lpcmSamples > 0, !aac);
        EXPECT_EQ(decoded.lpcmRateCode, lpcmRateCode);
        EXPECT_EQ(decoded.decodeErrors, 0);
    }
}

TEST_F(EncoderLibrary, FailuresSetByKxvexoAreTheResults)
{
    constexpr DEMStatus kFailure = 0x80004005;
    const std::string failure = "0x80004005";
    Session session(binding_, DEM_OUTPUT_SELECT_VIDEO_TS);

    // A failure set by the tool stays until it is set to 0. Each call is therefore tried twice,
    // once to see the chosen status and once to see that normal work comes back.
    ASSERT_EQ(Kxvexo({"fail", "DEMCreate", failure}), 0);
    EXPECT_EQ(session.Create(), kFailure);
    ASSERT_EQ(Kxvexo({"fail", "DEMCreate", "0"}), 0);
    ASSERT_EQ(session.Create(), DEM_OK);

    struct Case {
        const char* name;
        std::function<DEMStatus()> call;
    };
    std::uint32_t returned = 0;
    DEM_CONFIG config{};
    // The order is a session's life: Start must have succeeded before the query, and Stop comes
    // last. Each entry's second call really takes effect and prepares the next entry.
    const Case cases[] = {
        {"DEMGetConfig", [&] { return session.GetConfig(config); }},
        {"DEMStartEncode", [&] { return session.Start(); }},
        {"DEMQueryOutputs", [&] { return session.Query(returned); }},
        {"DEMStopEncode", [&] { return session.Stop(); }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Kxvexo({"fail", c.name, failure}), 0);
        EXPECT_EQ(c.call(), kFailure) << c.name;
        ASSERT_EQ(Kxvexo({"fail", c.name, "0"}), 0);
        EXPECT_EQ(c.call(), DEM_OK) << c.name;
    }
    // An unknown function name and a value that is neither on nor off are both refused with exit
    // code 2.
    EXPECT_EQ(Kxvexo({"fail", "DEMNothing", "1"}), 2);
    EXPECT_EQ(Kxvexo({"stall", "maybe"}), 2);
}

TEST_F(EncoderLibrary, CreateRefusesWhatItCannotEncode)
{
    struct Case {
        const char* what;
        std::function<void(DEMCreateIn&)> change;
        DEMStatus expected;
    };
    // Each case departs from a request that is otherwise accepted, so a refusal can be put down to
    // that change. 4098 is even, so it fails for its size and not for being odd. The sample aspect
    // and the desktop size are pairs: both halves zero means not given, and one half alone is
    // refused.
    const Case cases[] = {
        {"the smallest size", [](DEMCreateIn& r) { r.width = r.height = 16; }, DEM_OK},
        {"an odd width", [](DEMCreateIn& r) { r.width = 175; }, DEM_ERR_INVALID_PARAMETER},
        {"too small", [](DEMCreateIn& r) { r.height = 8; }, DEM_ERR_INVALID_PARAMETER},
        {"too wide", [](DEMCreateIn& r) { r.width = 4098; }, DEM_ERR_INVALID_PARAMETER},
        {"no frame rate", [](DEMCreateIn& r) { r.frameRateNumerator = 0; }, DEM_ERR_INVALID_PARAMETER},
        {"no denominator", [](DEMCreateIn& r) { r.frameRateDenominator = 0; }, DEM_ERR_INVALID_PARAMETER},
        {"240 frames a second", [](DEMCreateIn& r) { r.frameRateNumerator = 240; }, DEM_ERR_INVALID_PARAMETER},
        {"output selection 4", [](DEMCreateIn& r) { r.outputSelect = 4; }, DEM_ERR_INVALID_PARAMETER},
        {"samples of 8:9 showing a 1280x1024 desktop",
         [](DEMCreateIn& r) {
             r.sampleAspectWidth = 8;
             r.sampleAspectHeight = 9;
             r.viewWidth = 1280;
             r.viewHeight = 1024;
         },
         DEM_OK},
        {"half a sample aspect", [](DEMCreateIn& r) { r.sampleAspectWidth = 8; }, DEM_ERR_INVALID_PARAMETER},
        {"a sample aspect beyond H.264's", [](DEMCreateIn& r) { r.sampleAspectWidth = r.sampleAspectHeight = 65536; },
         DEM_ERR_INVALID_PARAMETER},
        {"half a desktop", [](DEMCreateIn& r) { r.viewHeight = 1024; }, DEM_ERR_INVALID_PARAMETER},
        {"a desktop too large", [](DEMCreateIn& r) { r.viewWidth = r.viewHeight = 20000; }, DEM_ERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // A new session for each case, so no change carries over, and the sessions that were
        // created are destroyed at the end of the round.
        Session session(binding_, DEM_OUTPUT_SELECT_VIDEO_TS);
        c.change(session.Request());
        EXPECT_EQ(session.Create(), c.expected) << c.what;
    }
}

TEST_F(EncoderLibrary, AMalformedControlFileIsIgnored)
{
    // The text is valid JSON, but stall has the wrong type. The failure entry on its own would be
    // well formed and would make Create return 5, so DEM_OK shows that the file is dropped as a
    // whole and not read in part.
    ASSERT_TRUE(Platform::WriteFileAtomic(VexoSim::ControlFile(), R"({"failures": {"DEMCreate": 5}, "stall": "yes"})"));
    Session session(binding_, DEM_OUTPUT_SELECT_VIDEO_TS);
    EXPECT_EQ(session.Create(), DEM_OK);
}

TEST(VexoControl, ReadsOnlyWhatItUnderstands)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // Numbers must be whole and fit in 32 bits without a sign: 4294967295 is the largest accepted
    // and 4294967296 is one too many. One bad member spoils the whole text.
    const Case cases[] = {
        {"{}", true},
        {R"({"stall": true, "burst": 3, "emptyOutput": false, "oversize": 0, "audioFormat": 8769})", true},
        {R"({"failures": {"DEMCreate": 0, "DEMQueryOutputs": 4294967295}})", true},
        {"[]", false},
        {"not json", false},
        {R"({"stall": 1})", false},
        {R"({"burst": -1})", false},
        {R"({"burst": 1.5})", false},
        {R"({"oversize": 4294967296})", false},
        {R"({"failures": []})", false},
        {R"({"failures": {"DEMNothing": 1}})", false},
        {R"({"failures": {"DEMCreate": "1"}})", false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto control = VexoSim::ParseControl(c.text, &error);
        EXPECT_EQ(control.has_value(), c.valid) << c.text;
        // The error text must be there exactly when parsing fails, so callers can show it without
        // a second check.
        EXPECT_EQ(error.empty(), c.valid) << c.text;
    }
    // Also shows that the error pointer may be null.
    const auto control = VexoSim::ParseControl(R"({"failures": {"DEMCreate": 0, "DEMStopEncode": 7}})", nullptr);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->failures, (decltype(control->failures){{"DEMStopEncode", 7}})) << "0 is no failure";

    const VexoSim::JournalFrame frame{"42.1", 7, true, 1234, 21000, 233};
    EXPECT_EQ(VexoSim::FormatJournalLine(frame), "42.1\t7\tI\t1234\t21000\t233");
    EXPECT_EQ(VexoSim::ParseJournalLine(VexoSim::FormatJournalLine(frame)), frame);
    for (const char* line : {"", "42.1\t7\tI\t1234\t21000", "42.1\t7\tB\t1234\t21000\t233",
                             "42.1\t7\tP\t12x\t21000\t233", "\t7\tP\t1\t2\t3", "42.1\t-7\tP\t1\t2\t3"})
        EXPECT_FALSE(VexoSim::ParseJournalLine(line)) << line;
}

TEST_F(EncoderLibrary, StallBurstEmptyAndOversizeFromKxvexo)
{
    Session session(binding_, DEM_OUTPUT_SELECT_VIDEO_TS);
    ASSERT_EQ(session.Create(), DEM_OK);
    ASSERT_EQ(session.Start(), DEM_OK);
    session.CollectFrames(2);

    // Stalled: nothing, however long the queries go on.
    ASSERT_EQ(Kxvexo({"stall", "on"}), 0);
    // Read once the stall is in force, so a frame made while the tool was starting is not taken
    // for one made during the stall.
    const size_t madeBefore = VexoSim::ReadFrameJournal().size();
    // Ten rounds of 10 ms last about 100 ms, some three frame times at 30 frames a second, so a
    // library that ignored the stall would show frames.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(session.Collect().empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(VexoSim::ReadFrameJournal().size(), madeBefore);
    ASSERT_EQ(Kxvexo({"stall", "off"}), 0);
    session.CollectFrames(madeBefore + 1);

    // Bursts: an answer holds at least three frames.
    ASSERT_EQ(Kxvexo({"burst", "3"}), 0);
    int answers = 0;
    // Most queries may come back empty while a burst gathers, so those are passed over. Two full
    // answers are needed to show that the setting holds beyond the first.
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        const std::vector<Taken> outputs = session.Collect();
        if (!outputs.empty()) {
            EXPECT_GE(outputs.size(), 3u);
            ++answers;
        }
        return answers == 2;
    }));
    ASSERT_EQ(Kxvexo({"burst", "0"}), 0);

    // An empty output first, then the frames, padded beyond 5000 bytes.
    ASSERT_EQ(Kxvexo({"empty", "on"}), 0);
    ASSERT_EQ(Kxvexo({"oversize", "5000"}), 0);
    std::vector<Taken> outputs;
    // Each round replaces the vector, so index 0 is the first output of a single answer, where the
    // empty one is expected.
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        outputs = session.Collect();
        return !outputs.empty();
    }));
    ASSERT_GE(outputs.size(), 2u);
    EXPECT_FALSE(outputs[0].hadData);
    EXPECT_TRUE(outputs[0].bytes.empty());
    for (size_t i = 1; i < outputs.size(); ++i) {
        // Padding must keep to whole transport packets: 26 packets are 4888 bytes, so the smallest
        // size that passes is 27 * 188 = 5076.
        EXPECT_GT(outputs[i].bytes.size(), 5000u);
        EXPECT_EQ(outputs[i].bytes.size() % 188, 0u);
    }
    ASSERT_EQ(Kxvexo({"reset"}), 0);
    std::string shown;
    // What show prints is itself a control text, so it can be parsed and compared with the default
    // settings to prove that reset cleared them all.
    ASSERT_EQ(KxTest::RunTool("kxvexo", {"show"}, &shown), 0);
    EXPECT_EQ(VexoSim::ParseControl(shown, nullptr), VexoSim::Control{});
}

TEST_F(EncoderLibrary, AnAudioFormatChangeIsReportedOnce)
{
    Session session(binding_, DEM_OUTPUT_SELECT_AV_TS);
    ASSERT_EQ(session.Create(), DEM_OK);
    ASSERT_EQ(session.Start(), DEM_OK);
    // Takes at least one output before the tool changes the word, so the flag seen later marks
    // that change and not the start of the stream.
    session.CollectFrames(1);

    // What the following outputs report: the word, and whether it changed.
    const auto reports = [&](size_t count) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
        // The result of the wait is not checked here; callers assert the size before they index.
        // All outputs of the last query are kept, so there may be more than count.
        KxTest::WaitUntil([&] {
            for (const Taken& t : session.Collect())
                seen.emplace_back(t.audio.audioFormat, t.audio.flags);
            return seen.size() >= count;
        });
        return seen;
    };
    ASSERT_EQ(Kxvexo({"audio", "0x2241"}), 0);
    auto seen = reports(3);
    ASSERT_GE(seen.size(), 3u);
    // The flag belongs to the first output with the new word alone. If later ones carried it too,
    // a consumer would take each as a further change.
    EXPECT_EQ(seen[0], std::make_pair(0x2241u, std::uint32_t{DEM_AUDIO_FLAG_FORMAT_CHANGED}));
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], std::make_pair(0x2241u, 0u));

    // Back to the configuration's word.
    ASSERT_EQ(Kxvexo({"audio", "0"}), 0);
    // Going back to the configured word is a change like any other and is flagged once as well.
    seen = reports(2);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(kDefaultAudioFormat, std::uint32_t{DEM_AUDIO_FLAG_FORMAT_CHANGED}));
    EXPECT_EQ(seen[1], std::make_pair(kDefaultAudioFormat, 0u));
}

// Under a private X server: the root window painted white is what the
// frames show.
TEST(EncoderLibraryScreen, CapturesTheRootWindow)
{
    // Does not use the EncoderLibrary fixture, whose SetUp removes DISPLAY and so selects the test
    // pattern.
    KxTest::TempMachine machine;
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    // Setting the background paints nothing by itself; XClearWindow fills the window with it.
    // XSync then waits until the server has done both, or the first capture could still show the
    // old contents.
    XSetWindowBackground(display, root, WhitePixel(display, DefaultScreen(display)));
    XClearWindow(display, root);
    XSync(display, False);

    Platform::SetDriverLibraryDirectory(KxTest::BinDir());
    {
        EncoderLibraryBinding binding;
        Session session(binding, DEM_OUTPUT_SELECT_VIDEO_TS);
        ASSERT_EQ(session.Create(), DEM_OK);
        ASSERT_EQ(session.Start(), DEM_OK);
        const std::vector<Taken> outputs = session.CollectFrames(2);
        const Decoded decoded =
            Decode(WriteOutputs(outputs, DEM_OUTPUT_TYPE_VIDEO_TS, machine.Root() / "screen.ts"), "mpegts");
        ASSERT_FALSE(decoded.keyFrames.empty());
        // White has a luma of 235 in the limited video range and 255 in the full one, so 200
        // leaves room for coding loss in either.
        EXPECT_GT(decoded.firstFrameMeanLuma, 200) << "white, not the test pattern";
    }
    Platform::SetDriverLibraryDirectory({});
    XCloseDisplay(display);
}

} // namespace
