/*
 * Runs the process thread of a stream source, passes its output to a stream buffer and classifies
 * MPEG transport-stream bytes by their start codes. DeliverOutput turns analysis flags into a
 * frame descriptor and queues it; the consumer gets it back through DequeueFrame and ReleaseFrame.
 * The state word decides whether output is accepted, and the request flags are atomics that are
 * set here without a lock. Stopping flushes the buffer before it ends the thread, and the buffer
 * then refuses frames until it is enabled again.
 */
#include "wireless/stream/CWDStreamSourceBase.h"

#include <span>

namespace {

using Payload = std::span<const std::uint8_t>;

// The payload of a packet that starts a payload unit; empty for any other
// packet and for one whose adaptation field leaves no payload.
Payload UnitStartPayload(const std::uint8_t* packet)
{
    constexpr size_t kHeader = 4;
    if (!(packet[1] & 0x40))
        return {};
    // The adaptation field control: bit 0 says that a payload is present, bit 1 that an adaptation
    // field comes before it. So 1 is payload only, 3 is both, and 0 or 2 leave nothing to scan.
    const int control = (packet[3] >> 4) & 0x3;
    if (!(control & 0x1))
        return {};
    if (control == 0x1)
        return {packet + kHeader, CWDStreamSourceBase::kPacketSize - kHeader};
    const size_t adaptation = packet[4];
    // The extra 1 is the length byte itself. A length of 7 puts the payload at 12 and leaves 176
    // bytes; a length of 183 gives 188, the end of the packet, so nothing is left.
    const size_t begin = kHeader + 1 + adaptation;
    if (begin >= CWDStreamSourceBase::kPacketSize)
        return {};
    return {packet + begin, CWDStreamSourceBase::kPacketSize - begin};
}

bool IsPesStreamId(std::uint8_t id)
{
    return id == 0xBD || (id & 0xF0) == 0xC0 || (id & 0xF0) == 0xE0;
}

// The PES header whose stream id is payload[id]: its PTS and DTS flags, and
// whether its extension carries private data. Nothing beyond the payload is read.
std::uint32_t PesHeaderFlags(Payload payload, size_t id)
{
    // After the stream id: packet length (2 bytes), two flag bytes, header
    // data length, then the optional fields in this order.
    constexpr struct {
        std::uint8_t flag;
        std::uint8_t bytes;
    } kOptionalFields[] = {{0x80, 5}, {0x40, 5}, {0x20, 6}, {0x10, 3}, {0x08, 1}, {0x04, 1}, {0x02, 2}};
    constexpr std::uint8_t kExtension = 0x01;
    constexpr std::uint8_t kPrivateDataFlag = 0x80;

    // The stream id is followed by two length bytes and the first flag byte, which puts the second
    // flag byte, the one read here, 4 bytes on.
    const size_t flagsAt = id + 4;
    if (flagsAt >= payload.size())
        return 0;
    const std::uint8_t flags = payload[flagsAt];
    std::uint32_t result = 0;
    if (flags & 0x80)
        result |= WDAnalysisFlags::kPTS;
    if (flags & 0x40)
        result |= WDAnalysisFlags::kDTS;
    if (!(flags & kExtension))
        return result;
    // Skips the flag byte and the header data length, then each optional field that is present, to
    // reach the extension's own flag byte. With flags 0x81 (PTS and extension) that is flagsAt + 2
    // + 5.
    size_t extension = flagsAt + 2;
    for (const auto& field : kOptionalFields)
        if (flags & field.flag)
            extension += field.bytes;
    if (extension < payload.size() && (payload[extension] & kPrivateDataFlag))
        result |= WDAnalysisFlags::kPrivateData;
    return result;
}

// Scans one payload for start codes; true at a picture slice.
bool ScanPayload(Payload payload, std::uint32_t& result)
{
    // The bound keeps the code byte after the 00 00 01 prefix inside the payload, and adding to i
    // rather than subtracting from the size keeps a payload shorter than 4 bytes from wrapping
    // around. A four-byte start code 00 00 00 01 is found one position later, at i = 1.
    for (size_t i = 0; i + 3 < payload.size(); ++i) {
        if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1)
            continue;
        const size_t at = i + 3;
        const std::uint8_t code = payload[at];
        // H.264 NAL unit headers: 0x65 is an IDR slice, 0x41 a reference slice of another picture,
        // 0x67 and 0x68 the parameter sets. A slice ends the scan, so parameter sets count only
        // when they come before the picture.
        if (code == 0x65) {
            result |= WDAnalysisFlags::kPicture | WDAnalysisFlags::kIFrame;
            return true;
        }
        if ((code & 0xF0) == 0x40) {
            result |= WDAnalysisFlags::kPicture | WDAnalysisFlags::kPFrame;
            return true;
        }
        if (code == 0x67)
            result |= WDAnalysisFlags::kSequenceParameterSet;
        else if (code == 0x68)
            result |= WDAnalysisFlags::kPictureParameterSet;
        else if (IsPesStreamId(code))
            result |= PesHeaderFlags(payload, at);
        // Resumes after the code byte, so that it is not taken for the first zero of another
        // prefix.
        i = at;
    }
    return false;
}

