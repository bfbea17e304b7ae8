#include "wireless/stream/CWDStreamSourceKodo.h"

#include "wireless/quality/CWDConnectionStatistics.h"
#include "wireless/quality/CWDQOS2.h"
#include "wireless/stream/H264Format.h"
#include "wireless/stream/RTPTransport.h"

#include <algorithm>
#include <iterator>

namespace {

// A record of the encode library, zeroed, carrying its size.
template <class R>
R Sized()
{
    R record{};
    record.size = sizeof record;
    return record;
}

// The create request's defaults.
constexpr std::uint32_t kDefaultWidth = 1280;
constexpr std::uint32_t kDefaultHeight = 720;
constexpr std::uint32_t kDefaultRateNumerator = 60;
constexpr std::uint32_t kHdcpVersion = 0x20;
constexpr std::uint32_t kUsage = 1;

// The base flags of the transport-stream analysis of an output.
constexpr std::uint32_t kAnalysisBase = WDAnalysisFlags::kTransportStream | WDAnalysisFlags::kPTS;
// The drop state's bit that is cleared while frames are dropped.
constexpr std::int32_t kDropStateIdle = 0x8;

// How each stream format is asked of the encoder.
struct OutputChoice {
    MirovaStreamFormat_e format;
    std::uint32_t select;
    std::uint16_t streams;
    const char* name;
};
constexpr std::uint16_t kBothStreams = WDStreams::kAudio | WDStreams::kVideo;
constexpr OutputChoice kOutputChoices[] = {
    {MIROVA_STREAMFORMAT_RAW_VIDEO, DEM_OUTPUT_SELECT_AV_RAW, WDStreams::kVideo, "DEM_OUTPUT_SELECT_AV_RAW"},
    {MIROVA_STREAMFORMAT_TS_VIDEO, DEM_OUTPUT_SELECT_VIDEO_TS, WDStreams::kVideo, "DEM_OUTPUT_SELECT_VIDEO_TS"},
    {MIROVA_STREAMFORMAT_RAW_AUDIO, DEM_OUTPUT_SELECT_AV_RAW, WDStreams::kAudio, "DEM_OUTPUT_SELECT_AV_RAW"},
    {MIROVA_STREAMFORMAT_TS_AUDIO, DEM_OUTPUT_SELECT_AUDIO_TS, WDStreams::kAudio, "DEM_OUTPUT_SELECT_AUDIO_TS"},
    {MIROVA_STREAMFORMAT_TS_AV, DEM_OUTPUT_SELECT_AV_TS, kBothStreams, "DEM_OUTPUT_SELECT_AV_TS"},
};

bool IsVideoOutput(std::uint32_t type)
{
    return type == DEM_OUTPUT_TYPE_AV_TS || type == DEM_OUTPUT_TYPE_VIDEO_TS || type == DEM_OUTPUT_TYPE_VIDEO_RAW;
}

bool IsAudioOutput(std::uint32_t type)
{
    return type == DEM_OUTPUT_TYPE_AUDIO_TS || type == DEM_OUTPUT_TYPE_AUDIO_RAW;
}

// The four codes of an audio format word.
struct AudioCodes {
    std::uint32_t type;
    std::uint32_t rate;
    std::uint32_t size;
    std::uint32_t channels;
};

AudioCodes CodesOf(std::uint32_t word)
{
    return {word & 0x1F, word >> 5 & 0xF, word >> 9 & 0x7, word >> 12 & 0xF};
}

// The value of a code; 0 for an unknown one.
template <size_t N>
std::uint32_t ValueOf(const std::uint32_t (&values)[N], std::uint32_t code)
{
    return code < N ? values[code] : 0;
}

constexpr std::uint32_t kSampleRates[] = {0, 44100, 48000};
constexpr std::uint32_t kSampleSizes[] = {0, 16, 24};
constexpr std::uint32_t kChannelCounts[] = {0, 2, 4, 6, 8};

// The frame-information flags and the analysis flags they give.
constexpr struct {
    std::uint32_t frame;
    std::uint32_t analysis;
} kFrameFlags[] = {
    {DEM_FRAME_FLAG_SPS, WDAnalysisFlags::kSequenceParameterSet},
    {DEM_FRAME_FLAG_PPS, WDAnalysisFlags::kPictureParameterSet},
    {DEM_FRAME_FLAG_PES_PRIVATE_DATA, WDAnalysisFlags::kPrivateData},
    {DEM_FRAME_FLAG_MARKED, WDAnalysisFlags::kMarked},
};

bool IsIFrame(std::uint32_t flags)
{
    return (flags & WDAnalysisFlags::kIFrame) != 0;
}

bool IsPFrame(std::uint32_t flags)
{
    return (flags & WDAnalysisFlags::kPFrame) != 0;
}

// Skip periods 0 and -1 both mean none.
bool SameSkipPeriod(std::int32_t a, std::int32_t b)
{
    const auto none = [](std::int32_t skip) { return skip == 0 || skip == -1; };
    return a == b || (none(a) && none(b));
}

void SetFlag(std::uint32_t& flags, std::uint32_t flag, bool on)
{
    flags = on ? flags | flag : flags & ~flag;
}

// The rate rounded up, as the session names it to the sink (59.94 is 60).
std::uint32_t RateAsTold(const DEMCreateIn& request)
{
    const std::uint32_t d = request.frameRateDenominator;
    return d ? static_cast<std::uint32_t>((std::uint64_t{request.frameRateNumerator} + d - 1) / d) : 0;
}

} // namespace

