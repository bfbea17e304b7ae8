/*
 * Drives the life of one hardware encode session, with the state value and the session handle
 * deciding together what each call may do. Opening fills createIn_ in layers, picks the output
 * form and creates the session. Starting fills the request again and compares it with the one the
 * session was made from, so a session opened too early is replaced before encoding begins. The
 * process thread works on the same session, so the handle and the request change under lock_,
 * while the waits for that thread to end are made without it.
 */
#include "wireless/stream/CWDStreamSourceKodo.h"

#include "wireless/quality/CWDQOS2.h"
#include "wireless/stream/KodoRecords.h"

#include <algorithm>
#include <iterator>

// The encoder session: made for the connection's display, mode and stream
// format, started, paused, stopped and closed, and made again for what the
// sink was told. Its configuration and audio format are in
// CWDStreamSourceKodoConfig.cpp, its process thread in
// CWDStreamSourceKodoOutputs.cpp.

namespace {

// The create request's defaults.
constexpr std::uint32_t kDefaultWidth = 1280;
constexpr std::uint32_t kDefaultHeight = 720;
constexpr std::uint32_t kDefaultRateNumerator = 60;
constexpr std::uint32_t kHdcpVersion = 0x20;
constexpr std::uint32_t kUsage = 1;

// How each stream format is asked of the encoder.
struct OutputChoice {
    MirovaStreamFormat_e format;
    std::uint32_t select;
    // A mask of WDStreams bits that SelectOutput copies to enabledStreams_. It is what tells raw
    // video from raw audio, since both ask the encoder for the same raw output.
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

// The rate to the nearest hertz, as the session names the display's mode to
// the sink (59.94 and 60.02 are 60).
std::uint32_t RateAsTold(const DEMCreateIn& request)
{
    // The sum is made in 64 bits so that adding half the denominator cannot overflow. 60000/1001
    // gives (60000 + 500) / 1001 = 60, and 24000/1001 gives 24. A zero denominator gives 0 instead
    // of dividing.
    const std::uint32_t d = request.frameRateDenominator;
    return d ? static_cast<std::uint32_t>((std::uint64_t{request.frameRateNumerator} + d / 2) / d) : 0;
}

} // namespace

// The binding is kept by reference and must outlive the source, because the destructor may still
// destroy a session through it.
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
    // After an earlier Stop there is no session left; the call then returns -1, which is of no
    // concern here.
    SourceClose();
}

