// The file source: a clip made with ffmpeg played to a UDP socket as RTP,
// burst by burst from one payload start to the next, to the end of the
// file; a burst longer than the read buffer; its states; and the files it
// cannot open.
#include "tests/support/Wait.h"
#include "tests/wireless/ServerFixture.h"
#include "wireless/common/WDText.h"
#include "wireless/stream/CWDStreamSourceFile.h"
#include "wireless/stream/CWDStreamSourceKodo.h"
#include "wireless/stream/RTPTransport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The fixed length of a transport stream packet. Offsets in the tests step by it from one packet's
// first byte to the next.
constexpr size_t kPacket = 188;

Bytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // source opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// 0x47 is the sync byte each transport stream packet begins with, and bit 0x40 of the second byte
// is its payload unit start indicator.
bool UnitStart(const std::uint8_t* packet)
{
    return packet[0] == 0x47 && (packet[1] & 0x40);
}

// A file source of a connection to a transport-stream sink, set to play a
// file of the machine.
struct FileSourceTest : ::testing::Test {
    // The sink's format decides how much the source reads at a time: 188 bytes with this
    // connection, 1024 for a source that has none, as the last of the file tests shows.
    FileSourceTest()
    {
        connection.remote.eStreamFormat = MIROVA_STREAMFORMAT_TS_VIDEO;
        source.AttachConnection(&connection);
    }
    // The place on the host of what the source knows as C:\wd\name. Tests write here and configure
    // the Windows path.
    fs::path HostFile(const char* name) { return server.machine.Root() / "wd" / name; }
    // Only stores the settings. A path that does not exist is accepted here too and fails when the
    // source is opened or started.
    bool Configure(const std::string& windowsPath, std::int32_t kind = WDStreamSourceSettings::kFileKind)
    {
        WDStreamSourceSettings settings;
        settings.sourceKind = kind;
        WDText::CopyW(settings.filePath, WDText::Widen(windowsPath));
        return source.SetConfig(settings);
    }
    // The source plays on after Start has returned, so the end is found by polling its state.
    bool WaitForEndOfStream()
    {
        return KxTest::WaitUntil([&] { return source.State() == WDSourceState::kEndOfStream; });
    }

    // The order matters: the connection and the source are built on the server's core, so the
    // server must be made first and destroyed last.
    WDTest::Server server;
    CWDActiveConnection connection{*server.core};
    CWDStreamSourceFile source{*server.core};
};

