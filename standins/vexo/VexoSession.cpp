/*
 * Checks create requests and runs the sessions opened from them, which make encoded pictures and
 * silent audio on a clock. A query works out from the time since the last start which slots are
 * due, makes each slot's video and audio, keeps the resulting outputs in outstanding_ and points
 * the caller's descriptors at their bytes. Those bytes live until a reclaim names their task id or
 * a later one. Time stamps, audio lengths and the swap to another audio format all derive from the
 * slot number nextSlot_, which goes on over stops and starts. The public calls on an open session
 * share one mutex, and the private helpers expect it to be held.
 */
#include "standins/vexo/VexoSession.h"

#include "platform/Diagnostics.h"

#include <algorithm>

namespace VexoSim {

namespace {

constexpr int kMaxSide = 4096;
constexpr int kMinSide = 16;
constexpr std::uint32_t kMaxFramesPerSecond = 240;
// The largest terms of a sample aspect (H.264's sar_width and sar_height)
// and the largest side of a desktop.
constexpr std::uint32_t kMaxSampleAspect = 65535;
constexpr std::uint32_t kMaxView = 16384;
constexpr std::int64_t kTicksPerSecond = 90000;
constexpr std::uint32_t kDefaultAudioFormat = 0x1241; // LPCM, 48 kHz, 16 bits, 2 channels
// The header alone; PadBeyond fills the rest of the packet with 0xFF.
constexpr std::uint8_t kNullTransportPacket[4] = {0x47, 0x1F, 0xFF, 0x10};

bool Refuse(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

// Sides must be even because a YUV 4:2:0 picture has one chroma sample for each 2x2 block of
// pixels.
bool ValidSide(std::uint32_t side)
{
    return side >= kMinSide && side <= kMaxSide && side % 2 == 0;
}

bool IsTransportStream(std::uint32_t outputType)
{
    return outputType == DEM_OUTPUT_TYPE_AV_TS || outputType == DEM_OUTPUT_TYPE_VIDEO_TS ||
           outputType == DEM_OUTPUT_TYPE_AUDIO_TS;
}

// The outputs of a selection: its first type carries the video, or the
// audio when there is no video.
std::uint32_t MainOutputType(std::uint32_t outputSelect)
{
    switch (outputSelect) {
    case DEM_OUTPUT_SELECT_AV_TS:
        return DEM_OUTPUT_TYPE_AV_TS;
    case DEM_OUTPUT_SELECT_VIDEO_TS:
        return DEM_OUTPUT_TYPE_VIDEO_TS;
    case DEM_OUTPUT_SELECT_AUDIO_TS:
        return DEM_OUTPUT_TYPE_AUDIO_TS;
    default:
        return DEM_OUTPUT_TYPE_VIDEO_RAW;
    }
}

// Which parameter sets an access unit carries.
std::uint32_t ParameterSetFlags(const std::vector<std::uint8_t>& unit)
{
    constexpr int kSequenceParameterSet = 7;
    constexpr int kPictureParameterSet = 8;
    std::uint32_t flags = 0;
    // The bound keeps the byte after a start code inside the unit, so a unit shorter than four
    // bytes gives no flags. A four-byte start code (00 00 00 01) is found too, from its second
    // zero on.
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1)
            continue;
        // The low five bits are the NAL unit type: 0x67 gives 7, a sequence parameter set, and
        // 0x68 gives 8, a picture parameter set.
        const int type = unit[i + 3] & 0x1F;
        if (type == kSequenceParameterSet)
            flags |= DEM_FRAME_FLAG_SPS;
        else if (type == kPictureParameterSet)
            flags |= DEM_FRAME_FLAG_PPS;
    }
    return flags;
}

// Padding that leaves the data what it was: null packets after a transport
// stream, zero bytes after an elementary stream (trailing zeros of H.264,
// silence of LPCM).
void PadBeyond(std::vector<std::uint8_t>& bytes, std::uint32_t limit, bool transportStream)
{
    if (!transportStream) {
        // The size becomes at least limit + 1, one byte more than the limit; data already longer
        // is left as it is.
        bytes.resize(std::max<size_t>(bytes.size(), size_t{limit} + 1), 0);
        return;
    }
    // Whole packets are added until the size is past the limit, so the stream stays aligned: with
    // 188-byte packets, 940 bytes and a limit of 1000 become 1128.
    while (bytes.size() <= limit) {
        const size_t at = bytes.size();
        bytes.resize(at + kTransportPacketSize, 0xFF);
        std::copy(std::begin(kNullTransportPacket), std::end(kNullTransportPacket), bytes.begin() + at);
    }
}

struct PcmFormat {
    int sampleRate = 48000;
    int bytesPerSample = 2;
    int channels = 2;
};

// The LPCM format an audio format word names; unknown codes keep the default.
PcmFormat PcmFormatOf(std::uint32_t word)
{
    // Each field is decoded by itself, so one unknown code leaves the other two in force. The word
    // 0x1241 has rate code 2, size code 1 and channel code 1: 48000 Hz, 2 bytes, 2 channels.
    PcmFormat format;
    const std::uint32_t rate = word >> 5 & 0xF;
    const std::uint32_t size = word >> 9 & 0x7;
    const std::uint32_t channels = word >> 12 & 0xF;
    if (rate == 1 || rate == 2)
        format.sampleRate = rate == 1 ? 44100 : 48000;
    if (size == 1 || size == 2)
        format.bytesPerSample = size == 1 ? 2 : 3;
    // The code counts pairs of channels: 1 to 4 mean 2, 4, 6 and 8.
    if (channels >= 1 && channels <= 4)
        format.channels = static_cast<int>(channels) * 2;
    return format;
}

// The audio an audio format word names: 48 kHz AAC for codec type 2, else
// LPCM at the word's rate.
struct AudioKind {
    SilentAudio::Codec codec;
    int sampleRate;
    bool operator==(const AudioKind&) const = default;
};

// Sample size and channel count are not part of the kind, so words that differ in those alone
// compare equal and FollowAudioFormat keeps the running audio. For AAC the word's rate bits are
// ignored.
AudioKind AudioKindOf(std::uint32_t word)
{
    constexpr std::uint32_t kTypeAac = 2;
    if ((word & 0x1F) == kTypeAac)
        return {SilentAudio::Codec::kAac, SilentAudio::kSampleRate};
    return {SilentAudio::Codec::kLpcm, PcmFormatOf(word).sampleRate};
}

} // namespace