// Takes the lock itself, and needs both a state other than closed and a session. After a failed
// remake the state is error but the handle is null, so the source counts as not open.
bool CWDStreamSourceKodo::IsSourceOpen()
{
    std::lock_guard lock(lock_);
    return IsOpenLocked();
}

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
    // Checked before the encoder is asked for anything, so a session is created only when there is
    // a buffer; SourceClose relies on this when it flushes.
    if (!buffer_)
        return -2;
    buffer_->Enable();
    if (session_) {
        Log("CWDStreamSourceKodo::SourceOpen(WDSTREAMSOURCE_KODO_DEM) already open (that's OK)\n");
        return 1;
    }
    // The order matters: FillCreateRequest starts from a fresh record and so wipes outputSelect,
    // which SelectOutput then sets.
    FillCreateRequest();
    SelectOutput();
    const DEMCreateIn& in = createIn_;
    Log("CWDStreamSourceKodo::SourceOpen() DEMCreate: Width=%u Height=%u frameRate=%u/%u profile=%u level=%u "
        "outputformat=%u usage=%u\n",
        in.width, in.height, in.frameRateNumerator, in.frameRateDenominator, in.profile, in.level, in.outputSelect,
        in.usage);
    Log("CWDStreamSourceKodo::SourceOpen() DEMCreate: HDCP version=%x enabled=%u\n", in.hdcpVersion,
        in.flags & DEM_CREATE_FLAG_HDCP);
    createOut_ = KodoRecords::Sized<DEMCreateOut>();
    const DEMStatus status = binding_.DEMCreate(&createIn_, &createOut_);
    // A good status without a session handle is a failure too. The state is still closed at this
    // point, so a later SourceOpen can try again.
    if (status != DEM_OK || !createOut_.session) {
        Log("CWDStreamSourceKodo::SourceOpen() DEM failed create: demStatus=0x%X(%d)\n", status,
            static_cast<std::int32_t>(status));
        return -1;
    }
    session_ = createOut_.session;
    Log("CWDStreamSourceKodo::SourceOpen() DEM successfully created\n");
    WDReportLog::Write("VideoEncoder New Stream: %u x %u @ %u fps\n", in.width, in.height,
                       KodoRecords::WholeFrameRate(in));
    state_ = WDSourceState::kOpen;
    // A differing interface version is only logged; the open still succeeds.
    if (DriverVersion() != DEM_INTERFACE_VERSION)
        Log("CWDStreamSourceKodo::SourceOpen()  WARNING:  DEM and Vexo version mismatch!!!\n");
    Log("CWDStreamSourceKodo::SourceOpen() DriverDEM Version = 0x%X, HeaderDEM Version = 0x%X\n", DriverVersion(),
        static_cast<unsigned>(DEM_INTERFACE_VERSION));
    ClearCounters();
    streamFaults_ = 0;
    // Reset only here, whereas streamFaults_ is also reset by each RemakeSession. A session made
    // again may therefore log its own faults, but the count of remakes goes on for the whole
    // stream.
    streamRemakes_ = 0;
    remakeRequested_ = false;
    return 0;
}

// Builds the request in layers, each overriding the one before: 1280x720 at 60/1, the display's
// mode, the encoder profile found for that mode, then what the sink was told. It also updates
// requestedFor_, may switch frame skipping and may replace currentAudioFormat_, so a caller that
// needs the old values must copy them first. outputSelect is left for the caller to set.
void CWDStreamSourceKodo::FillCreateRequest()
{
    createIn_ = KodoRecords::Sized<DEMCreateIn>();
    createIn_.flags = DEM_CREATE_FLAG_HDCP;
    createIn_.usage = kUsage;
    createIn_.width = kDefaultWidth;
    createIn_.height = kDefaultHeight;
    createIn_.frameRateNumerator = kDefaultRateNumerator;
    createIn_.frameRateDenominator = 1;
    createIn_.hdcpVersion = kHdcpVersion;
    if (connection_) {
        TakeDisplayLocation(connection_->display);
        TakeConnectionMode(connection_->active);
    }
    const std::uint32_t frameRate =
        KodoRecords::FrameRateMilli(*this, createIn_.frameRateNumerator, createIn_.frameRateDenominator);
    // The lookup uses the display's mode, as the told format is taken only afterwards. A valid
    // told format then replaces the profile and level found here, but does not cause a second
    // lookup.
    const WDEncoderProfile& profile = core_.Profiles().FindEncoderProfile(createIn_.width, createIn_.height, frameRate);
    createIn_.profile = profile.Profile;
    createIn_.level = profile.Level;
    TakeToldFormat();
}

void CWDStreamSourceKodo::TakeDisplayLocation(const MirovaDisplayDesc_t& display)
{
    // All three zero means that no location was given; the flag stays off and the encoder gets no
    // PCI location.
    if (!display.iDisplayBus && !display.iDisplayDevice && !display.iDisplayFunction)
        return;
    Log("CWDStreamSourceKodo::SourceOpen() Using BDF from Vyx: %x:%x:%x\n", display.iDisplayBus,
        display.iDisplayDevice, display.iDisplayFunction);
    // The masks keep each number within its own field of the packed word: 3 bits of function, 5 of
    // device above them, and the bus from bit 8 up. Bus 1, device 2, function 3 becomes 0x100 |
    // 0x10 | 0x3 = 0x113.
    const auto bus = static_cast<std::uint32_t>(display.iDisplayBus) & 0xFFF;
    const auto device = static_cast<std::uint32_t>(display.iDisplayDevice) & 0x1F;
    const auto function = static_cast<std::uint32_t>(display.iDisplayFunction) & 0x7;
    createIn_.flags |= DEM_CREATE_FLAG_PCI_LOCATION;
    createIn_.pciLocation = bus << 8 | device << 3 | function;
    Log("CWDStreamSourceKodo::SourceOpen() BDF for DEM: %x:%x:%x\n", bus, device, function);
}

