// Quality control and connection statistics: the controller's steps on a
// clock the tests move, with a stream source that records what it is asked;
// the long-term target rate; the statistics samples, windows and rates.
#include "platform/WindowsPath.h"
#include "tests/wireless/MovableClock.h"
#include "tests/wireless/ServerFixture.h"
#include "wireless/common/WDText.h"
#include "wireless/quality/CWDConnectionStatistics.h"
#include "wireless/quality/CWDQOS2.h"
#include "wireless/stream/CWDStreamSourceBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// A stream source as the quality controller sees it. Like the encoder
// source it hands each applied change back to the controller.
struct FakeSource : IWDStreamQualityTarget, IWDStreamBacklog {
    WDStreamQuality quality;
    std::uint32_t queued = 0;
    std::vector<WDStreamQuality> adjusted;
    std::vector<std::int32_t> formatChanges;
    CWDQOS2* controller = nullptr;

    FakeSource()
    {
        quality.valid = 1;
        quality.width = 1280;
        quality.height = 720;
        quality.frameRate = 60000;
        quality.targetBitrate = 8000000;
        quality.peakBitrate = 10000000;
    }
    bool GetStreamQuality(WDStreamQuality& out) override
    {
        out = quality;
        return true;
    }
    bool SourceAdjustQuality(const WDStreamQuality& applied) override
    {
        adjusted.push_back(applied);
        quality = applied;
        if (controller)
            controller->SetStreamQuality(applied);
        return true;
    }
    std::uint32_t GetQueuedFrames() override { return queued; }
    bool RequestFormatChange(std::int32_t value) override
    {
        formatChanges.push_back(value);
        return true;
    }
};

// Frame flags of outputs and sends.
constexpr std::uint32_t kI = WDStatisticsFlags::kIFrame;
constexpr std::uint32_t kP = WDStatisticsFlags::kPFrame;
constexpr std::uint32_t kSentHeaderI = WDStatisticsFlags::kSent | 0x3 | kI;
constexpr std::uint32_t kSentP = WDStatisticsFlags::kSent | kP;

// A connection outside the core's list, on a clock the test moves, whose
// controller has the fake source. The 1280 x 720 at 60 fps stream selects
// the QoS profile with minimum 6000, maximum 10000 and long-term target
// 8000 kbit/s; the backlog levels are 2, 4 and 6 frames.
struct Bench {
    WDTest::MovableClock clock{0};
    WDTest::Server server;
    std::unique_ptr<CWDActiveConnection> connection;
    FakeSource source;

    Bench()
    {
        server.core->SetClock(&clock);
        connection = std::make_unique<CWDActiveConnection>(*server.core);
        Qos().SetSource(&source, &source);
        source.controller = &Qos();
    }
    CWDQOS2& Qos() { return connection->Qos(); }
    CWDConnectionStatistics& Statistics() { return connection->Statistics(); }
    WDQosProfile& Profile() { return server.core->Profiles().FindQosProfile(1280, 720, 60000); }
    // The send rate of the core's last report.
    void SetSendRate(std::uint32_t kbps)
    {
        WDReportFigures figures;
        figures.transportBitrate = kbps;
        Statistics().EndReportPeriod(clock.NowMs(), figures);
    }
    int Step(std::uint32_t queued)
    {
        source.queued = queued;
        return Qos().CheckStreaming();
    }
};

TEST(QualityControl, BacklogLevelsFollowTheQueuedFrames)
{
    Bench bench;
    const std::pair<std::uint32_t, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {500, 3}};
    for (auto [queued, level] : cases) {
        bench.source.queued = queued;
        EXPECT_EQ(bench.Qos().GetCurrentBacklogLevel(), level) << queued;
    }
    bench.Qos().SetSource(nullptr, nullptr);
    EXPECT_EQ(bench.Qos().GetCurrentBacklogLevel(), 0);
}

// One connection's life through the states: a backlog lowers the target,
// a full backlog drops it to half the minimum and has frames dropped, the
// recovery raises it only while the sink keeps up, turns fast after 4 s,
// and ends in NORMAL at the long-term target, which fell once more than
// ten steps were counted with few of them in NORMAL. The skip period is 1
// in DEGRADED below the minimum and 0 only above 1.15 x the minimum.
// One step of the controller and where it leaves it.
struct StepRow {
    const char* what;
    std::int64_t advanceMs;
    std::uint32_t queued;
    std::uint32_t sendKbps;
    CWDQOS2::State state;
    std::uint32_t targetKbps;
    std::int32_t skip;
    std::uint32_t drops;
    std::uint32_t longTerm;
};

