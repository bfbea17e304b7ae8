/*
 * Turns drawn pictures into H.264 and silence into AAC or LPCM, and muxes both into an MPEG
 * transport stream held in memory. A picture drawn into Picture() is compressed by Encode,
 * EncodeUntil makes the silence due by a time stamp, and Mux packs both into bytes that Collect
 * gathers in written_. The encoders come first: TransportStream::Open reads the stream parameters
 * from an opened video context and from SilentAudio's parameters. Each Open builds its object
 * inside a unique_ptr, so a failure halfway returns null and the destructor frees whatever was
 * made until then.
 */
#include "standins/vexo/VexoEncoder.h"

#include "platform/Diagnostics.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace VexoSim {

namespace {

// The unit of MediaPacket::timeStamp. Drain converts into it from an encoder's time base, and
// TransportStream::Write converts out of it to the stream's.
constexpr AVRational kTimeBase{1, 90000};
// 64 * 188 = 12032 bytes, a whole number of transport packets.
constexpr int kMuxBufferSize = 64 * kTransportPacketSize;

// Callers may pass a null error when they don't want the reason.
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

const char* ProfileName(std::uint32_t profile)
{
    // A null name makes VideoEncoder::Open leave the profile option unset.
    switch (profile) {
    case 66:
        return "baseline";
    case 77:
        return "main";
    case 100:
        return "high";
    default:
        return nullptr;
    }
}

// The packets the encoder has ready, their time stamps in 90 kHz units.
std::vector<MediaPacket> Drain(AVCodecContext* context, AVPacket* packet)
{
    std::vector<MediaPacket> packets;
    // Any result other than 0 ends the loop, be it "needs more input" or a real error, so the
    // packets received before it are still returned.
    while (avcodec_receive_packet(context, packet) == 0) {
        MediaPacket out;
        out.bytes.assign(packet->data, packet->data + packet->size);
        // For AAC, whose time base is 1/48000, a packet at sample 1024 gets 1024 * 90000 / 48000 =
        // 1920.
        out.timeStamp = av_rescale_q(packet->pts, context->time_base, kTimeBase);
        out.key = packet->flags & AV_PKT_FLAG_KEY;
        packets.push_back(std::move(out));
        av_packet_unref(packet);
    }
    return packets;
}

} // namespace

std::string MediaError(const char* what, int error)
{
    // av_strerror fills in a generic text for codes it doesn't know, so the message is never
    // without an explanation.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return std::string(what) + ": " + text;
}

std::unique_ptr<VideoEncoder> VideoEncoder::Open(const VideoSetup& setup, std::string* error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        Fail(error, "FFmpeg has no libx264 encoder");
        return nullptr;
    }
    std::unique_ptr<VideoEncoder> encoder(new VideoEncoder);
    AVCodecContext* context = encoder->context_ = avcodec_alloc_context3(codec);
    encoder->picture_ = av_frame_alloc();
    encoder->packet_ = av_packet_alloc();
    if (!context || !encoder->picture_ || !encoder->packet_) {
        Fail(error, "out of memory");
        return nullptr;
    }
    context->width = setup.width;
    context->height = setup.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = kTimeBase;
    context->framerate = AVRational{setup.rateNumerator, setup.rateDenominator};
    // Frame threads would hold pictures back, while Encode expects a frame's packet right after
    // sending it.
    context->thread_count = 1;
    // Key frames come only when the session asks for one.
    context->gop_size = -1;
    // Without B-frames, packets leave in display order. TransportStream::Write relies on this when
    // it uses one time stamp for both pts and dts.
    context->max_b_frames = 0;
    if (setup.level)
        context->level = static_cast<int>(setup.level);
    if (setup.sampleAspectWidth && setup.sampleAspectHeight)
        context->sample_aspect_ratio =
            AVRational{static_cast<int>(setup.sampleAspectWidth), static_cast<int>(setup.sampleAspectHeight)};
    // Before avcodec_open2, so that the encoder starts with these rates.
    encoder->SetBitRates(setup.targetBitrate, setup.peakBitrate);

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    // scenecut=0 stops x264 from inserting key frames of its own at scene changes. aud writes the
    // access unit delimiters, and repeat-headers puts the parameter sets in the stream itself.
    std::string params = "keyint=infinite:scenecut=0:aud=1:repeat-headers=1";
    // The fastest preset uses only baseline tools, and x264 names the
    // lowest profile of the tools used: main needs CABAC, high the 8x8
    // transform as well.
    if (setup.profile == 77 || setup.profile == 100)
        params += ":cabac=1";
    // Profile 100 gets both tools, since the condition above adds cabac for it as well.
    if (setup.profile == 100)
        params += ":8x8dct=1";
    av_dict_set(&options, "x264-params", params.c_str(), 0);
    if (const char* profile = ProfileName(setup.profile))
        av_dict_set(&options, "profile", profile, 0);
    const int opened = avcodec_open2(context, codec, &options);
    // avcodec_open2 leaves the options it didn't use in the dictionary, so it has to be freed on
    // success and on failure alike.
    av_dict_free(&options);
    if (opened < 0) {
        Fail(error, MediaError("libx264", opened));
        return nullptr;
    }
    AVFrame* picture = encoder->picture_;
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = setup.width;
    picture->height = setup.height;
    // Format, width and height must be set first: the buffer's size is worked out from them.
    if (const int allocated = av_frame_get_buffer(picture, 0); allocated < 0) {
        Fail(error, MediaError("picture", allocated));
        return nullptr;
    }
    return encoder;
}

