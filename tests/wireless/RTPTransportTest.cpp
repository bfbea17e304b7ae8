// RTP packets as a real UDP receiver on loopback gets them.
#include "tests/support/TempMachine.h"
#include "wireless/stream/RTPTransport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace {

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
        ASSERT_TRUE(receiver_.Bind("127.0.0.1", 0));
        transport_ = std::make_unique<RTPTransport>("127.0.0.1", receiver_.LocalPort());
        ASSERT_TRUE(transport_->Open());
    }
    Packet Receive()
    {
        std::uint8_t bytes[2048];
        EXPECT_EQ(receiver_.WaitReadable(10000), 1);
        const int n = receiver_.ReceiveSome(reinterpret_cast<char*>(bytes), sizeof bytes);
        EXPECT_GE(n, 12);
        EXPECT_EQ(bytes[0], 0x80);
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
    const std::vector<std::uint8_t> data(1316 + 1316 + 1, 0x47);
    const std::uint16_t first = transport_->NextSequenceNumber();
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
        EXPECT_EQ(packet.sequence, static_cast<std::uint16_t>(first + i));
        EXPECT_EQ(packet.source, transport_->SourceIdentifier());
    }
}

TEST_F(RTPTransportTest, SequenceNumbersRunOnWithoutAGapAndWrapAfter65535)
{
    const std::uint8_t byte = 0x47;
    std::uint16_t expected = transport_->NextSequenceNumber();
    bool wrapped = false;
    for (int i = 0; i <= 65536 && !wrapped; ++i) {
        ASSERT_TRUE(transport_->Send(&byte, 1));
        const Packet packet = Receive();
        ASSERT_EQ(packet.sequence, expected);
        wrapped = packet.sequence == 0 && i > 0;
        ++expected;
    }
    EXPECT_TRUE(wrapped);
}

TEST(RTPTransport, OpenFailsWithoutQualityOfService)
{
    KxTest::TempMachine machine;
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
    EXPECT_GT(seen.size(), 6u);
}

} // namespace