CWDStreamSourceKodo::CWDStreamSourceKodo(IWDStreamOwner& core, EncoderLibraryBinding& binding)
    : CWDStreamSourceBase(core), binding_(binding)
{
    type_ = WDSourceType::kEncoder;
    quality_.skipPeriod = 0;
}

CWDStreamSourceKodo::~CWDStreamSourceKodo()
{
    Log("CWDStreamSourceKodo::~CWDStreamSourceKodo()\n");
    // The process thread works on the session: it ends first.
    StopProcessThread();
    SourceClose();
}

bool CWDStreamSourceKodo::IsSourceOpen()
{
    std::lock_guard lock(lock_);
    return IsOpenLocked();
}

// --- open -----------------------------------------------------------------------

namespace {

// Thousandths of a frame per second; 0 without a denominator or when the
// value does not fit.
std::uint32_t FrameRateMilli(CWDUtility& log, std::uint32_t numerator, std::uint32_t denominator)
{
    if (denominator == 0)
        return 0;
    const std::int64_t exact = static_cast<std::int64_t>(numerator) * 1000 / denominator;
    const auto rate = static_cast<std::int32_t>(exact);
    if (rate != exact) {
        log.Log("CWDStreamSourceKodo::SourceOpen() unexpected rounding difference: %lld != %d\n",
                static_cast<long long>(exact), rate);
        return 0;
    }
    return static_cast<std::uint32_t>(rate);
}

std::uint32_t WholeFrameRate(const DEMCreateIn& request)
{
    return request.frameRateDenominator ? request.frameRateNumerator / request.frameRateDenominator : 0;
}

} // namespace

int CWDStreamSourceKodo::SourceOpen()
{
    Log("CWDStreamSourceKodo::SourceOpen() state=%d\n", State());
    std::lock_guard lock(lock_);
    if (!IsEncoderKind())
        return -1;
    if (State() != WDSourceState::kClosed) {
        Log("CWDStreamSourceKodo::SourceOpen() already open\n");
        return 1;
    }
    if (!buffer_)
        return -2;
    buffer_->Enable();
    if (session_) {
        Log("CWDStreamSourceKodo::SourceOpen(WDSTREAMSOURCE_KODO_DEM) already open (that's OK)\n");
        return 1;
    }
    FillCreateRequest();
    SelectOutput();
    const DEMCreateIn& in = createIn_;
    Log("CWDStreamSourceKodo::SourceOpen() DEMCreate: Width=%u Height=%u frameRate=%u/%u profile=%u level=%u "
        "outputformat=%u usage=%u\n",
        in.width, in.height, in.frameRateNumerator, in.frameRateDenominator, in.profile, in.level, in.outputSelect,
        in.usage);
    Log("CWDStreamSourceKodo::SourceOpen() DEMCreate: HDCP version=%x enabled=%u\n", in.hdcpVersion,
        in.flags & DEM_CREATE_FLAG_HDCP);
    createOut_ = Sized<DEMCreateOut>();
    const DEMStatus status = binding_.DEMCreate(&createIn_, &createOut_);
    if (status != DEM_OK || !createOut_.session) {
        Log("CWDStreamSourceKodo::SourceOpen() DEM failed create: demStatus=0x%X(%d)\n", status,
            static_cast<std::int32_t>(status));
        return -1;
    }
    session_ = createOut_.session;
    Log("CWDStreamSourceKodo::SourceOpen() DEM successfully created\n");
    WDReportLog::Write("VideoEncoder New Stream: %u x %u @ %u fps\n", in.width, in.height, WholeFrameRate(in));
    state_ = WDSourceState::kOpen;
    if (DriverVersion() != DEM_INTERFACE_VERSION)
        Log("CWDStreamSourceKodo::SourceOpen()  WARNING:  DEM and Vexo version mismatch!!!\n");
    Log("CWDStreamSourceKodo::SourceOpen() DriverDEM Version = 0x%X, HeaderDEM Version = 0x%X\n", DriverVersion(),
        static_cast<unsigned>(DEM_INTERFACE_VERSION));
    ClearCounters();
    streamFaults_ = 0;
    streamRemakes_ = 0;
    remakeRequested_ = false;
    return 0;
}

