#pragma once
// An encode session's use of FFmpeg's libraries: H.264 through libx264,
// silence as AAC or as LPCM, and the MPEG transport stream they are muxed
// into, in memory.
// Time stamps are in 90 kHz units throughout.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace VexoSim {

// The packet of an MPEG transport stream, in bytes.
inline constexpr int kTransportPacketSize = 188;

struct MediaPacket {
    std::vector<std::uint8_t> bytes;
    std::int64_t timeStamp = 0;
    bool key = false;
};

struct VideoSetup {
    int width = 0;
    int height = 0;
    int rateNumerator = 0;
    int rateDenominator = 0;
    std::uint32_t profile = 0; // H.264 profile_idc: 66, 77 or 100; others: the encoder's choice
    std::uint32_t level = 0;   // H.264 level_idc; 0: the encoder's choice
    std::uint32_t targetBitrate = 0;
    std::uint32_t peakBitrate = 0;
    // The shape of the samples, written in the stream's VUI; 0: square, unsaid.
    std::uint32_t sampleAspectWidth = 0;
    std::uint32_t sampleAspectHeight = 0;
    // The size of the desktop the pictures show; 0: the picture's own.
    std::uint32_t viewWidth = 0;
    std::uint32_t viewHeight = 0;
};

// H.264 in Annex B form, one access unit a frame (with its delimiter), the
// parameter sets before every IDR frame; key frames only when asked for.
class VideoEncoder {
public:
    static std::unique_ptr<VideoEncoder> Open(const VideoSetup& setup, std::string* error);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // The next frames' rates in bit/s (0 keeps one); the peak is at least
    // the target.
    void SetBitRates(std::uint32_t target, std::uint32_t peak);
    // The writable picture to draw the next frame into.
    AVFrame& Picture();
    // Encodes the picture; key: as an IDR frame. Nothing when the encoder
    // failed (reported).
    std::optional<MediaPacket> Encode(std::int64_t timeStamp, bool key);
    const AVCodecContext* Context() const { return context_; }

private:
    VideoEncoder() = default;

    AVCodecContext* context_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
};

// Silence in stereo, as 48 kHz AAC (ADTS) or as LPCM at 48 or 44.1 kHz the
// way Wi-Fi Display carries it in a transport stream: stream type 0x83,
// private stream 1, each packet 16-bit big-endian samples in whole units of
// 80 after a 4-byte header (0xA0, the count of units, 0, then the rate and
// channel codes).
class SilentAudio {
public:
    static constexpr int kSampleRate = 48000;
    enum class Codec { kAac, kLpcm };

    // The sample rate is LPCM's (48000 or 44100); AAC is always 48 kHz.
    static std::unique_ptr<SilentAudio> Open(Codec codec, int sampleRate, std::string* error);
    ~SilentAudio();
    SilentAudio(const SilentAudio&) = delete;
    SilentAudio& operator=(const SilentAudio&) = delete;

    Codec Kind() const { return codec_; }
    int SampleRate() const { return sampleRate_; }
    // The packets of the silence up to the time stamp; LPCM in one packet.
    std::vector<MediaPacket> EncodeUntil(std::int64_t timeStamp);
    // What the muxer writes in its program table for the stream.
    const AVCodecParameters* Parameters() const { return parameters_; }

private:
    SilentAudio(Codec codec, int sampleRate) : codec_(codec), sampleRate_(sampleRate) {}
    std::vector<MediaPacket> LpcmUntil(std::int64_t timeStamp);

    const Codec codec_;
    const int sampleRate_;
    AVCodecContext* context_ = nullptr;
    AVCodecParameters* parameters_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::int64_t samples_ = 0;
};

// A transport stream of the encoders' streams, handed out in pieces.
class TransportStream {
public:
    // Either stream may be null; not both.
    static std::unique_ptr<TransportStream> Open(const AVCodecContext* video, const AVCodecParameters* audio,
                                                 std::string* error);
    ~TransportStream();
    TransportStream(const TransportStream&) = delete;
    TransportStream& operator=(const TransportStream&) = delete;

    // The packets (audio first) as whole transport-stream packets, nothing
    // held back. Empty when the muxer failed (reported).
    std::vector<std::uint8_t> Mux(const std::vector<MediaPacket>& audio, const MediaPacket* video);

private:
    TransportStream() = default;
    static int Collect(void* self, std::uint8_t* bytes, int size);
    bool Write(const MediaPacket& packet, AVStream* stream);

    AVFormatContext* format_ = nullptr;
    AVStream* video_ = nullptr;
    AVStream* audio_ = nullptr;
    std::vector<std::uint8_t> written_;
};

// "<what>: <FFmpeg's text for the error>".
std::string MediaError(const char* what, int error);

} // namespace VexoSim