std::int32_t FrameTypeOf(std::uint32_t analysisFlags)
{
    if (analysisFlags & WDAnalysisFlags::kIFrame)
        return WDFrameType::kI;
    if (analysisFlags & WDAnalysisFlags::kPFrame)
        return WDFrameType::kP;
    return WDFrameType::kOther;
}

std::int32_t FrameFlagsOf(std::uint32_t analysisFlags)
{
    // Analysis flags without an entry here, such as kPTS and kDTS, do not reach the frame's flags.
    // kMarked is not set by the scan; it can only come in with the flags the caller passes.
    constexpr struct {
        std::uint32_t analysis;
        std::int32_t frame;
    } kMap[] = {
        {WDAnalysisFlags::kSequenceParameterSet, WDFrameFlags::kSequenceParameterSet},
        {WDAnalysisFlags::kPictureParameterSet, WDFrameFlags::kPictureParameterSet},
        {WDAnalysisFlags::kPrivateData, WDFrameFlags::kPrivateData},
        {WDAnalysisFlags::kMarked, WDFrameFlags::kMarked},
    };
    std::int32_t flags = 0;
    for (const auto& entry : kMap)
        if (analysisFlags & entry.analysis)
            flags |= entry.frame;
    return flags;
}

} // namespace

CWDStreamSourceBase::CWDStreamSourceBase(IWDStreamOwner& core)
    : core_(core), createdMs_(GetTimeMs()),
      buffer_(std::make_unique<CWDStreamBuffer>(core.Profiles().GetValue("RTPBufferSizeBytes"),
                                                core.Profiles().GetValue("RTPBufferDepthFrames")))
{
    Log("CWDStreamSourceBase::CWDStreamSourceBase()\n");
    core_.AddNotificationHandler(this);
}

CWDStreamSourceBase::~CWDStreamSourceBase()
{
    Log("CWDStreamSourceBase::~CWDStreamSourceBase()\n");
    // Must come before the buffer is destroyed, as the thread may be waiting inside it. When a
    // derived destructor has already stopped the thread, this only flushes again.
    StopProcessThread();
    buffer_.reset();
    core_.RemoveNotificationHandler(this);
}

bool CWDStreamSourceBase::GetStreamQuality(WDStreamQuality&)
{
    return false;
}

bool CWDStreamSourceBase::SourceAdjustQuality(const WDStreamQuality&)
{
    return false;
}

int CWDStreamSourceBase::SourceClose()
{
    Log("CWDStreamSourceBase::SourceClose()\n");
    return 0;
}

bool CWDStreamSourceBase::DequeueFrame(WDFrameDescriptor& frame)
{
    return buffer_ && buffer_->DequeueFrame(frame);
}

