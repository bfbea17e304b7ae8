// What the sink finds in the RTP it receives: crafted datagrams, one stream
// of them a case.
#include "tools/wdsink/WDSinkRtp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A transport-stream packet of a PID with a continuity counter; a PES start
// of the stream id when given; an adaptation field of the length given.
Bytes TsPacket(std::uint16_t pid, int counter, int streamId = -1, int adaptation = -1, bool discontinuity = false)
{
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>((streamId >= 0 ? 0x40 : 0) | pid >> 8);
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>((adaptation >= 0 ? 0x30 : 0x10) | (counter & 0x0F));
    size_t at = 4;
    if (adaptation >= 0) {
        p[4] = static_cast<std::uint8_t>(adaptation);
        if (adaptation > 0)
            p[5] = discontinuity ? 0x80 : 0x00;
        at += 1 + static_cast<size_t>(adaptation);
    }
    if (streamId >= 0 && at + 4 <= p.size()) {
        p[at] = 0;
        p[at + 1] = 0;
        p[at + 2] = 1;
        p[at + 3] = static_cast<std::uint8_t>(streamId);
    }
    return p;
}

// An RTP datagram around transport-stream packets.
Bytes Rtp(std::uint16_t sequence, const std::vector<Bytes>& packets, bool marker = false, std::uint8_t type = 33)
{
    Bytes d = {0x80, static_cast<std::uint8_t>((marker ? 0x80 : 0) | type), static_cast<std::uint8_t>(sequence >> 8),
               static_cast<std::uint8_t>(sequence), 0, 0, 0, 0, 1, 2, 3, 4};
    for (const Bytes& p : packets)
        d.insert(d.end(), p.begin(), p.end());
    return d;
}

// Seven packets of the video PID counting on from first.
std::vector<Bytes> Seven(int first, bool frameStart = false)
{
    std::vector<Bytes> packets;
    for (int i = 0; i < 7; ++i)
        packets.push_back(TsPacket(0x100, first + i, frameStart && i == 0 ? 0xE0 : -1));
    return packets;
}

WDRtpFigures Check(const std::vector<Bytes>& datagrams)
{
    WDRtpCheck check;
    for (const Bytes& d : datagrams)
        check.Take(d.data(), d.size());
    return check.Figures();
}

