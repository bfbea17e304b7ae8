/*
 * Reads the encoder session's whole settings record, changes some fields and writes it back, so
 * the untouched fields keep the library's values. SourceConfigure does this from the profile and
 * the connection, SourceAdjustQuality from a wanted quality, and UnMute for the audio format. The
 * first two keep what they wrote in quality_, which is shared under lock_ and compared with later
 * requests; the connection is told only after that lock is released. An audio change takes two
 * steps: FollowAudioFormat notes the pending format and posts a state change, and UnMute writes
 * the pending format to the encoder.
 */
#include "wireless/stream/CWDStreamSourceKodo.h"

#include "wireless/quality/CWDQOS2.h"
#include "wireless/stream/KodoRecords.h"

// The encoder's configuration: its rates, key frames and intra refresh from
// the encoder profile and the connection, the quality controller's
// adjustments, and the audio format the encoder reports and takes.

namespace {

// The four codes of an audio format word.
struct AudioCodes {
    std::uint32_t type;
    std::uint32_t rate;
    std::uint32_t size;
    std::uint32_t channels;
};

// Takes the fields from the lowest bit up: 5 bits of type, 4 of rate, 3 of size and 4 of channels;
// higher bits are ignored. The word 0x1241 gives type 1, rate 2, size 1 and channels 1, which the
// tables below turn into 48000, 16 and 2.
AudioCodes CodesOf(std::uint32_t word)
{
    return {word & 0x1F, word >> 5 & 0xF, word >> 9 & 0x7, word >> 12 & 0xF};
}

// The value of a code; 0 for an unknown one.
template <size_t N>
std::uint32_t ValueOf(const std::uint32_t (&values)[N], std::uint32_t code)
{
    // Entry 0 of each table is 0 too, so code 0 and a code past the end look the same to the
    // caller. Rate code 3, for example, lies past the three rates and gives 0.
    return code < N ? values[code] : 0;
}

// The three tables are indexed by the codes themselves, so inserting or reordering entries changes
// what a format word means.
constexpr std::uint32_t kSampleRates[] = {0, 44100, 48000};
constexpr std::uint32_t kSampleSizes[] = {0, 16, 24};
constexpr std::uint32_t kChannelCounts[] = {0, 2, 4, 6, 8};

// Skip periods 0 and -1 both mean none.
bool SameSkipPeriod(std::int32_t a, std::int32_t b)
{
    // With plain equality, a request for 0 against a stored -1 would count as a change and cause a
    // write to the encoder.
    const auto none = [](std::int32_t skip) { return skip == 0 || skip == -1; };
    return a == b || (none(a) && none(b));
}

void SetFlag(std::uint32_t& flags, std::uint32_t flag, bool on)
{
    flags = on ? flags | flag : flags & ~flag;
}

} // namespace

// --- configuration ------------------------------------------------------------------

DEMStatus CWDStreamSourceKodo::ReadConfig(DEM_CONFIG& config)
{
    // The record is cleared and stamped with its version first, because the binding refuses a
    // record with any other version. A failed read therefore leaves nothing of the caller's
    // earlier contents.
    config = DEM_CONFIG{};
    config.version = DEM_CONFIG_VERSION;
    auto in = KodoRecords::Sized<DEMGetConfigIn>();
    auto out = KodoRecords::Sized<DEMGetConfigOut>();
    out.config = &config;
    return binding_.DEMGetConfig(session_, &in, &out);
}

DEMStatus CWDStreamSourceKodo::WriteConfig(DEM_CONFIG& config, std::uint32_t audioFormat)
{
    // The caller's record is altered here: it gains the write flag, and its audio format is
    // replaced whatever was read from the encoder. Callers that change only video settings pass
    // currentAudioFormat_ so that the format in use stays as it is.
    config.version = DEM_CONFIG_VERSION;
    config.flags |= DEM_CONFIG_FLAG_WRITE;
    config.audioFormat = audioFormat;
    auto in = KodoRecords::Sized<DEMSetConfigIn>();
    in.config = &config;
    auto out = KodoRecords::Sized<DEMSetConfigOut>();
    return binding_.DEMSetConfig(session_, &in, &out);
}

