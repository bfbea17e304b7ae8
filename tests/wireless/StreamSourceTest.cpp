// The stream-source base: its place among the core's handlers and with its
// connection, its settings, the frames it delivers and its process thread;
// and the transport-stream analysis over crafted packets.
#include "tests/support/Wait.h"
#include "tests/wireless/ServerFixture.h"
#include "wireless/stream/CWDStreamSourceBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A source whose process thread delivers one output over and over, until
// one is refused.
class ProbeSource : public CWDStreamSourceBase {
public:
    explicit ProbeSource(CMirova& core, bool* destroyed = nullptr) : CWDStreamSourceBase(core), destroyed_(destroyed) {}
    ~ProbeSource() override
    {
        StopProcessThread();
        if (destroyed_)
            *destroyed_ = true;
    }

    int SourceProcess() override
    {
        const std::uint8_t bytes[] = {1, 2, 3};
        std::int64_t timeStamp = 0;
        while (IsProcessThreadRunning() && DeliverOutput(bytes, sizeof bytes, ++timeStamp, WDAnalysisFlags::kPFrame))
            ;
        return 0;
    }
    bool IsSourceOpen() override { return state_ != WDSourceState::kClosed; }
    int SourceOpen() override { return 0; }
    int SourceConfigure() override { return 0; }
    bool Start(bool) override
    {
        state_ = WDSourceState::kRunning;
        return true;
    }
    bool Pause() override { return true; }
    bool Stop() override { return true; }
    using CWDStreamSourceBase::state_;

private:
    bool* destroyed_;
};

WDStreamSourceSettings SettingsOfKind(std::int32_t kind)
{
    WDStreamSourceSettings settings;
    settings.sourceKind = kind;
    return settings;
}

TEST(StreamSource, ASourceIsAHandlerOfItsCoreUntilItsConnectionIsReleased)
{
    WDTest::Server server;
    bool destroyed = false;
    auto connection = std::make_unique<CWDActiveConnection>(*server.core);
    connection->streamSource = std::make_unique<ProbeSource>(*server.core, &destroyed);
    CWDStreamSourceBase* source = connection->streamSource.get();
    // Already in the list: it added itself.
    EXPECT_FALSE(server.core->AddNotificationHandler(source));
    EXPECT_EQ(source->OnStateChangeNotify(server.core.get(), connection.get(), MIROVA_STATE_CONNECTED),
              MIROVA_STATE_CONNECTED);
    // The buffer is sized by the named values.
    EXPECT_EQ(source->StreamBuffer()->Capacity(), 3145728u);
    EXPECT_EQ(source->StreamBuffer()->FrameLimit(), 14u);

    connection.reset();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(server.core->RemoveNotificationHandler(source));
}

TEST(StreamSource, SettingsOfTheFileAndEncoderKindsAreTakenWithTheConnectionsLatency)
{
    WDTest::Server server;
    CWDActiveConnection connection(*server.core);
    connection.pending.uiMaxLatency = 10;
    const struct {
        std::int32_t kind;
        bool attached, accepted;
        std::int32_t dropThreshold;
    } cases[] = {
        {WDStreamSourceSettings::kFileKind, true, true, 10},
        {WDStreamSourceSettings::kEncoderKind, true, true, 10},
        {WDStreamSourceSettings::kFileKind, false, true, CWDStreamSourceBase::kDefaultDropThreshold},
        {7, true, false, CWDStreamSourceBase::kDefaultDropThreshold},
        {0, true, false, CWDStreamSourceBase::kDefaultDropThreshold},
    };
    for (const auto& c : cases) {
        ProbeSource source(*server.core);
        if (c.attached)
            source.AttachConnection(&connection);
        EXPECT_EQ(source.SetConfig(SettingsOfKind(c.kind)), c.accepted) << c.kind;
        EXPECT_EQ(source.DropThreshold(), c.dropThreshold) << c.kind << " attached " << c.attached;
    }
}