// Size and rate are taken separately, and each only when both of its halves are nonzero, so a
// connection with a size but no rate keeps the default 60/1. Without a rate the frame-skip setting
// is left as it was. Call it only with a connection, since it uses connection_ directly.
void CWDStreamSourceKodo::TakeConnectionMode(const MirovaConnectionConfig_t& active)
{
    if (active.uiTargetWidth && active.uiTargetHeight) {
        createIn_.width = active.uiTargetWidth;
        createIn_.height = active.uiTargetHeight;
    }
    if (!active.uiTargetFPSNumerator || !active.uiTargetFPSDenominator)
        return;
    createIn_.frameRateNumerator = active.uiTargetFPSNumerator;
    createIn_.frameRateDenominator = active.uiTargetFPSDenominator;
    // The comparison is strict: a rate equal to the configured minimum turns frame skipping off.
    if (KodoRecords::WholeFrameRate(createIn_) > core_.Profiles().GetValue("QOS.MinFrameskipRefreshRate"))
        connection_->Qos().EnableFrameSkip();
    else
        connection_->Qos().DisableFrameSkip();
}

void CWDStreamSourceKodo::TakeToldFormat()
{
    const WDNegotiatedFormat told = connection_ ? connection_->Negotiated() : WDNegotiatedFormat{};
    // Recorded even when it is not valid, so that FollowNegotiatedFormat can later tell a session
    // made before the sink was told from one made after.
    requestedFor_ = told;
    if (!told.valid)
        return;
    // The stream is what M4 told the sink: its profile, level and audio,
    // and its mode, should the display's differ.
    createIn_.profile = told.profileIdc;
    createIn_.level = told.levelIdc;
    // The desktop keeps its proportions in the picture; samples that are
    // not square are said so in the stream.
    const bool square = told.sampleAspectWidth == told.sampleAspectHeight;
    // Equal terms, such as 1:1, are sent as 0 and 0; a shape such as 40:33 is passed on unchanged.
    createIn_.sampleAspectWidth = square ? 0 : told.sampleAspectWidth;
    createIn_.sampleAspectHeight = square ? 0 : told.sampleAspectHeight;
    createIn_.viewWidth = told.viewWidth;
    createIn_.viewHeight = told.viewHeight;
    // An audio word of 0 means no audio was told. The current format is kept, and SelectOutput
    // leaves the audio stream out.
    if (told.audioFormat)
        currentAudioFormat_ = told.audioFormat;
    Log("CWDStreamSourceKodo::SourceOpen() as told to the sink: %ux%u@%u profile=%u level=%u audio=0x%X, showing "
        "%ux%u with samples of %u:%u\n",
        told.width, told.height, told.frameRate, told.profileIdc, told.levelIdc, told.audioFormat, told.viewWidth,
        told.viewHeight, told.sampleAspectWidth, told.sampleAspectHeight);
    // The rates are compared in whole hertz, so a display at 60000/1001 matches a sink told 60 and
    // keeps its exact fraction. A display at 50/1 does not match, and size and rate are then
    // replaced together, the rate becoming 60/1. A told width of 0 skips the check.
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

// Sets outputSelect and enabledStreams_ together, so the two agree on what the session delivers.
// Without a connection, or with a stream format that is not in the table, it falls back to raw
// output with both streams.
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
    // The video test spares the audio-only formats, which would otherwise lose their one stream.
    // The combined transport stream has to change to the video-only one, while raw output keeps
    // its select value and only the stream mask shrinks.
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
    // Must come before the encoder is started, since it may replace session_ with a new handle.
    if (!FollowNegotiatedFormat()) {
        state_ = WDSourceState::kError;
        return false;
    }
    idlePasses_ = 0;
    auto in = KodoRecords::Sized<DEMStartEncodeIn>();
    auto out = KodoRecords::Sized<DEMStartEncodeOut>();
    // The encoder is started only once the process thread that collects its outputs is there. If
    // the thread cannot be started, the wrong-state status takes the place of the encoder's answer
    // and leads to the same error path.
    const DEMStatus status =
        StartProcessThread() ? binding_.DEMStartEncode(session_, &in, &out) : DEMStatus{DEM_ERR_WRONG_STATE};
    if (status != DEM_OK) {
        Log("CWDStreamSourceKodo::Start() source opened but start streaming failed (ERROR): demStatus=0x%X\n",
            status);
        state_ = WDSourceState::kError;
        return false;
    }
    // A paused start has started the encoder as well; only the state differs, so a later Start has
    // no encoder call to make.
    state_ = startPaused ? WDSourceState::kPaused : WDSourceState::kRunning;
    Log(startPaused ? "CWDStreamSourceKodo::Start() source start success (PAUSED)\n"
                    : "CWDStreamSourceKodo::Start() source start success (RUNNING)\n");
    return true;
}