// The units sent, one per burst.
struct RecordingTransport : ITransport {
    bool Open() override { return true; }
    // The unit is recorded before the wait, so a test sees the count rise while the sender is
    // still held. Waiting releases the mutex, which lets the test call UnitCount and Let in the
    // meantime.
    bool Send(const std::uint8_t* data, size_t length) override
    {
        std::unique_lock lock(mutex);
        units.emplace_back(data, data + length);
        changed.notify_all();
        changed.wait(lock, [&] { return !held; });
        return true;
    }
    // Holds the sender in its next Send until Let().
    void Hold()
    {
        std::lock_guard lock(mutex);
        held = true;
    }
    void Let()
    {
        // The flag changes under the mutex, so a sender about to wait cannot miss the wake-up.
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
    size_t UnitCount()
    {
        // Locked because the source adds units while the test is counting.
        std::lock_guard lock(mutex);
        return units.size();
    }

    // Guards held and units. Tests that walk the units directly must take it as well.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    std::vector<Bytes> units;
};

TEST_F(FileSourceTest, AClipIsPlayedAsRTPInBurstsThatBeginAtPayloadStarts)
{
    const fs::path clip = HostFile("clip.ts");
    fs::create_directories(clip.parent_path());
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=176x144:rate=30 -frames:v 30 "
                           "-c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p -f mpegts " + clip.string())
                              .c_str()),
              0);
    const Bytes file = ReadBytes(clip);
    ASSERT_EQ(file.size() % kPacket, 0u);
    // Every payload start in the file, whichever stream it belongs to, is expected to begin a
    // burst of its own, so this is also the number of bursts to come.
    size_t unitStarts = 0;
    for (size_t at = 0; at < file.size(); at += kPacket)
        unitStarts += UnitStart(file.data() + at) ? 1 : 0;

    // Bound before the source starts, so that the first datagrams have a socket to arrive at. Port
    // 0 lets the system pick a free one.
    CWDSocket receiver;
    ASSERT_TRUE(receiver.Create(CWDSocket::kUdp));
    ASSERT_TRUE(receiver.Bind("127.0.0.1", 0));
    auto transport = std::make_unique<RTPTransport>("127.0.0.1", receiver.LocalPort());
    ASSERT_TRUE(transport->Open());
    server.core->SetTransport(std::move(transport));

    // The bursts as the marker bit ends them.
    std::vector<Bytes> bursts;
    // Runs beside the playing source so that the socket is emptied as datagrams come. It ends when
    // as many payload bytes as the file has arrived, or when a wait for the next datagram fails or
    // runs out.
    std::thread receiving([&] {
        Bytes burst;
        size_t received = 0;
        std::uint8_t packet[2048];
        while (received < file.size() && receiver.WaitReadable(20000) == 1) {
            const int n = receiver.ReceiveSome(packet, sizeof packet);
            if (n < 12)
                break;
            // Only what follows the 12 byte RTP header belongs to the file. One burst can span
            // several datagrams and is gathered here until the marker.
            burst.insert(burst.end(), packet + 12, packet + n);
            received += static_cast<size_t>(n) - 12;
            // The marker is the top bit of the second byte. A moved-from vector has no promised
            // content, so it is cleared before the next burst.
            if (packet[1] & 0x80)
                bursts.push_back(std::move(burst)), burst.clear();
        }
    });

    ASSERT_TRUE(Configure("C:\\wd\\clip.ts"));
    ASSERT_TRUE(source.Start(false));
    EXPECT_TRUE(source.IsSourceOpen());
    EXPECT_EQ(source.ReadSize(), kPacket);
    EXPECT_EQ(source.EnabledStreams(), WDStreams::kVideo);
    EXPECT_TRUE(WaitForEndOfStream());
    // The thread alone writes bursts, so they may be read only after it has ended.
    receiving.join();

    Bytes played;
    for (const Bytes& burst : bursts) {
        ASSERT_FALSE(burst.empty());
        ASSERT_EQ(burst.size() % kPacket, 0u);
        // The first packet of a burst must be a payload start and, below, no other may be one:
        // together they show that each burst runs exactly from one start to the next. The pointer
        // difference is the burst's index.
        EXPECT_TRUE(UnitStart(burst.data())) << "burst " << &burst - bursts.data();
        for (size_t at = kPacket; at < burst.size(); at += kPacket)
            EXPECT_FALSE(UnitStart(burst.data() + at)) << "burst " << &burst - bursts.data() << " packet " << at;
        played.insert(played.end(), burst.begin(), burst.end());
    }
    EXPECT_EQ(bursts.size(), unitStarts);
    // Joined again, the bursts must give the file byte for byte, which rules out lost, repeated
    // and reordered packets.
    EXPECT_TRUE(played == file);
    EXPECT_EQ(source.GetSourceFrames(), unitStarts);
    EXPECT_EQ(source.GetTotalSourceBytes(), file.size());
    // Nothing went through the stream buffer.
    EXPECT_EQ(source.GetQueuedFrames(), 0u);

    EXPECT_TRUE(source.Stop());
    EXPECT_EQ(source.State(), WDSourceState::kClosed);
    EXPECT_FALSE(source.IsSourceOpen());
}

TEST_F(FileSourceTest, ABurstLongerThanTheReadBufferIsSentAsItIsAndPlayGoesOn)
{
    // A payload start, then more packets without one than the read buffer
    // holds, then a payload start with two packets after it.
    constexpr size_t kHeld = CWDStreamSourceFile::kReadBufferSize / kPacket;
    // Filled with the packet's number modulo 256, so that neighbours differ and a lost or swapped
    // packet shows in the comparison. 0x10 in the fourth byte marks a packet with payload and no
    // adaptation field.
    const auto packet = [](bool unitStart, size_t number) {
        Bytes p(kPacket, static_cast<std::uint8_t>(number));
        p[0] = 0x47;
        p[1] = unitStart ? 0x40 : 0x00;
        p[3] = 0x10;
        return p;
    };
    Bytes file;
    const auto append = [&](bool unitStart) {
        const Bytes p = packet(unitStart, file.size() / kPacket);
        file.insert(file.end(), p.begin(), p.end());
    };
    // The first unit is six packets longer than the buffer holds; the second, below, has three
    // packets. Only the first packet of each is a payload start.
    for (size_t i = 0; i < kHeld + 6; ++i)
        append(i == 0);
    for (size_t i = 0; i < 3; ++i)
        append(i == 0);
    WriteBytes(HostFile("long.ts"), file);

    auto owned = std::make_unique<RecordingTransport>();
    RecordingTransport& transport = *owned;
    server.core->SetTransport(std::move(owned));
    ASSERT_TRUE(Configure("C:\\wd\\long.ts"));
    // A source that has not been started cannot be paused.
    EXPECT_FALSE(source.Pause());

    // Held in its first send, the source pauses and runs again.
    transport.Hold();
    ASSERT_TRUE(source.Start(false));
    EXPECT_EQ(source.State(), WDSourceState::kRunning);
    // Waits until the sender is inside Send, so that the pause below meets a source that is really
    // at work.
    ASSERT_TRUE(KxTest::WaitUntil([&] { return transport.UnitCount() == 1; }));
    EXPECT_TRUE(source.Pause());
    EXPECT_EQ(source.State(), WDSourceState::kPaused);
    // Pausing a paused source succeeds and changes nothing.
    EXPECT_TRUE(source.Pause());
    EXPECT_TRUE(source.Start(false));
    EXPECT_EQ(source.State(), WDSourceState::kRunning);
    transport.Let();
    ASSERT_TRUE(WaitForEndOfStream());

    std::vector<size_t> sizes;
    Bytes played;
    {
        std::lock_guard lock(transport.mutex);
        for (const Bytes& unit : transport.units) {
            sizes.push_back(unit.size());
            played.insert(played.end(), unit.begin(), unit.end());
        }
    }
    // The long unit is sent as a full buffer and then the six packets left over; the short one
    // follows by itself. Each piece counts as a frame, so there are three frames for two payload
    // starts.
    EXPECT_EQ(sizes, (std::vector<size_t>{kHeld * kPacket, 6 * kPacket, 3 * kPacket}));
    EXPECT_TRUE(played == file);
    EXPECT_EQ(source.GetSourceFrames(), 3u);

    // At the end of the stream it stays there until stopped.
    EXPECT_FALSE(source.Pause());
    EXPECT_TRUE(source.Start(false));
    EXPECT_EQ(source.State(), WDSourceState::kEndOfStream);
    EXPECT_TRUE(source.Stop());
    EXPECT_EQ(source.State(), WDSourceState::kClosed);
    EXPECT_TRUE(source.Stop());
}

