// RTP packets as a real UDP receiver on loopback gets them; the transport
// stream's continuity counters across restarts of its maker.
#include "tests/support/TempMachine.h"
#include "wireless/stream/RTPTransport.h"
#include "wireless/stream/TSContinuity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace {

// Sends through the transport to a UDP socket on loopback and decodes each datagram's RTP header,
// so that what is checked is what went over the wire. The fixture binds the receiver before it
// builds the transport, which needs the receiver's port; its tests then send and call Receive once
// for each datagram they expect. Two further tests look at a failing Open and at source
// identifiers without a receiver. The continuity test uses no sockets: it builds transport-stream
// packets in memory, passes them unit by unit through one TSContinuity and reads the counters back
// from the same bytes.
struct Packet {
    bool marker;
    int payloadType;
    std::uint16_t sequence;
    std::uint32_t source;
    size_t payload;
};

class RTPTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receiver_.Create(CWDSocket::kUdp));
        // Port 0 lets the system pick a free port, so LocalPort has a usable value only after this
        // line.
        ASSERT_TRUE(receiver_.Bind("127.0.0.1", 0));
        transport_ = std::make_unique<RTPTransport>("127.0.0.1", receiver_.LocalPort());
        ASSERT_TRUE(transport_->Open());
    }
    Packet Receive()
    {
        std::uint8_t bytes[2048];
        // A datagram that never comes fails here after ten seconds instead of blocking the test.
        EXPECT_EQ(receiver_.WaitReadable(10000), 1);
        const int n = receiver_.ReceiveSome(reinterpret_cast<char*>(bytes), sizeof bytes);
        EXPECT_GE(n, 12);
        // 0x80 is RTP version 2 with no padding, extension or contributing sources, so the header
        // is exactly 12 bytes and the rest is payload.
        EXPECT_EQ(bytes[0], 0x80);
        // The second byte holds the marker in its top bit and the payload type in the lower seven.
        // Sequence and source are big-endian: bytes 0x12 0x34 give 0x1234.
        return {(bytes[1] & 0x80) != 0, bytes[1] & 0x7F, static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]),
                static_cast<std::uint32_t>(bytes[8]) << 24 | bytes[9] << 16 | bytes[10] << 8 | bytes[11],
                static_cast<size_t>(n) - 12};
    }

    KxTest::TempMachine machine_;
    CWDSocket receiver_;
    std::unique_ptr<RTPTransport> transport_;
};

TEST_F(RTPTransportTest, UnitsAreCutIntoPayloadsOfSevenPacketsWithTheMarkerOnTheLast)
{
    // 1316 is seven transport-stream packets of 188 bytes.
    const std::vector<std::uint8_t> data(1316 + 1316 + 1, 0x47);
    const std::uint16_t first = transport_->NextSequenceNumber();
    // An empty unit succeeds but sends no datagram. The next fills one payload exactly and gets
    // the marker; 1317 bytes become 1316 without the marker and 1 with it.
    EXPECT_TRUE(transport_->Send(data.data(), 0));
    EXPECT_TRUE(transport_->Send(data.data(), 1316));
    EXPECT_TRUE(transport_->Send(data.data(), 1317));
    const struct {
        bool marker;
        size_t payload;
    } expected[] = {{true, 1316}, {false, 1316}, {true, 1}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Packet packet = Receive();
        EXPECT_EQ(packet.marker, expected[i].marker) << i;
        EXPECT_EQ(packet.payload, expected[i].payload) << i;
        EXPECT_EQ(packet.payloadType, 33);
        // The numbers run from first without a hole, so the empty send used none up. The cast
        // keeps the sum in 16 bits if first is near 65535.
        EXPECT_EQ(packet.sequence, static_cast<std::uint16_t>(first + i));
        EXPECT_EQ(packet.source, transport_->SourceIdentifier());
    }
}

TEST_F(RTPTransportTest, SequenceNumbersRunOnWithoutAGapAndWrapAfter65535)
{
    const std::uint8_t byte = 0x47;
    std::uint16_t expected = transport_->NextSequenceNumber();
    bool wrapped = false;
    // Whatever the first number is, 65537 sends are enough to reach 0 again: from 65530 it comes
    // at i = 6, from 0 only at i = 65536.
    for (int i = 0; i <= 65536 && !wrapped; ++i) {
        ASSERT_TRUE(transport_->Send(&byte, 1));
        const Packet packet = Receive();
        ASSERT_EQ(packet.sequence, expected);
        // A stream that happens to begin at 0 has not wrapped yet, hence i > 0.
        wrapped = packet.sequence == 0 && i > 0;
        ++expected;
    }
    EXPECT_TRUE(wrapped);
}