TEST(SinkRtp, CountsWhatTheStreamHolds)
{
    Bytes padded = Rtp(2, {TsPacket(0x100, 7)}, true);
    padded[0] |= 0x20;
    padded.insert(padded.end(), {0, 0, 3});
    Bytes overlongExtension = Rtp(5, {});
    overlongExtension[0] |= 0x10;
    overlongExtension.insert(overlongExtension.end(), {0, 0, 0, 9});
    Bytes cutExtension = Rtp(6, {});
    cutExtension[0] |= 0x10;
    struct Case {
        const char* name;
        std::vector<Bytes> datagrams;
        WDRtpFigures expected;
        bool clean;
    };
    const std::vector<Case> cases = {
        {"two frames, whole and in order",
         {Rtp(1, Seven(0, true)), Rtp(2, {TsPacket(0x100, 7)}, true), Rtp(3, {TsPacket(0x100, 8, 0xE0)}, true)},
         {.packets = 3, .payloadBytes = 9 * 188, .fullPayloads = 1, .markers = 2, .videoFrames = 2},
         true},
        {"sequence wraps",
         {Rtp(65535, Seven(0)), Rtp(0, Seven(7))},
         {.packets = 2, .payloadBytes = 14 * 188, .fullPayloads = 2},
         true},
        {"three packets lost",
         {Rtp(10, Seven(0)), Rtp(14, {TsPacket(0x100, 7)})},
         {.packets = 2, .payloadBytes = 8 * 188, .fullPayloads = 1, .sequenceGaps = 3},
         false},
        {"out of order",
         {Rtp(10, {TsPacket(0x100, 0)}), Rtp(9, {TsPacket(0x100, 1)})},
         {.packets = 2, .payloadBytes = 2 * 188, .sequenceGaps = 1},
         false},
        {"a counter skips on one PID, the other PIDs count on their own",
         {Rtp(1, {TsPacket(0x100, 0), TsPacket(0x101, 9), TsPacket(0x100, 2), TsPacket(0x101, 10)})},
         {.packets = 1, .payloadBytes = 4 * 188, .continuityErrors = 1},
         false},
        {"a repeat, a discontinuity and null packets",
         {Rtp(1, {TsPacket(0x100, 4), TsPacket(0x100, 4), TsPacket(0x100, 9, -1, 1, true), TsPacket(0x1FFF, 3),
                  TsPacket(0x1FFF, 0)})},
         {.packets = 1, .payloadBytes = 5 * 188},
         true},
        {"a frame start behind an adaptation field; none where the field fills the packet",
         {Rtp(1, {TsPacket(0x100, 0, 0xE1, 20), TsPacket(0x100, 1, 0xE0, 183), TsPacket(0x100, 2, 0xC0)})},
         {.packets = 1, .payloadBytes = 3 * 188, .videoFrames = 1},
         true},
        {"torn, too long, empty, no sync byte",
         {Rtp(1, {Bytes(100, 0x47)}), Rtp(2, Seven(0)), Rtp(3, {}), Rtp(4, {Bytes(188, 0)})},
         {.packets = 4, .payloadBytes = 100 + 7 * 188 + 188, .fullPayloads = 1, .tornPayloads = 3},
         false},
        {"not RTP: short, version 1, an extension longer than the datagram or cut off",
         {Bytes(11, 0x80), Bytes{0x40, 33, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, overlongExtension, cutExtension},
         {.packets = 4, .notRtp = 4},
         false},
        {"another payload type; padding stripped", {Rtp(1, {TsPacket(0x100, 6)}, false, 96), padded},
         {.packets = 2, .payloadBytes = 2 * 188, .otherPayloadType = 1, .markers = 1},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WDRtpFigures f = Check(c.datagrams);
        EXPECT_EQ(f.Describe(), c.expected.Describe());
        EXPECT_EQ(f.Clean(), c.clean);
    }
}

// A forwarder that sends on to a loopback socket of the test's.
class SinkRtpForwarding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(target.Create(CWDSocket::kUdp));
        ASSERT_TRUE(target.Bind("127.0.0.1", 0));
        forwarder = std::make_unique<WDRtpForwarder>(target.LocalPort());
        ASSERT_TRUE(forwarder->Started());
    }
    // A sender on a loopback port of its own, sending to the forwarder.
    void Connect(CWDSocket& sender)
    {
        ASSERT_TRUE(sender.Create(CWDSocket::kUdp));
        ASSERT_TRUE(sender.Bind("127.0.0.1", 0));
        ASSERT_TRUE(sender.Connect("127.0.0.1", forwarder->Port()));
    }
    static void Send(CWDSocket& sender, const Bytes& datagram)
    {
        ASSERT_EQ(sender.Send(datagram.data(), static_cast<int>(datagram.size())), static_cast<int>(datagram.size()));
    }
    // The next datagram the target gets (none within 30 s: empty).
    Bytes Next()
    {
        if (target.WaitReadable(30000) != 1)
            return {};
        Bytes received(2048);
        const int n = target.ReceiveSome(received.data(), static_cast<int>(received.size()));
        received.resize(static_cast<size_t>(std::max(n, 0)));
        return received;
    }

    CWDSocket target;
    std::unique_ptr<WDRtpForwarder> forwarder;
};

// A forwarder hands each datagram on as it came and checks it.
TEST_F(SinkRtpForwarding, EachDatagramGoesOnAsItCame)
{
    CWDSocket source;
    Connect(source);
    const Bytes datagram = Rtp(1, Seven(0, true), true);
    Send(source, datagram);
    EXPECT_EQ(Next(), datagram);
    const WDRtpFigures f = forwarder->Figures();
    EXPECT_EQ(f.packets, 1u);
    EXPECT_EQ(f.videoFrames, 1u);
    EXPECT_TRUE(f.Clean());
}

// Once the source is named, another sender's datagrams (a stream still sent
// to the port by a peer that had it before) are set aside: neither checked
// nor passed on, only counted.
TEST_F(SinkRtpForwarding, OnceTheSourceIsNamedAnotherSendersDatagramsAreSetAside)
{
    CWDSocket source, stranger;
    Connect(source);
    Connect(stranger);
    forwarder->AcceptFrom(source.LocalPort());
    // The stranger's stream has its own sequence and counters: taken, it
    // would count gaps and skips.
    const Bytes stray = Rtp(40000, Seven(9, true), true);
    const Bytes first = Rtp(1, Seven(0, true), true);
    const Bytes second = Rtp(2, Seven(7), false);
    Send(stranger, stray);
    Send(source, first);
    Send(stranger, stray);
    Send(source, second);
    // What the target gets, in order: the source's two datagrams alone.
    EXPECT_EQ(Next(), first);
    EXPECT_EQ(Next(), second);
    const WDRtpFigures f = forwarder->Figures();
    EXPECT_EQ(f.packets, 2u);
    EXPECT_EQ(f.foreign, 2u);
    EXPECT_TRUE(f.Clean()) << f.Describe();
}

} // namespace