// A file that is not a clean stream: bytes without a sync byte, a packet
// torn in two, then 20 MB of packets without a payload start. It is played
// to its end, byte for byte, in bursts no longer than the read buffer.
TEST_F(FileSourceTest, GarbageTornPacketsAndTwentyMegabytesWithoutAPayloadStartArePlayedToTheEnd)
{
    // 1000 is no multiple of 188, and with the 100 bytes of the torn packet the first whole packet
    // begins at 1100, which is 160 bytes past a multiple of 188. The packets therefore do not lie
    // where steps of 188 from the file's start would look.
    Bytes file(1000, 0xA5);
    Bytes packet(kPacket, 0x11);
    packet[0] = 0x47;
    packet[1] = 0x40;
    packet[3] = 0x10;
    file.insert(file.end(), packet.begin(), packet.begin() + 100);
    file.insert(file.end(), packet.begin(), packet.end());
    // From here on the packets have no payload start, so a search for the next one finds nothing
    // up to the end of the file.
    packet[1] = 0x00;
    constexpr size_t kTwentyMegabytes = 20u << 20;
    // Whole packets are added until the size is reached, so the file ends with a complete packet,
    // at 20971560 bytes, 40 past the 20971520 asked for.
    while (file.size() < kTwentyMegabytes)
        file.insert(file.end(), packet.begin(), packet.end());
    WriteBytes(HostFile("garbage.ts"), file);

    auto owned = std::make_unique<RecordingTransport>();
    RecordingTransport& transport = *owned;
    server.core->SetTransport(std::move(owned));
    ASSERT_TRUE(Configure("C:\\wd\\garbage.ts"));
    ASSERT_TRUE(source.Start(false));
    // Given a limit of its own in place of the default one, since far more data has to pass here
    // than in the other tests.
    ASSERT_TRUE(KxTest::WaitUntil([&] { return source.State() == WDSourceState::kEndOfStream; }, 120000));

    Bytes played;
    {
        std::lock_guard lock(transport.mutex);
        for (const Bytes& unit : transport.units) {
            EXPECT_LE(unit.size(), CWDStreamSourceFile::kReadBufferSize);
            played.insert(played.end(), unit.begin(), unit.end());
        }
    }
    // The sizes are compared apart from the bytes because a failure then shows how much is missing
    // or too much; the comparison below only tells yes or no.
    EXPECT_EQ(played.size(), file.size());
    EXPECT_TRUE(played == file);
    EXPECT_EQ(source.GetTotalSourceBytes(), file.size());
    EXPECT_TRUE(source.Stop());
}

