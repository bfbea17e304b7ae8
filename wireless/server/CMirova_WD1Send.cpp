/*
 * Moves queued frames from a connection's source to the RTP transport on the worker thread. DoWork
 * picks one connection under ProcessLock and stays with it in processStreamWFD until its state
 * leaves the served range, the worker stops or a pass ends early. Each frame is dequeued with the
 * current count of source stops, and SendFrame compares that count under the frame lock, so a
 * frame whose ring was emptied is dropped untouched. A paused source makes the loop keep its frame
 * and try again. Encoder sessions also get a periodic check of link and quality.
 */
#include "wireless/server/CMirova_WD1.h"

#include "wireless/quality/CWDConnectionStatistics.h"
#include "wireless/quality/CWDQOS2.h"
#include "wireless/stream/RTPTransport.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

// The send loop on the main worker thread: the frames a connection's source
// queues go to the RTP transport, with a check of the link and a step of
// quality control at most once per check period.

namespace {

// The states the send loop serves a connection in, and those it sends in.
bool InSendRange(MirovaState_e state)
{
    // Wider than the sending states and dependent on the numeric order of the enum: a paused
    // connection stays in the loop, which idles until sending resumes.
    return state >= MIROVA_STATE_CONNECTING_RESOURCES_READY && state <= MIROVA_STATE_CONNECTED_UNPLUGGED;
}

bool IsSendingState(MirovaState_e state)
{
    switch (state) {
    case MIROVA_STATE_CONNECTED_STREAM_START:
    case MIROVA_STATE_CONNECTED_STREAMING:
    case MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY:
    case MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV:
    case MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_UNMUTE:
        return true;
    default:
        return false;
    }
}

// The states in which quality control runs: streaming, paused and the
// audio-only reconfiguration.
bool IsQualityState(MirovaState_e state)
{
    return state == MIROVA_STATE_CONNECTED_STREAM_PAUSED ||
           (IsSendingState(state) && state != MIROVA_STATE_CONNECTED_STREAM_START);
}

// The statistics flags of a frame as the send path passes them.
std::uint32_t SendFlags(const WDFrameDescriptor& frame)
{
    // A frame with a picture parameter set is a header unit.
    constexpr std::uint32_t kHeaderUnit = 0x3;
    std::uint32_t flags = WDStatisticsFlags::kSent;
    if (frame.flags & WDFrameFlags::kPictureParameterSet)
        flags |= kHeaderUnit;
    if (frame.frameType == WDFrameType::kI)
        flags |= WDStatisticsFlags::kIFrame;
    else if (frame.frameType == WDFrameType::kP)
        flags |= WDStatisticsFlags::kPFrame;
    return flags;
}

} // namespace

void CMirova_WD1::CheckStreaming(CWDActiveConnection* connection)
{
    const std::int64_t now = Clock().NowMs();
    // With a period of 500 ms and the last check at 10000, a call at 10400 returns and one at
    // 10500 goes on. A period of 0 checks on each call.
    if (checkPeriodMs_ != 0 && now - lastCheckMs_ < checkPeriodMs_)
        return;
    // One time for the whole server, stored before the connection is looked at: a call that finds
    // nothing to check still uses up the period.
    lastCheckMs_ = now;
    const std::uint32_t flags = ConfigFlags();
    ForEachConnection([&](CWDActiveConnection& listed) {
        if (&listed != connection || !listed.streamSource || !listed.streamSource->IsSourceOpen() ||
            !(listed.active.uiFlags & WDConfig::kQOSenable) || !IsQualityState(listed.GetCurrentState()))
            return;
        if (connectionManager_ && !(flags & MirovaFlags::kNullNetwork) && !connectionManager_->IsLinkActive(&listed)) {
            Log("CMirova_WD1::CheckStreaming(handle=%d) IsLinkActive: lost connection detected\n", listed.Handle());
            if (!(flags & MirovaFlags::kLooseLink)) {
                Log("CMirova_WD1::CheckStreaming(handle=%d) !IsLinkActive: Disconnecting\n", listed.Handle());
                // Posted and not made with ChangeState, because this runs inside the list walk
                // with ConnectionLock held, while state changes take StateLock first.
                PostChangeState(&listed, MIROVA_STATE_CONNECTED_SIGNALLOST);
            }
        }
        listed.Qos().CheckStreaming();
        listed.Statistics().ComputeRates();
    });
}