void CWDStreamSourceKodo::FillCreateRequest()
{
    createIn_ = Sized<DEMCreateIn>();
    createIn_.flags = DEM_CREATE_FLAG_HDCP;
    createIn_.usage = kUsage;
    createIn_.width = kDefaultWidth;
    createIn_.height = kDefaultHeight;
    createIn_.frameRateNumerator = kDefaultRateNumerator;
    createIn_.frameRateDenominator = 1;
    createIn_.hdcpVersion = kHdcpVersion;
    if (connection_) {
        const MirovaDisplayDesc_t& display = connection_->display;
        if (display.iDisplayBus || display.iDisplayDevice || display.iDisplayFunction) {
            Log("CWDStreamSourceKodo::SourceOpen() Using BDF from Vyx: %x:%x:%x\n", display.iDisplayBus,
                display.iDisplayDevice, display.iDisplayFunction);
            const auto bus = static_cast<std::uint32_t>(display.iDisplayBus) & 0xFFF;
            const auto device = static_cast<std::uint32_t>(display.iDisplayDevice) & 0x1F;
            const auto function = static_cast<std::uint32_t>(display.iDisplayFunction) & 0x7;
            createIn_.flags |= DEM_CREATE_FLAG_PCI_LOCATION;
            createIn_.pciLocation = bus << 8 | device << 3 | function;
            Log("CWDStreamSourceKodo::SourceOpen() BDF for DEM: %x:%x:%x\n", bus, device, function);
        }
        const MirovaConnectionConfig_t& active = connection_->active;
        if (active.uiTargetWidth && active.uiTargetHeight) {
            createIn_.width = active.uiTargetWidth;
            createIn_.height = active.uiTargetHeight;
        }
        if (active.uiTargetFPSNumerator && active.uiTargetFPSDenominator) {
            createIn_.frameRateNumerator = active.uiTargetFPSNumerator;
            createIn_.frameRateDenominator = active.uiTargetFPSDenominator;
            if (WholeFrameRate(createIn_) > core_.Profiles().GetValue("QOS.MinFrameskipRefreshRate"))
                connection_->Qos().EnableFrameSkip();
            else
                connection_->Qos().DisableFrameSkip();
        }
    }
    const std::uint32_t frameRate = FrameRateMilli(*this, createIn_.frameRateNumerator, createIn_.frameRateDenominator);
    const WDEncoderProfile& profile = core_.Profiles().FindEncoderProfile(createIn_.width, createIn_.height, frameRate);
    createIn_.profile = profile.Profile;
    createIn_.level = profile.Level;
    const WDNegotiatedFormat told = connection_ ? connection_->Negotiated() : WDNegotiatedFormat{};
    if (!told.valid)
        return;
    // The stream is what M4 told the sink: its profile, level and audio,
    // and its mode, should the display's differ.
    createIn_.profile = told.profileIdc;
    createIn_.level = told.levelIdc;
    if (told.audioFormat)
        currentAudioFormat_ = told.audioFormat;
    Log("CWDStreamSourceKodo::SourceOpen() as told to the sink: %ux%u@%u profile=%u level=%u audio=0x%X\n",
        told.width, told.height, told.frameRate, told.profileIdc, told.levelIdc, told.audioFormat);
    if (told.width && (createIn_.width != told.width || createIn_.height != told.height ||
                       RateAsTold(createIn_) != told.frameRate)) {
        Log("CWDStreamSourceKodo::SourceOpen() FAULT: the display's mode %ux%u@%u is not the sink's; encoding the "
            "sink's\n",
            createIn_.width, createIn_.height, RateAsTold(createIn_));
        createIn_.width = told.width;
        createIn_.height = told.height;
        createIn_.frameRateNumerator = told.frameRate;
        createIn_.frameRateDenominator = 1;
    }
}