int CWDStreamSourceKodo::SourceConfigure()
{
    WDStreamQuality configured;
    {
        std::lock_guard lock(lock_);
        if (!IsEncoderKind() || !IsOpenLocked()) {
            Log("CWDStreamSourceKodo::SourceConfigure() Source not open\n");
            return -1;
        }
        Log("CWDStreamSourceKodo::SourceConfigure()\n");
        if (!ConfigureEncoder())
            return -1;
        // Copied under lock_, so that the quality controller can be told below without holding the
        // lock and without reading quality_ while another thread changes it.
        configured = quality_;
    }
    if (connection_)
        connection_->Qos().SetStreamQuality(configured);
    return 0;
}

// Called with lock_ held and the session open. The order counts: the record is read first, then
// the rates, periods and intra refresh are laid over it, and quality_ is replaced only once the
// encoder has taken the write. A failed write leaves the previous quality_ in place.
bool CWDStreamSourceKodo::ConfigureEncoder()
{
    const std::uint32_t frameRate =
        KodoRecords::FrameRateMilli(*this, createIn_.frameRateNumerator, createIn_.frameRateDenominator);
    const WDEncoderProfile& profile = core_.Profiles().FindEncoderProfile(createIn_.width, createIn_.height, frameRate);
    // Only the address is kept, so the profile has to outlive its use here: QueryOutputs reads
    // DropPeriod through this pointer on every pass that reaches the encoder.
    encoderProfile_ = &profile;
    DEM_CONFIG config = ReadConfigOrDefaults();
    ApplyRates(config, profile);
    ApplyProfile(config, profile);
    const std::uint32_t macroblocks = ApplyIntraRefresh(config, profile);
    Log("CWDStreamSourceKodo::SourceConfigure() DEMSetConfig: Method=%u TargetBitrate=%u PeakBitrate=%u GOPsize=%u "
        "IDRPeriod=%u SkipPeriod=%d\n",
        config.rateControlMethod, config.targetBitrate, config.peakBitrate, config.gopSize, config.idrPeriod,
        static_cast<std::int32_t>(config.skipPeriod));
    if (const DEMStatus status = WriteConfig(config, currentAudioFormat_)) {
        Log("CWDStreamSourceKodo::SourceConfigure() DEMSetConfig failed: demStatus=%d\n",
            static_cast<std::int32_t>(status));
        return false;
    }
    quality_ = WDStreamQuality{};
    quality_.valid = 1;
    quality_.width = createIn_.width;
    quality_.height = createIn_.height;
    quality_.frameRate = frameRate;
    quality_.targetBitrate = config.targetBitrate;
    quality_.peakBitrate = config.peakBitrate;
    // Both periods report the GOP size, which can be longer than the IDR period when the profile
    // gives the GOP a length of its own.
    quality_.keyFramePeriod = quality_.gopLength = config.gopSize;
    quality_.skipPeriod = -1;
    quality_.intraRefreshMacroblocks = macroblocks;
    return true;
}

DEM_CONFIG CWDStreamSourceKodo::ReadConfigOrDefaults()
{
    DEM_CONFIG config;
    if (const DEMStatus status = ReadConfig(config)) {
        Log("CWDStreamSourceKodo::SourceConfigure() DEMGetConfig failed: demStatus=%d (using our own defaults)\n",
            static_cast<std::int32_t>(status));
        // A fresh record is returned, not the one passed to the failed read, so nothing
        // half-filled is written back. WriteConfig stamps its version later.
        return DEM_CONFIG{};
    }
    Log("CWDStreamSourceKodo::SourceConfigure() DEMGetConfig: Flags=0x%X Method=%u TargetBitrate=%u PeakBitrate=%u "
        "GOPsize=%u IDRPeriod=%u SkipPeriod=%d IntraRefreshMBs=%u AudioFormat=0x%X\n",
        config.flags, config.rateControlMethod, config.targetBitrate, config.peakBitrate, config.gopSize,
        config.idrPeriod, static_cast<std::int32_t>(config.skipPeriod), config.intraRefreshMacroblocks,
        config.audioFormat);
    return config;
}