std::optional<SessionSetup> ReadCreateRequest(const DEMCreateIn& request, std::string* why)
{
    if (!ValidSide(request.width) || !ValidSide(request.height)) {
        Refuse(why, "size " + std::to_string(request.width) + "x" + std::to_string(request.height) +
                        ": even sides from 16 to 4096 only");
        return std::nullopt;
    }
    const std::uint32_t numerator = request.frameRateNumerator;
    const std::uint32_t denominator = request.frameRateDenominator;
    // The zero tests come first, as they guard the division. The quotient is cut to a whole
    // number, so 240/1 is refused while 240000/1001, just under 240, gives 239 and passes.
    if (numerator == 0 || denominator == 0 || numerator / denominator >= kMaxFramesPerSecond) {
        Refuse(why, "frame rate " + std::to_string(numerator) + "/" + std::to_string(denominator));
        return std::nullopt;
    }
    const std::uint32_t select = request.outputSelect;
    if (select != DEM_OUTPUT_SELECT_AV_TS && select != DEM_OUTPUT_SELECT_AV_RAW &&
        select != DEM_OUTPUT_SELECT_VIDEO_TS && select != DEM_OUTPUT_SELECT_AUDIO_TS) {
        Refuse(why, "output selection " + std::to_string(select));
        return std::nullopt;
    }
    // A single zero is refused rather than read as square samples; that meaning belongs to both
    // being 0.
    const bool sampleAspect = request.sampleAspectWidth && request.sampleAspectHeight;
    if ((request.sampleAspectWidth || request.sampleAspectHeight) &&
        (!sampleAspect || request.sampleAspectWidth > kMaxSampleAspect ||
         request.sampleAspectHeight > kMaxSampleAspect)) {
        Refuse(why, "sample aspect " + std::to_string(request.sampleAspectWidth) + ":" +
                        std::to_string(request.sampleAspectHeight) + ": both 1 to 65535, or both 0");
        return std::nullopt;
    }
    // Both sides 0 mean that the desktop's size is not known, and PlaceView then uses the whole
    // frame.
    if ((request.viewWidth || request.viewHeight) &&
        (!request.viewWidth || !request.viewHeight || request.viewWidth > kMaxView || request.viewHeight > kMaxView)) {
        Refuse(why, "view " + std::to_string(request.viewWidth) + "x" + std::to_string(request.viewHeight) +
                        ": sides from 1 to " + std::to_string(kMaxView) + ", or both 0");
        return std::nullopt;
    }
    // The encoder opens with the bit rates of the same defaults that config_ starts from, so the
    // two agree until SetConfig changes both.
    const DEM_CONFIG config = DefaultConfig();
    SessionSetup setup;
    setup.video = VideoSetup{static_cast<int>(request.width),
                             static_cast<int>(request.height),
                             static_cast<int>(numerator),
                             static_cast<int>(denominator),
                             request.profile,
                             request.level,
                             config.targetBitrate,
                             config.peakBitrate,
                             request.sampleAspectWidth,
                             request.sampleAspectHeight,
                             request.viewWidth,
                             request.viewHeight};
    setup.outputSelect = select;
    return setup;
}

