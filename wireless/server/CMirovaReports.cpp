/*
 * Answers a client's query about one connection and, once per report period, passes the status of
 * every connection to the callback and the client windows. ReportStatus copies each connection's
 * counters and, when they have moved, WriteStatistics turns the difference from the previous copy
 * into rates and a log line. That copy then becomes the baseline in atLastReport. The query, the
 * report and a change of clock all hold connectionLock_, so a connection cannot leave the list
 * while it is being read.
 */
#include "wireless/server/CMirova.h"

#include "wireless/quality/CWDConnectionStatistics.h"
#include "wireless/quality/CWDQOS2.h"
#include "wireless/stream/CWDStreamSourceBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// What the core reports of its connections: the connection information a
// client asks for, and the periodic status report with its statistics line.

namespace {

// Counter words 3 to 5 hold two 32-bit counts each: WriteStatistics uses the low half for the
// source figures and the high half for the sending ones.
std::uint32_t Low(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
std::uint32_t High(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }

// A count per second over elapsed milliseconds, in thousandths; no rate
// without elapsed time.
std::uint64_t PerSecondMilli(std::uint64_t count, std::uint64_t elapsedMs)
{
    // 60 frames in 2000 ms give 60 * 1000000 / 2000 = 30000, that is 30.000 per second.
    return elapsedMs == 0 ? 0 : count * 1000000 / elapsedMs;
}

// Bits per millisecond equal kilobits per second: 250000 bytes in 1000 ms give 2000.
std::uint64_t Kbps(std::uint64_t bytes, std::uint64_t elapsedMs) { return elapsedMs == 0 ? 0 : bytes * 8 / elapsedMs; }

// Clamps where a plain cast would wrap: 70000 becomes 65535, not 4464.
std::uint16_t Saturated16(std::uint32_t value) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFF)); }

} // namespace

MirovaStatus_e CMirova::GetConnectionInfo(MirovaHandle handle, std::uint32_t, MirovaConnectionInfo_t* info)
{
    std::lock_guard lock(connectionLock_);
    // A handle of -1 matches the first connection in the list.
    const auto found = std::find_if(connections_.begin(), connections_.end(), [&](const auto& connection) {
        return handle == -1 || connection->Handle() == handle;
    });
    // A null info gets the same status as an unknown handle.
    if (found == connections_.end() || !info)
        return MIROVA_STATUS_INVALIDHANDLE;
    *info = {};
    // Without this flag the call still succeeds but leaves the structure reset, so a caller can
    // tell the two cases apart by uiVersion.
    if (!(ConfigFlags() & MirovaFlags::kConnectionInfo))
        return MIROVA_STATUS_SUCCESS;
    CWDActiveConnection& connection = **found;
    info->uiVersion = 0x10000;
    info->hMirovaHandle = connection.Handle();
    info->eState = connection.GetCurrentState();
    info->eStatus = connection.status.eStatus;
    info->uiSourceWidth = connection.active.uiTargetWidth;
    info->uiSourceHeight = connection.active.uiTargetHeight;
    info->uiSourceBitrate = connection.active.uiTargetBitrate / 1000;
    info->uiLinkUptime = connection.status.uiLinkUptime;
    // The size is that of the destination, so the arrays in remote must be at least as long as
    // those in info.
    std::memcpy(info->pszDeviceID, connection.remote.pszDeviceID, sizeof info->pszDeviceID);
    std::memcpy(info->pszIPAddress, connection.remote.pszIPAddress, sizeof info->pszIPAddress);
    if (!(connection.active.uiFlags & WDConfig::kQOSenable))
        std::snprintf(info->pszExtraInfo, sizeof info->pszExtraInfo, "QOS OFF");
    info->uiPort = connection.remote.uiPort;
    info->uiVideoPort = connection.remote.uiVideoPort;
    info->uiAudioPort = connection.remote.uiAudioPort;
    info->DisplayDesc = connection.display;
    info->uiQoSLongTermTargetRate = Saturated16(connection.Qos().GetLongTermTargetRate());
    info->uiQoSDropCount = Saturated16(connection.Qos().GetDropCount());
    // The source's skip period, when it reports its encoding (none counts 0).
    if (WDStreamQuality quality; connection.streamSource && connection.streamSource->GetStreamQuality(quality))
        info->uiQoSFrameSkip = static_cast<std::uint32_t>(std::max(quality.skipPeriod, 0));
    connection.Statistics().GetConnectionInfo(*info);
    return MIROVA_STATUS_SUCCESS;
}

void CMirova::SetClock(IRTSPClock* clock)
{
    std::lock_guard lock(connectionLock_);
    // Null brings back the core's own steady clock.
    clock_ = clock ? clock : &steadyClock_;
    lastReportMs_ = 0;
}

