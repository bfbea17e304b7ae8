/*
 * Keeps the running figures of a connection: source outputs, sends and frame drops go into a ring
 * of timed samples, and sizes and counts also into packed counter words and byte totals.
 * ComputeRates sums the recent samples and stores peak rates; EndReportPeriod stores the averages.
 * GetConnectionInfo hands out what those two last stored, so it is only as fresh as their latest
 * calls. The recording and reading methods take one lock, which StartLocked, CurrentSample and
 * WindowLocked expect to be held already.
 */
#include "wireless/quality/CWDConnectionStatistics.h"

#include "wireless/common/RTSPStream.h"

#include <algorithm>

namespace {

// The counter words hold two 32-bit counts each (low: source side, high:
// sent side); each half wraps on its own.
void AddLow(std::uint64_t& word, std::uint32_t count)
{
    // The sum is cut to 32 bits before it is merged, so no carry reaches the other half: a low
    // half of 0xFFFFFFFF plus 1 becomes 0 and the high half stays.
    word = (word & 0xFFFFFFFF00000000ull) | static_cast<std::uint32_t>(static_cast<std::uint32_t>(word) + count);
}

void AddHigh(std::uint64_t& word, std::uint32_t count)
{
    word = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(word >> 32) + count) << 32) |
           static_cast<std::uint32_t>(word);
}

// Counter words of the connection's snapshot.
constexpr int kEventsWord = 2; // high half: header units sent
constexpr int kIFramesWord = 3;
constexpr int kPFramesWord = 4;
constexpr int kBytesWord = 5;

// Leaves firstMs and lastMs alone; WindowLocked sets the time range itself. A used sample has
// begun at 1, so the sum tells how many samples were merged.
void AddCounts(WDStatisticsSample& into, const WDStatisticsSample& from)
{
    into.flags |= from.flags;
    into.begun += from.begun;
    into.events += from.events;
    into.iDelivered += from.iDelivered;
    into.iDropped += from.iDropped;
    into.iSent += from.iSent;
    into.pDelivered += from.pDelivered;
    into.pDropped += from.pDropped;
    into.pSent += from.pSent;
    into.marked += from.marked;
    into.sourceBytes += from.sourceBytes;
    into.sentBytes += from.sentBytes;
    into.queueDepthSum += from.queueDepthSum;
    into.sourceOutputs += from.sourceOutputs;
}

// Bits per millisecond equal kilobits per second: 250000 bytes in 1000 ms give 2000. The product
// is formed in 64 bits because eight times the byte count can exceed 32. ms must not be 0.
std::uint32_t Kbps(std::uint32_t bytes, std::uint32_t ms)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(bytes) * 8 / ms);
}

} // namespace

CWDConnectionStatistics::CWDConnectionStatistics(IWDStatisticsOwner& owner, Counters& current, size_t samples)
    : owner_(owner), counters_(current), samples_(std::max<size_t>(samples, 1)), startMs_(owner.Clock().NowMs())
{
}

// Only the first call takes effect: it moves the zero point of the sample times from construction
// to that event.
void CWDConnectionStatistics::StartLocked(std::int64_t nowMs)
{
    if (started_)
        return;
    started_ = true;
    startMs_ = nowMs;
}

// Returns the sample that an event at atMs belongs to, moving on in the ring when the current one
// has lasted its period or when forced. The caller must count the event in the sample it gets,
// because a sample without events is not closed.
WDStatisticsSample& CWDConnectionStatistics::CurrentSample(std::int64_t atMs, bool forced)
{
    WDStatisticsSample* sample = &samples_[current_];
    if (sample->events && (forced || atMs - sample->firstMs >= kSamplePeriodMs)) {
        // Closed just before this event; the next of the ring, the oldest
        // once all are used, is cleared.
        if (atMs > sample->firstMs)
            sample->lastMs = atMs - 1;
        // The ring has at least one entry, which the constructor ensures, so the modulo is valid.
        // With a single entry the same sample is cleared and used again.
        current_ = (current_ + 1) % samples_.size();
        sample = &samples_[current_];
        *sample = {};
    }
    if (!sample->begun) {
        sample->firstMs = atMs;
        ++sample->begun;
        // Grows until the ring is full and then stays at its size, as each new sample replaces an
        // old one.
        used_ = std::min(used_ + 1, samples_.size());
    }
    sample->lastMs = atMs;
    return *sample;
}

void CWDConnectionStatistics::RecordSourceOutput(std::uint32_t bytes, std::uint32_t delivered, std::uint32_t dropped,
                                                 std::uint32_t queueDepth, std::uint32_t frameFlags)
{
    std::lock_guard lock(lock_);
    const std::int64_t now = owner_.Clock().NowMs();
    StartLocked(now);
    WDStatisticsSample& sample = CurrentSample(SinceStart(now), false);
    sample.sourceBytes += bytes;
    auto& counters = counters_;
    if (frameFlags & WDStatisticsFlags::kPFrame) {
        sample.pDelivered += delivered;
        sample.pDropped += dropped;
        AddLow(counters[kPFramesWord], delivered);
    } else if (frameFlags & WDStatisticsFlags::kIFrame) {
        sample.iDelivered += delivered;
        sample.iDropped += dropped;
        AddLow(counters[kIFramesWord], delivered);
    }
    if (frameFlags & WDStatisticsFlags::kEncoderMark)
        sample.marked += delivered;
    // Counted beside queueDepthSum so that a mean depth can be formed over a sample or a window:
    // depths 2 and 4 give a sum of 6 over 2 outputs.
    ++sample.sourceOutputs;
    sample.queueDepthSum += queueDepth;
    ++sample.events;
    sourceBytes_ += bytes;
    AddLow(counters[kBytesWord], bytes);
    AddLow(counters[kEventsWord], 1);
}

