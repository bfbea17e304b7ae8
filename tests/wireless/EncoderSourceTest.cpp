// The encoder source over the stand-in encode library: the session it
// creates for its connection, the configuration it derives from the encoder
// profile and the connection, the frames it delivers checked against the
// library's journal, key-frame requests, quality adjustments, pause, the
// drop rules, audio format changes, DIRECT_RTP, and the library's failures
// (set with kxvexo), none of which may hang or crash it. Streams are
// 176 x 144 at 30 frames per second.
#include "standins/vexo/VexoControl.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Wait.h"
#include "tests/wireless/ServerFixture.h"
#include "wireless/quality/CWDConnectionStatistics.h"
#include "wireless/quality/CWDQOS2.h"
#include "wireless/stream/CWDStreamSourceKodo.h"
#include "wireless/stream/H264Format.h"
#include "wireless/stream/RTPTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The frame size matters to the intra-refresh cases below: 176 x 144 is 11 x 9 = 99 macroblocks of
// 16 x 16, so a count divided among slices does not come out even.
constexpr std::uint32_t kWidth = 176;
constexpr std::uint32_t kHeight = 144;
constexpr std::uint32_t kRate = 30;
// Used both as a mask and as the expected value: a key frame has to carry both parameter sets, any
// other frame neither.
constexpr std::uint32_t kHeaderFlags = WDFrameFlags::kSequenceParameterSet | WDFrameFlags::kPictureParameterSet;
constexpr std::uint16_t kBothStreams = WDStreams::kAudio | WDStreams::kVideo;

// Returns the tool's result, which the tests compare with 0, so that a setting that did not take
// is reported as such and not mistaken for behaviour of the source.
int Kxvexo(const std::vector<std::string>& args)
{
    return KxTest::RunTool("kxvexo", args);
}

std::string Configuration(const std::string& settings)
{
    return "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n" + settings + "\r\n</Configuration>\r\n";
}

// Finds the text as a part of any line captured since the capture began. A match therefore says
// nothing about how often or in what order something was logged, and a text logged early in a test
// also satisfies a check made late.
bool Logged(KxTest::DebugOutputCapture& log, const std::string& text)
{
    const std::vector<std::string> lines = log.Texts();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

WDStreamSourceSettings EncoderSettings()
{
    WDStreamSourceSettings settings;
    settings.sourceKind = WDStreamSourceSettings::kEncoderKind;
    return settings;
}

// The tuple holds references into q and no copies, so it may be compared within the same
// expression but must not be kept longer than the quality it was made from.
auto Fields(const WDStreamQuality& q)
{
    return std::tie(q.valid, q.width, q.height, q.frameRate, q.apply, q.targetBitrate, q.peakBitrate, q.keyFramePeriod,
                    q.gopLength, q.skipPeriod, q.markedFrames, q.intraRefreshMacroblocks);
}

// Counts what the encoder made and not what the source delivered. A test takes the count before it
// asks for a key frame and waits for it to grow, which works however many frames are still queued.
size_t KeyFramesMade()
{
    const auto journal = VexoSim::ReadFrameJournal();
    return static_cast<size_t>(
        std::count_if(journal.begin(), journal.end(), [](const VexoSim::JournalFrame& f) { return f.key; }));
}

// One frame as the test took it from the stream buffer.
struct Frame {
    std::int32_t type;
    std::int32_t flags;
    std::int64_t timeStamp;
    // A copy of its own, since the frame's memory goes back to the stream buffer as soon as it is
    // released.
    std::vector<std::uint8_t> bytes;
};

// Plays the send loop: takes the frames a source queues and releases them.
struct Taker {
    // Only borrows the source. Whoever uses a Taker keeps the source alive for as long as frames
    // are taken.
    explicit Taker(CWDStreamSourceBase* s) : source(s) {}

    // The frames queued now.
    void Drain()
    {
        WDFrameDescriptor frame;
        while (source->GetQueuedFrames() > 0 && source->DequeueFrame(frame)) {
            // The bytes have to be copied before the release below, after which the ring may use
            // their space for another frame.
            taken.push_back({frame.frameType, frame.flags, frame.timeStamp,
                             std::vector<std::uint8_t>(frame.bytes, frame.bytes + frame.size)});
            source->ReleaseFrame(frame);
        }
    }
    bool TakeUntil(const std::function<bool()>& done)
    {
        // Drains before each look at the condition, so the condition sees the newest frames, and
        // the stream buffer does not fill up while a test waits for something other than frames.
        // The result is false if the condition did not come true in time.
        return KxTest::WaitUntil([&] {
            Drain();
            return done();
        });
    }
    bool TakeFrames(size_t count)
    {
        // The count is the total since the Taker was made, not the number of further frames: a
        // test that wants 8 more passes taken.size() + 8. More than count may be taken, because a
        // drain empties the queue.
        return TakeUntil([&] { return taken.size() >= count; });
    }
    size_t Count(std::int32_t type) const
    {
        return static_cast<size_t>(
            std::count_if(taken.begin(), taken.end(), [&](const Frame& f) { return f.type == type; }));
    }
    // The journal's frames made up to the newest one taken, each with whether it was taken.
    std::vector<std::pair<VexoSim::JournalFrame, bool>> Journal() const
    {
        // Made and taken frames are matched by time stamp. With stamps 0, 1, 2, 3 made and 0, 2
        // taken, the result is 0 taken, 1 not taken, 2 taken. Frame 3 is left out, because it may
        // merely not have been delivered yet and must not pass for a dropped one. If nothing was
        // taken, the result is empty.
        std::set<std::int64_t> stamps;
        for (const Frame& f : taken)
            stamps.insert(f.timeStamp);
        std::vector<std::pair<VexoSim::JournalFrame, bool>> result;
        for (const VexoSim::JournalFrame& frame : VexoSim::ReadFrameJournal())
            if (!taken.empty() && frame.timeStamp <= taken.back().timeStamp)
                result.emplace_back(frame, stamps.count(frame.timeStamp) > 0);
        return result;
    }

    CWDStreamSourceBase* source;
    std::vector<Frame> taken;
};

// Checks that the frames taken are the journal's, in order, with the types
// and parameter sets of the frames made.
void ExpectTakenAsJournaled(const Taker& taker)
{
    // Compares index by index from the first frame made, so one dropped frame shifts all later
    // ones and fails them. It therefore suits only tests in which nothing may be dropped. The
    // journal may be longer than what was taken, since the encoder can be ahead of the test.
    const auto journal = VexoSim::ReadFrameJournal();
    // Guards the indexing of the journal below. Being a fatal check it leaves only this function,
    // not the test that called it.
    ASSERT_LE(taker.taken.size(), journal.size());
    for (size_t i = 0; i < taker.taken.size(); ++i) {
        const Frame& frame = taker.taken[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(frame.timeStamp, journal[i].timeStamp);
        EXPECT_EQ(frame.type, journal[i].key ? WDFrameType::kI : WDFrameType::kP);
        // Masked, so that other flags a frame carries do not matter here.
        EXPECT_EQ(frame.flags & kHeaderFlags, journal[i].key ? kHeaderFlags : 0);
    }
}

// The stand-in library beside the programs, showing its test pattern
// whatever display the tests run on.
class EncoderSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY");
        Platform::SetDriverLibraryDirectory(KxTest::BinDir());
    }
    // Undoes the setting of SetUp, so that the directory does not stay in force for tests outside
    // this fixture.
    void TearDown() override { Platform::SetDriverLibraryDirectory({}); }
};