DEM_CONFIG DefaultConfig()
{
    DEM_CONFIG config{};
    config.version = DEM_CONFIG_VERSION;
    config.idrPeriod = 300;
    config.gopSize = 300;
    config.rateControlMethod = 1;
    config.targetBitrate = 8000000;
    config.peakBitrate = 10000000;
    config.audioFormat = kDefaultAudioFormat;
    return config;
}

// config_ is declared before reportedAudioFormat_ and so is initialised first. Starting from its
// format means that the first output is flagged as a format change only when another word is in
// force by then.
Session::Session(const SessionSetup& setup, std::string id)
    : setup_(setup), id_(std::move(id)), reportedAudioFormat_(config_.audioFormat)
{
}

std::unique_ptr<Session> Session::Open(const SessionSetup& setup, std::string id, std::string* error)
{
    std::unique_ptr<Session> session(new Session(setup, std::move(id)));
    const std::uint32_t select = setup.outputSelect;
    // The video encoder has to be there before OpenTransport runs, which hands its context to the
    // transport stream. An audio-only session has neither encoder nor pictures.
    if (select != DEM_OUTPUT_SELECT_AUDIO_TS) {
        session->video_ = VideoEncoder::Open(setup.video, error);
        if (!session->video_)
            return nullptr;
        session->pictures_ = OpenPictureSource();
    }
    if (select != DEM_OUTPUT_SELECT_AV_RAW && !session->OpenTransport(kDefaultAudioFormat, error))
        return nullptr;
    return session;
}

// Builds the new audio and transport stream in locals and puts them in place only when both have
// opened, so a failure leaves the session with the pair it had. The stream describes its audio
// when it is opened, which is why a change of audio replaces both.
bool Session::OpenTransport(std::uint32_t audioFormat, std::string* error)
{
    const std::uint32_t select = setup_.outputSelect;
    std::unique_ptr<SilentAudio> audio;
    if (select == DEM_OUTPUT_SELECT_AV_TS || select == DEM_OUTPUT_SELECT_AUDIO_TS) {
        const AudioKind kind = AudioKindOf(audioFormat);
        audio = SilentAudio::Open(kind.codec, kind.sampleRate, error);
        if (!audio)
            return false;
        // The new audio goes on where the old one ended.
        audio->EncodeUntil(TimeStampOf(nextSlot_));
    }
    std::unique_ptr<TransportStream> transport = TransportStream::Open(
        video_ ? video_->Context() : nullptr, audio ? audio->Parameters() : nullptr, error);
    if (!transport)
        return false;
    audio_ = std::move(audio);
    transport_ = std::move(transport);
    return true;
}