VideoEncoder::~VideoEncoder()
{
    av_packet_free(&packet_);
    av_frame_free(&picture_);
    avcodec_free_context(&context_);
}

// Used before the encoder opens and again while it runs; the libx264 wrapper compares these
// context fields with its settings at each frame and reconfigures x264 when they differ.
void VideoEncoder::SetBitRates(std::uint32_t target, std::uint32_t peak)
{
    if (target)
        context_->bit_rate = target;
    if (peak)
        context_->rc_max_rate = peak;
    // With a kept peak of 5,000,000 and a new target of 8,000,000, the peak rises to 8,000,000. A
    // later, lower target with peak 0 leaves it there.
    context_->rc_max_rate = std::max(context_->rc_max_rate, context_->bit_rate);
    // One second of the peak rate.
    context_->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(context_->rc_max_rate, INT32_MAX));
}

AVFrame& VideoEncoder::Picture()
{
    // The encoder may still hold a reference to the last picture's buffer. In that case the frame
    // gets a buffer of its own, and drawing doesn't alter what the encoder reads.
    av_frame_make_writable(picture_);
    return *picture_;
}

std::optional<MediaPacket> VideoEncoder::Encode(std::int64_t timeStamp, bool key)
{
    picture_->pts = timeStamp;
    picture_->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (const int sent = avcodec_send_frame(context_, picture_); sent < 0) {
        Platform::ReportProblem("vexo64: " + MediaError("libx264", sent));
        return std::nullopt;
    }
    std::vector<MediaPacket> packets = Drain(context_, packet_);
    // With zero latency and no B-frames, one picture in means one packet out, so the first packet
    // is this frame's.
    if (packets.empty())
        return std::nullopt;
    return std::move(packets.front());
}

std::unique_ptr<SilentAudio> SilentAudio::Open(Codec kind, int sampleRate, std::string* error)
{
    // Rates other than 44100 fall back to 48000: LPCM asked for at 32000 runs at 48000, as does
    // AAC asked for at 44100.
    if (kind == Codec::kAac || (sampleRate != kSampleRate && sampleRate != 44100))
        sampleRate = kSampleRate;
    std::unique_ptr<SilentAudio> audio(new SilentAudio(kind, sampleRate));
    audio->parameters_ = avcodec_parameters_alloc();
    if (!audio->parameters_) {
        Fail(error, "out of memory");
        return nullptr;
    }
    if (kind == Codec::kLpcm) {
        // FFmpeg's muxer writes stream type 0x83 and private stream 1 for
        // this codec; the packets are the LPCM made here.
        AVCodecParameters* parameters = audio->parameters_;
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->codec_id = AV_CODEC_ID_TRUEHD;
        parameters->sample_rate = sampleRate;
        av_channel_layout_default(&parameters->ch_layout, 2);
        // For LPCM the context, frame and packet stay null. The destructor's free calls accept
        // that, and EncodeUntil branches off before it touches them.
        return audio;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        Fail(error, "FFmpeg has no AAC encoder");
        return nullptr;
    }
    AVCodecContext* context = audio->context_ = avcodec_alloc_context3(codec);
    audio->frame_ = av_frame_alloc();
    audio->packet_ = av_packet_alloc();
    if (!context || !audio->frame_ || !audio->packet_) {
        Fail(error, "out of memory");
        return nullptr;
    }
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = kSampleRate;
    av_channel_layout_default(&context->ch_layout, 2);
    context->bit_rate = 128000;
    // One tick is one sample, so samples_ serves directly as a time stamp.
    context->time_base = AVRational{1, kSampleRate};
    // The transport stream's muxer writes ADTS headers from this.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int opened = avcodec_open2(context, codec, nullptr); opened < 0) {
        Fail(error, MediaError("AAC", opened));
        return nullptr;
    }
    AVFrame* frame = audio->frame_;
    frame->format = context->sample_fmt;
    frame->sample_rate = kSampleRate;
    // frame_size is known only once the encoder is open, and the buffer below is sized by it.
    frame->nb_samples = context->frame_size;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    if (const int allocated = av_frame_get_buffer(frame, 0); allocated < 0) {
        Fail(error, MediaError("audio frame", allocated));
        return nullptr;
    }
    // Done once: the same silent frame is sent each time and only its time stamp changes.
    av_samples_set_silence(frame->data, 0, frame->nb_samples, frame->ch_layout.nb_channels, context->sample_fmt);
    // Copied after opening, so that the encoder's global header goes along for the muxer.
    if (const int copied = avcodec_parameters_from_context(audio->parameters_, context); copied < 0) {
        Fail(error, MediaError("AAC", copied));
        return nullptr;
    }
    return audio;
}