// A core in test mode, a connection outside its list that asks for a small
// stream in a format, and the connection's encoder source.
struct Bench {
    explicit Bench(MirovaStreamFormat_e format = MIROVA_STREAMFORMAT_TS_VIDEO, const std::string& configuration = {})
        : server(0, nullptr, configuration), connection(std::make_unique<CWDActiveConnection>(*server.core))
    {
        connection->remote.eStreamFormat = format;
        // These are starting values only. The source reads them when it is opened and configured,
        // so a test may still change them, or the profile, between making the Bench and calling
        // Begin.
        MirovaConnectionConfig_t& active = connection->active;
        active.uiTargetWidth = kWidth;
        active.uiTargetHeight = kHeight;
        active.uiTargetFPSNumerator = kRate;
        active.uiTargetFPSDenominator = 1;
        // The connection's maximum latency is what the source takes as its drop threshold when it
        // is configured.
        active.uiMaxLatency = CWDStreamSourceBase::kDefaultDropThreshold;
        connection->streamSource = std::make_unique<CWDStreamSourceKodo>(*server.core);
        Source().AttachConnection(connection.get());
        Source().SetConfig(EncoderSettings());
        // Can only be set here: the Taker is a member and is built with a null pointer before the
        // constructor's body has made the source.
        taker.source = &Source();
    }
    // The cast holds because the constructor put a source of exactly this type into the
    // connection. It must not be called once the connection has been reset.
    CWDStreamSourceKodo& Source() { return static_cast<CWDStreamSourceKodo&>(*connection->streamSource); }
    // The encoder profile the source finds for the connection's stream.
    WDEncoderProfile& Profile()
    {
        // Returns a reference, so a test that changes a field changes the profile the source will
        // read. The look-up goes by the connection's present size, so a test with another size has
        // to set that first. The rate is in thousandths of a frame per second: 30 x 1000 = 30000.
        const MirovaConnectionConfig_t& active = connection->active;
        return server.core->Profiles().FindEncoderProfile(active.uiTargetWidth, active.uiTargetHeight, kRate * 1000);
    }
    void Begin(bool paused = false)
    {
        // A fatal failure here only leaves Begin. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE, or they would go on waiting for frames from a source that never
        // started.
        ASSERT_EQ(Source().SourceOpen(), 0);
        ASSERT_EQ(Source().SourceConfigure(), 0);
        ASSERT_TRUE(Source().Start(paused));
    }
    // Stops the source and checks that it closed.
    void End()
    {
        // Tests that read the whole journal do so after this call, when the encoder makes no more
        // frames and the journal no longer grows under them.
        EXPECT_TRUE(Source().Stop());
        EXPECT_EQ(Source().State(), WDSourceState::kClosed);
        EXPECT_FALSE(Source().IsSourceOpen());
    }
    // The leading colons are needed: without them the name would find this member again and not
    // the function above.
    bool Logged(const std::string& text) { return ::Logged(log, text); }

    // The order of the members matters, as they are destroyed from the last to the first. The
    // connection with its source goes before the server whose core both refer to, and the log is
    // last, so it still captures what is logged while the others shut down.
    KxTest::DebugOutputCapture log;
    WDTest::Server server;
    std::unique_ptr<CWDActiveConnection> connection;
    Taker taker{nullptr};
};

// --- open -------------------------------------------------------------------

TEST_F(EncoderSource, OpensASessionOfTheConnectionsSizeRateAndFormat)
{
    // The output selection alone does not tell which streams are wanted: raw video, raw audio and
    // raw audio with video share DEM_OUTPUT_SELECT_AV_RAW and differ only in the enabled streams.
    // An unknown format is treated like raw audio and video.
    const struct {
        MirovaStreamFormat_e format;
        std::uint32_t select;
        std::uint16_t streams;
    } cases[] = {
        {MIROVA_STREAMFORMAT_RAW_VIDEO, DEM_OUTPUT_SELECT_AV_RAW, WDStreams::kVideo},
        {MIROVA_STREAMFORMAT_TS_VIDEO, DEM_OUTPUT_SELECT_VIDEO_TS, WDStreams::kVideo},
        {MIROVA_STREAMFORMAT_RAW_AUDIO, DEM_OUTPUT_SELECT_AV_RAW, WDStreams::kAudio},
        {MIROVA_STREAMFORMAT_TS_AUDIO, DEM_OUTPUT_SELECT_AUDIO_TS, WDStreams::kAudio},
        {MIROVA_STREAMFORMAT_TS_AV, DEM_OUTPUT_SELECT_AV_TS, kBothStreams},
        {MIROVA_STREAMFORMAT_RAW_AV, DEM_OUTPUT_SELECT_AV_RAW, kBothStreams},
        {MIROVA_STREAMFORMAT_UNKNOWN, DEM_OUTPUT_SELECT_AV_RAW, kBothStreams},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stream format " + std::to_string(c.format));
        Bench bench(c.format);
        CWDStreamSourceKodo& source = bench.Source();
        EXPECT_FALSE(source.IsSourceOpen());
        ASSERT_EQ(source.SourceOpen(), 0);
        EXPECT_TRUE(source.IsSourceOpen());
        EXPECT_EQ(source.State(), WDSourceState::kOpen);
        EXPECT_EQ(source.DriverVersion(), static_cast<std::uint32_t>(DEM_INTERFACE_VERSION));
        const DEMCreateIn& request = source.CreateRequest();
        EXPECT_EQ(request.outputSelect, c.select);
        EXPECT_EQ(source.EnabledStreams(), c.streams);
        EXPECT_EQ(request.width, kWidth);
        EXPECT_EQ(request.height, kHeight);
        EXPECT_EQ(request.frameRateNumerator, kRate);
        EXPECT_EQ(request.frameRateDenominator, 1u);
        EXPECT_EQ(request.flags, static_cast<std::uint32_t>(DEM_CREATE_FLAG_HDCP));
        EXPECT_EQ(request.hdcpVersion, 0x20u);
        EXPECT_EQ(request.usage, 1u);
        EXPECT_EQ(request.profile, bench.Profile().Profile);
        EXPECT_EQ(request.level, bench.Profile().Level);
        // SourceOpen has three results: 0 when it made a session, 1 when one is open already, -1
        // when the encoder refused. The second call must leave the session as it is, which End
        // then closes.
        EXPECT_EQ(source.SourceOpen(), 1) << "open already";
        bench.End();
    }
}