TEST_F(FileSourceTest, OnlyAnExistingFileOfTheFileKindIsOpened)
{
    WriteBytes(HostFile("there.ts"), Bytes(kPacket, 0x47));
    // Never waited on, never streamed without end.
    ASSERT_EQ(::mkfifo(HostFile("fifo.ts").c_str(), 0600), 0);
    // The link has an ordinary name, and only what it points to shows that it is a device whose
    // data never ends.
    fs::create_symlink("/dev/zero", HostFile("zero.ts"));
    // opened is what SourceOpen must return and open whether a file is open afterwards. Both are
    // needed: the encoder kind returns 0 like a success but opens nothing.
    const struct {
        const char* name;
        std::int32_t kind;
        const char* path;
        int opened;
        bool open;
    } cases[] = {
        {"missing file", WDStreamSourceSettings::kFileKind, "C:\\wd\\missing.ts", -1, false},
        {"no path", WDStreamSourceSettings::kFileKind, "", -1, false},
        {"a folder that is missing", WDStreamSourceSettings::kFileKind, "C:\\nowhere\\there.ts", -1, false},
        {"a FIFO", WDStreamSourceSettings::kFileKind, "C:\\wd\\fifo.ts", -1, false},
        {"a link to /dev/zero", WDStreamSourceSettings::kFileKind, "C:\\wd\\zero.ts", -1, false},
        {"a folder", WDStreamSourceSettings::kFileKind, "C:\\wd", -1, false},
        {"encoder kind", WDStreamSourceSettings::kEncoderKind, "C:\\wd\\there.ts", 0, false},
        {"existing file", WDStreamSourceSettings::kFileKind, "C:\\wd\\there.ts", 0, true},
    };
    // All rows use the same source, so their order matters: the one file that opens comes last and
    // stays open for the checks after the loop.
    for (const auto& c : cases) {
        ASSERT_TRUE(Configure(c.path, c.kind)) << c.name;
        EXPECT_EQ(source.SourceOpen(), c.opened) << c.name;
        EXPECT_EQ(source.IsSourceOpen(), c.open) << c.name;
        // Returns -1 in every row, also with the file open.
        EXPECT_EQ(source.SourceConfigure(), -1) << c.name;
        // Start is tried only where opening failed, so the last row leaves the file open without
        // playing it.
        if (c.opened < 0) {
            EXPECT_FALSE(source.Start(false)) << c.name;
        }
    }
    // Open already.
    EXPECT_EQ(source.SourceOpen(), 1);
    // Closing works once; with nothing open any more it returns -1.
    EXPECT_EQ(source.SourceClose(), 0);
    EXPECT_EQ(source.SourceClose(), -1);
}

// The machine's paths are matched case-blind, as Windows' file system does:
// the default "C:\WD\test_stream.ts" is the server's own folder's file.
TEST_F(FileSourceTest, ThePathIsMatchedWhateverItsCase)
{
    // The folder and file are written in lower case, while the path configured below has WD in
    // capitals.
    WriteBytes(HostFile("test_stream.ts"), Bytes(kPacket, 0x47));
    ASSERT_TRUE(Configure("C:\\WD\\test_stream.ts"));
    EXPECT_EQ(source.SourceOpen(), 0);
    EXPECT_TRUE(source.IsSourceOpen());
}

TEST_F(FileSourceTest, WithoutATransportStreamSinkTheFileIsReadInKilobytes)
{
    WriteBytes(HostFile("raw.bin"), Bytes(4096, 0x00));
    // A source of its own, because the fixture's is already attached to a connection with a
    // transport stream sink.
    CWDStreamSourceFile raw(*server.core);
    WDStreamSourceSettings settings;
    settings.sourceKind = WDStreamSourceSettings::kFileKind;
    WDText::CopyW(settings.filePath, u"C:\\wd\\raw.bin");
    ASSERT_TRUE(raw.SetConfig(settings));
    EXPECT_EQ(raw.SourceOpen(), 0);
    EXPECT_EQ(raw.ReadSize(), 1024u);
}

TEST(StreamSourceFactory, TheFileAndEncoderTypesMakeTheirSourcesAndNoOtherTypeASource)
{
    // Declared before the sources, so that it outlives them: they are made on its core.
    WDTest::Server server;
    const auto file = CreateStreamSource(WDSourceType::kFile, *server.core);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Type(), WDSourceType::kFile);
    // Type alone is only what the object says of itself; the cast checks that the class behind it
    // is the right one.
    EXPECT_NE(dynamic_cast<CWDStreamSourceFile*>(file.get()), nullptr);
    const auto encoder = CreateStreamSource(WDSourceType::kEncoder, *server.core);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(encoder->Type(), WDSourceType::kEncoder);
    EXPECT_NE(dynamic_cast<CWDStreamSourceKodo*>(encoder.get()), nullptr);
    // Numbers that stand for neither the file nor the encoder type must give a null pointer, which
    // callers have to check for.
    for (std::int32_t type : {0, 1, 7})
        EXPECT_EQ(CreateStreamSource(type, *server.core), nullptr) << type;
}

} // namespace