TEST(StreamSource, OutputsAreDeliveredAsFramesOnlyWhileRunningOrPaused)
{
    WDTest::Server server;
    ProbeSource source(*server.core);
    const std::uint8_t bytes[] = {9, 8, 7, 6};
    const struct {
        std::uint32_t analysis;
        std::int32_t type, flags;
    } cases[] = {
        {WDAnalysisFlags::kPicture | WDAnalysisFlags::kIFrame | WDAnalysisFlags::kSequenceParameterSet |
             WDAnalysisFlags::kPictureParameterSet,
         WDFrameType::kI, WDFrameFlags::kSequenceParameterSet | WDFrameFlags::kPictureParameterSet},
        {WDAnalysisFlags::kIFrame | WDAnalysisFlags::kPFrame, WDFrameType::kI, 0},
        {WDAnalysisFlags::kPFrame | WDAnalysisFlags::kMarked, WDFrameType::kP, WDFrameFlags::kMarked},
        {WDAnalysisFlags::kPrivateData | WDAnalysisFlags::kPTS | WDAnalysisFlags::kTransportStream,
         WDFrameType::kOther, WDFrameFlags::kPrivateData},
        {0, WDFrameType::kOther, 0},
    };
    for (std::int32_t state : {WDSourceState::kClosed, WDSourceState::kOpen, WDSourceState::kEndOfStream}) {
        source.state_ = state;
        EXPECT_FALSE(source.DeliverOutput(bytes, sizeof bytes, 1, 0)) << state;
    }
    for (std::int32_t state : {WDSourceState::kRunning, WDSourceState::kPaused}) {
        source.state_ = state;
        for (const auto& c : cases) {
            ASSERT_TRUE(source.DeliverOutput(bytes, sizeof bytes, 42, c.analysis));
            WDFrameDescriptor frame;
            ASSERT_TRUE(source.DequeueFrame(frame));
            EXPECT_EQ(frame.frameType, c.type) << std::hex << c.analysis;
            EXPECT_EQ(frame.flags, c.flags) << std::hex << c.analysis;
            EXPECT_EQ(frame.timeStamp, 42);
            ASSERT_EQ(frame.size, sizeof bytes);
            EXPECT_TRUE(std::equal(bytes, bytes + sizeof bytes, frame.bytes));
            EXPECT_EQ(source.GetBufferedBytes(), sizeof bytes);
            EXPECT_TRUE(source.ReleaseFrame(frame));
        }
    }
    EXPECT_EQ(source.GetBufferedBytes(), 0u);
}

TEST(StreamSource, StoppingTheProcessThreadReleasesItFromAFullBuffer)
{
    WDTest::Server server;
    ProbeSource source(*server.core);
    source.Start(false);
    ASSERT_TRUE(source.StartProcessThread());
    // The consumer takes a few frames; the buffer then fills to its limit.
    for (int i = 0; i < 20; ++i) {
        WDFrameDescriptor frame;
        ASSERT_TRUE(source.DequeueFrame(frame));
        EXPECT_EQ(frame.frameType, WDFrameType::kP);
        source.ReleaseFrame(frame);
    }
    ASSERT_TRUE(KxTest::WaitUntil([&] { return source.GetQueuedFrames() == 14; }));
    source.StopProcessThread();
    EXPECT_EQ(source.GetQueuedFrames(), 0u);
    WDFrameDescriptor frame;
    EXPECT_FALSE(source.DequeueFrame(frame));
}

// --- transport-stream analysis ------------------------------------------------

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A NAL unit start with a four-byte start code.
Bytes Nal(std::uint8_t header) { return {0, 0, 0, 1, header, 0xAA, 0xBB}; }

// A PES header of a stream id: length, marker flags, the second flag byte,
// the header data length and the optional fields.
Bytes Pes(std::uint8_t id, std::uint8_t flags, const Bytes& optional = {})
{
    return Bytes{0, 0, 1, id, 0, 0, 0x80, flags, static_cast<std::uint8_t>(optional.size())} + optional;
}

constexpr std::uint8_t kPayloadOnly = 1, kAdaptationOnly = 2, kAdaptationAndPayload = 3;

// One 188-byte packet. The adaptation field starts with a picture start
// code, which only a misread of the packet takes for payload; the payload
// follows it when there is room.
Bytes Packet(bool unitStart, const Bytes& payload, std::uint8_t control = kPayloadOnly, int adaptation = 0)
{
    Bytes packet(188, 0xFF);
    packet[0] = 0x47;
    packet[1] = unitStart ? 0x40 : 0x00;
    packet[2] = 0x11;
    packet[3] = static_cast<std::uint8_t>(control << 4);
    size_t at = 4;
    if (control & kAdaptationOnly) {
        packet[4] = static_cast<std::uint8_t>(adaptation);
        const Bytes misread = {0, 0, 1, 0x65};
        std::copy(misread.begin(), misread.end(), packet.begin() + 5);
        at = 5 + static_cast<size_t>(adaptation);
    }
    for (size_t i = 0; i < payload.size() && at + i < packet.size(); ++i)
        packet[at + i] = payload[i];
    return packet;
}

Bytes Cut(const Bytes& bytes, size_t size)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// A payload that ends exactly with the given bytes.
Bytes AtPayloadEnd(const Bytes& tail)
{
    return Bytes(184 - tail.size(), 0xFF) + tail;
}