TEST_F(EncoderSource, TheCreateRequestTakesTheDisplaysLocationAndDefaultsWhereNothingIsSaid)
{
    Bench bench;
    bench.connection->display.iDisplayBus = 0x23;
    bench.connection->display.iDisplayDevice = 0x1F;
    bench.connection->display.iDisplayFunction = 5;
    ASSERT_EQ(bench.Source().SourceOpen(), 0);
    const DEMCreateIn& located = bench.Source().CreateRequest();
    EXPECT_EQ(located.flags, static_cast<std::uint32_t>(DEM_CREATE_FLAG_HDCP | DEM_CREATE_FLAG_PCI_LOCATION));
    // The bus goes to the bits from 8 up, the device to bits 3 to 7 and the function to bits 0 to
    // 2: 0x2300 | 0xF8 | 5 = 0x23FD. The device 0x1F is the largest that fits its five bits, so an
    // overlap with its neighbours would show.
    EXPECT_EQ(located.pciLocation, 0x23u << 8 | 0x1Fu << 3 | 5u);
    bench.End();

    // A connection without size and rate, and none at all: 1280 x 720 at 60.
    bench.connection->active.uiTargetWidth = 0;
    // A zero in either part is enough to discard the whole pair. The height is still 144 and the
    // numerator still 30, and yet 1280 x 720 and 60/1 are expected below.
    bench.connection->active.uiTargetFPSDenominator = 0;
    CWDStreamSourceKodo unattached(*bench.server.core);
    unattached.SetConfig(EncoderSettings());
    // The first of the two was opened and closed above, so this also shows that a closed source
    // can be opened again and then takes its request afresh from the connection.
    for (CWDStreamSourceKodo* source : {&bench.Source(), &unattached}) {
        ASSERT_EQ(source->SourceOpen(), 0);
        const DEMCreateIn& request = source->CreateRequest();
        EXPECT_EQ(request.width, 1280u);
        EXPECT_EQ(request.height, 720u);
        EXPECT_EQ(request.frameRateNumerator, 60u);
        EXPECT_EQ(request.frameRateDenominator, 1u);
        EXPECT_TRUE(source->Stop());
    }
    // Read after Stop: the create request and the enabled streams outlast the session they were
    // made for. With no connection to name a format, the selection is that of the unknown format.
    EXPECT_EQ(unattached.CreateRequest().outputSelect, static_cast<std::uint32_t>(DEM_OUTPUT_SELECT_AV_RAW));
    EXPECT_EQ(unattached.EnabledStreams(), kBothStreams);
    EXPECT_TRUE(bench.Logged("outputSelect=DEM_OUTPUT_SELECT_AV_RAW(no connection info)"));
}

TEST_F(EncoderSource, AFrameRateBeyondThirtyTwoBitsIsLoggedAndTheEncoderRefusesIt)
{
    Bench bench;
    // In thousandths of a frame per second this is 4294967295 x 1000 = 4294967295000, far more
    // than 32 bits hold.
    bench.connection->active.uiTargetFPSNumerator = 0xFFFFFFFF;
    EXPECT_EQ(bench.Source().SourceOpen(), -1);
    EXPECT_FALSE(bench.Source().IsSourceOpen());
    EXPECT_TRUE(bench.Logged("unexpected rounding difference: 4294967295000 != "));
    EXPECT_TRUE(bench.Logged("DEM failed create"));
    // Without a session there is nothing to configure, while Stop must still succeed on a source
    // that never came to run.
    EXPECT_EQ(bench.Source().SourceConfigure(), -1);
    EXPECT_TRUE(bench.Source().Stop());
}

// --- configuration ------------------------------------------------------------

TEST_F(EncoderSource, ConfiguresKeyFramesGopIntraRefreshAndRatesFromTheProfileAndTheConnection)
{
    // A zero leaves a setting unsaid. Key-frame distances in frames: header frequency 10000 gives
    // 10000 x 60 / 1000 = 600; an IDR interval of 5 s at 30 frames per second gives 150; a GOP of
    // 4 s beats an IDR interval of 2 s with 120, one of equal length changes nothing; the
    // connection's own 90 replaces the 600. Intra refresh divides the macroblocks by the slices:
    // 80 x 45 / 8 = 450, and 99 / 8 = 12 rounded down. A macroblock count of its own goes before
    // the slices, and a single slice means no refresh.
    const struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint32_t headerFreq, idrSeconds, gopSeconds, intraMBs, slices;
        std::uint32_t minKeyRate, target, peak;
        std::uint32_t gop, macroblocks;
    } cases[] = {
        {"header frequency", kWidth, kHeight, 10000, 0, 0, 0, 0, 0, 0, 0, 600, 0},
        {"IDR interval", kWidth, kHeight, 10000, 5, 0, 0, 0, 0, 0, 0, 150, 0},
        {"GOP longer than the IDR interval", kWidth, kHeight, 10000, 2, 4, 0, 0, 0, 0, 0, 120, 0},
        {"GOP not longer than the IDR interval", kWidth, kHeight, 10000, 3, 3, 0, 0, 0, 0, 0, 90, 0},
        {"the connection's key rate", kWidth, kHeight, 10000, 0, 0, 0, 0, 90, 0, 0, 90, 0},
        {"intra refresh by slices", 1280, 720, 10000, 5, 0, 0, 8, 0, 0, 0, 150, 450},
        {"intra refresh by slices, small", kWidth, kHeight, 10000, 5, 0, 0, 8, 0, 0, 0, 150, 12},
        {"intra refresh by macroblocks", kWidth, kHeight, 10000, 5, 0, 77, 8, 0, 0, 0, 150, 77},
        {"one slice", kWidth, kHeight, 10000, 5, 0, 0, 1, 0, 0, 0, 150, 0},
        {"the connection's rates", kWidth, kHeight, 10000, 5, 0, 0, 0, 0, 500000, 700000, 150, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        MirovaConnectionConfig_t& active = bench.connection->active;
        // The size has to be in place before Profile is called below, or the changes would go to
        // the profile of another size.
        active.uiTargetWidth = c.width;
        active.uiTargetHeight = c.height;
        active.uiMinKeyRate = c.minKeyRate;
        active.uiTargetBitrate = c.target;
        active.uiMaxBitrate = c.peak;
        active.uiMaxLatency = 9;
        WDEncoderProfile& profile = bench.Profile();
        profile.HeaderFreq = c.headerFreq;
        profile.IDRIntervalSec = c.idrSeconds;
        profile.GOPSizeSec = c.gopSeconds;
        profile.IntraRefreshMBs = c.intraMBs;
        profile.NumIntraRefreshSlices = c.slices;
        CWDStreamSourceKodo& source = bench.Source();
        WDStreamQuality quality;
        // Before the source is open both calls have to refuse, and neither may spoil the opening
        // that follows.
        EXPECT_FALSE(source.GetStreamQuality(quality)) << "not open";
        EXPECT_EQ(source.SourceConfigure(), -1) << "not open";
        ASSERT_EQ(source.SourceOpen(), 0);
        ASSERT_EQ(source.SourceConfigure(), 0);
        ASSERT_TRUE(source.GetStreamQuality(quality));
        WDStreamQuality expected;
        expected.valid = 1;
        expected.width = c.width;
        expected.height = c.height;
        expected.frameRate = kRate * 1000;
        // A rate the connection does not name comes from the profile, for the target and the peak
        // each on its own.
        expected.targetBitrate = c.target ? c.target : profile.InitialTargetBitrate;
        expected.peakBitrate = c.peak ? c.peak : profile.InitialPeakBitrate;
        // One number serves for both: the key-frame period and the GOP length are configured
        // alike.
        expected.keyFramePeriod = expected.gopLength = c.gop;
        // -1 stands for no skipping at all. The adjustment test below shows that 0 is taken as the
        // same.
        expected.skipPeriod = -1;
        expected.intraRefreshMacroblocks = c.macroblocks;
        EXPECT_EQ(Fields(quality), Fields(expected));
        // Quality control has to start from what the encoder really runs with, so that its later
        // adjustments are compared with the right values.
        EXPECT_EQ(Fields(bench.connection->Qos().CurrentQuality()), Fields(expected)) << "handed to quality control";
        EXPECT_EQ(source.DropThreshold(), 9);
        bench.End();
    }
}