// --- the send loop ------------------------------------------------------------

void CMirova_WD1::DoWork()
{
    QueueCommand(CMD_REPORT_STATUS, 0, 0);
    {
        // Covers both the choice and the service, so the connection cannot lose its transport or
        // record between the two. The block ends before IdleWorker, which leaves the lock free
        // while there is nothing to do.
        std::lock_guard process(processLock_);
        if (const Served served = ConnectionToServe(); served.connection) {
            Log("CMirova_WD1::DoWork() ProcessLock.Lock\n");
            Log("CMirova_WD1::DoWork() StreamSource Class = %d\n", served.source->Type());
            Log("CMirova_WD1::DoWork processStreamWFD (%s)\n", SourceClassName(served.source->Type()));
            processStreamWFD(served.connection, *served.source);
            return;
        }
    }
    IdleWorker([this] { return ConnectionToServe().connection != nullptr; });
}

CMirova_WD1::Served CMirova_WD1::ConnectionToServe()
{
    Served served;
    bool first = true;
    ForEachConnection([&](CWDActiveConnection& connection) {
        // The first connection in range decides alone: if it has no source, nothing is served,
        // even when a later one has a source.
        if (!first || !InSendRange(connection.GetCurrentState()))
            return;
        first = false;
        if (connection.streamSource)
            served = {&connection, connection.streamSource.get()};
    });
    return served;
}

void CMirova_WD1::TraceSend(const char* format, ...)
{
    char line[260];
    va_list arguments;
    va_start(arguments, format);
    // Formatted once, since an argument list cannot be read twice, for the two logs below. Text
    // beyond 259 characters is cut off.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    Log("%s", line);
    LogTo(kSendLogSlot, "%s", line);
}

void CMirova_WD1::processStreamWFD(CWDActiveConnection* connection, CWDStreamSourceBase& source)
{
    TraceSend("CMirova_WD1::processStreamWFD() enter (hMirova=%d, state=%d)\n", connection->Handle(),
              connection->GetCurrentState());
    if (connection->audioStreamState == kStreamEnabled)
        Log("CMirova_WD1::processStreamWFD() Audio enabled\n");
    if (connection->videoStreamState == kStreamEnabled)
        Log("CMirova_WD1::processStreamWFD() Video enabled\n");
    const bool encoder = SourceKind() == kSourceEncoder;
    // A frame taken just before a pause waits for the source to run again.
    std::optional<WDFrameDescriptor> held;
    std::uint64_t heldStops = 0;
    for (MirovaState_e state; InSendRange(state = connection->GetCurrentState()) && !WorkerStopping();) {
        if (!IsSendingState(state)) {
            Sleep(1);
            LogTo(kSendLogSlot, "CMirova_WD1::processStreamWFD() not STATE_CONNECTED_START or STREAMING: state=%d\n",
                  state);
            continue;
        }
        if (encoder)
            CheckStreaming(connection);
        // Read before the frame is taken: a stop that comes after the dequeue then shows as a
        // changed count in SendFrame. Read afterwards, it could go unnoticed.
        std::uint64_t stops = sourceStops_;
        WDFrameDescriptor frame;
        if (held) {
            frame = *held;
            // A held frame keeps the count from when it was dequeued, so a stop during the pause
            // is still detected.
            stops = heldStops;
            held.reset();
        } else if (!source.DequeueFrame(frame)) {
            Sleep(1);
            // With no frame waiting, a state numbered above STREAM_PAUSED ends this pass and gives
            // up ProcessLock; in the lower ones the loop polls again after 1 ms.
            if (state > MIROVA_STATE_CONNECTED_STREAM_PAUSED)
                break;
            continue;
        }
        const FrameSend sent = SendFrame(connection, source, frame, stops);
        if (sent == FrameSend::kFailed)
            break;
        if (sent == FrameSend::kHeld) {
            held = frame;
            heldStops = stops;
            Sleep(1);
            continue;
        }
        if (framesSent_ % kFramesPerReport == 0)
            QueueCommand(CMD_REPORT_STATUS, 0, 1);
    }
    // A frame still held is let go, unless a stop emptied its ring.
    if (held) {
        // Comparing and releasing under one hold of the lock keeps a stop from emptying the ring
        // between the two steps.
        std::lock_guard hold(frameLock_);
        if (sourceStops_ == heldStops)
            source.ReleaseFrame(*held);
    }
    Log("CMirova_WD1::processStreamWFD(hMirova=%d) done\n", connection->Handle());
}