void CWDStreamSourceKodo::SelectOutput()
{
    if (!connection_) {
        createIn_.outputSelect = DEM_OUTPUT_SELECT_AV_RAW;
        enabledStreams_ = kBothStreams;
        Log("CWDStreamSourceKodo::SourceOpen() outputSelect=DEM_OUTPUT_SELECT_AV_RAW(no connection info)\n");
        return;
    }
    const MirovaStreamFormat_e format = connection_->remote.eStreamFormat;
    const auto choice = std::find_if(std::begin(kOutputChoices), std::end(kOutputChoices),
                                     [&](const OutputChoice& c) { return c.format == format; });
    if (choice == std::end(kOutputChoices)) {
        createIn_.outputSelect = DEM_OUTPUT_SELECT_AV_RAW;
        enabledStreams_ = kBothStreams;
        Log("CWDStreamSourceKodo::SourceOpen() outputSelect=DEM_OUTPUT_SELECT_AV_RAW(stream format %d)\n", format);
        return;
    }
    createIn_.outputSelect = choice->select;
    enabledStreams_ = choice->streams;
    // A sink told of no audio gets the video alone.
    const WDNegotiatedFormat told = connection_->Negotiated();
    if (told.valid && told.audioFormat == 0 && (enabledStreams_ & WDStreams::kVideo)) {
        if (createIn_.outputSelect == DEM_OUTPUT_SELECT_AV_TS)
            createIn_.outputSelect = DEM_OUTPUT_SELECT_VIDEO_TS;
        enabledStreams_ = WDStreams::kVideo;
        Log("CWDStreamSourceKodo::SourceOpen() outputSelect=%s, without audio (the sink was told of none)\n",
            createIn_.outputSelect == DEM_OUTPUT_SELECT_VIDEO_TS ? "DEM_OUTPUT_SELECT_VIDEO_TS" : choice->name);
        return;
    }
    Log("CWDStreamSourceKodo::SourceOpen() outputSelect=%s\n", choice->name);
}

// --- configuration ------------------------------------------------------------------

DEMStatus CWDStreamSourceKodo::ReadConfig(DEM_CONFIG& config)
{
    config = DEM_CONFIG{};
    config.version = DEM_CONFIG_VERSION;
    auto in = Sized<DEMGetConfigIn>();
    auto out = Sized<DEMGetConfigOut>();
    out.config = &config;
    return binding_.DEMGetConfig(session_, &in, &out);
}

DEMStatus CWDStreamSourceKodo::WriteConfig(DEM_CONFIG& config, std::uint32_t audioFormat)
{
    config.version = DEM_CONFIG_VERSION;
    config.flags |= DEM_CONFIG_FLAG_WRITE;
    config.audioFormat = audioFormat;
    auto in = Sized<DEMSetConfigIn>();
    in.config = &config;
    auto out = Sized<DEMSetConfigOut>();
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
        configured = quality_;
    }
    if (connection_)
        connection_->Qos().SetStreamQuality(configured);
    return 0;
}

bool CWDStreamSourceKodo::ConfigureEncoder()
{
    const std::uint32_t frameRate = FrameRateMilli(*this, createIn_.frameRateNumerator, createIn_.frameRateDenominator);
    const WDEncoderProfile& profile = core_.Profiles().FindEncoderProfile(createIn_.width, createIn_.height, frameRate);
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
        return DEM_CONFIG{};
    }
    Log("CWDStreamSourceKodo::SourceConfigure() DEMGetConfig: Flags=0x%X Method=%u TargetBitrate=%u PeakBitrate=%u "
        "GOPsize=%u IDRPeriod=%u SkipPeriod=%d IntraRefreshMBs=%u AudioFormat=0x%X\n",
        config.flags, config.rateControlMethod, config.targetBitrate, config.peakBitrate, config.gopSize,
        config.idrPeriod, static_cast<std::int32_t>(config.skipPeriod), config.intraRefreshMacroblocks,
        config.audioFormat);
    return config;
}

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

void CWDStreamSourceKodo::ApplyProfile(DEM_CONFIG& config, const WDEncoderProfile& profile)
{
    const std::uint32_t fps = WholeFrameRate(createIn_);
    std::uint32_t keyFramePeriod = profile.HeaderFreq * 60 / 1000;
    if (connection_) {
        const MirovaConnectionConfig_t& active = connection_->active;
        dropThreshold_ = static_cast<std::int32_t>(active.uiMaxLatency);
        Log("CWDStreamSourceKodo::SourceConfigure() DropThreshold=%d MaxLatency=%u\n", dropThreshold_.load(),
            active.uiMaxLatency);
        if (active.uiMinKeyRate)
            keyFramePeriod = active.uiMinKeyRate;
    }
    if (profile.IDRIntervalSec)
        keyFramePeriod = profile.IDRIntervalSec * fps;
    const bool gopOfItsOwn = profile.GOPSizeSec && profile.IDRIntervalSec < profile.GOPSizeSec;
    config.idrPeriod = keyFramePeriod;
    config.gopSize = gopOfItsOwn ? fps * profile.GOPSizeSec : keyFramePeriod;
    config.skipPeriod = profile.SkipPeriod;
}