// --- frames ---------------------------------------------------------------------

TEST_F(EncoderSource, DeliversTheFramesTheEncoderMadeWithTheirTypesUntilStopped)
{
    const struct {
        MirovaStreamFormat_e format;
        bool transportStream;
    } cases[] = {
        {MIROVA_STREAMFORMAT_TS_VIDEO, true},
        {MIROVA_STREAMFORMAT_TS_AV, true},
        {MIROVA_STREAMFORMAT_RAW_VIDEO, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stream format " + std::to_string(c.format));
        Bench bench(c.format);
        // A key frame every 10 frames (HeaderFreq x 60 / 1000).
        bench.Profile().IDRIntervalSec = 0;
        // 167 x 60 / 1000 = 10.02, cut to 10. The IDR interval is 0, because any other value would
        // be used in place of the header frequency.
        bench.Profile().HeaderFreq = 167;
        ASSERT_NO_FATAL_FAILURE(bench.Begin());
        ASSERT_TRUE(bench.taker.TakeFrames(24));
        bench.End();
        // Has to come before the loop below, which reads journal[i] for frame i and so depends on
        // both lists running in step.
        ExpectTakenAsJournaled(bench.taker);
        const auto journal = VexoSim::ReadFrameJournal();
        // Key frames are the numbers 0, 10 and 20, so the 24 frames taken hold at least three.
        EXPECT_GE(bench.taker.Count(WDFrameType::kI), 3u);
        for (size_t i = 0; i < bench.taker.taken.size(); ++i) {
            const std::vector<std::uint8_t>& bytes = bench.taker.taken[i].bytes;
            ASSERT_FALSE(bytes.empty());
            if (c.transportStream) {
                // A transport stream is made of 188-byte packets that each begin with the sync
                // byte 0x47, so a frame must start on a packet and hold whole ones.
                EXPECT_EQ(bytes[0], 0x47);
                EXPECT_EQ(bytes.size() % 188, 0u);
            } else {
                // Raw video passes through with nothing added, so the size has to equal the one
                // the encoder noted.
                EXPECT_EQ(bytes.size(), journal[i].bytes) << "the access unit itself";
            }
        }
        // Every output the source handled was counted, in the statistics too.
        MirovaConnectionInfo_t info{};
        bench.connection->Statistics().GetConnectionInfo(info);
        EXPECT_EQ(info.ullSourceReceivedBytes, bench.Source().GetTotalSourceBytes());
        // Not an equality: the source may have handled frames after the last drain, and those were
        // never taken.
        EXPECT_GE(bench.Source().GetSourceFrames(), bench.taker.taken.size());
        // Holds for TS_AV too: an output of a stream that has video counts as a frame, whatever
        // audio goes with it.
        EXPECT_EQ(bench.Source().GetSourceAudioOutputs(), 0u);
    }
}

TEST_F(EncoderSource, AnAudioOnlyStreamCountsItsOutputsAndQueuesNoFrame)
{
    for (MirovaStreamFormat_e format : {MIROVA_STREAMFORMAT_RAW_AUDIO, MIROVA_STREAMFORMAT_TS_AUDIO}) {
        SCOPED_TRACE("stream format " + std::to_string(format));
        Bench bench(format);
        ASSERT_NO_FATAL_FAILURE(bench.Begin());
        // Waits without the Taker, since the point is that nothing gets queued. The counter of
        // audio outputs is the only sign of progress here.
        ASSERT_TRUE(KxTest::WaitUntil([&] { return bench.Source().GetSourceAudioOutputs() >= 5; }));
        EXPECT_EQ(bench.Source().GetSourceFrames(), 0u);
        EXPECT_EQ(bench.Source().GetQueuedFrames(), 0u);
        bench.End();
    }
}

TEST_F(EncoderSource, AKeyFrameRequestBringsAnIFrame)
{
    Bench bench;
    bench.Profile().IDRIntervalSec = 0; // 600 frames from one key frame to the next
    ASSERT_NO_FATAL_FAILURE(bench.Begin());
    ASSERT_TRUE(bench.taker.TakeFrames(4));
    EXPECT_EQ(bench.taker.Count(WDFrameType::kI), 1u) << "the first frame only";
    EXPECT_TRUE(bench.Source().RequestKeyFrame());
    // Asking for exactly two relies on the long key-frame period set above. With a short one a
    // third key frame could arrive in the same drain and the condition would be missed.
    ASSERT_TRUE(bench.taker.TakeUntil([&] { return bench.taker.Count(WDFrameType::kI) == 2; }));
    bench.End();
    ExpectTakenAsJournaled(bench.taker);
    EXPECT_TRUE(bench.Logged("TriggerKeyFrame: DEMSetConfig"));
}

// A stream that is not what the sink was told (told here while the source
// runs, as if the encoder had ignored it) is a fault: it is logged, and the
// encoder session is made again for what the sink was told, whose key frames
// then say that format. A stream is made again once.
TEST_F(EncoderSource, AStreamThatIsNotWhatTheSinkWasToldIsLoggedAndMadeAgain)
{
    Bench bench;
    ASSERT_NO_FATAL_FAILURE(bench.Begin());
    ASSERT_TRUE(bench.taker.TakeFrames(2));
    // Yields nothing for a frame in which no format is found. Such an empty result compares
    // unequal to every format, so P frames simply do not match below.
    const auto formatOf = [](const Frame& frame) { return FindH264Format(frame.bytes.data(), frame.bytes.size()); };
    // The first frame is a key frame and carries the parameter sets the format is read from.
    const std::optional<WDH264Format> first = formatOf(bench.taker.taken.front());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (WDH264Format{kWidth, kHeight, bench.Profile().Profile, bench.Profile().Level}));

    constexpr std::uint32_t kHigh = 100, kLevel41 = 41;
    // Differs from the running stream only in profile and level. The size stays the same, so the
    // fault has to be found from those two alone.
    bench.connection->SetNegotiated({true, kWidth, kHeight, kRate, kHigh, kLevel41, 0x1241});
    // The format can be read only from a frame with parameter sets, so one is asked for instead of
    // waiting out the key-frame period.
    EXPECT_TRUE(bench.Source().RequestKeyFrame());
    const WDH264Format told{kWidth, kHeight, kHigh, kLevel41};
    ASSERT_TRUE(bench.taker.TakeUntil([&] {
        return std::any_of(bench.taker.taken.begin(), bench.taker.taken.end(),
                           [&](const Frame& frame) { return formatOf(frame) == told; });
    }));
    EXPECT_TRUE(bench.Logged("SourceProcess() FAULT: the stream is 176x144 profile=66"));
    // The new session must have been created with the told profile and level, not with those of
    // the encoder profile that the first one used.
    EXPECT_EQ(bench.Source().CreateRequest().profile, kHigh);
    EXPECT_EQ(bench.Source().CreateRequest().level, kLevel41);
    // Two more frames show that the stream goes on after the new session began, and give a source
    // that kept remaking its session the chance to betray itself in the count below.
    const size_t frames = bench.taker.taken.size();
    ASSERT_TRUE(bench.taker.TakeFrames(frames + 2));
    EXPECT_EQ(bench.Source().State(), WDSourceState::kRunning);
    bench.End();
    // The journal names the session of each frame, so the distinct names are counted: the first
    // session and the one made in its place.
    std::set<std::string> sessions;
    for (const VexoSim::JournalFrame& frame : VexoSim::ReadFrameJournal())
        sessions.insert(frame.session);
    EXPECT_EQ(sessions.size(), 2u) << "made again once";
}