// Each rate is overridden separately, and 0 in the connection means the profile's value stands.
// With a profile of 10000000 and 15000000 and a connection giving 6000000 and 0, the result is a
// target of 6000000 and a peak of 15000000. SourceAdjustQuality stores its rates in the same
// connection fields, so configuring again starts from the last adjustment.
void CWDStreamSourceKodo::ApplyRates(DEM_CONFIG& config, const WDEncoderProfile& profile)
{
    config.rateControlMethod = profile.RateControlMethod;
    config.targetBitrate = profile.InitialTargetBitrate;
    config.peakBitrate = profile.InitialPeakBitrate;
    config.reserved16 = 0;
    if (!connection_)
        return;
    const MirovaConnectionConfig_t& active = connection_->active;
    if (active.uiTargetBitrate)
        config.targetBitrate = active.uiTargetBitrate;
    if (active.uiMaxBitrate)
        config.peakBitrate = active.uiMaxBitrate;
}

// The key frame period is counted in frames, and the last source that gives one wins: HeaderFreq,
// then the connection's uiMinKeyRate, then IDRIntervalSec times the frame rate.
void CWDStreamSourceKodo::ApplyProfile(DEM_CONFIG& config, const WDEncoderProfile& profile)
{
    const std::uint32_t fps = KodoRecords::WholeFrameRate(createIn_);
    // The factor 60 is fixed and does not follow the actual frame rate: a HeaderFreq of 500 gives
    // 30 frames. The division rounds down, so values of 16 and below give 0.
    std::uint32_t keyFramePeriod = profile.HeaderFreq * 60 / 1000;
    if (connection_) {
        const MirovaConnectionConfig_t& active = connection_->active;
        // DecideDrop reads this on the process thread; a value of 0 switches off dropping for a
        // lagging connection.
        dropThreshold_ = static_cast<std::int32_t>(active.uiMaxLatency);
        Log("CWDStreamSourceKodo::SourceConfigure() DropThreshold=%d MaxLatency=%u\n", dropThreshold_.load(),
            active.uiMaxLatency);
        if (active.uiMinKeyRate)
            keyFramePeriod = active.uiMinKeyRate;
    }
    if (profile.IDRIntervalSec)
        keyFramePeriod = profile.IDRIntervalSec * fps;
    // The GOP gets its own length only if it is longer than the IDR interval. At 60 frames per
    // second, an IDR interval of 2 and a GOP of 4 seconds give periods of 120 and 240 frames; with
    // the GOP at 2 seconds or less both are 120.
    const bool gopOfItsOwn = profile.GOPSizeSec && profile.IDRIntervalSec < profile.GOPSizeSec;
    config.idrPeriod = keyFramePeriod;
    config.gopSize = gopOfItsOwn ? fps * profile.GOPSizeSec : keyFramePeriod;
    config.skipPeriod = profile.SkipPeriod;
}

// Returns the macroblock count for quality_, or 0 when intra refresh is off. For an older driver
// the record is left untouched, flag included.
std::uint32_t CWDStreamSourceKodo::ApplyIntraRefresh(DEM_CONFIG& config, const WDEncoderProfile& profile)
{
    if (DriverVersion() < DEM_INTERFACE_VERSION_INTRA_REFRESH) {
        Log("CWDStreamSourceKodo::SourceConfigure() IntraRefresh not supported by driver <v3.1\n");
        return 0;
    }
    std::uint32_t macroblocks = profile.IntraRefreshMBs;
    // An explicit count in the profile wins; otherwise the picture is shared out among the slices.
    // Adding 255 before the shift rounds up to whole blocks of 256 pixels: 1920 by 1080 gives 8100
    // blocks, and 4 slices make that 2025 each. Fewer than 2 slices give no refresh.
    if (!macroblocks && profile.NumIntraRefreshSlices >= 2)
        macroblocks = ((createIn_.height * createIn_.width + 255) >> 8) / profile.NumIntraRefreshSlices;
    // The flag is cleared as well as set, since the record read from the encoder may still carry
    // it from an earlier configuration.
    SetFlag(config.flags, DEM_CONFIG_FLAG_INTRA_REFRESH, macroblocks != 0);
    if (macroblocks)
        config.intraRefreshMacroblocks = macroblocks;
    return macroblocks;
}