void CWDConnectionStatistics::RecordSend(std::uint32_t bytes, std::uint32_t frameFlags)
{
    std::lock_guard lock(lock_);
    WDStatisticsSample& sample = CurrentSample(SinceStart(owner_.Clock().NowMs()), false);
    auto& counters = counters_;
    if (frameFlags & WDStatisticsFlags::kHeaders)
        AddHigh(counters[kEventsWord], 1);
    if (frameFlags & WDStatisticsFlags::kIFrame) {
        ++sample.iSent;
        AddHigh(counters[kIFramesWord], 1);
    } else if (frameFlags & WDStatisticsFlags::kPFrame) {
        ++sample.pSent;
        AddHigh(counters[kPFramesWord], 1);
    }
    sample.sentBytes += bytes;
    ++sample.events;
    sentBytes_ += bytes;
    AddHigh(counters[kBytesWord], bytes);
    // The low half of this word counts sends as well as source outputs, while its high half counts
    // only sends flagged as headers.
    AddLow(counters[kEventsWord], 1);
}

void CWDConnectionStatistics::RecordDrop()
{
    std::lock_guard lock(lock_);
    const std::int64_t now = owner_.Clock().NowMs();
    StartLocked(now);
    // Forcing a new sample puts the drop at the start of its own sample, so earlier traffic is not
    // in the flagged one. Events that follow within the period still join it.
    WDStatisticsSample& sample = CurrentSample(SinceStart(now), true);
    sample.flags |= WDStatisticsSample::kFrameDrop;
    ++sample.events;
    ++dropEvents_;
}

std::uint32_t CWDConnectionStatistics::GetWindow(WDStatisticsSample& window, std::uint32_t flagMask,
                                                 std::uint32_t spanMs)
{
    std::lock_guard lock(lock_);
    return WindowLocked(window, flagMask, spanMs);
}

// Sums samples from the newest backwards and returns the milliseconds covered. It stops at a
// sample with a masked flag, that sample included, or once spanMs is reached. With neither found
// it returns 0, though window still holds the sums.
std::uint32_t CWDConnectionStatistics::WindowLocked(WDStatisticsSample& window, std::uint32_t flagMask,
                                                    std::uint32_t spanMs) const
{
    window = {};
    if (used_ == 0)
        return 0;
    const WDStatisticsSample& newest = samples_[current_];
    window = newest;
    // A flag in the newest sample leaves no stretch after the event to measure, so the span is 0
    // and window holds that sample alone.
    if (newest.flags & flagMask)
        return 0;
    for (size_t back = 1; back < used_; ++back) {
        // Adding the ring size keeps the unsigned index from going below zero: with 8 entries,
        // current_ 1 and back 3 give 6.
        const WDStatisticsSample& older = samples_[(current_ + samples_.size() - back) % samples_.size()];
        AddCounts(window, older);
        window.firstMs = older.firstMs;
        // A clock swapped by a test may run backwards.
        const auto covered = static_cast<std::uint32_t>(std::max<std::int64_t>(newest.lastMs - older.firstMs, 0));
        if ((older.flags & flagMask) || covered >= spanMs)
            return covered;
    }
    return 0;
}

void CWDConnectionStatistics::ComputeRates()
{
    std::lock_guard lock(lock_);
    WDStatisticsSample window;
    const std::uint32_t covered = WindowLocked(window, WDStatisticsSample::kFrameDrop, kRateWindowMs);
    // A span of 0 means no usable window, and it also guards the division in Kbps. Both peak rates
    // then become 0 rather than keeping their former values.
    windowMs_ = covered;
    sourcePeakBitrate_ = covered ? Kbps(window.sourceBytes, covered) : 0;
    transportPeakBitrate_ = covered ? Kbps(window.sentBytes, covered) : 0;
}

void CWDConnectionStatistics::GetConnectionInfo(MirovaConnectionInfo_t& info)
{
    // One lock over all the fields keeps the stored rates, the averages and the live byte totals
    // consistent with each other.
    std::lock_guard lock(lock_);
    info.uiSourceFrameRate = report_.sourceFrameRate;
    info.uiSampleWindow = windowMs_;
    info.uiLinkQuality = 100;
    info.uiAvgLinkQuality = 100;
    info.uiSourceAvgBitrate = report_.sourceBitrate;
    info.uiSourcePeakBitrate = sourcePeakBitrate_;
    info.uiTransportAvgBitrate = report_.transportBitrate;
    info.uiTransportPeakBitrate = transportPeakBitrate_;
    info.uiTransportFrameRate = report_.transportFrameRate;
    info.ullSourceReceivedBytes = sourceBytes_;
    info.ullTransportSentBytes = sentBytes_;
}

CWDConnectionStatistics::Counters CWDConnectionStatistics::CurrentCounters()
{
    std::lock_guard lock(lock_);
    return counters_;
}

void CWDConnectionStatistics::EndReportPeriod(std::int64_t nowMs, const WDReportFigures& figures)
{
    std::lock_guard lock(lock_);
    // Word 1 holds the time the period ended, not a count. The other words are not reset here, so
    // they run on across periods.
    counters_[1] = static_cast<std::uint64_t>(nowMs);
    report_ = figures;
}

std::uint32_t CWDConnectionStatistics::TransportAvgBitrate()
{
    std::lock_guard lock(lock_);
    return report_.transportBitrate;
}

std::uint32_t CWDConnectionStatistics::DropEvents()
{
    std::lock_guard lock(lock_);
    return dropEvents_;
}