TEST_F(EncoderSource, AQualityAdjustmentIsAppliedWithAKeyFrameUnlessNothingChanged)
{
    Bench bench;
    bench.Profile().IDRIntervalSec = 0;
    ASSERT_NO_FATAL_FAILURE(bench.Begin());
    ASSERT_TRUE(bench.taker.TakeFrames(2));
    CWDStreamSourceKodo& source = bench.Source();
    // The cases run in order on one running source, each starting from what the one before left.
    // applied is the result of the call; controllerTold says whether quality control hears of it.
    // A change of the skip period or the apply flag alone reaches the encoder without being passed
    // on.
    const struct Case {
        const char* name;
        std::function<void(WDStreamQuality&)> change;
        bool applied;
        bool controllerTold;
    } cases[] = {
        {"skip period 0 against none", [](WDStreamQuality& q) { q.skipPeriod = 0; }, false, false},
        {"the same once more", [](WDStreamQuality&) {}, false, false},
        {"target and peak",
         [](WDStreamQuality& q) {
             q.targetBitrate = 400000;
             q.peakBitrate = 600000;
         },
         true, true},
        {"skip period only", [](WDStreamQuality& q) { q.skipPeriod = 1; }, true, false},
        {"apply flag", [](WDStreamQuality& q) { q.apply = 1; }, true, false},
        {"key-frame period", [](WDStreamQuality& q) { q.keyFramePeriod = 45; }, true, true},
        {"intra refresh", [](WDStreamQuality& q) { q.intraRefreshMacroblocks = 20; }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WDStreamQuality before;
        ASSERT_TRUE(source.GetStreamQuality(before));
        const WDStreamQuality told = bench.connection->Qos().CurrentQuality();
        const MirovaConnectionConfig_t& active = bench.connection->active;
        // These are copies, whereas active above is a reference: the comparison further down sees
        // the connection's rates after the call against those from before it.
        const auto rates = std::make_pair(active.uiTargetBitrate, active.uiMaxBitrate);
        WDStreamQuality wanted = before;
        c.change(wanted);
        // Taken before the adjustment, so that the key frame it brings cannot already be in the
        // count.
        const size_t keyFrames = KeyFramesMade();
        EXPECT_EQ(source.SourceAdjustQuality(wanted), c.applied);
        WDStreamQuality after;
        ASSERT_TRUE(source.GetStreamQuality(after));
        WDStreamQuality current = c.applied ? wanted : before;
        // The apply flag orders one adjustment and is not part of the state kept, so it reads back
        // as 0 even after the case that set it. In the first case the -1 likewise stays, as the
        // wanted 0 was not taken over.
        current.apply = 0;
        EXPECT_EQ(Fields(after), Fields(current));
        // Where the controller is not told it must still hold its earlier values. It catches up
        // with the next change it is told of, since it then gets the whole quality, skip period
        // included.
        EXPECT_EQ(Fields(bench.connection->Qos().CurrentQuality()), Fields(c.controllerTold ? current : told));
        // Every applied adjustment writes its rates to the connection, even one that changed only
        // the skip period; one not applied leaves them untouched.
        EXPECT_EQ(std::make_pair(active.uiTargetBitrate, active.uiMaxBitrate),
                  c.applied ? std::make_pair(after.targetBitrate, after.peakBitrate) : rates)
            << "the connection's rates";
        if (c.applied) {
            EXPECT_TRUE(bench.taker.TakeUntil([&] { return KeyFramesMade() > keyFrames; })) << "a key frame follows";
        }
    }
    EXPECT_TRUE(bench.Logged("SourceAdjustQuality() no change"));
    bench.End();
    WDStreamQuality closed;
    EXPECT_FALSE(source.GetStreamQuality(closed));
    // A closed source refuses at once, so the quality passed in, which nothing has filled, does
    // not matter.
    EXPECT_FALSE(source.SourceAdjustQuality(closed));
}

TEST_F(EncoderSource, PausedFramesAreDroppedAndResumingDeliversThemAgain)
{
    Bench bench;
    CWDStreamSourceKodo& source = bench.Source();
    EXPECT_FALSE(source.Pause()) << "not started";
    ASSERT_NO_FATAL_FAILURE(bench.Begin(true));
    EXPECT_EQ(source.State(), WDSourceState::kPaused);
    // The source also counts the frames it drops. While it is paused this count is the only way to
    // know that the encoder runs and its outputs are being handled.
    ASSERT_TRUE(bench.taker.TakeUntil([&] { return source.GetSourceFrames() >= 3; }));
    EXPECT_TRUE(bench.taker.taken.empty()) << "started paused";
    EXPECT_TRUE(source.Start(false));
    EXPECT_EQ(source.State(), WDSourceState::kRunning);
    ASSERT_TRUE(bench.taker.TakeFrames(3));

    EXPECT_TRUE(source.Pause());
    EXPECT_TRUE(source.Pause()) << "paused already";
    // The frame in hand when the pause came may still go; every later one is dropped.
    const std::uint32_t handled = source.GetSourceFrames();
    // Two more frames handled means that the one in hand at the pause is done with. What has been
    // delivered by then is the mark that must not move during the next four.
    ASSERT_TRUE(bench.taker.TakeUntil([&] { return source.GetSourceFrames() >= handled + 2; }));
    bench.taker.Drain();
    const size_t delivered = bench.taker.taken.size();
    ASSERT_TRUE(bench.taker.TakeUntil([&] { return source.GetSourceFrames() >= handled + 6; }));
    EXPECT_EQ(bench.taker.taken.size(), delivered);
    EXPECT_TRUE(bench.Logged("Dropping Frame"));
    WDStatisticsSample window;
    bench.connection->Statistics().GetWindow(window, 0, 60000);
    // From handled + 2 to handled + 6 alone four frames were dropped. Both types are added, since
    // a key frame may be among them.
    EXPECT_GE(window.iDropped + window.pDropped, 4u) << "the statistics count the drops";

    EXPECT_TRUE(source.Start(false));
    EXPECT_TRUE(bench.taker.TakeFrames(delivered + 3));
    EXPECT_TRUE(source.Start(false)) << "running: nothing to do";
    // Starting a running source succeeds without touching it; only the log line tells this from a
    // real start.
    EXPECT_TRUE(bench.Logged("Start() do nothing: state=4"));
    bench.End();
}

// --- dropping ---------------------------------------------------------------------

TEST_F(EncoderSource, ADropRequestShedsPFramesUpToTheNextIFrame)
{
    const struct {
        const char* name;
        std::uint32_t flags;
        std::uint32_t latency;
        bool drops;
    } cases[] = {
        {"frame dropping allowed", WDConfig::kFrameDropping, 6, true},
        {"frame dropping not allowed", 0, 6, false},
        {"drop threshold 0", WDConfig::kFrameDropping, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.connection->active.uiFlags = c.flags;
        bench.connection->active.uiMaxLatency = c.latency;
        bench.Profile().IDRIntervalSec = 0; // no key frame unless asked for
        ASSERT_NO_FATAL_FAILURE(bench.Begin());
        ASSERT_TRUE(bench.taker.TakeFrames(3));
        // A latency of 0 is taken as it stands and not replaced by the default threshold; it
        // switches dropping off.
        EXPECT_EQ(bench.Source().DropThreshold(), static_cast<std::int32_t>(c.latency));
        // This is the request to drop. It is accepted in all three cases, and whether frames are
        // really shed depends on the flag and the threshold.
        EXPECT_TRUE(bench.Source().RequestFormatChange(0));
        if (c.drops)
            ASSERT_TRUE(bench.taker.TakeUntil([&] { return bench.taker.Count(WDFrameType::kI) == 2; }));
        else
            ASSERT_TRUE(bench.taker.TakeFrames(bench.taker.taken.size() + 8));
        bench.End();

        // The frames made and not delivered: one run of P frames, then an I frame.
        std::vector<VexoSim::JournalFrame> dropped;
        // Set by the frame right after the run. With frames 3 and 4 dropped, frame 5 decides: it
        // has to be the key frame, because a P frame there would refer to pictures the sink never
        // got.
        bool keyAfterDrops = false;
        for (const auto& [frame, taken] : bench.taker.Journal()) {
            if (!taken) {
                // A gap in the frame numbers would mean that dropping stopped and began again.
                EXPECT_TRUE(dropped.empty() || dropped.back().frame + 1 == frame.frame) << "one run";
                dropped.push_back(frame);
            } else if (!dropped.empty() && dropped.back().frame + 1 == frame.frame) {
                keyAfterDrops = frame.key;
            }
        }
        EXPECT_EQ(!dropped.empty(), c.drops);
        for (const auto& frame : dropped)
            EXPECT_FALSE(frame.key);
        EXPECT_EQ(keyAfterDrops, c.drops);
        // The whole run is one event, however many frames it shed.
        EXPECT_EQ(bench.connection->Statistics().DropEvents(), c.drops ? 1u : 0u);
        EXPECT_EQ(bench.Logged("Start dropping P-Frame"), c.drops);
        EXPECT_EQ(bench.Logged("Restore from frame dropping"), c.drops);
    }
}

TEST_F(EncoderSource, TheDropPeriodThinsOutSmallPFrames)
{
    constexpr std::uint32_t kPeriod = 2;
    // Raw video: an output is the access unit the journal measures.
    Bench bench(MIROVA_STREAMFORMAT_RAW_VIDEO);
    bench.Profile().DropPeriod = kPeriod;
    // The low rate makes the encoder's P frames small enough to fall under the limit. At a high
    // rate there might be nothing to thin out.
    bench.connection->active.uiTargetBitrate = bench.connection->active.uiMaxBitrate = 100000;
    ASSERT_NO_FATAL_FAILURE(bench.Begin());
    ASSERT_TRUE(bench.taker.TakeFrames(20));
    bench.End();

    // Each frame sent lets the next kPeriod small P frames go unsent.
    std::int32_t counter = 0;
    size_t thinned = 0;
    for (const auto& [frame, taken] : bench.taker.Journal()) {
        // The test keeps its own counter beside the source's. Starting at 0, the key frame is sent
        // and makes it 2, two small P frames are dropped and bring it to 0, and the next is sent
        // and makes it 2 again: one small P frame in three goes out. A key frame or a large P
        // frame is sent whatever the counter says, and adds another 2.
        const bool drop = !frame.key && frame.bytes <= CWDStreamSourceKodo::kSmallFrameBytes && counter > 0;
        counter += drop ? -1 : static_cast<std::int32_t>(kPeriod);
        thinned += drop;
        EXPECT_EQ(taken, !drop) << "frame " << frame.frame << " of " << frame.bytes << " bytes";
    }
    // Without this the loop would also pass if no frame had ever qualified for dropping.
    EXPECT_GT(thinned, 0u) << "small P frames at 100 kbit/s";
}

// --- audio ----------------------------------------------------------------------------

TEST_F(EncoderSource, AnAudioFormatChangeAsksForTheAudioOnlyReconfiguration)
{
    // Works on a connection of the core's own and not on a Bench, because the reconfiguration runs
    // through the connection's states, which only a connected one goes through.
    KxTest::DebugOutputCapture log;
    WDTest::Server server;
    MirovaConnectionConfig_t config{};
    // Reads the settings first and writes them back changed, so that fields other than these four
    // keep their values. This has to happen before Connect, for the new connection to start with
    // them.
    server.core->GetConnectionConfig(-1, &config);
    config.uiTargetWidth = kWidth;
    config.uiTargetHeight = kHeight;
    config.uiTargetFPSNumerator = kRate;
    config.uiTargetFPSDenominator = 1;
    server.core->SetConnectionConfig(-1, &config);
    std::mutex mutex;
    size_t reconfigurations = 0;
    server.core->SetStateChangeCallback([&](MirovaHandle, MirovaState_e state) {
        // The callback may run on another thread than the test, so the count is written and read
        // under the mutex.
        std::lock_guard lock(mutex);
        reconfigurations += state == MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY;
    });
    const auto reconfigured = [&] {
        std::lock_guard lock(mutex);
        return reconfigurations;
    };
    // A transport-stream sink in test mode streams without a link.
    const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_RAWRTP);
    ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING));
    CWDActiveConnection* connection = nullptr;
    {
        // The look-up needs the state lock. The pointer is then used without it, which holds until
        // the Disconnect at the end of the test.
        std::lock_guard lock(server.core->StateLock());
        connection = server.core->FindConnection(handle);
    }
    ASSERT_NE(connection, nullptr);
    auto source = std::make_unique<CWDStreamSourceKodo>(*server.core);
    // The source is attached to the connection but owned by the test, so the test also has to stop
    // and destroy it.
    source->AttachConnection(connection);
    source->SetConfig(EncoderSettings());
    ASSERT_EQ(source->SourceOpen(), 0);
    ASSERT_EQ(source->SourceConfigure(), 0);
    ASSERT_TRUE(source->Start(false));
    Taker taker(source.get());
    const auto changeTo = [&](const char* word) { ASSERT_EQ(Kxvexo({"audio", word}), 0); };
    // Plays the part of the sink's answer: it posts the un-mute state and keeps taking frames
    // until the connection streams again, so that the next change finds it ready for one.
    const auto resume = [&] {
        server.core->PostChangeState(connection, MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_UNMUTE);
        ASSERT_TRUE(taker.TakeUntil([&] { return server.StateOf(handle) == MIROVA_STATE_CONNECTED_STREAMING; }));
    };

    // 24 bits: the sink is to be told.
    changeTo("0x1441");
    // Both are needed: the count shows that the reconfiguration was asked for, the state that the
    // connection has gone on to wait for the sink.
    ASSERT_TRUE(taker.TakeUntil([&] {
        return reconfigured() == 1 && server.StateOf(handle) == MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV;
    }));
    EXPECT_EQ(connection->pending.uiAudioCodec, 1u);
    EXPECT_EQ(connection->pending.uiAudioSampleRate, 48000u);
    EXPECT_EQ(connection->pending.uiAudioSampleSize, 24u);
    EXPECT_EQ(connection->pending.uiAudioNumChannels, 2u);
    // Ties the change to one output: the pending time stamp must be that of a frame the encoder
    // really made.
    const auto journal = VexoSim::ReadFrameJournal();
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [&](const VexoSim::JournalFrame& frame) {
        return frame.timeStamp == connection->pending.llAudioChangePTS;
    })) << "the time stamp of the output that told";
    EXPECT_EQ(source->CurrentAudioFormat(), CWDStreamSourceKodo::kDefaultAudioFormat) << "until un-muted";
    // Un-muting is what makes the new format the current one. Until then the source reports the
    // old one, as the sink has not yet taken up the change.
    EXPECT_TRUE(source->UnMute());
    EXPECT_EQ(source->CurrentAudioFormat(), 0x1441u);
    ASSERT_NO_FATAL_FAILURE(resume());

    // Back to 16 bits: a change again.
    changeTo("0x1241");
    ASSERT_TRUE(taker.TakeUntil([&] { return reconfigured() == 2; }));
    // UnMute is not called this time, so the format last acknowledged is still 0x1441. The next
    // step depends on that.
    ASSERT_NO_FATAL_FAILURE(resume());

    // To the format the sink has acknowledged, and to one that cannot be
    // told: no reconfiguration.
    changeTo("0x1441");
    // Nothing visible changes in this case or the next, so the log line is the only thing to wait
    // for. Only after both have been handled does the unchanged count of 2 mean anything.
    ASSERT_TRUE(taker.TakeUntil([&] { return Logged(log, "(1 / 2 / 2 / 1) was previously acknowledged"); }));
    changeTo("0x5241");
    ASSERT_TRUE(taker.TakeUntil([&] { return Logged(log, "audio format 0x5241 is not one the sink is told of"); }));
    EXPECT_EQ(reconfigured(), 2u);

    EXPECT_TRUE(source->Stop());
    // The source refers to the connection, so it has to be gone before the connection is taken
    // down.
    source.reset();
    // The disconnection is only begun here, hence the pending status and the wait for the handle
    // to vanish.
    EXPECT_EQ(server.core->Disconnect(handle), MIROVA_STATUS_PENDING);
    EXPECT_TRUE(server.WaitGone(handle));
}