bool CWDStreamSourceKodo::GetStreamQuality(WDStreamQuality& out)
{
    std::lock_guard lock(lock_);
    if (!IsEncoderKind() || !IsOpenLocked())
        return false;
    out = quality_;
    return true;
}

// True means that the encoder took a new configuration. False covers a closed source, a failed
// write and a request that changes nothing, so a caller cannot tell these apart by the result.
bool CWDStreamSourceKodo::SourceAdjustQuality(const WDStreamQuality& wanted)
{
    bool settingsChanged = false;
    WDStreamQuality applied;
    {
        std::lock_guard lock(lock_);
        if (!IsEncoderKind() || !IsOpenLocked())
            return false;
        settingsChanged = wanted.intraRefreshMacroblocks != quality_.intraRefreshMacroblocks ||
                          wanted.frameRate != quality_.frameRate || wanted.keyFramePeriod != quality_.keyFramePeriod ||
                          wanted.peakBitrate != quality_.peakBitrate || wanted.targetBitrate != quality_.targetBitrate;
        // An apply value of 1 forces the write even when nothing differs. A skip period that
        // differs also leads to a write, but it does not count as settingsChanged, so the quality
        // controller is not told of it.
        if (!settingsChanged && wanted.apply != 1 && SameSkipPeriod(wanted.skipPeriod, quality_.skipPeriod)) {
            Log("CWDStreamSourceKodo::SourceAdjustQuality() no change\n");
            return false;
        }
        if (!WriteQuality(wanted))
            return false;
        // The wanted record replaces quality_ whole, including fields that are not written to the
        // encoder, such as the size and the count of marked frames. Clearing apply keeps a copy
        // handed out by GetStreamQuality from forcing another write when it comes back.
        quality_ = wanted;
        quality_.apply = 0;
        applied = quality_;
    }
    if (connection_) {
        if (settingsChanged)
            connection_->Qos().SetStreamQuality(applied);
        connection_->active.uiTargetBitrate = applied.targetBitrate;
        connection_->active.uiMaxBitrate = applied.peakBitrate;
    }
    return true;
}

// Called with lock_ held. Unlike ConfigureEncoder it does not go on with defaults after a failed
// read, because the fields it leaves alone, such as the rate control method, have to come from the
// encoder.
bool CWDStreamSourceKodo::WriteQuality(const WDStreamQuality& wanted)
{
    DEM_CONFIG config;
    if (const DEMStatus status = ReadConfig(config)) {
        Log("CWDStreamSourceKodo::SourceAdjustQuality() DEMGetConfig failed: demStatus=%d\n",
            static_cast<std::int32_t>(status));
        return false;
    }
    config.targetBitrate = wanted.targetBitrate;
    config.peakBitrate = wanted.peakBitrate;
    // One wanted period sets both values, so an adjustment ends a GOP length that ApplyProfile had
    // set apart from the IDR period.
    config.idrPeriod = config.gopSize = wanted.keyFramePeriod;
    config.skipPeriod = static_cast<std::uint32_t>(wanted.skipPeriod);
    config.reserved16 = 0;
    if (DriverVersion() >= DEM_INTERFACE_VERSION_INTRA_REFRESH) {
        config.intraRefreshMacroblocks = wanted.intraRefreshMacroblocks;
        SetFlag(config.flags, DEM_CONFIG_FLAG_INTRA_REFRESH, wanted.intraRefreshMacroblocks != 0);
    }
    Log("CWDStreamSourceKodo::SourceAdjustQuality() DEMSetConfig: TargetBitrate=%u PeakBitrate=%u GOPsize=%u "
        "SkipPeriod=%d IntraRefreshMBs=%u\n",
        config.targetBitrate, config.peakBitrate, config.gopSize, wanted.skipPeriod, config.intraRefreshMacroblocks);
    if (const DEMStatus status = WriteConfig(config, currentAudioFormat_)) {
        Log("CWDStreamSourceKodo::SourceAdjustQuality() DEMSetConfig failed: demStatus=%d\n",
            static_cast<std::int32_t>(status));
        return false;
    }
    return true;
}
// --- audio ------------------------------------------------------------------------------