std::uint32_t CWDStreamSourceKodo::ApplyIntraRefresh(DEM_CONFIG& config, const WDEncoderProfile& profile)
{
    if (DriverVersion() < DEM_INTERFACE_VERSION_INTRA_REFRESH) {
        Log("CWDStreamSourceKodo::SourceConfigure() IntraRefresh not supported by driver <v3.1\n");
        return 0;
    }
    std::uint32_t macroblocks = profile.IntraRefreshMBs;
    if (!macroblocks && profile.NumIntraRefreshSlices >= 2)
        macroblocks = ((createIn_.height * createIn_.width + 255) >> 8) / profile.NumIntraRefreshSlices;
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
        if (!settingsChanged && wanted.apply != 1 && SameSkipPeriod(wanted.skipPeriod, quality_.skipPeriod)) {
            Log("CWDStreamSourceKodo::SourceAdjustQuality() no change\n");
            return false;
        }
        if (!WriteQuality(wanted))
            return false;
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

// --- start, stop, close ---------------------------------------------------------------

bool CWDStreamSourceKodo::Start(bool startPaused)
{
    std::lock_guard lock(lock_);
    if (!IsEncoderKind())
        return false;
    const std::int32_t state = State();
    if (state == WDSourceState::kPaused) {
        state_ = WDSourceState::kRunning;
        Log("CWDStreamSourceKodo::Start() state=PAUSED\n");
        return true;
    }
    if (state != WDSourceState::kOpen) {
        Log("CWDStreamSourceKodo::Start() do nothing: state=%d\n", state);
        return true;
    }
    if (!FollowNegotiatedFormat()) {
        state_ = WDSourceState::kError;
        return false;
    }
    idlePasses_ = 0;
    auto in = Sized<DEMStartEncodeIn>();
    auto out = Sized<DEMStartEncodeOut>();
    const DEMStatus status =
        StartProcessThread() ? binding_.DEMStartEncode(session_, &in, &out) : DEMStatus{DEM_ERR_WRONG_STATE};
    if (status != DEM_OK) {
        Log("CWDStreamSourceKodo::Start() source opened but start streaming failed (ERROR): demStatus=0x%X\n",
            status);
        state_ = WDSourceState::kError;
        return false;
    }
    state_ = startPaused ? WDSourceState::kPaused : WDSourceState::kRunning;
    Log(startPaused ? "CWDStreamSourceKodo::Start() source start success (PAUSED)\n"
                    : "CWDStreamSourceKodo::Start() source start success (RUNNING)\n");
    return true;
}

void CWDStreamSourceKodo::DestroySession(const char* caller)
{
    auto in = Sized<DEMDestroyIn>();
    in.session = session_;
    auto out = Sized<DEMDestroyOut>();
    if (const DEMStatus status = binding_.DEMDestroy(&in, &out))
        Log("CWDStreamSourceKodo::%s() DEMDestroy failed: demStatus=0x%X\n", caller, status);
    session_ = nullptr;
}

bool CWDStreamSourceKodo::FollowNegotiatedFormat()
{
    const DEMCreateIn made = createIn_;
    const std::uint32_t audio = currentAudioFormat_;
    FillCreateRequest();
    // A sink told of no audio gets the video alone: that may change the output.
    SelectOutput();
    const DEMCreateIn& told = createIn_;
    const bool samePicture = told.width == made.width && told.height == made.height &&
                             told.frameRateNumerator == made.frameRateNumerator &&
                             told.frameRateDenominator == made.frameRateDenominator;
    if (samePicture && told.profile == made.profile && told.level == made.level &&
        told.outputSelect == made.outputSelect)
        return audio == currentAudioFormat_ || SourceConfigure() == 0;
    // Made before M4, the session has the encoder profile's H.264 profile and
    // level; another picture than the sink's is a fault.
    Log("CWDStreamSourceKodo::Start() %sthe encoder makes %ux%u@%u/%u profile=%u level=%u, the sink was told "
        "%ux%u@%u/%u profile=%u level=%u: making it again\n",
        samePicture ? "" : "FAULT: ", made.width, made.height, made.frameRateNumerator, made.frameRateDenominator,
        made.profile, made.level, told.width, told.height, told.frameRateNumerator, told.frameRateDenominator,
        told.profile, told.level);
    return RemakeSession("Start");
}

bool CWDStreamSourceKodo::RemakeSession(const char* caller)
{
    DestroySession(caller);
    streamFaults_ = 0;
    createOut_ = Sized<DEMCreateOut>();
    const DEMStatus status = binding_.DEMCreate(&createIn_, &createOut_);
    if (status != DEM_OK || !createOut_.session) {
        Log("CWDStreamSourceKodo::%s() DEM failed create: demStatus=0x%X(%d)\n", caller, status,
            static_cast<std::int32_t>(status));
        return false;
    }
    session_ = createOut_.session;
    WDReportLog::Write("VideoEncoder New Stream: %u x %u @ %u fps\n", createIn_.width, createIn_.height,
                       WholeFrameRate(createIn_));
    return SourceConfigure() == 0;
}

void CWDStreamSourceKodo::CheckStreamFormat(const DEMOutputDescriptor& output)
{
    const WDNegotiatedFormat told = connection_ ? connection_->Negotiated() : WDNegotiatedFormat{};
    if (!told.valid)
        return;
    const std::optional<WDH264Format> stream = FindH264Format(output.data, output.dataSize);
    if (!stream)
        return;
    const bool sizeDiffers = told.width && (stream->width != told.width || stream->height != told.height);
    if (!sizeDiffers && stream->profileIdc == told.profileIdc && stream->levelIdc == told.levelIdc)
        return;
    std::lock_guard lock(lock_);
    if (streamFaults_++ == 0)
        Log("CWDStreamSourceKodo::SourceProcess() FAULT: the stream is %ux%u profile=%u level=%u, the sink was told "
            "%ux%u profile=%u level=%u%s\n",
            stream->width, stream->height, stream->profileIdc, stream->levelIdc, told.width, told.height,
            told.profileIdc, told.levelIdc, streamRemakes_ == 0 ? ": making the encoder session again" : "");
    if (streamRemakes_ == 0)
        remakeRequested_ = true;
}

void CWDStreamSourceKodo::RemakeRunningSession()
{
    ++streamRemakes_;
    const std::uint32_t select = createIn_.outputSelect;
    FillCreateRequest();
    createIn_.outputSelect = select;
    auto in = Sized<DEMStartEncodeIn>();
    auto out = Sized<DEMStartEncodeOut>();
    DEMStatus status = DEM_ERR_WRONG_STATE;
    if (RemakeSession("SourceProcess"))
        status = binding_.DEMStartEncode(session_, &in, &out);
    if (status != DEM_OK) {
        Log("CWDStreamSourceKodo::SourceProcess() the encoder session made again does not start: demStatus=0x%X\n",
            status);
        state_ = WDSourceState::kError;
    }
}

bool CWDStreamSourceKodo::Pause()
{
    {
        std::lock_guard lock(lock_);
        if (!IsEncoderKind())
            return false;
    }
    std::int32_t running = WDSourceState::kRunning;
    return state_.compare_exchange_strong(running, WDSourceState::kPaused) || running == WDSourceState::kPaused;
}

bool CWDStreamSourceKodo::Stop()
{
    const std::int32_t state = State();
    if (state != WDSourceState::kOpen && state != WDSourceState::kPaused && state != WDSourceState::kRunning &&
        state != WDSourceState::kError)
        return true;
    {
        std::lock_guard lock(lock_);
        if (session_) {
            Log("CWDStreamSourceKodo::Stop(WDSTREAMSOURCE_KODO_DEM) DEMStopEncode\n");
            auto in = Sized<DEMStopEncodeIn>();
            auto out = Sized<DEMStopEncodeOut>();
            if (const DEMStatus status = binding_.DEMStopEncode(session_, &in, &out))
                Log("CWDStreamSourceKodo::Stop() DEMStopEncode failed: demStatus=0x%X\n", status);
            state_ = WDSourceState::kStopped;
        }
    }
    StopProcessThread();
    SourceClose();
    return true;
}

int CWDStreamSourceKodo::SourceClose()
{
    if (!IsSourceOpen()) {
        Log("CWDStreamSourceKodo::SourceClose() Source not open\n");
        return -1;
    }
    WaitForProcessThreadEnd();
    // A process thread that was never asked to end does not outlive the session.
    if (HasOtherProcessThread())
        StopProcessThread();
    std::lock_guard lock(lock_);
    Log("CWDStreamSourceKodo::SourceClose() DEMDestroy\n");
    DestroySession("SourceClose");
    state_ = WDSourceState::kClosed;
    buffer_->Flush();
    return 0;
}

// --- audio ------------------------------------------------------------------------------

bool CWDStreamSourceKodo::UnMute()
{
    std::lock_guard lock(lock_);
    if (!IsEncoderKind())
        return false;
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
    currentAudioFormat_ = pending;
    return true;
}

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
    connection_->pending.llAudioChangePTS = output.timeStamp;
    core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY);
}