TEST(EncoderSourceAudio, AFormatWordDecodesIntoTheConnectionsAudioFields)
{
    // As the rows show, each hexadecimal digit sets one field, from the last to the first: codec,
    // sample rate, sample size, channels. In 0x4223 these are 3, 44100, 16 and 8. A digit with no
    // meaning leaves its field 0 and makes the result false, while the other fields are still
    // filled in: 0x1641 has no sample size but keeps its codec, rate and channels.
    const struct {
        std::uint32_t word;
        bool known;
        std::uint32_t codec, rate, size, channels;
    } cases[] = {
        {0x1241, true, 1, 48000, 16, 2},
        {0x1441, true, 1, 48000, 24, 2},
        {0x4223, true, 3, 44100, 16, 8},
        {0x3241, true, 1, 48000, 16, 6},
        {0x1240, false, 0, 48000, 16, 2},
        {0x1261, false, 1, 0, 16, 2},
        {0x1641, false, 1, 48000, 0, 2},
        {0x5241, false, 1, 48000, 16, 0},
        {0x0241, false, 1, 48000, 16, 0},
    };
    for (const auto& c : cases) {
        MirovaConnectionConfig_t config{};
        EXPECT_EQ(CWDStreamSourceKodo::DecodeAudioFormat(c.word, config), c.known) << std::hex << c.word;
        EXPECT_EQ(std::tie(config.uiAudioCodec, config.uiAudioSampleRate, config.uiAudioSampleSize,
                           config.uiAudioNumChannels),
                  std::tie(c.codec, c.rate, c.size, c.channels))
            << std::hex << c.word;
    }
}