// Called for every slot and does nothing while codec and rate match the configuration. After a
// failure the old audio goes on, and the next slot tries again.
void Session::FollowAudioFormat()
{
    if (!audio_ || AudioKind{audio_->Kind(), audio_->SampleRate()} == AudioKindOf(config_.audioFormat))
        return;
    std::string error;
    if (!OpenTransport(config_.audioFormat, &error))
        Platform::ReportProblem("vexo64: the audio of format word " + std::to_string(config_.audioFormat) +
                                " cannot be made: " + error);
}

DEM_CONFIG Session::Config()
{
    std::lock_guard lock(mutex_);
    return config_;
}

// A new audio format takes effect later, when the next slot is made and FollowAudioFormat sees it.
void Session::SetConfig(const DEM_CONFIG& config)
{
    std::lock_guard lock(mutex_);
    config_ = config;
    if (video_)
        video_->SetBitRates(config.targetBitrate, config.peakBitrate);
    keyNext_ = true;
}

void Session::Start()
{
    std::lock_guard lock(mutex_);
    if (running_)
        return;
    start_ = Clock::now();
    // Set by the first start alone, so the times in the frame journal go on counting over a stop
    // and a new start.
    if (firstStart_ == Clock::time_point{})
        firstStart_ = start_;
    // Slot numbers carry on from the last run, so time stamps keep rising after a restart and the
    // time spent stopped takes up no slots.
    slotOrigin_ = nextSlot_;
    keyNext_ = true;
    running_ = true;
}

// Outputs already handed out stay valid after a stop and can still be reclaimed.
void Session::Stop()
{
    std::lock_guard lock(mutex_);
    running_ = false;
}

// The number of the slot after the last one due. The 1 added makes the first slot due at once: at
// 30/1 and 100 ms after the first start, 3 full intervals have passed and the result is 4, for
// slots 0 to 3.
std::uint64_t Session::SlotsDue(Clock::time_point now) const
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count();
    const auto& video = setup_.video;
    return slotOrigin_ + static_cast<std::uint64_t>(elapsed) * static_cast<std::uint64_t>(video.rateNumerator) /
                             (static_cast<std::uint64_t>(video.rateDenominator) * 1000000) +
           1;
}

// Worked out from the slot number, not by adding up frame times, so rounding does not build up. At
// 30000/1001, slot 1 is at 3003 ticks and slot 2 at 6006.
std::int64_t Session::TimeStampOf(std::uint64_t slot) const
{
    return static_cast<std::int64_t>(slot) * kTicksPerSecond * setup_.video.rateDenominator /
           setup_.video.rateNumerator;
}

// A raw selection gives video and audio as separate outputs; the others mux a slot into one.
std::uint32_t Session::OutputsPerSlot() const
{
    return setup_.outputSelect == DEM_OUTPUT_SELECT_AV_RAW ? 2 : 1;
}

// The shorter of the GOP and IDR periods counts, and 0 in one leaves the other. With both at 300
// and no key frame asked for, frames 0, 300 and 600 are key frames; with both at 0, only keyNext_
// asks for one.
bool Session::KeyFrameDue() const
{
    std::uint32_t interval = config_.gopSize;
    if (config_.idrPeriod && (!interval || config_.idrPeriod < interval))
        interval = config_.idrPeriod;
    return keyNext_ || (interval && framesSinceKey_ + 1 >= interval);
}

// A format word of 0 in the control means no override. The override reaches raw audio and the
// reported format; the transport stream's audio follows the configuration.
std::uint32_t Session::AudioFormat(const Control& control) const
{
    return control.audioFormat ? control.audioFormat : config_.audioFormat;
}

