#pragma once
// What one connection's stream source delivers and its send path transmits:
// a ring of short time samples (each covering at most 500 ms), the bit rates
// over the last 1.5 s derived from them, the totals, and the averages and
// frame rates of the core's last periodic report. Every operation takes the
// object's lock, which also guards the connection's current counter
// snapshot (the words the core's report reads).
#include "wireless/common/MirovaTypes.h"
#include "wireless/quality/IWDStatisticsOwner.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

// A connection's counter snapshot: connected time, last report,
// outputs/headers, I frames, P frames, bytes (low half source, high half
// sent), spare.
using WDConnectionCounters = std::array<std::uint64_t, 7>;

// Frame flags given with an output or a send.
namespace WDStatisticsFlags {
constexpr std::uint32_t kHeaders = 0x1;
constexpr std::uint32_t kIFrame = 0x10;
constexpr std::uint32_t kPFrame = 0x20;
constexpr std::uint32_t kSent = 0x10000;
constexpr std::uint32_t kEncoderMark = 0x100000;
} // namespace WDStatisticsFlags

// One time sample; times in ms after the start.
struct WDStatisticsSample {
    static constexpr std::uint32_t kFrameDrop = 0x4;

    std::uint32_t flags = 0;
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    std::uint32_t begun = 0; // 1 once begun (a window's sum counts its samples)
    std::uint32_t events = 0;
    std::uint32_t iDelivered = 0;
    std::uint32_t iDropped = 0;
    std::uint32_t iSent = 0;
    std::uint32_t pDelivered = 0;
    std::uint32_t pDropped = 0;
    std::uint32_t pSent = 0;
    std::uint32_t marked = 0;
    std::uint32_t sourceBytes = 0;
    std::uint32_t sentBytes = 0;
    std::uint32_t queueDepthSum = 0;
    std::uint32_t sourceOutputs = 0;
};

// The figures of one periodic report: frame rates in thousandths of a
// frame per second, bit rates in kbit/s.
struct WDReportFigures {
    std::uint32_t sourceFrameRate = 0;
    std::uint32_t sourceBitrate = 0;
    std::uint32_t transportFrameRate = 0;
    std::uint32_t transportBitrate = 0;
};

class CWDConnectionStatistics {
public:
    static constexpr size_t kSamples = 60;
    static constexpr std::int64_t kSamplePeriodMs = 500;
    static constexpr std::uint32_t kRateWindowMs = 1500;
    using Counters = WDConnectionCounters;

    // current: the connection's current counter snapshot, counted into.
    CWDConnectionStatistics(IWDStatisticsOwner& owner, Counters& current, size_t samples = kSamples);

    // An output the source passed on (delivered 1) or dropped (dropped 1),
    // with the frames queued in the source at that moment.
    void RecordSourceOutput(std::uint32_t bytes, std::uint32_t delivered, std::uint32_t dropped,
                            std::uint32_t queueDepth, std::uint32_t frameFlags);
    void RecordSend(std::uint32_t bytes, std::uint32_t frameFlags);
    // The source started dropping frames: a new sample, marked.
    void RecordDrop();
    // The rates over the last kRateWindowMs, back to the newest frame drop.
    void ComputeRates();
    // The samples from the newest back until one meets the mask or the span
    // is covered, added into window; the covered ms, or 0 when the span was
    // not reached or the newest sample meets the mask.
    std::uint32_t GetWindow(WDStatisticsSample& window, std::uint32_t flagMask, std::uint32_t spanMs);
    void GetConnectionInfo(MirovaConnectionInfo_t& info);

    // The connection's current counter snapshot, read as one.
    Counters CurrentCounters();
    // The core's report of this period: word 1 of the current snapshot
    // becomes the report's time, and the figures are kept.
    void EndReportPeriod(std::int64_t nowMs, const WDReportFigures& figures);
    std::uint32_t TransportAvgBitrate();
    std::uint32_t DropEvents();

private:
    void StartLocked(std::int64_t nowMs);
    std::int64_t SinceStart(std::int64_t nowMs) const { return nowMs - startMs_; }
    WDStatisticsSample& CurrentSample(std::int64_t atMs, bool forced);
    std::uint32_t WindowLocked(WDStatisticsSample& window, std::uint32_t flagMask, std::uint32_t spanMs) const;

    std::mutex lock_;
    IWDStatisticsOwner& owner_;
    Counters& counters_;
    std::vector<WDStatisticsSample> samples_;
    size_t used_ = 0;    // the newest used_ samples end at current_
    size_t current_ = 0;
    bool started_ = false;
    std::int64_t startMs_;
    WDReportFigures report_;
    std::uint32_t windowMs_ = 0;
    std::uint32_t sourcePeakBitrate_ = 0;
    std::uint32_t transportPeakBitrate_ = 0;
    std::uint32_t dropEvents_ = 0;
    std::uint64_t sourceBytes_ = 0;
    std::uint64_t sentBytes_ = 0;
};