TEST(EncoderSourceOutputs, AnOutputIsClassifiedByItsFrameInformationElseByItsTransportStream)
{
    const struct {
        std::uint32_t pictureType, frameFlags, expected;
    } cases[] = {
        {DEM_PICTURE_TYPE_IDR, 0, 0x10010},
        {DEM_PICTURE_TYPE_I, 0, 0x10010},
        {DEM_PICTURE_TYPE_P, 0, 0x10020},
        {7, 0, 0},
        {DEM_PICTURE_TYPE_IDR, DEM_FRAME_FLAG_SPS | DEM_FRAME_FLAG_PPS, 0x10013},
        {DEM_PICTURE_TYPE_P, DEM_FRAME_FLAG_MARKED, 0x110020},
        {7, DEM_FRAME_FLAG_PES_PRIVATE_DATA, 0x1010000},
    };
    for (const auto& c : cases) {
        // The output gets no data, so the result can only come from this structure.
        DEMFrameInfo info{sizeof(DEMFrameInfo), 0, c.pictureType, c.frameFlags};
        DEMOutputDescriptor output{};
        output.frameInfo = &info;
        EXPECT_EQ(CWDStreamSourceKodo::ClassifyOutput(output, true), c.expected)
            << c.pictureType << " " << c.frameFlags;
    }

    // Without frame information: a packet starting a PES with a time stamp
    // and an IDR slice, and data that is no transport stream.
    std::vector<std::uint8_t> packet(188, 0xFF);
    const std::uint8_t start[] = {0x47, 0x40, 0x00, 0x10, 0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1,
                                  0,    0,    0,    1,    0x65};
    std::copy(std::begin(start), std::end(start), packet.begin());
    DEMOutputDescriptor output{};
    output.data = packet.data();
    output.dataSize = static_cast<std::uint32_t>(packet.size());
    EXPECT_EQ(CWDStreamSourceKodo::ClassifyOutput(output, false), 0x2050010u);
    // Only the sync byte is spoiled; the rest would still classify as before. Data that does not
    // start as a transport stream is not searched any further.
    packet[0] = 0;
    EXPECT_EQ(CWDStreamSourceKodo::ClassifyOutput(output, false), 0u);
}

// --- sending straight, and what goes wrong ---------------------------------------

// An RTP transport that keeps what it is given.
struct KeepingTransport : ITransport {
    bool Open() override { return true; }
    bool Send(const std::uint8_t* data, size_t length) override
    {
        // The source's thread sends while the test reads, so both go through the mutex.
        std::lock_guard lock(mutex);
        sent.emplace_back(data, data + length);
        return true;
    }
    std::vector<std::vector<std::uint8_t>> Sent()
    {
        std::lock_guard lock(mutex);
        // Returns a copy, which the test can walk through without holding up the sender.
        return sent;
    }
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> sent;
};