std::uint64_t Session::SlotsToMake(const Control& control, std::uint32_t wanted)
{
    const std::uint64_t due = SlotsDue(Clock::now());
    // The empty output takes one of the wanted descriptors; the test for 0 keeps the unsigned
    // subtraction from wrapping.
    const std::uint32_t forFrames = control.emptyOutput ? (wanted > 0 ? wanted - 1 : 0) : wanted;
    const bool blocked = control.stall || outstanding_.size() >= kMaxOutstanding;
    const std::uint64_t room = blocked ? 0 : forFrames / OutputsPerSlot();
    // Drops the oldest slots beyond the room. With slots 5 to 9 due, a raw selection and 4 outputs
    // wanted, the room is 2, so nextSlot_ moves to 8 and slots 8 and 9 are made. When blocked, the
    // room is 0 and all due slots are lost.
    if (due - nextSlot_ > room)
        nextSlot_ = due - room;
    const std::uint64_t pending = due - nextSlot_;
    // The burst is capped at the room, since pending cannot exceed it: a burst of 8 with room for
    // 2 would otherwise hold back frames forever. Slots held back here are not lost and count
    // again in the next query.
    return pending < std::min<std::uint64_t>(control.burst, room) ? 0 : pending;
}

DEMStatus Session::Query(const Control& control, DEMOutputDescriptor* descriptors, std::uint32_t wanted,
                         std::uint32_t& returned)
{
    std::lock_guard lock(mutex_);
    returned = 0;
    if (!running_)
        return DEM_ERR_WRONG_STATE;
    const std::uint64_t slots = SlotsToMake(control, wanted);
    if (slots == 0)
        return DEM_OK;
    std::vector<Output> made;
    // This output bypasses AddOutput, which drops empty ones, and comes ahead of the frames with
    // the first slot's time stamp.
    if (control.emptyOutput)
        made.push_back(Output{0, MainOutputType(setup_.outputSelect), {}, TimeStampOf(nextSlot_)});
    // nextSlot_ itself is the loop counter because OpenTransport reads it when the audio format
    // changes in the middle of a query: new audio must begin at the slot being made.
    for (const std::uint64_t end = nextSlot_ + slots; nextSlot_ < end; ++nextSlot_)
        MakeSlot(nextSlot_, control, made);
    const std::uint32_t audioFormat = AudioFormat(control);
    for (Output& output : made) {
        output.taskId = nextTaskId_++;
        // The output moves into the deque before it is described, as the descriptor points at its
        // bytes there. Adding at the back and removing at the front leave the other elements of a
        // deque in place, so earlier descriptors stay valid.
        outstanding_.push_back(std::move(output));
        Describe(outstanding_.back(), audioFormat, descriptors[returned++]);
    }
    return DEM_OK;
}

std::optional<MediaPacket> Session::MakeVideoFrame(std::int64_t timeStamp)
{
    const bool key = KeyFrameDue();
    AVFrame& picture = video_->Picture();
    const VideoSetup& video = setup_.video;
    FillPlaced(*pictures_, picture, framesMade_,
               PlaceView(video.width, video.height, video.sampleAspectWidth, video.sampleAspectHeight, video.viewWidth,
                         video.viewHeight));
    std::optional<MediaPacket> frame = video_->Encode(timeStamp, key);
    // Without a frame the counters and keyNext_ stay as they are, so a key frame that was due is
    // asked for again at the next slot.
    if (!frame)
        return std::nullopt;
    const auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - firstStart_);
    AppendJournalFrame({id_, framesMade_, frame->key, static_cast<std::uint32_t>(frame->bytes.size()), timeStamp,
                        sinceStart.count()});
    ++framesMade_;
    framesSinceKey_ = frame->key ? 0 : framesSinceKey_ + 1;
    // The request is cleared by a key frame that was really made, not by the asking.
    keyNext_ = keyNext_ && !frame->key;
    return frame;
}