CMirova_WD1::FrameSend CMirova_WD1::SendFrame(CWDActiveConnection* connection, CWDStreamSourceBase& source,
                                              const WDFrameDescriptor& frame, std::uint64_t stops)
{
    if (!frame.bytes) {
        TraceSend("CMirova_WD1::processStreamWFD() NULL output buffer from StreamSource: FrameType=0x%X BufSize=%u\n",
                  frame.frameType, frame.size);
        // Given back although it cannot be sent, since the caller ends its pass on kFailed and
        // does not release the frame.
        source.ReleaseFrame(frame);
        return FrameSend::kFailed;
    }
    const bool network = Transport() && !(ConfigFlags() & MirovaFlags::kNullNetwork);
    {
        // Held from the comparison to the release, so a stop has to wait and the bytes stay valid
        // while they are sent.
        std::lock_guard hold(frameLock_);
        // A stop since the frame was taken emptied the ring it lies in.
        if (sourceStops_ != stops)
            return FrameSend::kDone;
        // A pause since the state was read: nothing more goes until the source runs.
        const auto gate = source.EnterSendGate();
        // Asked after entering the gate: a pause is either seen here, or finds this send in
        // progress and waits for it.
        if (source.SendsHeld())
            return FrameSend::kHeld;
        const std::uint32_t flags = SendFlags(frame);
        LogTo(kSendLogSlot,
              "CMirova_WD1::processStreamWFD(state=%d) sendVideo: BufPtr=%p BufSize=%u NALsSent=%u FramesSent=%u "
              "BytesSent=%u Remaining=%u Flags=0x%X\n",
              connection->GetCurrentState(), static_cast<const void*>(frame.bytes), frame.size, buffersSent_.load(),
              framesSent_.load(), bytesSent_.load(), source.GetBufferedBytes(), flags);
        connection->Statistics().RecordSend(frame.size, flags);
        // Comes before the dump and the send, so both get the bytes as this step leaves them.
        if (SourceKind() == kSourceEncoder && connection->IsTransportStream())
            connection->continuity.Continue(frame.bytes, frame.size);
        WriteRaw(kDumpSlot, frame.bytes, frame.size);
        // A failed send is logged and no more: the frame is still released and counted, and the
        // loop goes on with the next one.
        if (network && connection->IsTransportStream() && !Transport()->Send(frame.bytes, frame.size))
            Log("CMirova_WD1::processStreamWFD() ***** Transport::Send failed to send buffer of size %u bytes***** \n",
                frame.size);
        source.ReleaseFrame(frame);
    }
    // Sleeps outside the block, so neither the frame lock nor the gate is held during the 10 ms
    // and a stop or pause is not delayed.
    if (network && SourceKind() != kSourceEncoder)
        Sleep(kFileSendPauseMs);
    // Frames dropped after a stop or held by a pause return earlier and are not counted; those
    // sent without a network are.
    ++buffersSent_;
    bytesSent_ += frame.size;
    ++framesSent_;
    return FrameSend::kDone;
}