void CWDStreamSourceKodo::DestroySession(const char* caller)
{
    auto in = KodoRecords::Sized<DEMDestroyIn>();
    in.session = session_;
    auto out = KodoRecords::Sized<DEMDestroyOut>();
    if (const DEMStatus status = binding_.DEMDestroy(&in, &out))
        Log("CWDStreamSourceKodo::%s() DEMDestroy failed: demStatus=0x%X\n", caller, status);
    // Cleared even when the encoder reports a failure, so the old handle is not used or destroyed
    // a second time.
    session_ = nullptr;
}

// Fills the request anew and compares it with the copy of the one the session was made from. An
// equal request keeps the session, and a different one has it made again. Call it under the lock
// and before encoding starts.
bool CWDStreamSourceKodo::FollowNegotiatedFormat()
{
    const DEMCreateIn made = createIn_;
    const WDNegotiatedFormat madeFor = requestedFor_;
    const std::uint32_t audio = currentAudioFormat_;
    FillCreateRequest();
    // A sink told of no audio gets the video alone: that may change the output.
    SelectOutput();
    const DEMCreateIn& told = createIn_;
    // Numerator and denominator are compared as they stand, so 60/1 against 120/2 counts as
    // another picture although the rate is the same.
    const bool samePicture = told.width == made.width && told.height == made.height &&
                             told.frameRateNumerator == made.frameRateNumerator &&
                             told.frameRateDenominator == made.frameRateDenominator;
    const bool sameShape = told.sampleAspectWidth == made.sampleAspectWidth &&
                           told.sampleAspectHeight == made.sampleAspectHeight && told.viewWidth == made.viewWidth &&
                           told.viewHeight == made.viewHeight;
    // With an equal request only the audio word can still differ. That needs a new configuration
    // but no new session, and when the word is unchanged too, the encoder is not called at all.
    if (samePicture && sameShape && told.profile == made.profile && told.level == made.level &&
        told.outputSelect == made.outputSelect)
        return audio == currentAudioFormat_ || SourceConfigure() == 0;
    // Made before M4 (the source opens while the link is set up), or before
    // a format change, the session has the display's mode and the encoder
    // profile's H.264 profile and level: it is made again, the normal path.
    // Made for what the sink was told, another picture now is a fault.
    const bool fault = !samePicture && madeFor.valid && madeFor == requestedFor_;
    // The fault changes only the wording of the log; the session is made again in either case.
    Log("CWDStreamSourceKodo::Start() %sthe encoder session %s %ux%u@%u/%u profile=%u level=%u, the sink was told "
        "%ux%u@%u/%u profile=%u level=%u: making it again\n",
        fault ? "FAULT: " : "", madeFor.valid ? "makes" : "made before M4 makes", made.width, made.height,
        made.frameRateNumerator, made.frameRateDenominator, made.profile, made.level, told.width, told.height,
        told.frameRateNumerator, told.frameRateDenominator, told.profile, told.level);
    return RemakeSession("Start");
}