void Session::MakeSlot(std::uint64_t slot, const Control& control, std::vector<Output>& outputs)
{
    const std::int64_t timeStamp = TimeStampOf(slot);
    // Comes before the encoding and muxing, so the whole slot goes into one transport stream.
    FollowAudioFormat();
    const std::optional<MediaPacket> video = video_ ? MakeVideoFrame(timeStamp) : std::nullopt;
    if (setup_.outputSelect != DEM_OUTPUT_SELECT_AV_RAW) {
        std::vector<MediaPacket> audio;
        // The audio runs up to the start of the next slot, so successive slots join without a gap.
        if (audio_)
            audio = audio_->EncodeUntil(TimeStampOf(slot + 1));
        AddOutput(MainOutputType(setup_.outputSelect), transport_->Mux(audio, video ? &*video : nullptr), timeStamp,
                  video ? &*video : nullptr, control, outputs);
        return;
    }
    if (video)
        AddOutput(DEM_OUTPUT_TYPE_VIDEO_RAW, video->bytes, timeStamp, &*video, control, outputs);
    // Silent LPCM for the slot, in the format the word names.
    const PcmFormat pcm = PcmFormatOf(AudioFormat(control));
    const auto samplesAt = [&](std::uint64_t s) {
        return TimeStampOf(s) * pcm.sampleRate / kTicksPerSecond;
    };
    // The difference of two rounded positions, so that the counts add up to the true rate: 44100
    // Hz at 30000/1001 gives 1471, 1471 and 1472 samples for the first three slots.
    const auto samples = static_cast<size_t>(samplesAt(slot + 1) - samplesAt(slot));
    AddOutput(DEM_OUTPUT_TYPE_AUDIO_RAW,
              std::vector<std::uint8_t>(samples * static_cast<size_t>(pcm.channels * pcm.bytesPerSample)), timeStamp,
              nullptr, control, outputs);
}

void Session::AddOutput(std::uint32_t type, std::vector<std::uint8_t> bytes, std::int64_t timeStamp,
                        const MediaPacket* video, const Control& control, std::vector<Output>& outputs)
{
    // A slot whose part came out empty uses no descriptor and no task id.
    if (bytes.empty())
        return;
    if (control.oversize)
        PadBeyond(bytes, control.oversize, IsTransportStream(type));
    Output output{0, type, std::move(bytes), timeStamp};
    if (video) {
        output.video = true;
        output.key = video->key;
        // Taken from the encoded frame, since the output's own bytes may be transport packets or
        // padded.
        output.frameFlags = ParameterSetFlags(video->bytes);
    }
    outputs.push_back(std::move(output));
}

void Session::Describe(Output& output, std::uint32_t audioFormat, DEMOutputDescriptor& descriptor)
{
    descriptor.taskId = output.taskId;
    descriptor.outputType = output.type;
    descriptor.data = output.bytes.empty() ? nullptr : output.bytes.data();
    descriptor.dataSize = static_cast<std::uint32_t>(output.bytes.size());
    descriptor.timeStamp = output.timeStamp;
    // The flags are set by the caller and say which info pointers it has filled in; these are
    // written through without a test for null.
    if ((descriptor.flags & DEM_OUTPUT_FLAG_FRAME_INFO) && output.video) {
        descriptor.frameInfo->pictureType = output.key ? DEM_PICTURE_TYPE_IDR : DEM_PICTURE_TYPE_P;
        descriptor.frameInfo->flags = output.frameFlags;
    }
    if (descriptor.flags & DEM_OUTPUT_FLAG_AUDIO_INFO) {
        descriptor.audioInfo->audioFormat = audioFormat;
        // The change is flagged once, on the first output described with audio info after the word
        // changed. Outputs without that flag leave reportedAudioFormat_ alone, so the news waits
        // for one that asks.
        descriptor.audioInfo->flags =
            audioFormat != reportedAudioFormat_ ? std::uint32_t{DEM_AUDIO_FLAG_FORMAT_CHANGED} : 0u;
        reportedAudioFormat_ = audioFormat;
    }
}

DEMStatus Session::Reclaim(std::uint32_t taskId)
{
    std::lock_guard lock(mutex_);
    // The id is looked up first so that an unknown one releases nothing.
    const bool handedOut = std::any_of(outstanding_.begin(), outstanding_.end(),
                                       [&](const Output& output) { return output.taskId == taskId; });
    if (!handedOut)
        return DEM_ERR_INVALID_PARAMETER;
    // Task ids rise along the deque, so the front holds the oldest. With 4, 5 and 6 outstanding,
    // reclaiming 5 frees 4 and 5, and reclaiming 5 again is an error.
    while (!outstanding_.empty() && outstanding_.front().taskId <= taskId)
        outstanding_.pop_front();
    return DEM_OK;
}

} // namespace VexoSim