// Runs the rows from a reset, each after its time and at its send rate.
void ExpectSteps(Bench& bench, const std::vector<StepRow>& rows)
{
    bench.Qos().Reset();
    for (const StepRow& row : rows) {
        bench.clock.Advance(row.advanceMs);
        bench.SetSendRate(row.sendKbps);
        EXPECT_EQ(bench.Step(row.queued), 0) << row.what;
        const WDStreamQuality now = bench.Qos().CurrentQuality();
        EXPECT_EQ(bench.Qos().CurrentState(), row.state) << row.what;
        EXPECT_EQ(now.targetBitrate, row.targetKbps * 1000) << row.what;
        EXPECT_EQ(now.skipPeriod, row.skip) << row.what;
        EXPECT_EQ(bench.Qos().GetDropCount(), row.drops) << row.what;
        EXPECT_EQ(bench.Qos().GetLongTermTargetRate(), row.longTerm) << row.what;
        EXPECT_EQ(bench.source.quality.targetBitrate, now.targetBitrate) << row.what;
    }
}

TEST(QualityControl, StepsMoveTheTargetAndTheStateThroughARecovery)
{
    using S = CWDQOS2;
    const std::vector<StepRow> rows = {
        {"normal: capped at the long-term target", 0, 0, 0, S::NORMAL, 8000, 0, 0, 8000},
        {"a backlog degrades", 2000, 2, 0, S::DEGRADED, 8000, 0, 0, 8000},
        {"level 2 decays by 80 %", 2000, 4, 0, S::DEGRADED, 6400, 0, 0, 8000},
        {"level 1 decays by 90 %, below the minimum skips", 2000, 2, 0, S::DEGRADED, 5700, 1, 0, 8000},
        {"level 3 drops to half the minimum", 2000, 6, 0, S::DEGRADED, 3000, 1, 1, 8000},
        {"no backlog: recovery, never below half the minimum", 2000, 0, 0, S::RECOVERY, 3000, 1, 1, 8000},
        {"85 % of the target is not keeping up", 1000, 0, 2550, S::RECOVERY, 3000, 1, 1, 8000},
        {"keeping up raises by 10 %", 1000, 0, 2600, S::RECOVERY, 3300, 1, 1, 8000},
        {"4 s in recovery turn fast", 2000, 0, 3000, S::FASTRECOVERY, 3600, 1, 1, 8000},
        {"fast raises by 20 %, at most 500", 2000, 0, 10000, S::FASTRECOVERY, 4100, 1, 1, 8000},
        {"ten steps counted", 2000, 0, 10000, S::FASTRECOVERY, 4600, 1, 1, 8000},
        {"the eleventh lowers the long-term target", 2000, 0, 10000, S::FASTRECOVERY, 5100, 1, 1, 7900},
        {"fast recovery goes on", 2000, 0, 10000, S::FASTRECOVERY, 5600, 1, 1, 7900},
        {"above the minimum still skips", 2000, 0, 10000, S::FASTRECOVERY, 6100, 1, 1, 7900},
        {"and on", 2000, 0, 10000, S::FASTRECOVERY, 6600, 1, 1, 7900},
        {"above 1.15 x the minimum stops skipping", 2000, 0, 10000, S::FASTRECOVERY, 7100, 0, 1, 7900},
        {"and on, without skipping", 2000, 0, 10000, S::FASTRECOVERY, 7600, 0, 1, 7900},
        {"the long-term target reached: normal", 2000, 0, 10000, S::NORMAL, 7900, 0, 1, 7900},
        {"normal stays at the long-term target", 2000, 0, 10000, S::NORMAL, 7900, 0, 1, 7900},
    };
    Bench bench;
    ExpectSteps(bench, rows);
    // Only changed settings reach the source; one drop request, for a key frame.
    EXPECT_EQ(bench.source.adjusted.size(), 15u);
    EXPECT_EQ(bench.source.formatChanges, std::vector<std::int32_t>{0});
}