// Works from createIn_ as the caller has filled it, and leaves the new session configured but not
// started; both callers start it themselves. On a failed create session_ stays null and false is
// returned, upon which the callers go to the error state.
bool CWDStreamSourceKodo::RemakeSession(const char* caller)
{
    DestroySession(caller);
    streamFaults_ = 0;
    createOut_ = KodoRecords::Sized<DEMCreateOut>();
    const DEMStatus status = binding_.DEMCreate(&createIn_, &createOut_);
    if (status != DEM_OK || !createOut_.session) {
        Log("CWDStreamSourceKodo::%s() DEM failed create: demStatus=0x%X(%d)\n", caller, status,
            static_cast<std::int32_t>(status));
        return false;
    }
    session_ = createOut_.session;
    WDReportLog::Write("VideoEncoder New Stream: %u x %u @ %u fps\n", createIn_.width, createIn_.height,
                       KodoRecords::WholeFrameRate(createIn_));
    // The new session has none of the settings written to the old one, so it has to be configured
    // before it is started.
    return SourceConfigure() == 0;
}

void CWDStreamSourceKodo::RemakeRunningSession()
{
    // Counted before the attempt, so a remake that fails counts as well.
    ++streamRemakes_;
    const std::uint32_t select = createIn_.outputSelect;
    FillCreateRequest();
    // Put back because FillCreateRequest cleared it and SelectOutput is not run here. The running
    // stream thus keeps its output form, in step with the unchanged enabledStreams_.
    createIn_.outputSelect = select;
    auto in = KodoRecords::Sized<DEMStartEncodeIn>();
    auto out = KodoRecords::Sized<DEMStartEncodeOut>();
    // Preset to a failure, so a remake that did not succeed takes the same error branch as a
    // refused start. On success the state is not touched, and a paused source stays paused.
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
    // Only a running source is switched, in one atomic step, so an error set meanwhile by the
    // process thread is not overwritten. When the exchange fails, the local variable receives the
    // actual state: paused counts as success, while open or error returns false and stays as it
    // is.
    return state_.compare_exchange_strong(running, WDSourceState::kPaused) || running == WDSourceState::kPaused;
}

// Stops the encoder first, then the process thread, and destroys the session last. A failed
// encoder stop is only logged and the rest still runs.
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
            auto in = KodoRecords::Sized<DEMStopEncodeIn>();
            auto out = KodoRecords::Sized<DEMStopEncodeOut>();
            if (const DEMStatus status = binding_.DEMStopEncode(session_, &in, &out))
                Log("CWDStreamSourceKodo::Stop() DEMStopEncode failed: demStatus=0x%X\n", status);
            // Stopped is not closed: with the session still there the source counts as open, which
            // lets the SourceClose below destroy it.
            state_ = WDSourceState::kStopped;
        }
    }
    // Done after the lock is released, because each pass of the process thread takes that lock;
    // waiting for the thread while holding it could block both for good.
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
    // These waits also run without the lock, so that a pass under way can finish. The lock is
    // taken only afterwards, for the teardown.
    WaitForProcessThreadEnd();
    // A process thread that was never asked to end does not outlive the session.
    if (HasOtherProcessThread())
        StopProcessThread();
    std::lock_guard lock(lock_);
    Log("CWDStreamSourceKodo::SourceClose() DEMDestroy\n");
    DestroySession("SourceClose");
    state_ = WDSourceState::kClosed;
    // Empties the buffer, so that nothing queued from this session is left for the next one.
    buffer_->Flush();
    return 0;
}