TEST(RTPTransport, OpenFailsWithoutQualityOfService)
{
    KxTest::TempMachine machine;
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // a transport is built.
    std::ofstream(machine.Root() / "system.json") << R"({"network": {"qos": false}})";
    RTPTransport transport("127.0.0.1", 9);
    EXPECT_FALSE(transport.Open());
    RTPTransport bad("not an address", 9);
    EXPECT_FALSE(bad.Open());
}

TEST(RTPTransport, SourceIdentifiersAreDrawnAtRandom)
{
    KxTest::TempMachine machine;
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 8; ++i)
        seen.insert(RTPTransport("127.0.0.1", 9).SourceIdentifier());
    // Seven or eight distinct values pass, so one chance collision among the eight draws is
    // tolerated.
    EXPECT_GT(seen.size(), 6u);
}

// Transport-stream packets of (PID, counter, payload?); the counters the
// sink gets after each unit went through the same TSContinuity.
TEST(TSContinuity, CountersRunOnAcrossRestartsAndGaps)
{
    struct TsPacket {
        std::uint16_t pid;
        int counter;
        bool payload = true;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<TsPacket>> units;
        std::vector<int> sent; // every packet's counter, in order
    };
    // Counters are kept per PID. With the new maker, 0x100 has sent 0 and 1, so its next 0 becomes
    // 2, while PID 0 goes from 0 to 1. After dropped frames, 9 and 10 follow 15 and become 0 and
    // 1, modulo 16.
    const Case cases[] = {
        {"a continuous stream is left as it is", {{{0x100, 5}, {0x100, 6}}, {{0x100, 7}, {0, 0}, {0x100, 8}}},
         {5, 6, 7, 0, 8}},
        {"a new maker starts at 0 again", {{{0, 0}, {0x100, 0}, {0x100, 1}}, {{0, 0}, {0x100, 0}}}, {0, 0, 1, 1, 2}},
        {"frames dropped", {{{0x100, 14}, {0x100, 15}}, {{0x100, 9}, {0x100, 10}}}, {14, 15, 0, 1}},
        {"no payload repeats the last", {{{0x100, 3}, {0x100, 9, false}, {0x100, 0}}}, {3, 3, 4}},
        {"a first packet without payload", {{{0x100, 6, false}, {0x100, 6}}}, {6, 7}},
        {"null packets are not counted", {{{0x1FFF, 7}, {0x100, 2}, {0x1FFF, 1}, {0x100, 9}}}, {7, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        // One object per case: its state must last across the units but not reach the next case.
        TSContinuity continuity;
        std::vector<int> sent;
        for (const auto& unit : c.units) {
            std::vector<std::uint8_t> bytes(unit.size() * TSContinuity::kPacketSize, 0xFF);
            for (size_t i = 0; i < unit.size(); ++i) {
                std::uint8_t* packet = bytes.data() + i * TSContinuity::kPacketSize;
                packet[0] = 0x47;
                // 0x40 is the payload-unit-start flag, set above the PID's five high bits; for
                // 0x100 the two bytes are 0x41 0x00.
                packet[1] = static_cast<std::uint8_t>(0x40 | unit[i].pid >> 8);
                packet[2] = static_cast<std::uint8_t>(unit[i].pid);
                // The high nibble says payload only (0x10) or adaptation field only (0x20), the
                // low nibble is the counter: 9 without payload is 0x29.
                packet[3] = static_cast<std::uint8_t>((unit[i].payload ? 0x10 : 0x20) | unit[i].counter);
            }
            // Rewrites the unit in place, so the loop below reads the same buffer.
            continuity.Continue(bytes.data(), bytes.size());
            for (size_t i = 0; i < unit.size(); ++i) {
                const std::uint8_t* packet = bytes.data() + i * TSContinuity::kPacketSize;
                sent.push_back(packet[3] & 0x0F);
                // Only the counter changes.
                EXPECT_EQ(packet[3] & 0xF0, unit[i].payload ? 0x10 : 0x20) << c.name;
                EXPECT_EQ(packet[1] & 0x1F, unit[i].pid >> 8) << c.name;
            }
        }
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

} // namespace