bool CWDStreamSourceBase::ReleaseFrame(const WDFrameDescriptor& frame)
{
    return buffer_ && buffer_->ReleaseFrame(frame);
}

std::uint32_t CWDStreamSourceBase::GetBufferedBytes()
{
    return buffer_ ? buffer_->GetBufferedBytes() : 0;
}

std::uint32_t CWDStreamSourceBase::GetQueuedFrames()
{
    return buffer_ ? buffer_->GetQueuedFrames() : 0;
}

std::uint32_t CWDStreamSourceBase::GetTotalSourceBytes()
{
    return totalSourceBytes_.load();
}

std::uint32_t CWDStreamSourceBase::GetSourceFrames()
{
    return sourceFrames_.load();
}

std::uint32_t CWDStreamSourceBase::GetSourceAudioOutputs()
{
    return audioOutputs_.load();
}

bool CWDStreamSourceBase::UnMute()
{
    return true;
}

bool CWDStreamSourceBase::RequestKeyFrame()
{
    keyFrameRequest_ = 1;
    return true;
}

bool CWDStreamSourceBase::RequestFormatChange(std::int32_t value)
{
    // The value is stored before the request flag, so that whoever sees the flag set also finds
    // the new value.
    formatChangeValue_ = value;
    dropRequest_ = 1;
    return true;
}

bool CWDStreamSourceBase::SetConfig(const WDStreamSourceSettings& settings)
{
    core_.OpenComponentLog(*this, "source");
    std::lock_guard lock(lock_);
    // A kind that is refused leaves the earlier settings and drop threshold as they were.
    if (settings.sourceKind != WDStreamSourceSettings::kFileKind &&
        settings.sourceKind != WDStreamSourceSettings::kEncoderKind) {
        Log("CWDStreamSourceBase::SetConfig() no stream source of kind %d\n", settings.sourceKind);
        return false;
    }
    // The threshold is only taken over if AttachConnection came first; otherwise it keeps its
    // current value, at first kDefaultDropThreshold.
    if (connection_) {
        const std::int32_t latency = static_cast<std::int32_t>(connection_->pending.uiMaxLatency);
        dropThreshold_ = latency;
        Log("CWDStreamSourceBase::SetConfig() DropThreshold=%d MaxLatency=%d\n", latency, latency);
    }
    settings_ = settings;
    return true;
}

void CWDStreamSourceBase::AttachConnection(CWDActiveConnection* connection)
{
    Log("CWDStreamSource::AttachConnection\n");
    connection_ = connection;
}

bool CWDStreamSourceBase::StartProcessThread()
{
    std::lock_guard lock(threadLock_);
    Log("CWDStreamSource::StartProcessThread() starting process thread\n");
    // A thread object is still there after a stop that came from the process thread itself; it is
    // then used again rather than replaced.
    if (!processThread_)
        processThread_ = std::make_unique<OvrinWDThread>(this);
    return processThread_->Start([this] { ProcessThread(); });
}

void CWDStreamSourceBase::ProcessThread()
{
    processThread_->SignalStarted();
    Log("CWDStreamSourceBase::Stub ProcessThread start\n");
    const int result = SourceProcess();
    Log("CWDStreamSourceBase::Stub ProcessThread exited\n");
    Log("CWDStreamSourceBase::Stub result=%d\n", result);
}

void CWDStreamSourceBase::StopProcessThread()
{
    // Comes first because a process thread waiting for room in QueueFrame would otherwise not
    // return, and the stop below would wait for it. It also runs when there is no thread, so the
    // buffer is left stopped in either case.
    if (buffer_)
        buffer_->Flush();
    std::lock_guard lock(threadLock_);
    if (!processThread_)
        return;
    Log("CWDStreamSource::StopProcessThread() stopping process thread\n");
    // The thread cannot join itself: asked from its body, it only ends, and
    // is joined by the next stop or start.
    const bool own = processThread_->IsCurrentThread();
    // Asked before the stop, since the answer decides whether the object may go: on its own thread
    // the body is still running from it, so it has to be kept.
    processThread_->Stop();
    if (!own)
        processThread_.reset();
}