TEST_F(EncoderSource, WithDirectRtpTheOutputsGoStraightToTheTransport)
{
    Bench bench;
    auto transport = std::make_unique<KeepingTransport>();
    // Taken before the pointer is moved away. The transport then belongs to the core, and the
    // reference holds for as long as the core keeps it.
    KeepingTransport& kept = *transport;
    bench.server.core->SetTransport(std::move(transport));
    MirovaConfig_t config{};
    bench.server.core->GetConfig(&config);
    // Added to the flags read from the core, so the others stay set. It has to be in force before
    // the source starts.
    config.uiFlags |= CWDStreamSourceKodo::kDirectRtp;
    bench.server.core->SetConfig(&config);
    ASSERT_NO_FATAL_FAILURE(bench.Begin());
    ASSERT_TRUE(KxTest::WaitUntil([&] { return kept.Sent().size() >= 5; }));
    EXPECT_EQ(bench.Source().GetQueuedFrames(), 0u);
    bench.End();
    const auto journal = VexoSim::ReadFrameJournal();
    const auto sent = kept.Sent();
    // Checks the number and the shape of what was sent, not which frame it was.
    ASSERT_LE(sent.size(), journal.size());
    for (const auto& bytes : sent) {
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], 0x47);
        EXPECT_EQ(bytes.size() % 188, 0u);
    }
}

TEST_F(EncoderSource, FailuresOfTheEncoderAreLoggedAndNeverHangTheSource)
{
    using Args = std::vector<std::string>;
    // open, configure and start are the results expected of the three calls, then the settings
    // made once the source has gone idle, whether frames arrive, and a text that must be logged. A
    // source with no session still starts, but delivers nothing; one whose configuration could not
    // be written streams all the same. Some messages print the status in decimal: 0x80001002 as a
    // signed 32-bit number is 2147487746 - 4294967296 = -2147479550.
    const struct Case {
        const char* name;
        Args set;
        int open, configure;
        bool start;
        Args then; // set once started
        bool frames;
        const char* logged;
    } cases[] = {
        {"create", {"fail", "DEMCreate", "0x80001004"}, -1, -1, true, {}, false,
         "DEM failed create: demStatus=0x80001004"},
        {"configuration read", {"fail", "DEMGetConfig", "0x80001002"}, 0, 0, true, {}, true,
         "(using our own defaults)"},
        {"configuration write", {"fail", "DEMSetConfig", "0x80001002"}, 0, -1, true, {}, true,
         "SourceConfigure() DEMSetConfig failed: demStatus=-2147479550"},
        {"start", {"fail", "DEMStartEncode", "0x80001004"}, 0, 0, false, {}, false,
         "start streaming failed (ERROR): demStatus=0x80001004"},
        {"query", {"fail", "DEMQueryOutputs", "0x80001003"}, 0, 0, true, {"fail", "DEMQueryOutputs", "0"}, true,
         "DEMQueryOutputs: demStatus=0x80001003"},
        {"reclaim", {"fail", "DEMReclaimOutputResource", "0x80001002"}, 0, 0, true, {}, true,
         "DEMReclaimOutputResource(outType=2"},
        {"stop", {"fail", "DEMStopEncode", "0x80001002"}, 0, 0, true, {}, true, "DEMStopEncode failed"},
        {"destroy", {"fail", "DEMDestroy", "0x80001002"}, 0, 0, true, {}, true, "DEMDestroy failed"},
        {"stall", {"stall", "on"}, 0, 0, true, {"stall", "off"}, true, nullptr},
        {"bursts", {"burst", "6"}, 0, 0, true, {}, true, "Kodo backing up"},
        {"empty outputs", {"empty", "on"}, 0, 0, true, {}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        CWDStreamSourceKodo& source = bench.Source();
        // Set before the open, as some of the failures strike there already.
        ASSERT_EQ(Kxvexo(c.set), 0);
        EXPECT_EQ(source.SourceOpen(), c.open);
        EXPECT_EQ(source.SourceConfigure(), c.configure);
        EXPECT_EQ(source.Start(false), c.start);
        // Only the query failure and the stall have a second setting. Three idle passes show that
        // the source's thread goes on asking while it gets nothing; once the trouble is lifted,
        // frames must come without a restart.
        if (!c.then.empty()) {
            // Once the encoder answered nothing a few times.
            ASSERT_TRUE(KxTest::WaitUntil([&] { return source.IdlePasses() >= 3; }));
            ASSERT_EQ(Kxvexo(c.then), 0);
        }
        if (c.frames) {
            EXPECT_TRUE(bench.taker.TakeFrames(12));
            // The source still runs here, so the journal may be ahead. The check also demands that
            // the trouble cost no frame: bursts and empty outputs must neither drop nor reorder
            // any.
            ExpectTakenAsJournaled(bench.taker);
        } else {
            EXPECT_TRUE(bench.taker.taken.empty());
        }
        // The source must count as closed even where there was no session to end, or where
        // stopping or destroying it failed.
        bench.End();
        if (c.logged) {
            EXPECT_TRUE(bench.Logged(c.logged));
        }
    }
}

TEST_F(EncoderSource, AnOutputLargerThanTheRingIsRefusedAndStreamingGoesOn)
{
    Bench bench(MIROVA_STREAMFORMAT_TS_VIDEO, Configuration("<setting name=\"RTPBufferSizeBytes\">65536</setting>"));
    CWDStreamSourceKodo& source = bench.Source();
    // Confirms that the setting reached the ring. Otherwise the outputs of 70000 bytes might fit,
    // and the test would show nothing.
    EXPECT_EQ(source.StreamBuffer()->Capacity(), 65536u);
    ASSERT_EQ(Kxvexo({"oversize", "70000"}), 0);
    ASSERT_NO_FATAL_FAILURE(bench.Begin());
    // A refused output still counts as handled, which shows that the source got past it instead of
    // trying it again.
    ASSERT_TRUE(bench.taker.TakeUntil([&] { return source.GetSourceFrames() >= 3; }));
    EXPECT_TRUE(bench.taker.taken.empty());
    // The text ends at the first digit of the size, so it does not pin down the exact length of
    // the refused output.
    EXPECT_TRUE(bench.Logged("DeliverOutput() ERROR: CWDStreamBuffer::QueueFrame(7"));
    ASSERT_EQ(Kxvexo({"oversize", "0"}), 0);
    EXPECT_TRUE(bench.taker.TakeFrames(3));
    bench.End();
}

TEST_F(EncoderSource, ReleasingTheConnectionOfARunningSourceEndsItsThreadAndSession)
{
    Bench bench;
    ASSERT_NO_FATAL_FAILURE(bench.Begin());
    ASSERT_TRUE(bench.taker.TakeFrames(2));
    // Nobody called Stop: destroying the connection destroys the source it owns, which has to end
    // its own thread and session. From here on the Bench's source and Taker must not be used; only
    // the log is read.
    bench.connection.reset();
    EXPECT_TRUE(bench.Logged("CWDStreamSourceBase::Stub ProcessThread exited"));
    EXPECT_TRUE(bench.Logged("CWDStreamSourceKodo::SourceClose() DEMDestroy"));
}

} // namespace