SilentAudio::~SilentAudio()
{
    avcodec_parameters_free(&parameters_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

// At 48 kHz and time stamp 3000, 1600 samples are due: 20 units, 6400 bytes of samples after the 4
// header bytes. samples_ moves on only by what was packed, so a remainder below 80 samples, or
// anything beyond the 255 units that the header's count byte can hold, stays due for the next
// call.
std::vector<MediaPacket> SilentAudio::LpcmUntil(std::int64_t timeStamp)
{
    constexpr std::int64_t kUnit = 80;
    constexpr int kMaxUnits = 255;
    // The rate code sits above the three low bits of the channel code: 0x11 for 48 kHz stereo,
    // 0x09 for 44.1 kHz.
    const std::uint8_t rateCode = (sampleRate_ == 44100 ? 1 : 2) << 3;
    constexpr std::uint8_t kStereo = 1;
    const AVRational sampleTime{1, sampleRate_};
    const std::int64_t due = av_rescale_q(timeStamp, kTimeBase, sampleTime);
    const std::int64_t units = std::min<std::int64_t>((due - samples_) / kUnit, kMaxUnits);
    // Also covers a time stamp that lies before the samples already made.
    if (units <= 0)
        return {};
    MediaPacket packet;
    packet.timeStamp = av_rescale_q(samples_, sampleTime, kTimeBase);
    packet.key = true;
    packet.bytes = {0xA0, static_cast<std::uint8_t>(units), 0x00, static_cast<std::uint8_t>(rateCode | kStereo)};
    // Two channels of two bytes each; zero is silence in either byte order.
    packet.bytes.resize(packet.bytes.size() + static_cast<size_t>(units * kUnit * 2 * 2), 0);
    samples_ += units * kUnit;
    return {std::move(packet)};
}

// AAC comes in whole frames, so it may run ahead of the time stamp. With frames of 1024 samples,
// time stamp 3000 makes 1600 samples due and two frames are sent; samples_ is then 2048, and the
// next call continues from there.
std::vector<MediaPacket> SilentAudio::EncodeUntil(std::int64_t timeStamp)
{
    if (codec_ == Codec::kLpcm)
        return LpcmUntil(timeStamp);
    const std::int64_t samplesDue = av_rescale_q(timeStamp, kTimeBase, context_->time_base);
    std::vector<MediaPacket> packets;
    while (samples_ < samplesDue) {
        // Ahead by the encoder's delay, so that its first packet starts at 0.
        frame_->pts = samples_ + context_->initial_padding;
        // Counted before sending, so a frame the encoder refuses is skipped, not tried again by
        // the next call.
        samples_ += frame_->nb_samples;
        if (const int sent = avcodec_send_frame(context_, frame_); sent < 0) {
            Platform::ReportProblem("vexo64: " + MediaError("AAC", sent));
            break;
        }
        for (MediaPacket& packet : Drain(context_, packet_))
            packets.push_back(std::move(packet));
    }
    return packets;
}

std::unique_ptr<TransportStream> TransportStream::Open(const AVCodecContext* video, const AVCodecParameters* audio,
                                                       std::string* error)
{
    std::unique_ptr<TransportStream> stream(new TransportStream);
    if (const int made = avformat_alloc_output_context2(&stream->format_, nullptr, "mpegts", nullptr); made < 0) {
        Fail(error, MediaError("transport stream", made));
        return nullptr;
    }
    // Must come from av_malloc, since FFmpeg may free or replace an I/O buffer itself.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kMuxBufferSize));
    // The stream object is the opaque pointer given to Collect. It stays on the heap at one
    // address and can't be copied, so the pointer holds for the muxer's life. There is no seek
    // callback: output is only appended.
    stream->format_->pb = buffer ? avio_alloc_context(buffer, kMuxBufferSize, 1, stream.get(), nullptr,
                                                      &TransportStream::Collect, nullptr)
                                 : nullptr;
    if (!stream->format_->pb) {
        // Without an I/O context nobody owns the buffer yet. av_free accepts null, for when the
        // allocation itself failed.
        av_free(buffer);
        Fail(error, "out of memory");
        return nullptr;
    }
    for (AVStream** slot : {&stream->video_, &stream->audio_}) {
        const bool isVideo = slot == &stream->video_;
        // The slot stays null for a stream that wasn't asked for, and Mux skips it later.
        if (isVideo ? !video : !audio)
            continue;
        AVStream* added = avformat_new_stream(stream->format_, nullptr);
        if (!added || (isVideo ? avcodec_parameters_from_context(added->codecpar, video)
                               : avcodec_parameters_copy(added->codecpar, audio)) < 0) {
            Fail(error, "cannot add a stream to the transport stream");
            return nullptr;
        }
        // Only a request: avformat_write_header may pick another time base, which is why Write
        // rescales to the stream's own.
        added->time_base = kTimeBase;
        *slot = added;
    }
    // Bytes the header produces collect in written_ and leave with the first Mux.
    if (const int written = avformat_write_header(stream->format_, nullptr); written < 0) {
        Fail(error, MediaError("transport stream", written));
        return nullptr;
    }
    return stream;
}

TransportStream::~TransportStream()
{
    if (!format_)
        return;
    // A custom I/O context isn't freed by avformat_free_context. The buffer is freed through pb,
    // as FFmpeg may have replaced the one allocated in Open.
    if (format_->pb) {
        av_freep(&format_->pb->buffer);
        avio_context_free(&format_->pb);
    }
    avformat_free_context(format_);
}

int TransportStream::Collect(void* self, std::uint8_t* bytes, int size)
{
    auto& written = static_cast<TransportStream*>(self)->written_;
    written.insert(written.end(), bytes, bytes + size);
    // Reports all bytes as taken; a negative value would put the I/O context into an error state.
    return size;
}

bool TransportStream::Write(const MediaPacket& packet, AVStream* stream)
{
    AVPacket* out = av_packet_alloc();
    if (!out || av_new_packet(out, static_cast<int>(packet.bytes.size())) < 0) {
        av_packet_free(&out);
        return false;
    }
    std::memcpy(out->data, packet.bytes.data(), packet.bytes.size());
    // The muxer wants a decoding time as well; it equals the presentation time because no packet
    // is reordered.
    out->pts = out->dts = av_rescale_q(packet.timeStamp, kTimeBase, stream->time_base);
    out->stream_index = stream->index;
    if (packet.key)
        out->flags |= AV_PKT_FLAG_KEY;
    const int written = av_write_frame(format_, out);
    av_packet_free(&out);
    if (written < 0)
        Platform::ReportProblem("vexo64: " + MediaError("transport stream", written));
    return written >= 0;
}

// After a failed write the remaining packets are skipped, but the flush still runs and the partial
// output is dropped, so the next call starts with an empty written_.
std::vector<std::uint8_t> TransportStream::Mux(const std::vector<MediaPacket>& audio, const MediaPacket* video)
{
    bool written = true;
    if (audio_)
        for (const MediaPacket& packet : audio)
            written = written && Write(packet, audio_);
    if (video_ && video)
        written = written && Write(*video, video_);
    // Out with what the muxer holds back.
    av_write_frame(format_, nullptr);
    // Second, because the call above moves the muxer's data into the I/O buffer and this one
    // passes that buffer to Collect.
    avio_flush(format_->pb);
    std::vector<std::uint8_t> bytes = std::move(written_);
    // A moved-from vector has no guaranteed content; clearing makes it surely empty.
    written_.clear();
    if (!written)
        bytes.clear();
    return bytes;
}

} // namespace VexoSim