bool CWDStreamSourceBase::IsProcessThreadRunning() const
{
    // Read without threadLock_, because StopProcessThread holds that lock while it waits for the
    // thread: taking it here would leave each waiting for the other. The pointer is not reset
    // until the thread has ended.
    return processThread_ && processThread_->IsRunning();
}

bool CWDStreamSourceBase::HasOtherProcessThread()
{
    std::lock_guard lock(threadLock_);
    return processThread_ && processThread_->HasThread() && !processThread_->IsCurrentThread();
}

void CWDStreamSourceBase::WaitForProcessThreadEnd()
{
    if (!HasOtherProcessThread())
        return;
    // At most 5 waits of 500 ms, so 2.5 seconds, after which it returns even if the end was not
    // marked. The lock is let go before each sleep so that the process thread can take it and
    // finish.
    for (int i = 0; i < kCloseWaits; ++i) {
        {
            std::lock_guard lock(lock_);
            if (State() == WDSourceState::kThreadEnded)
                return;
        }
        Sleep(kCloseWaitMs);
    }
}

void CWDStreamSourceBase::ClearCounters()
{
    totalSourceBytes_ = 0;
    sourceFrames_ = 0;
    audioOutputs_ = 0;
}

bool CWDStreamSourceBase::InState(std::int32_t state) const
{
    const std::int32_t now = state_.load();
    // The equality is needed for kClosed, which is 0 and has no bit to test. With a mask of
    // kRunning | kPaused (6), a state of 4 matches through its bit, while kOpen (1) and kClosed do
    // not.
    return now == state || (now & state) != 0;
}

bool CWDStreamSourceBase::DeliverOutput(const std::uint8_t* bytes, std::uint32_t size, std::int64_t timeStamp,
                                        std::uint32_t analysisFlags)
{
    // The descriptor is local, so the ring address that QueueFrame writes into it does not reach
    // the caller, whose own bytes are free again once this returns.
    WDFrameDescriptor frame;
    frame.frameType = FrameTypeOf(analysisFlags);
    frame.flags = FrameFlagsOf(analysisFlags);
    frame.timeStamp = timeStamp;
    frame.size = size;
    // The stream buffer only reads the bytes it copies.
    frame.bytes = const_cast<std::uint8_t*>(bytes);
    if (!InState(WDSourceState::kRunning | WDSourceState::kPaused)) {
        // The source is being stopped: what the encoder still hands over is left out.
        Log("CWDStreamSourceBase::DeliverOutput() the source is stopping (state %d): %u bytes left out\n",
            state_.load(), size);
        return false;
    }
    // This can block until the consumer releases frames. It fails for a frame that does not fit in
    // the ring at all, or when a flush stops the buffer during the wait.
    if (buffer_ && buffer_->QueueFrame(frame))
        return true;
    Log("CWDStreamSourceBase::DeliverOutput() ERROR: CWDStreamBuffer::QueueFrame(%u, ts=%u)\n", size,
        static_cast<unsigned>(timeStamp));
    return false;
}

std::uint32_t CWDStreamSourceBase::AnalyseTransportStream(std::uint32_t baseFlags, const std::uint8_t* bytes,
                                                          size_t size, size_t* pictureOffset)
{
    if (!bytes || size == 0 || bytes[0] != 0x47)
        return 0;
    std::uint32_t result = baseFlags | WDAnalysisFlags::kTransportStream;
    // Only whole packets are looked at: with 400 bytes those at 0 and 188 are scanned and the last
    // 24 bytes are ignored.
    for (size_t offset = 0; offset + kPacketSize <= size; offset += kPacketSize) {
        if (ScanPayload(UnitStartPayload(bytes + offset), result)) {
            // Written only when a slice is found, so the caller has to give the offset a starting
            // value to tell the two cases apart.
            if (pictureOffset)
                *pictureOffset = offset;
            break;
        }
    }
    return result;
}