// --- process thread -----------------------------------------------------------------------

int CWDStreamSourceKodo::SourceProcess()
{
    while (IsProcessThreadRunning()) {
        const bool active = InState(WDSourceState::kRunning | WDSourceState::kPaused);
        if (!active || ProcessOutputs() == 0)
            Sleep(kIdleSleepMs);
    }
    state_ = WDSourceState::kThreadEnded;
    return 0;
}

std::uint32_t CWDStreamSourceKodo::ProcessOutputs()
{
    Batch batch;
    if (!QueryOutputs(batch)) {
        ++idlePasses_;
        return 0;
    }
    idlePasses_ = 0;
    if (batch.count >= std::min(kOutputs, kBackingUpOutputs)) {
        batch.waiting = static_cast<std::uint32_t>(
            std::count_if(outputs_, outputs_ + batch.count, [](const DEMOutputDescriptor& output) {
                return output.outputType == DEM_OUTPUT_TYPE_VIDEO_TS || output.outputType == DEM_OUTPUT_TYPE_VIDEO_RAW;
            }));
        Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) ***** Kodo backing up (Frame %u waiting=%u) ***** "
            "OutputsRequested=%u Returned=%u\n",
            GetSourceFrames(), GetQueuedFrames(), kOutputs, batch.count);
    }
    std::uint32_t bytes = 0;
    for (std::uint32_t i = 0; i < batch.count; ++i)
        bytes += HandleOutput(outputs_[i], batch);
    Reclaim(outputs_[batch.count - 1]);
    return bytes;
}