// The other ways out of the recovery states: the long-term target reached
// before the recovery turns fast, and a backlog that comes back in either
// recovery; each level-3 step asks for a drop of its own.
TEST(QualityControl, ARecoveryEndsAtTheLongTermTargetOrWhenTheBacklogComesBack)
{
    using S = CWDQOS2;
    const std::vector<StepRow> rows = {
        {"a backlog degrades", 2000, 2, 0, S::DEGRADED, 8000, 0, 0, 8000},
        {"level 1 decays by 90 %", 2000, 2, 0, S::DEGRADED, 7200, 0, 0, 8000},
        {"no backlog: the step decays once more, then recovery", 2000, 0, 0, S::RECOVERY, 6400, 0, 0, 8000},
        {"raises of at most 500", 1000, 0, 6400, S::RECOVERY, 6900, 0, 0, 8000},
        {"and on", 1000, 0, 6900, S::RECOVERY, 7400, 0, 0, 8000},
        {"and on", 1000, 0, 7400, S::RECOVERY, 7900, 0, 0, 8000},
        {"the long-term target reached within 4 s: normal", 500, 0, 7900, S::NORMAL, 8000, 0, 0, 8000},
        {"a backlog degrades again", 2000, 4, 0, S::DEGRADED, 8000, 0, 0, 8000},
        {"recovery", 2000, 0, 0, S::RECOVERY, 7200, 0, 0, 8000},
        {"a backlog in recovery degrades", 2000, 2, 0, S::DEGRADED, 7200, 0, 0, 8000},
        {"level 3 drops", 2000, 6, 0, S::DEGRADED, 3000, 1, 1, 8000},
        {"level 3 again drops again; eleven steps counted, one normal", 2000, 6, 0, S::DEGRADED, 3000, 1, 2, 7900},
        {"recovery from half the minimum", 2000, 0, 0, S::RECOVERY, 3000, 1, 2, 7900},
        {"keeping up", 2000, 0, 3000, S::RECOVERY, 3300, 1, 2, 7900},
        {"4 s: fast", 2000, 0, 3300, S::FASTRECOVERY, 3600, 1, 2, 7900},
        {"a backlog in fast recovery degrades", 2000, 2, 0, S::DEGRADED, 3600, 1, 2, 7900},
    };
    Bench bench;
    ExpectSteps(bench, rows);
    EXPECT_EQ(bench.source.formatChanges, (std::vector<std::int32_t>{0, 0}));
}

TEST(QualityControl, WithoutFrameSkipTheSkipPeriodIsZero)
{
    Bench bench;
    bench.Qos().Reset();
    bench.Qos().DisableFrameSkip();
    bench.Step(2);
    bench.Step(6);
    EXPECT_EQ(bench.Qos().CurrentQuality().targetBitrate, 3000000u);
    EXPECT_EQ(bench.Qos().CurrentQuality().skipPeriod, 0);
    bench.Qos().EnableFrameSkip();
    bench.Step(2);
    EXPECT_EQ(bench.Qos().CurrentQuality().skipPeriod, 1);
}

TEST(QualityControl, BeforeAResetThereIsNoProfileAndNoRaise)
{
    Bench bench;
    bench.Qos().SetStreamQuality(bench.source.quality);
    WDStreamQuality quality = bench.source.quality;
    EXPECT_FALSE(bench.Qos().NormalizeStreamQualityInfo(quality));
    EXPECT_EQ(quality.targetBitrate, 8000000u);
    EXPECT_EQ(bench.Qos().GetLongTermTargetRate(), 0u);
    EXPECT_EQ(bench.Step(0), 0);
    EXPECT_TRUE(bench.source.adjusted.empty());
    // A reset selects the profile and starts over.
    bench.Step(6);
    bench.Qos().Reset();
    EXPECT_EQ(bench.Qos().CurrentState(), CWDQOS2::NORMAL);
    EXPECT_EQ(bench.Qos().GetLongTermTargetRate(), 8000u);
    EXPECT_TRUE(bench.Qos().NormalizeStreamQualityInfo(quality));
}

