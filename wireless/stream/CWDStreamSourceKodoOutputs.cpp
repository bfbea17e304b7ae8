/*
 * Polls the encoder for batches of finished outputs and passes each one through classification,
 * the drop decision and delivery. QueryOutputs works under lock_, and also carries out requests
 * left by others, such as a session remake or a key frame, before it asks for outputs. The outputs
 * are then handled without that lock, and their resources are given back only after the whole
 * batch is done. Drop state runs from frame to frame: DecideDrop handles pause and a lagging
 * connection, and ApplyDropPeriod then thins out small P frames.
 */
#include "wireless/stream/CWDStreamSourceKodo.h"

#include "wireless/quality/CWDConnectionStatistics.h"
#include "wireless/stream/H264Format.h"
#include "wireless/stream/KodoRecords.h"
#include "wireless/stream/RTPTransport.h"

#include <algorithm>
#include <optional>

// The process thread: the encoder's outputs collected, classified as I, P
// or other frames, dropped while paused or while the connection falls
// behind, checked against the format the sink was told, and delivered.

namespace {

// The base flags of the transport-stream analysis of an output.
constexpr std::uint32_t kAnalysisBase = WDAnalysisFlags::kTransportStream | WDAnalysisFlags::kPTS;
// The drop state's bit that is cleared while frames are dropped.
constexpr std::int32_t kDropStateIdle = 0x8;

bool IsVideoOutput(std::uint32_t type)
{
    // Transport streams that carry both sound and picture count as video, so they are classified,
    // dropped and sent as video frames.
    return type == DEM_OUTPUT_TYPE_AV_TS || type == DEM_OUTPUT_TYPE_VIDEO_TS || type == DEM_OUTPUT_TYPE_VIDEO_RAW;
}

bool IsAudioOutput(std::uint32_t type)
{
    return type == DEM_OUTPUT_TYPE_AUDIO_TS || type == DEM_OUTPUT_TYPE_AUDIO_RAW;
}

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

} // namespace

// --- process thread -----------------------------------------------------------------------

int CWDStreamSourceKodo::SourceProcess()
{
    // Outputs are collected while paused too; DecideDrop then discards them, and the encoder still
    // gets its resources back. The thread sleeps when a pass yields no video bytes, which includes
    // a batch of nothing but audio outputs.
    while (IsProcessThreadRunning()) {
        const bool active = InState(WDSourceState::kRunning | WDSourceState::kPaused);
        if (!active || ProcessOutputs() == 0)
            Sleep(kIdleSleepMs);
    }
    // Set only after the loop has ended, so this state tells others that no further output is
    // being handled.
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
    // The smaller limit is used so that the warning can still appear when fewer outputs are
    // requested than kBackingUpOutputs. The waiting count is filled in only here and serves the
    // log lines of this batch.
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
    // QueryOutputs returns true only with at least one output, so the index is valid. The call
    // comes after the loop because HandleOutput still reads the data the descriptors point to.
    Reclaim(outputs_[batch.count - 1]);
    return bytes;
}

// Holds lock_ for the whole query, so the session cannot be replaced by another holder of the lock
// between the checks and the library call. A false return means that there is nothing to handle or
// reclaim.
bool CWDStreamSourceKodo::QueryOutputs(Batch& batch)
{
    std::lock_guard lock(lock_);
    if (!IsEncoderKind())
        return false;
    if (!session_) {
        Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) DEM not open\n");
        return false;
    }
    // The exchange clears the request as it is taken, so one raised later waits for the next pass.
    // Remaking happens here, between batches, when no descriptor of the old session is still being
    // read.
    if (remakeRequested_.exchange(false))
        RemakeRunningSession();
    // Checked again because the remake can leave no session behind.
    if (!session_)
        return false;
    if (keyFrameRequest_.exchange(0))
        TriggerKeyFrame();
    batch.extended = DriverVersion() >= DEM_INTERFACE_VERSION_OUTPUT_INFO;
    // Without a configured profile the period is 0, which turns ApplyDropPeriod off.
    batch.dropPeriod = encoderProfile_ ? encoderProfile_->DropPeriod : 0;
    PrepareDescriptors(batch.extended);
    auto in = KodoRecords::Sized<DEMQueryOutputsIn>();
    in.outputsWanted = kOutputs;
    auto out = KodoRecords::Sized<DEMQueryOutputsOut>();
    out.outputs = outputs_;
    const DEMStatus status = binding_.DEMQueryOutputs(session_, &in, &out);
    // A run of failures is logged once, where it begins and where it ends.
    if (status != lastQueryStatus_)
        Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) DEMQueryOutputs: demStatus=0x%X (was 0x%X)\n", status,
            lastQueryStatus_);
    lastQueryStatus_ = status;
    // A failed query counts as empty, and the count is capped at the size of outputs_.
    batch.count = status == DEM_OK ? std::min(out.outputsReturned, kOutputs) : 0;
    return batch.count > 0;
}