bool CWDStreamSourceKodo::QueryOutputs(Batch& batch)
{
    std::lock_guard lock(lock_);
    if (!IsEncoderKind())
        return false;
    if (!session_) {
        Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) DEM not open\n");
        return false;
    }
    if (remakeRequested_.exchange(false))
        RemakeRunningSession();
    if (!session_)
        return false;
    if (keyFrameRequest_.exchange(0))
        TriggerKeyFrame();
    batch.extended = DriverVersion() >= DEM_INTERFACE_VERSION_OUTPUT_INFO;
    batch.dropPeriod = encoderProfile_ ? encoderProfile_->DropPeriod : 0;
    PrepareDescriptors(batch.extended);
    auto in = Sized<DEMQueryOutputsIn>();
    in.outputsWanted = kOutputs;
    auto out = Sized<DEMQueryOutputsOut>();
    out.outputs = outputs_;
    const DEMStatus status = binding_.DEMQueryOutputs(session_, &in, &out);
    // A run of failures is logged once, where it begins and where it ends.
    if (status != lastQueryStatus_)
        Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) DEMQueryOutputs: demStatus=0x%X (was 0x%X)\n", status,
            lastQueryStatus_);
    lastQueryStatus_ = status;
    batch.count = status == DEM_OK ? std::min(out.outputsReturned, kOutputs) : 0;
    return batch.count > 0;
}

void CWDStreamSourceKodo::TriggerKeyFrame()
{
    Log("CWDStreamSourceKodo::SourceProcess() TriggerKeyFrame: DEMGetConfig\n");
    DEM_CONFIG config;
    if (const DEMStatus status = ReadConfig(config)) {
        Log("CWDStreamSourceKodo::SourceProcess() TriggerKeyFrame: DEMGetConfig failed: demStatus=%d\n",
            static_cast<std::int32_t>(status));
        return;
    }
    Log("CWDStreamSourceKodo::SourceProcess() TriggerKeyFrame: DEMSetConfig: Method=%u TargetBitrate=%u "
        "PeakBitrate=%u GOPsize=%u IDRPeriod=%u\n",
        config.rateControlMethod, config.targetBitrate, config.peakBitrate, config.gopSize, config.idrPeriod);
    if (const DEMStatus status = WriteConfig(config, currentAudioFormat_))
        Log("CWDStreamSourceKodo::SourceProcess() TriggerKeyFrame: DEMSetConfig failed: demStatus=%d\n",
            static_cast<std::int32_t>(status));
}

void CWDStreamSourceKodo::PrepareDescriptors(bool extended)
{
    for (std::uint32_t i = 0; i < kOutputs; ++i) {
        outputs_[i] = Sized<DEMOutputDescriptor>();
        frameInfo_[i] = Sized<DEMFrameInfo>();
        audioInfo_[i] = Sized<DEMAudioInfo>();
        if (!extended)
            continue;
        outputs_[i].flags = DEM_OUTPUT_FLAG_FRAME_INFO | DEM_OUTPUT_FLAG_AUDIO_INFO;
        outputs_[i].frameInfo = &frameInfo_[i];
        outputs_[i].audioInfo = &audioInfo_[i];
    }
}

std::uint32_t CWDStreamSourceKodo::ClassifyOutput(const DEMOutputDescriptor& output, bool extended)
{
    std::uint32_t flags = 0;
    if (extended && output.frameInfo) {
        const DEMFrameInfo& info = *output.frameInfo;
        if (info.pictureType == DEM_PICTURE_TYPE_IDR || info.pictureType == DEM_PICTURE_TYPE_I)
            flags = WDAnalysisFlags::kPicture | WDAnalysisFlags::kIFrame;
        else if (info.pictureType == DEM_PICTURE_TYPE_P)
            flags = WDAnalysisFlags::kPicture | WDAnalysisFlags::kPFrame;
        for (const auto& entry : kFrameFlags)
            if (info.flags & entry.frame)
                flags |= entry.analysis;
    } else {
        flags = AnalyseTransportStream(kAnalysisBase, output.data, output.dataSize);
    }
    if (flags & WDAnalysisFlags::kPrivateData)
        flags |= WDAnalysisFlags::kPicture;
    return flags;
}