// The long-term target after the eleventh counted step, for shares of
// NORMAL steps and profiles; targets below one step or below the minimum
// (a configuration or a sink profile can set them) fall to the floor
// instead of wrapping to the maximum.
TEST(QualityControl, TheLongTermTargetFollowsTheShareOfNormalSteps)
{
    struct Row {
        const char* what;
        int normalSteps, degradedSteps;
        std::uint32_t longTerm, minimum, maximum, minLongTerm;
        std::uint32_t want;
    };
    const Row rows[] = {
        {"ten steps never move it", 7, 3, 8000, 6000, 10000, 6600, 8000},
        {"all normal: a tenth of the room up", 11, 0, 6000, 6000, 10000, 3000, 6400},
        {"all normal: at least 100 up", 11, 0, 9500, 6000, 10000, 6600, 9600},
        {"70 % or more normal: up", 8, 3, 8000, 6000, 10000, 6600, 8200},
        {"below 70 %: a twentieth of the margin down", 7, 4, 10000, 6000, 10000, 6600, 9800},
        {"below 70 %: at least 100 down", 1, 10, 8000, 6000, 10000, 6600, 7900},
        {"rounded down to 100", 11, 0, 8050, 6000, 10000, 6600, 8200},
        {"clamped to the maximum", 11, 0, 9950, 6000, 10000, 6600, 10000},
        {"clamped to the minimum long-term rate", 1, 10, 6650, 6000, 10000, 6600, 6600},
        {"above the maximum rising", 11, 0, 12000, 6000, 10000, 6600, 10000},
        {"below the minimum falling", 1, 10, 5000, 6000, 10000, 3000, 4900},
        {"below one step falling", 1, 10, 50, 6000, 10000, 6600, 6600},
        {"below one step and the floor 0", 1, 10, 50, 6000, 10000, 0, 0},
        {"floor above the maximum", 1, 10, 8000, 6000, 10000, 12000, 10000},
    };
    for (const Row& row : rows) {
        Bench bench;
        WDQosProfile& profile = bench.Profile();
        profile.InitialBitrate = row.longTerm;
        profile.MinBitrate = row.minimum;
        profile.MaxBitrate = row.maximum;
        profile.MinLongTermRate = row.minLongTerm;
        bench.Qos().Reset();
        // Normal steps, the last with a backlog, then degraded ones on a
        // standing clock (never long enough to disconnect).
        for (int i = 0; i < row.normalSteps; ++i)
            bench.Step(i + 1 == row.normalSteps && row.degradedSteps > 0 ? 2 : 0);
        for (int i = 0; i < row.degradedSteps; ++i)
            bench.Step(2);
        EXPECT_EQ(bench.Qos().GetLongTermTargetRate(), row.want) << row.what;
    }
}

TEST(QualityControl, ALongTermTargetBelowOneStepFromTheConfigurationFallsToTheFloor)
{
    KxTest::TempMachine machine;
    std::ofstream(machine.Root() / "mirovasvc.config", std::ios::binary)
        << "<Configuration>\r\n<Profile width=\"1280\" height=\"720\" framerate=\"60000\">\r\n"
           "<setting name=\"QOSInitialBitrate\">50</setting>\r\n</Profile>\r\n</Configuration>\r\n";
    WDTest::MovableClock clock(0);
    CMirova_WD1 core(Platform::WindowsPath(machine.Root()) + "\\");
    core.SetClock(&clock);
    CWDActiveConnection connection(core);
    FakeSource source;
    connection.Qos().SetSource(&source, &source);
    connection.Qos().Reset();
    EXPECT_EQ(connection.Qos().GetLongTermTargetRate(), 50u);
    for (int i = 0; i < 11; ++i) {
        source.queued = 2;
        connection.Qos().CheckStreaming();
    }
    EXPECT_EQ(connection.Qos().GetLongTermTargetRate(), 6600u);
}

// Frames queued for the disconnect threshold end the connection: the core
// records a bad network and the connection goes through SIGNALPOOR.
TEST(QualityControl, ABacklogThatLastsDisconnectsForABadNetwork)
{
    WDTest::MovableClock clock(0);
    WDTest::Server server;
    server.core->SetClock(&clock);
    std::mutex mutex;
    std::vector<MirovaState_e> states;
    server.core->SetStateChangeCallback([&](MirovaHandle, MirovaState_e state) {
        std::lock_guard lock(mutex);
        states.push_back(state);
    });
    const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_RAWRTP);
    ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING));
    FakeSource source;
    std::vector<int> results;
    // As the streaming check does: under the connection lock.
    ASSERT_TRUE(server.core->WithConnection(handle, [&](CWDActiveConnection& connection) {
        CWDQOS2& qos = connection.Qos();
        qos.SetSource(&source, &source);
        qos.Reset();
        source.queued = 2;
        for (std::int64_t advance : {0, 5000, 4999, 1, 0, 0}) {
            clock.Advance(advance);
            results.push_back(qos.CheckStreaming());
        }
        qos.SetSource(nullptr, nullptr);
    }));
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 1, 1}));
    ASSERT_TRUE(server.WaitGone(handle));
    EXPECT_EQ(server.core->DisconnectReason(), MIROVA_DISCONNECT_BAD_NETWORK);
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(states.begin(), states.end(), MIROVA_STATE_CONNECTED_SIGNALPOOR), states.end());
    EXPECT_EQ(states.back(), MIROVA_STATE_DISCONNECTED);
}

// --- the connection's record -----------------------------------------------