TEST(TransportStreamAnalysis, CraftedPacketsAreClassifiedFromTheirPayloadStarts)
{
    using namespace WDAnalysisFlags;
    const Bytes pts(5, 0x21), dts(5, 0x11);
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t base, expected;
        std::optional<size_t> picture;
    };
    const Case cases[] = {
        {"not a sync byte", Bytes{0x00} + Packet(true, Nal(0x65)), 0, 0, {}},
        {"nothing", {}, 0, 0, {}},
        {"IDR picture with its parameter sets after a PES header with PTS and DTS",
         Packet(true, Pes(0xE0, 0xC0, pts + dts) + Nal(0x09) + Nal(0x67) + Nal(0x68) + Nal(0x65)),
         0, kTransportStream | kPTS | kDTS | kSequenceParameterSet | kPictureParameterSet | kPicture | kIFrame, 0},
        {"non-IDR picture after a three-byte start code",
         Packet(true, Pes(0xE0, 0x80, pts) + Bytes{0, 0, 1, 0x41}), 0,
         kTransportStream | kPTS | kPicture | kPFrame, 0},
        {"the analysis ends at the first picture",
         Packet(true, Nal(0x41) + Nal(0x67)) + Packet(true, Nal(0x68)), 0,
         kTransportStream | kPicture | kPFrame, 0},
        {"a packet without payload start is passed over",
         Packet(false, Nal(0x65)) + Packet(true, Nal(0x67) + Nal(0x41)), 0,
         kTransportStream | kSequenceParameterSet | kPicture | kPFrame, 188},
        {"other NAL units and stream ids are passed over",
         Packet(true, Nal(0x06) + Nal(0x01) + Pes(0xBE, 0xC0, pts + dts)), 0, kTransportStream, {}},
        {"private stream 1 with PES private data", Packet(true, Pes(0xBD, 0x81, pts + Bytes{0x80})), 0,
         kTransportStream | kPTS | kPrivateData, {}},
        {"audio stream with every optional field before the extension",
         Packet(true, Pes(0xC0, 0xFF, Bytes(23, 0x01) + Bytes{0x80})), 0,
         kTransportStream | kPTS | kDTS | kPrivateData, {}},
        {"an extension without private data", Packet(true, Pes(0xE0, 0x81, pts + Bytes{0x7F})), 0,
         kTransportStream | kPTS, {}},
        {"a PES header cut by the packet end", Packet(true, AtPayloadEnd({0, 0, 1, 0xE0, 0, 0})), 0,
         kTransportStream, {}},
        {"an extension byte beyond the packet end",
         Packet(true, AtPayloadEnd(Pes(0xE0, 0x81, pts))), 0, kTransportStream | kPTS, {}},
        {"payload after an adaptation field", Packet(true, Nal(0x41), kAdaptationAndPayload, 7), 0,
         kTransportStream | kPicture | kPFrame, 0},
        {"adaptation field of 182 leaves one byte", Packet(true, {0}, kAdaptationAndPayload, 182), 0,
         kTransportStream, {}},
        {"adaptation field of 183 leaves no payload", Packet(true, Nal(0x65), kAdaptationAndPayload, 183), 0,
         kTransportStream, {}},
        {"adaptation field of 184 is longer than the packet",
         Packet(true, Nal(0x65), kAdaptationAndPayload, 184), 0, kTransportStream, {}},
        {"adaptation field of 255", Packet(true, Nal(0x65), kAdaptationAndPayload, 255), 0, kTransportStream, {}},
        {"adaptation field only", Packet(true, Nal(0x65), kAdaptationOnly, 100), 0, kTransportStream, {}},
        {"the base flags are kept", Packet(true, Nal(0x67)), 0x2040000,
         0x2040000 | kTransportStream | kSequenceParameterSet, {}},
        {"a partial packet at the end is not examined",
         Packet(true, Nal(0x68)) + Cut(Packet(true, Nal(0x65)), 187), 0,
         kTransportStream | kPictureParameterSet, {}},
    };
    for (const Case& c : cases) {
        // An exact-size copy: a read past the bytes is caught.
        const auto copy = std::make_unique<std::uint8_t[]>(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), copy.get());
        size_t picture = SIZE_MAX;
        EXPECT_EQ(CWDStreamSourceBase::AnalyseTransportStream(c.base, copy.get(), c.bytes.size(), &picture),
                  c.expected)
            << c.name << std::hex << " 0x" << c.expected;
        EXPECT_EQ(picture == SIZE_MAX ? std::optional<size_t>{} : std::optional<size_t>{picture}, c.picture)
            << c.name;
    }
}

} // namespace