// Writes the configuration back as it was read, apart from the write flag and the audio format
// that WriteConfig sets. Called with lock_ held. The request was cleared before the call, so a
// failure is logged and not repeated from here.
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

// The descriptors are made anew for each query, because the binding refuses any whose size field
// is wrong and the previous pass left its results in them. Older drivers are not asked for frame
// or audio information.
void CWDStreamSourceKodo::PrepareDescriptors(bool extended)
{
    for (std::uint32_t i = 0; i < kOutputs; ++i) {
        outputs_[i] = KodoRecords::Sized<DEMOutputDescriptor>();
        frameInfo_[i] = KodoRecords::Sized<DEMFrameInfo>();
        audioInfo_[i] = KodoRecords::Sized<DEMAudioInfo>();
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
    // Private data marks the output as a picture whichever way the flags were found.
    if (flags & WDAnalysisFlags::kPrivateData)
        flags |= WDAnalysisFlags::kPicture;
    return flags;
}

// Returns the size of a handled video frame, dropped or not, and 0 for everything else. Separate
// audio outputs are counted here but not sent.
std::uint32_t CWDStreamSourceKodo::HandleOutput(const DEMOutputDescriptor& output, Batch& batch)
{
    // This comes before the size check, so an output without data can still announce a new audio
    // format.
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
        // quality_ is also copied and replaced by other methods under lock_.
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
    if (!(core_.ConfigFlags() & kDirectRtp)) {
        DeliverOutput(output.data, output.dataSize, output.timeStamp, flags);
        return;
    }
    {
        // The gate is held from the check until the transport returns; the dump and the status
        // report below run after it is released.
        const auto gate = EnterSendGate();
        // Paused since the output was taken: it is left out as while paused.
        if (SendsHeld())
            return;
        ITransport* transport = core_.Transport();
        if (!transport || !transport->Send(output.data, output.dataSize))
            Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) DIRECT_RTP: !!!! Transport::Send failed to send buffer "
                "of size %u bytes !!!! \n",
                output.dataSize);
    }
    core_.CoreLog().WriteRaw(kDumpSlot, output.data, output.dataSize);
    if (GetSourceFrames() % kReportEveryFrames == 0)
        core_.QueueCommand(CMD_REPORT_STATUS, 0, 1);
}

void CWDStreamSourceKodo::Reclaim(const DEMOutputDescriptor& last)
{
    // QueryOutputs has released the lock by now, so it is taken again for session_. A failure is
    // only logged.
    std::lock_guard lock(lock_);
    auto in = KodoRecords::Sized<DEMReclaimOutputResourceIn>();
    in.taskId = last.taskId;
    auto out = KodoRecords::Sized<DEMReclaimOutputResourceOut>();
    if (const DEMStatus status = binding_.DEMReclaimOutputResource(session_, &in, &out))
        Log("CWDStreamSourceKodo::SourceProcess(KODO_DEM) DEMReclaimOutputResource(outType=%u dataSize=%u size=%u "
            "ts=%lld taskID=%u) failed: 0x%X\n",
            last.outputType, last.dataSize, last.size, static_cast<long long>(last.timeStamp), last.taskId, status);
}

void CWDStreamSourceKodo::CheckStreamFormat(const DEMOutputDescriptor& output)
{
    const WDNegotiatedFormat told = connection_ ? connection_->Negotiated() : WDNegotiatedFormat{};
    // Without a connection, or before a format is negotiated, there is nothing to compare with.
    if (!told.valid)
        return;
    const std::optional<WDH264Format> stream = FindH264Format(output.data, output.dataSize);
    if (!stream)
        return;
    // A told width of 0 means that no size was given, so only profile and level are compared. If
    // the sink was told 1920 by 1080 and the stream is 1280 by 720, the size differs.
    const bool sizeDiffers = told.width && (stream->width != told.width || stream->height != told.height);
    if (!sizeDiffers && stream->profileIdc == told.profileIdc && stream->levelIdc == told.levelIdc)
        return;
    std::lock_guard lock(lock_);
    if (streamFaults_++ == 0)
        Log("CWDStreamSourceKodo::SourceProcess() FAULT: the stream is %ux%u profile=%u level=%u, the sink was told "
            "%ux%u profile=%u level=%u%s\n",
            stream->width, stream->height, stream->profileIdc, stream->levelIdc, told.width, told.height,
            told.profileIdc, told.levelIdc, streamRemakes_ == 0 ? ": making the encoder session again" : "");
    // Only a flag is set, because the current batch still points into the session's data; the next
    // QueryOutputs does the work. Once a remake is counted, further mismatches only raise
    // streamFaults_.
    if (streamRemakes_ == 0)
        remakeRequested_ = true;
}