// Through the core: the controller's drop count and long-term target, the
// statistics' totals and window, and the averages and frame rates of the
// core's report.
TEST(ConnectionInfo, CarriesTheControllerStatisticsAndReportFigures)
{
    WDTest::MovableClock clock(0);
    WDTest::Server server;
    server.core->SetClock(&clock);
    const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_RAWRTP);
    ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING));
    MirovaConnectionInfo_t info;
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(server.core->GetConnectionInfo(handle, 0, &info), MIROVA_STATUS_SUCCESS);
    EXPECT_EQ(info.uiVersion, 0u) << "zeroed without the connection-information flag";
    EXPECT_EQ(info.ullSourceReceivedBytes, 0u);
    MirovaConfig_t config;
    server.core->GetConfig(&config);
    config.uiFlags |= MirovaFlags::kConnectionInfo;
    server.core->SetConfig(&config);

    FakeSource source;
    // Two seconds of a stream at 10 frames per second, with one drop
    // request of the controller; as the core's threads do, under the
    // connection lock, which also holds the report back.
    ASSERT_TRUE(server.core->WithConnection(handle, [&](CWDActiveConnection& connection) {
        CWDQOS2& qos = connection.Qos();
        qos.SetSource(&source, &source);
        qos.Reset();
        for (std::uint32_t queued : {2, 6}) {
            source.queued = queued;
            qos.CheckStreaming();
        }
        qos.SetSource(nullptr, nullptr);
        CWDConnectionStatistics& statistics = connection.Statistics();
        for (int frame = 0; frame < 20; ++frame) {
            clock.Advance(frame ? 100 : 0);
            statistics.RecordSourceOutput(1000, 1, 0, 0, frame ? kP : kI);
            statistics.RecordSend(1000, frame ? kSentP : kSentHeaderI);
        }
        clock.Advance(100);
        statistics.ComputeRates();
    }));
    // The worker may have reported first, at the same time: the same figures.
    server.core->ReportStatus();
    ASSERT_EQ(server.core->GetConnectionInfo(handle, 0, &info), MIROVA_STATUS_SUCCESS);
    EXPECT_EQ(info.hMirovaHandle, handle);
    EXPECT_EQ(info.uiQoSDropCount, 1u);
    EXPECT_EQ(info.uiQoSLongTermTargetRate, 8000u);
    // 20 frames and 20000 bytes each way in 2000 ms.
    EXPECT_EQ(info.uiSourceFrameRate, 10000u);
    EXPECT_EQ(info.uiTransportFrameRate, 10000u);
    EXPECT_EQ(info.uiSourceAvgBitrate, 80u);
    EXPECT_EQ(info.uiTransportAvgBitrate, 80u);
    // Samples begin at 0, 500, 1000 and 1500; the newest event is at 1900.
    EXPECT_EQ(info.uiSampleWindow, 1900u);
    EXPECT_EQ(info.uiSourcePeakBitrate, 20000u * 8 / 1900);
    EXPECT_EQ(info.uiTransportPeakBitrate, 20000u * 8 / 1900);
    EXPECT_EQ(info.uiLinkQuality, 100u);
    EXPECT_EQ(info.uiAvgLinkQuality, 100u);
    EXPECT_EQ(info.ullSourceReceivedBytes, 20000u);
    EXPECT_EQ(info.ullTransportSentBytes, 20000u);

    // A later report without new counts keeps the figures.
    clock.Advance(5000);
    server.core->ReportStatus();
    MirovaConnectionInfo_t first;
    ASSERT_EQ(server.core->GetConnectionInfo(-1, 0, &first), MIROVA_STATUS_SUCCESS);
    EXPECT_EQ(first.uiSourceAvgBitrate, 80u);
    EXPECT_EQ(first.uiTransportFrameRate, 10000u);
}

// A stream source that only tells how many frames wait in it and, when it
// reports one, the skip period of its encoding.
class QueueSource : public CWDStreamSourceBase {
public:
    explicit QueueSource(CMirova& core) : CWDStreamSourceBase(core) {}
    int SourceProcess() override { return 0; }
    bool IsSourceOpen() override { return false; }
    int SourceOpen() override { return 0; }
    int SourceConfigure() override { return 0; }
    bool Start(bool) override { return true; }
    bool Pause() override { return true; }
    bool Stop() override { return true; }
    std::uint32_t GetQueuedFrames() override { return queued; }
    bool GetStreamQuality(WDStreamQuality& out) override
    {
        out = {};
        out.valid = 1;
        out.skipPeriod = skipPeriod;
        return reports;
    }
    std::atomic<std::uint32_t> queued{0};
    std::atomic<bool> reports{false};
    std::atomic<std::int32_t> skipPeriod{-1};
};