std::uint32_t CWDStreamSourceKodo::HandleOutput(const DEMOutputDescriptor& output, Batch& batch)
{
    if (batch.extended)
        FollowAudioFormat(output);
    const std::uint32_t size = output.data ? output.dataSize : 0;
    if (size == 0)
        return 0;
    const std::uint16_t streams = EnabledStreams();
    if (IsAudioOutput(output.outputType)) {
        if (streams & WDStreams::kAudio)
            ++audioOutputs_;
        return 0;
    }
    if (!IsVideoOutput(output.outputType) || !(streams & WDStreams::kVideo))
        return 0;
    const std::uint32_t flags = ClassifyOutput(output, batch.extended);
    if (flags & WDAnalysisFlags::kSequenceParameterSet)
        CheckStreamFormat(output);
    if (flags & WDAnalysisFlags::kMarked) {
        std::lock_guard lock(lock_);
        ++quality_.markedFrames;
    }
    const bool drop = ApplyDropPeriod(flags, size, DecideDrop(flags, batch), batch);
    if (drop)
        Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) Dropping Frame %u (size=%u state=%d bflags=0x%X "
            "selflags=0x%X waiting=%u+%u dcntr=%d)\n",
            GetSourceFrames(), size, State(), flags, streams, GetQueuedFrames(), batch.waiting, dropCounter_);
    else
        Send(output, flags);
    if (connection_)
        connection_->Statistics().RecordSourceOutput(size, drop ? 0 : 1, drop ? 1 : 0, GetQueuedFrames(), flags);
    ++sourceFrames_;
    totalSourceBytes_ += size;
    return size;
}

bool CWDStreamSourceKodo::DecideDrop(std::uint32_t flags, const Batch& batch)
{
    const bool paused = InState(WDSourceState::kPaused);
    if (dropThreshold_ == 0 || !connection_ || !(connection_->active.uiFlags & WDConfig::kFrameDropping))
        return paused;
    const bool dropping = !(dropState_ & kDropStateIdle);
    if (IsIFrame(flags) && dropping) {
        Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) Restore from frame dropping at Frame %u (bflags=0x%X "
            "waiting=%u)\n",
            GetSourceFrames(), flags, GetQueuedFrames());
        dropState_ = kNotDropping;
        dropCounter_ = 0;
        return paused;
    }
    if (IsPFrame(flags) && dropping)
        return true;
    if (IsPFrame(flags) && dropRequest_.exchange(0)) {
        Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) Start dropping P-Frame %u (bflags=0x%X waiting=%u+%u)\n",
            GetSourceFrames(), flags, GetQueuedFrames(), batch.waiting);
        dropState_ &= ~kDropStateIdle;
        buffer_->Enable();
        connection_->Statistics().RecordDrop();
        dropCounter_ = 0;
        keyFrameRequest_ = 1;
        return true;
    }
    return paused;
}

bool CWDStreamSourceKodo::ApplyDropPeriod(std::uint32_t flags, std::uint32_t size, bool drop, const Batch& batch)
{
    const auto period = static_cast<std::int32_t>(batch.dropPeriod);
    if (period == 0)
        return drop;
    if (drop) {
        dropCounter_ = 0;
        return true;
    }
    if (IsPFrame(flags) && size <= kSmallFrameBytes && dropCounter_ > 0) {
        --dropCounter_;
        return true;
    }
    dropCounter_ += period;
    return false;
}

void CWDStreamSourceKodo::Send(const DEMOutputDescriptor& output, std::uint32_t flags)
{
    if (!(*configFlags_ & kDirectRtp)) {
        DeliverOutput(output.data, output.dataSize, output.timeStamp, flags);
        return;
    }
    ITransport* transport = core_.Transport();
    if (!transport || !transport->Send(output.data, output.dataSize))
        Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) DIRECT_RTP: !!!! Transport::Send failed to send buffer of "
            "size %u bytes !!!! \n",
            output.dataSize);
    core_.CoreLog().WriteRaw(kDumpSlot, output.data, output.dataSize);
    if (GetSourceFrames() % kReportEveryFrames == 0)
        core_.QueueCommand(CMD_REPORT_STATUS, 0, 1);
}

void CWDStreamSourceKodo::Reclaim(const DEMOutputDescriptor& last)
{
    std::lock_guard lock(lock_);
    auto in = Sized<DEMReclaimOutputResourceIn>();
    in.taskId = last.taskId;
    auto out = Sized<DEMReclaimOutputResourceOut>();
    if (const DEMStatus status = binding_.DEMReclaimOutputResource(session_, &in, &out))
        Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) DEMReclaimOutputResource(outType=%u dataSize=%u size=%u "
            "ts=%lld taskID=%u) failed: 0x%X\n",
            last.outputType, last.dataSize, last.size, static_cast<long long>(last.timeStamp), last.taskId, status);
}