void CMirova::ReportStatus()
{
    std::lock_guard lock(connectionLock_);
    const std::int64_t now = Clock().NowMs();
    // A period of 0 reports on every call. With a period of 1000 and the last report at 5000, a
    // call at 5999 returns and one at 6000 reports.
    if (reportPeriodMs_ != 0 && now - lastReportMs_ < reportPeriodMs_)
        return;
    int posted = 0;
    for (const auto& entry : connections_) {
        CWDActiveConnection& connection = *entry;
        // A connect time that is unset or not yet past leaves the old uptime; subtracting a later
        // time would give a huge unsigned value.
        if (connection.connectedMs != CWDActiveConnection::kUnset && connection.connectedMs < now)
            connection.status.uiLinkUptime = static_cast<std::uint32_t>(now - connection.connectedMs);
        const CWDActiveConnection::Counters counters = connection.Statistics().CurrentCounters();
        // Without movement in this count no line is written and the baseline stays, so the next
        // line counts from the last one written.
        if (Low(counters[2]) != Low(connection.atLastReport[2]))
            WriteStatistics(connection, counters, now);
        if (statusCallback_)
            statusCallback_(connection.Handle(), connection.status);
        // The state sits above the low 16 bits, which carry the status: state 40 with status 3
        // packs to 40 * 65536 + 3 = 2621443.
        const std::int64_t packed =
            (static_cast<std::int64_t>(connection.GetCurrentState()) << 16) | (connection.status.eStatus & 0xFFFF);
        posted += PostToMessageHandlers(MirovaMessages::kConnectionStatus, connection.Handle(), packed);
    }
    // The sum is zero for an empty list, but also when each post returned 0.
    if (posted == 0)
        PostToMessageHandlers(MirovaMessages::kNoConnections, -1, 0);
    // The time read at the start is kept, so time spent in the loop does not lengthen the period.
    lastReportMs_ = now;
}

void CMirova::WriteStatistics(CWDActiveConnection& connection, CWDActiveConnection::Counters is, std::int64_t now)
{
    const auto& was = connection.atLastReport;
    // Word 1 holds the start of the period and must be read before the next statement replaces it
    // with now. A clock that went back gives 0 elapsed, and so rates of 0.
    const std::uint64_t elapsed = static_cast<std::uint64_t>(std::max<std::int64_t>(now - static_cast<std::int64_t>(is[1]), 0));
    is[1] = static_cast<std::uint64_t>(now);
    // The subtraction is done in 32 bits, so a counter that wrapped still gives the right step:
    // from 0xFFFFFFF0 to 0x10 is 32.
    const auto diff = [&](int word, bool high) {
        return static_cast<std::uint64_t>((high ? High(is[word]) : Low(is[word])) -
                                          (high ? High(was[word]) : Low(was[word])));
    };
    WDReportFigures figures;
    figures.sourceFrameRate = static_cast<std::uint32_t>(PerSecondMilli(diff(3, false) + diff(4, false), elapsed));
    figures.sourceBitrate = static_cast<std::uint32_t>(Kbps(diff(5, false), elapsed));
    figures.transportFrameRate = static_cast<std::uint32_t>(PerSecondMilli(diff(3, true) + diff(4, true), elapsed));
    figures.transportBitrate = static_cast<std::uint32_t>(Kbps(diff(5, true), elapsed));
    CWDConnectionStatistics& statistics = connection.Statistics();
    // Two parts of the frames queued in the source now, one part of the figure before.
    CWDStreamSourceBase* source = connection.streamSource.get();
    const auto queued = source ? static_cast<std::int32_t>(source->GetQueuedFrames()) : 0;
    // An earlier figure of 9 with 3 frames queued gives (9 + 6) / 3 = 5. The division drops any
    // fraction, and without a source the figure returns to 0.
    connection.latency = source ? (connection.latency + 2 * queued) / 3 : 0;
    // Frame rates are in thousandths and are cut to one decimal, not rounded: 29970 prints as
    // 29.9.
    LogTo(3,
          "CMirova Stats[id=%d,%ux%u,kbps=%u]: Time=%u El=%u Lat=%d Src(fps=%u.%u kbps=%u I=%u P=%u Hdrs=%u VBytes=%u "
          "Drops=%u) Send(fps=%u.%u kbps=%u I=%u P=%u VBytes=%u)\n",
          connection.Handle(), connection.active.uiTargetWidth, connection.active.uiTargetHeight,
          connection.active.uiTargetBitrate / 1000, static_cast<unsigned>(now - static_cast<std::int64_t>(is[0])),
          static_cast<unsigned>(elapsed), connection.latency, figures.sourceFrameRate / 1000,
          figures.sourceFrameRate / 100 % 10, figures.sourceBitrate, static_cast<unsigned>(diff(3, false)),
          static_cast<unsigned>(diff(4, false)), static_cast<unsigned>(diff(2, true)),
          static_cast<unsigned>(diff(5, false)), statistics.DropEvents(),
          figures.transportFrameRate / 1000, figures.transportFrameRate / 100 % 10, figures.transportBitrate,
          static_cast<unsigned>(diff(3, true)), static_cast<unsigned>(diff(4, true)),
          static_cast<unsigned>(diff(5, true)));
    statistics.EndReportPeriod(now, figures);
    // Replaced last, because was refers to this member and diff reads it up to the end of the log
    // line.
    connection.atLastReport = is;
}