// Gives the connection a QueueSource as the core does: made under the state
// lock (it joins the core's handlers in its base's constructor, and a state
// change on the command thread would otherwise ask a source still being
// made) and outside the connection lock, handed over under it. Its buffer is
// stopped, so the send loop finds no frame in it. Set queued back to 0
// before the connection ends.
QueueSource* GiveQueueSource(WDTest::Server& server, MirovaHandle handle)
{
    std::lock_guard state(server.core->StateLock());
    auto made = std::make_unique<QueueSource>(*server.core);
    made->StreamBuffer()->Flush();
    QueueSource* source = made.get();
    const bool given = server.core->WithConnection(
        handle, [&](CWDActiveConnection& connection) { connection.streamSource = std::move(made); });
    return given ? source : nullptr;
}

// The Lat figure of the statistics lines: 0 without a stream source; with
// one, each report takes two parts of the frames queued in it now and one
// part of the figure before.
TEST(ConnectionReport, TheLatencyFigureFollowsTheFramesQueuedInTheSource)
{
    WDTest::MovableClock clock(0);
    WDTest::Server server;
    std::filesystem::create_directories(server.machine.Root() / "wd");
    MirovaConfig_t config;
    server.core->GetConfig(&config);
    config.uiFlags |= MirovaFlags::kLogEnable;
    server.core->SetConfig(&config);
    server.core->SetClock(&clock);
    const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_RAWRTP);
    ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING));

    QueueSource* source = nullptr;
    const struct {
        bool withSource;
        std::uint32_t queued;
    } reports[] = {{false, 0}, {true, 9}, {true, 9}, {true, 0}, {true, 3}};
    for (const auto& report : reports) {
        if (report.withSource && !source) {
            ASSERT_NE(source = GiveQueueSource(server, handle), nullptr);
        }
        ASSERT_TRUE(server.core->WithConnection(handle, [&](CWDActiveConnection& connection) {
            if (source)
                source->queued = report.queued;
            // A new count since the last report: the line is written.
            connection.current[2] += 1;
        }));
        // Whichever reports first (the worker or this call) writes the line.
        clock.Advance(1000);
        server.core->ReportStatus();
    }
    // Nothing waits when the connection ends with the server.
    source->queued = 0;

    std::string bytes;
    for (const auto& entry : std::filesystem::directory_iterator(server.machine.Root() / "wd"))
        if (entry.path().string().ends_with("_stats.log")) {
            std::ifstream in(entry.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    std::istringstream lines(WDText::Narrow(text));
    std::vector<int> latencies;
    for (std::string line; std::getline(lines, line);)
        if (const size_t at = line.find(" Lat="); at != std::string::npos)
            latencies.push_back(std::stoi(line.substr(at + 5)));
    // 0; (0 + 18) / 3; (6 + 18) / 3; (8 + 0) / 3; (2 + 6) / 3.
    EXPECT_EQ(latencies, (std::vector<int>{0, 6, 8, 2, 2}));
}

// The connection's record carries the skip period of the source's encoding:
// 0 without a source, from a source that reports none, and for none (-1).
TEST(ConnectionInfo, CarriesTheSkipPeriodTheSourceReports)
{
    WDTest::Server server;
    MirovaConfig_t config;
    server.core->GetConfig(&config);
    config.uiFlags |= MirovaFlags::kConnectionInfo;
    server.core->SetConfig(&config);
    const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_RAWRTP);
    ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING));
    const struct {
        bool withSource, reports;
        std::int32_t skipPeriod;
        std::uint32_t frameSkip;
    } cases[] = {
        {false, false, 0, 0}, {true, false, 4, 0}, {true, true, 4, 4}, {true, true, -1, 0}, {true, true, 0, 0},
    };
    QueueSource* source = nullptr;
    for (const auto& c : cases) {
        if (c.withSource && !source) {
            ASSERT_NE(source = GiveQueueSource(server, handle), nullptr);
        }
        if (source) {
            source->reports = c.reports;
            source->skipPeriod = c.skipPeriod;
        }
        MirovaConnectionInfo_t info;
        ASSERT_EQ(server.core->GetConnectionInfo(handle, 0, &info), MIROVA_STATUS_SUCCESS);
        EXPECT_EQ(info.uiQoSFrameSkip, c.frameSkip) << c.withSource << c.reports << c.skipPeriod;
    }
}

// --- statistics -------------------------------------------------------------

struct Event {
    enum Kind { Output, Send, Drop } kind;
    std::int64_t atMs; // after the first event
    std::uint32_t bytes = 0;
    std::uint32_t flags = 0;
    std::uint32_t delivered = 1;
    std::uint32_t dropped = 0;
    std::uint32_t depth = 0;
};

// The first event comes this long after the statistics object was made.
constexpr std::int64_t kFirstEventMs = 250;

