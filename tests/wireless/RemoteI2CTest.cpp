// The remote I2C channel against the scripted sink's I2C port on loopback:
// the request packets, the replies, EDID reads of one to four blocks with
// the segment pointer, the sink's bad replies, and the read/write test.
#include "tests/support/TempMachine.h"
#include "tools/wdsink/WDSinkPeers.h"
#include "wireless/hdcp/RemoteI2C.h"

#include <gtest/gtest.h>

namespace {

using Misbehaviour = WDI2CPort::Misbehaviour;

TEST(RemoteI2CPackets, RequestsAreWrittenAsTheSinkReadsThem)
{
    // Byte by byte: 0x01 marks a write, then come the address 0x50, the payload count 2 and the
    // two payload bytes.
    const Remote_I2C_WriteRequest write{0x50, {0x00, 0x7F}};
    EXPECT_EQ(write.Packet(), (std::vector<std::uint8_t>{0x01, 0x50, 2, 0x00, 0x7F}));
    // A read carries its preparing writes inside it: 0x00 marks a read and 2 counts the writes.
    // Each write follows as address, count, data and two closing bytes 1, 0. The packet ends with
    // the address to read from and the length 0x80, which is 128 bytes.
    const Remote_I2C_ReadRequest read{{{0x30, {1}}, {0x50, {0x80}}}, 0x50, 0x80};
    EXPECT_EQ(read.Packet(), (std::vector<std::uint8_t>{0x00, 2, 0x30, 1, 1, 1, 0, 0x50, 1, 0x80, 1, 0, 0x50, 0x80}));
    // The count field is one byte, so 255 is the largest payload it can state. At 256 the result
    // is an empty packet, and a read that contains such a write comes out empty too.
    const Remote_I2C_WriteRequest oversize{0x50, std::vector<std::uint8_t>(256)};
    EXPECT_TRUE(oversize.Packet().empty());
    EXPECT_TRUE((Remote_I2C_ReadRequest{{oversize}, 0x50, 1}.Packet().empty()));
}

TEST(RemoteI2CPackets, RepliesAreParsedOrRefused)
{
    using R = Remote_I2C_Reply;
    struct Case {
        std::vector<std::uint8_t> bytes;
        R::Type type;
        size_t data;
        bool error;
    };
    // A write acknowledgement, a write refusal and a failed read are complete in one byte. A read
    // acknowledgement states its length, which must match exactly: {0x00, 3, 1} is two bytes short
    // and {0x00, 0, 1} is one too long, while a length of 0 is valid.
    const Case cases[] = {
        {{0x01}, R::Remote_I2C_Reply_Write_ACK, 0, false},
        {{0x81}, R::Remote_I2C_Reply_Write_NACK, 0, false},
        {{0x80}, R::Remote_I2C_Reply_Read_Failed, 0, false},
        {{0x00, 2, 7, 8}, R::Remote_I2C_Reply_Read_ACK, 2, false},
        {{0x00, 0}, R::Remote_I2C_Reply_Read_ACK, 0, false},
        {{}, R::Remote_I2C_Reply_Invalid, 0, true},
        {{0x00}, R::Remote_I2C_Reply_Invalid, 0, true},
        {{0x05, 1, 1}, R::Remote_I2C_Reply_Invalid, 0, true},
        {{0x00, 3, 1}, R::Remote_I2C_Reply_Invalid, 0, true},
        {{0x00, 0, 1}, R::Remote_I2C_Reply_Invalid, 0, true},
    };
    for (const Case& c : cases) {
        const R reply = R::Parse(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(reply.type, c.type) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(reply.data.size(), c.data) << ::testing::PrintToString(c.bytes);
        // The error text is set for malformed replies. A refusal by the sink is a well-formed
        // reply and leaves it null.
        EXPECT_EQ(reply.error != nullptr, c.error) << ::testing::PrintToString(c.bytes);
    }
}

// The channel connected to an I2C port serving the script.
struct Channel {
    explicit Channel(WDI2CPort::Script script) : port(std::move(script))
    {
        // Members are initialised before this body runs, so stream and i2c are already built on a
        // socket that gets connected here. The port is started first because the connection needs
        // its number.
        EXPECT_TRUE(port.Start());
        EXPECT_TRUE(socket.Create(CWDSocket::kTcp));
        EXPECT_TRUE(socket.ConnectWithin("127.0.0.1", port.Port(), 3000));
    }

    KxTest::TempMachine machine;
    WDI2CPort port;
    CWDSocket socket;
    WDTimedSocketStream stream{socket, 30000};
    CWDUtility log;
    RemoteI2C i2c{stream, log};
};

TEST(RemoteI2C, EdidReadsTakeUpToFourBlocksThroughTheSegmentPointer)
{
    struct Case {
        const char* name;
        int extensions; // announced
        Misbehaviour misbehaviour;
        int misbehaveAt;
        int blocks; // read
    };
    // Blocks read before a failure are kept, so a failure at block 2 still yields two. The
    // announced extensions are capped at four blocks in total, and without a segment pointer just
    // the first 256 bytes, blocks 0 and 1, can be reached.
    const Case cases[] = {
        {"one block", 0, Misbehaviour::None, 0, 1},
        {"two blocks", 1, Misbehaviour::None, 0, 2},
        {"four blocks", 3, Misbehaviour::None, 0, 4},
        {"five extensions announced", 5, Misbehaviour::None, 0, 4},
        {"no segment pointer", 3, Misbehaviour::NoSegments, 0, 2},
        {"block 2 fails", 3, Misbehaviour::ReadFails, 2, 2},
        {"block 1 announces 64 bytes", 3, Misbehaviour::WrongLength, 1, 1},
        {"block 0 fails", 1, Misbehaviour::ReadFails, 0, 0},
        {"block 0 starts with 0x05", 1, Misbehaviour::WrongFirstByte, 0, 0},
        {"half of block 0, then closed", 1, Misbehaviour::ShortReply, 0, 0},
        {"half of block 3, then closed", 3, Misbehaviour::ShortReply, 3, 3},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> served = WDI2CPort::MakeEdid(c.extensions);
        Channel channel({served, c.misbehaviour, c.misbehaveAt});
        const std::vector<std::uint8_t> edid = channel.i2c.ReadEdid();
        // This stops the test on a wrong size, because std::equal below takes its length from edid
        // and could otherwise run past the end of served.
        ASSERT_EQ(edid.size(), static_cast<size_t>(c.blocks) * 128) << c.name;
        EXPECT_TRUE(std::equal(edid.begin(), edid.end(), served.begin())) << c.name;
        const auto requests = channel.port.Requests();
        // There may be more requests than blocks, since a failed read is recorded as well.
        ASSERT_GE(requests.size(), static_cast<size_t>(c.blocks)) << c.name;
        for (int k = 0; k < c.blocks; ++k) {
            // A segment spans 256 bytes, or two blocks: block 3 is segment 1, offset 128.
            EXPECT_EQ(requests[k].segment, k / 2) << c.name << " block " << k;
            EXPECT_EQ(requests[k].offset, k % 2 * 128) << c.name << " block " << k;
            EXPECT_EQ(requests[k].length, 128) << c.name << " block " << k;
        }
    }
}

TEST(RemoteI2C, TheTestReadsBlockZeroAndWritesAZero)
{
    struct Case {
        Misbehaviour misbehaviour;
        bool passes;
        size_t requests;
    };
    // The read comes first, so when it fails no write is sent and one request is recorded. A
    // refused write shows up as a second request, yet the test still fails.
    for (const Case& c : {Case{Misbehaviour::None, true, 2}, Case{Misbehaviour::WriteNack, false, 2},
                          Case{Misbehaviour::ReadFails, false, 1}}) {
        Channel channel({WDI2CPort::MakeEdid(1), c.misbehaviour, 0});
        EXPECT_EQ(channel.i2c.Test(), c.passes) << static_cast<int>(c.misbehaviour);
        const auto requests = channel.port.Requests();
        ASSERT_EQ(requests.size(), c.requests) << static_cast<int>(c.misbehaviour);
        if (c.requests == 2) {
            EXPECT_FALSE(requests[1].read);
            EXPECT_EQ(requests[1].length, 1);
            EXPECT_EQ(requests[1].offset, 0);
        }
    }
}

} // namespace