bool CWDStreamSourceKodo::UnMute()
{
    std::lock_guard lock(lock_);
    if (!IsEncoderKind())
        return false;
    // Copied once, so the format that is logged, written and recorded is the same one even if the
    // process thread notes another meanwhile.
    const std::uint32_t pending = pendingAudioFormat_;
    DEM_CONFIG config;
    if (ReadConfig(config) == DEM_OK) {
        const AudioCodes codes = CodesOf(pending);
        Log("CWDStreamSourceKodo::UnMute() DEMSetConfig: Type=%u, Freq=%u, Bitdepth=%u, Channels=%u\n", codes.type,
            codes.rate, codes.size, codes.channels);
        if (const DEMStatus status = WriteConfig(config, pending)) {
            Log("CWDStreamSourceKodo::UnMute() DEMSetConfig failed: demStatus=%d\n", static_cast<std::int32_t>(status));
            return false;
        }
    }
    // From here on, the configuration writes for quality and key frames carry this format, and
    // FollowAudioFormat treats it as acknowledged. A failed write returns earlier and keeps the
    // old one.
    currentAudioFormat_ = pending;
    return true;
}

// Fills all four fields even when it returns false, so the result has to be checked before they
// are used. A single unknown code, or a type of 0, is enough to refuse the word.
bool CWDStreamSourceKodo::DecodeAudioFormat(std::uint32_t word, MirovaConnectionConfig_t& config)
{
    const AudioCodes codes = CodesOf(word);
    config.uiAudioCodec = codes.type;
    config.uiAudioNumChannels = ValueOf(kChannelCounts, codes.channels);
    config.uiAudioSampleRate = ValueOf(kSampleRates, codes.rate);
    config.uiAudioSampleSize = ValueOf(kSampleSizes, codes.size);
    return config.uiAudioCodec && config.uiAudioNumChannels && config.uiAudioSampleRate && config.uiAudioSampleSize;
}

void CWDStreamSourceKodo::FollowAudioFormat(const DEMOutputDescriptor& output)
{
    if (!connection_ || !output.audioInfo || connection_->GetCurrentState() != MIROVA_STATE_CONNECTED_STREAMING)
        return;
    const std::uint32_t word = output.audioInfo->audioFormat;
    // Noted for each output with audio information while streaming, even without the change flag,
    // so that UnMute finds the latest format.
    pendingAudioFormat_ = word;
    if (!(output.audioInfo->flags & DEM_AUDIO_FLAG_FORMAT_CHANGED))
        return;
    const AudioCodes codes = CodesOf(word);
    if (word == currentAudioFormat_) {
        Log("CWDStreamSourceKodo::SourceProcess() Format changed, but this format (%u / %u / %u / %u) was "
            "previously acknowledged...\n",
            codes.type, codes.rate, codes.size, codes.channels);
        return;
    }
    Log("CWDStreamSourceKodo::SourceProcess() DEMGetConfig: Type=%u, Freq=%u, Bitdepth=%u, Channels=%u\n",
        codes.type, codes.rate, codes.size, codes.channels);
    if (!DecodeAudioFormat(word, connection_->pending)) {
        Log("CWDStreamSourceKodo::SourceProcess() audio format 0x%X is not one the sink is told of\n", word);
        return;
    }
    // The format and the time of the change are in the pending configuration before the state
    // change is posted, so whoever handles it finds them complete.
    connection_->pending.llAudioChangePTS = output.timeStamp;
    core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY);
}