// Plays the events on the bench's clock, which starts at 0.
void Play(Bench& bench, CWDConnectionStatistics& statistics, const std::vector<Event>& events)
{
    for (const Event& e : events) {
        bench.clock.Advance(kFirstEventMs + e.atMs - bench.clock.NowMs());
        switch (e.kind) {
        case Event::Output:
            statistics.RecordSourceOutput(e.bytes, e.delivered, e.dropped, e.depth, e.flags);
            break;
        case Event::Send:
            statistics.RecordSend(e.bytes, e.flags);
            break;
        case Event::Drop:
            statistics.RecordDrop();
            break;
        }
    }
}

TEST(ConnectionStatistics, SamplesWindowsAndRates)
{
    Bench bench;
    CWDConnectionStatistics& statistics = bench.Statistics();
    WDStatisticsSample window;
    EXPECT_EQ(statistics.GetWindow(window, 0, 1), 0u);
    Play(bench, statistics,
         {
             {Event::Output, 0, 1000, kI | WDStatisticsFlags::kEncoderMark, 1, 0, 2},
             {Event::Send, 0, 1000, kSentHeaderI},
             {Event::Output, 100, 500, kP, 1, 0, 3},
             {Event::Send, 100, 500, kSentP},
             {Event::Output, 400, 400, kP, 0, 1, 4},
             {Event::Output, 500, 600, kP},
             {Event::Send, 700, 600, kSentP},
             {Event::Output, 1000, 700, kP},
             {Event::Output, 1500, 800, kP},
             {Event::Send, 1999, 100, kSentP},
             {Event::Output, 2000, 900, kP},
         });
    // Samples begin at 0, 500, 1000, 1500 and 2000.
    struct Row {
        std::uint32_t mask, span, covered;
        std::int64_t firstMs;
        std::uint32_t sourceBytes, sentBytes, events;
    };
    const Row rows[] = {
        {0, 1, 500, 1500, 1700, 100, 3},
        {0, 1500, 1500, 500, 3000, 700, 6},
        {0, 2000, 2000, 0, 4900, 2200, 11},
        {0, 2001, 0, 0, 4900, 2200, 11}, // every sample added, the span not reached
    };
    for (const Row& row : rows) {
        EXPECT_EQ(statistics.GetWindow(window, row.mask, row.span), row.covered) << row.span;
        EXPECT_EQ(window.firstMs, row.firstMs) << row.span;
        EXPECT_EQ(window.lastMs, 2000) << row.span;
        EXPECT_EQ(window.sourceBytes, row.sourceBytes) << row.span;
        EXPECT_EQ(window.sentBytes, row.sentBytes) << row.span;
        EXPECT_EQ(window.events, row.events) << row.span;
    }
    // The whole connection's counts, in five samples.
    EXPECT_EQ(window.begun, 5u);
    EXPECT_EQ(window.iDelivered, 1u);
    EXPECT_EQ(window.iSent, 1u);
    EXPECT_EQ(window.pDelivered, 5u);
    EXPECT_EQ(window.pDropped, 1u);
    EXPECT_EQ(window.pSent, 3u);
    EXPECT_EQ(window.marked, 1u);
    EXPECT_EQ(window.sourceOutputs, 7u);
    EXPECT_EQ(window.queueDepthSum, 9u);

    statistics.ComputeRates();
    MirovaConnectionInfo_t info{};
    statistics.GetConnectionInfo(info);
    EXPECT_EQ(info.uiSampleWindow, 1500u);
    EXPECT_EQ(info.uiSourcePeakBitrate, 3000u * 8 / 1500);
    EXPECT_EQ(info.uiTransportPeakBitrate, 700u * 8 / 1500);
    EXPECT_EQ(info.ullSourceReceivedBytes, 4900u);
    EXPECT_EQ(info.ullTransportSentBytes, 2200u);
    EXPECT_EQ(info.uiLinkQuality, 100u);
    EXPECT_EQ(info.uiAvgLinkQuality, 100u);

    // The connection's counters: events, headers sent, I, P, bytes.
    const auto counters = statistics.CurrentCounters();
    using Halves = std::pair<std::uint64_t, std::uint64_t>;
    const auto halves = [](std::uint64_t word) { return Halves{word & 0xFFFFFFFF, word >> 32}; };
    EXPECT_EQ(halves(counters[2]), (Halves{11, 1}));
    EXPECT_EQ(halves(counters[3]), (Halves{1, 1}));
    EXPECT_EQ(halves(counters[4]), (Halves{5, 3}));
    EXPECT_EQ(halves(counters[5]), (Halves{4900, 2200}));

    // The open sample reaches to its newest event.
    Play(bench, statistics, {{Event::Output, 2300, 1000, kP}});
    EXPECT_EQ(statistics.GetWindow(window, 0, 1500), 1800u);
    EXPECT_EQ(window.firstMs, 500);
    EXPECT_EQ(window.lastMs, 2300);
    EXPECT_EQ(window.begun, 4u);
}

// A frame drop opens a sample of its own: while it is the newest no window
// is covered; afterwards windows reach back to it and no further.
TEST(ConnectionStatistics, AFrameDropBoundsTheWindow)
{
    Bench bench;
    CWDConnectionStatistics& statistics = bench.Statistics();
    Play(bench, statistics,
         {
             {Event::Output, 0, 1000, kP},
             {Event::Output, 500, 1000, kP},
             {Event::Output, 1000, 1000, kP},
             {Event::Drop, 1100},
             {Event::Output, 1200, 300, kP},
         });
    statistics.ComputeRates();
    MirovaConnectionInfo_t info{};
    statistics.GetConnectionInfo(info);
    EXPECT_EQ(info.uiSampleWindow, 0u);
    EXPECT_EQ(info.uiSourcePeakBitrate, 0u);
    EXPECT_EQ(statistics.DropEvents(), 1u);

    Play(bench, statistics, {{Event::Output, 1600, 500, kP}});
    WDStatisticsSample window;
    EXPECT_EQ(statistics.GetWindow(window, WDStatisticsSample::kFrameDrop, 5000), 500u);
    EXPECT_EQ(window.firstMs, 1100);
    EXPECT_EQ(window.sourceBytes, 800u);
    EXPECT_EQ(window.flags, WDStatisticsSample::kFrameDrop);
    // The sample the drop closed ends just before it.
    EXPECT_EQ(statistics.GetWindow(window, 0, 5000), 0u);
    EXPECT_EQ(window.firstMs, 0);
    statistics.ComputeRates();
    statistics.GetConnectionInfo(info);
    EXPECT_EQ(info.uiSampleWindow, 500u);
    EXPECT_EQ(info.uiSourcePeakBitrate, 800u * 8 / 500);
}

// A ring of four samples keeps the newest four.
TEST(ConnectionStatistics, TheRingKeepsTheNewestSamples)
{
    Bench bench;
    // Counting into the bench connection's counters, on the bench's clock.
    struct : IWDStatisticsOwner {
        IRTSPClock* clock;
        IRTSPClock& Clock() override { return *clock; }
    } owner;
    owner.clock = &bench.clock;
    CWDConnectionStatistics statistics(owner, bench.connection->current, 4);
    std::vector<Event> events;
    for (int i = 0; i < 10; ++i)
        events.push_back({Event::Output, i * 500, 100u + i, kP});
    Play(bench, statistics, events);
    WDStatisticsSample window;
    EXPECT_EQ(statistics.GetWindow(window, 0, 1500), 1500u);
    EXPECT_EQ(window.firstMs, 3000);
    EXPECT_EQ(window.sourceBytes, 106u + 107 + 108 + 109);
    EXPECT_EQ(statistics.GetWindow(window, 0, 1501), 0u);
}

// The source's thread and the send path count while the core's threads
// compute rates and read the counters.
TEST(ConnectionStatistics, CountsFromSeveralThreadsAddUp)
{
    Bench bench;
    bench.Qos().Reset();
    CWDConnectionStatistics& statistics = bench.Statistics();
    constexpr int kEach = 2000;
    std::thread source([&] {
        for (int i = 0; i < kEach; ++i)
            statistics.RecordSourceOutput(10, 1, 0, 1, kP);
    });
    std::thread send([&] {
        for (int i = 0; i < kEach; ++i) {
            statistics.RecordSend(10, kSentP);
            if (i % 100 == 0)
                bench.clock.Advance(1);
        }
    });
    // The encoder source configuring while the controller steps.
    std::thread quality([&, configured = bench.source.quality]() mutable {
        for (int i = 0; i < 200; ++i) {
            configured.targetBitrate = 4000000 + 1000 * i;
            bench.Qos().SetStreamQuality(configured);
            i % 2 ? bench.Qos().EnableFrameSkip() : bench.Qos().DisableFrameSkip();
        }
    });
    for (int i = 0; i < 200; ++i) {
        statistics.ComputeRates();
        statistics.CurrentCounters();
        bench.Step(i % 8);
    }
    source.join();
    send.join();
    quality.join();
    MirovaConnectionInfo_t info{};
    statistics.GetConnectionInfo(info);
    EXPECT_EQ(info.ullSourceReceivedBytes, 10u * kEach);
    EXPECT_EQ(info.ullTransportSentBytes, 10u * kEach);
    EXPECT_EQ(statistics.CurrentCounters()[2] & 0xFFFFFFFF, 2u * kEach);
}

} // namespace
