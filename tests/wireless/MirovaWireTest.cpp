// The frames between the server and its clients' proxies: what a stream of
// bytes holds, and what a frame's body must hold for its method.
#include "wireless/server/MirovaWire.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace MirovaWire;

// Lays out the header by hand so the tests can make headers the encoder would not: body size at
// offset 0, kind at 4, method at 6, call id at 8, each in the machine's own byte order.
// kHeaderSize must be at least 12 for the last copy to fit.
std::vector<std::uint8_t> HeaderBytes(std::uint32_t bodySize, std::uint16_t kind, std::uint16_t method,
                                      std::uint32_t callId)
{
    std::vector<std::uint8_t> bytes(kHeaderSize);
    std::memcpy(bytes.data(), &bodySize, 4);
    std::memcpy(bytes.data() + 4, &kind, 2);
    std::memcpy(bytes.data() + 6, &method, 2);
    std::memcpy(bytes.data() + 8, &callId, 4);
    return bytes;
}

// Appends the value's bytes exactly as they lie in memory, so T must be trivially copyable. The
// width of T decides the width of the field, which is why callers spell out std::int32_t or
// std::uint32_t.
template <typename T>
void Append(std::vector<std::uint8_t>& bytes, const T& value)
{
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

// A request frame of the method with a body made by hand.
std::vector<std::uint8_t> RequestFrame(Method method, const std::vector<std::uint8_t>& body)
{
    // The header states the body's real size and kind 1, a request. ScanFrame therefore finds a
    // whole frame, and a bad body is left for DecodeRequest to refuse.
    auto frame = HeaderBytes(static_cast<std::uint32_t>(body.size()), 1, static_cast<std::uint16_t>(method), 7);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::optional<Request> Decode(const std::vector<std::uint8_t>& frame, std::string& problem)
{
    const Scan scan = ScanFrame(frame);
    // The frame must fill the whole vector. Bytes left over after it fail here, before
    // DecodeRequest sees the body.
    if (scan.status != ScanStatus::Complete || scan.size != frame.size()) {
        problem = "not one whole frame";
        return std::nullopt;
    }
    return DecodeRequest(scan.header, std::span(frame).subspan(kHeaderSize), problem);
}

TEST(MirovaWire, AStreamHoldsAFrameOnlyOnceItIsWholeAndWithinBounds)
{
    const auto frame = *EncodeRequest({Method::Disconnect, 9, 3});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ScanStatus status;
    };
    // With a body size of 0 these headers would be whole frames, so only the kind can make them
    // invalid.
    auto kindZero = HeaderBytes(0, 0, 0x101, 1);
    auto kindFour = HeaderBytes(0, 4, 0x101, 1);
    // No body bytes follow either header. One byte over kMaxBody is refused from the header alone,
    // while kMaxBody itself is allowed and merely waits for its body.
    auto oversized = HeaderBytes(kMaxBody + 1, 1, 0x206, 42);
    auto largest = HeaderBytes(kMaxBody, 1, 0x206, 42);
    const Case cases[] = {
        {"nothing", {}, ScanStatus::Incomplete},
        {"part of a header", {frame.begin(), frame.begin() + 11}, ScanStatus::Incomplete},
        {"header without its body", {frame.begin(), frame.end() - 1}, ScanStatus::Incomplete},
        {"whole", frame, ScanStatus::Complete},
        {"whole and more", [&] { auto more = frame; more.push_back(0xFF); return more; }(), ScanStatus::Complete},
        {"kind 0", kindZero, ScanStatus::Invalid},
        {"kind 4", kindFour, ScanStatus::Invalid},
        {"a body over the limit", oversized, ScanStatus::Invalid},
        {"the largest body, not yet there", largest, ScanStatus::Incomplete},
    };
    for (const Case& c : cases) {
        const Scan scan = ScanFrame(c.bytes);
        EXPECT_EQ(scan.status, c.status) << c.name;
        // Both complete cases start with the same frame, so the size must be that frame's even
        // when a 0xFF follows. The extra byte belongs to whatever comes next in the stream.
        if (c.status == ScanStatus::Complete) {
            EXPECT_EQ(scan.size, frame.size()) << c.name;
        }
        if (c.status == ScanStatus::Invalid) {
            EXPECT_FALSE(scan.problem.empty()) << c.name;
        }
    }
    // An oversized call can still be answered: its header is read.
    EXPECT_EQ(ScanFrame(oversized).header.callId, 42u);
}

TEST(MirovaWire, RequestsCarryTheirRecordsInTheTypeLibraryLayout)
{
    Request connect{Method::Connect, 5};
    connect.display = MirovaDisplayDesc_t{};
    connect.display->iDisplayIndex = 2;
    connect.remote = MirovaRemoteDeviceDesc_t{};
    std::strcpy(connect.remote->pszIPAddress, "192.168.0.9");
    connect.remote->uiPort = 7236;
    // A mark at index 2047 shows that the private data travels in full and not just its beginning.
    connect.remote->pucPrivateData[2047] = 0xAB;
    const auto frame = *EncodeRequest(connect);
    // Header, then each record behind its length.
    ASSERT_EQ(frame.size(), kHeaderSize + 4 + sizeof(MirovaDisplayDesc_t) + 4 + sizeof(MirovaRemoteDeviceDesc_t));
    std::uint32_t length = 0;
    // The second length lies after the header, the first 4-byte length and the display record. It
    // is copied out because that offset need not be aligned for a 32-bit read.
    std::memcpy(&length, frame.data() + kHeaderSize + 4 + sizeof(MirovaDisplayDesc_t), 4);
    EXPECT_EQ(length, sizeof(MirovaRemoteDeviceDesc_t));
    EXPECT_STREQ(reinterpret_cast<const char*>(frame.data() + kHeaderSize + 8 + sizeof(MirovaDisplayDesc_t) +
                                               offsetof(MirovaRemoteDeviceDesc_t, pszIPAddress)),
                 "192.168.0.9");

    std::string problem;
    const auto decoded = Decode(frame, problem);
    ASSERT_TRUE(decoded) << problem;
    EXPECT_EQ(decoded->callId, 5u);
    EXPECT_EQ(decoded->display->iDisplayIndex, 2);
    EXPECT_EQ(decoded->remote->uiPort, 7236);
    EXPECT_EQ(decoded->remote->pucPrivateData[2047], 0xAB);

    // A null pointer travels as a record of length 0; the command as a BSTR.
    Request nulls{Method::Connect, 6};
    nulls.remote = MirovaRemoteDeviceDesc_t{};
    const auto withoutDisplay = Decode(*EncodeRequest(nulls), problem);
    ASSERT_TRUE(withoutDisplay) << problem;
    EXPECT_FALSE(withoutDisplay->display);
    EXPECT_TRUE(withoutDisplay->remote);
    Request send{Method::SendCommand, 7, 3};
    // The explicit count of 9 keeps the zero inside the text. Built from the pointer alone, the
    // string would end after KEY and the test would not show that embedded zeros survive.
    send.command = std::u16string(u"KEY\0FRAME", 9);
    const auto sent = Decode(*EncodeRequest(send), problem);
    ASSERT_TRUE(sent) << problem;
    EXPECT_EQ(sent->handle, 3);
    EXPECT_EQ(sent->command, send.command);
}

TEST(MirovaWire, ABodyThatDoesNotHoldWhatItsMethodCarriesIsRefused)
{
    // The lengths agree with the bytes present: 4 + 39 for the first record and 4 for an empty
    // second one, 47 in all. Only the record size of 39 is wrong.
    std::vector<std::uint8_t> shortRecord;
    Append(shortRecord, std::uint32_t{39});
    shortRecord.resize(shortRecord.size() + 39);
    Append(shortRecord, std::uint32_t{0});
    // After the handle the text claims a length of 100, but 10 bytes follow.
    std::vector<std::uint8_t> longText;
    Append(longText, std::int32_t{1});
    Append(longText, std::uint32_t{100});
    longText.resize(longText.size() + 10);
    // Disconnect carries just a 4-byte handle, so the fifth byte is one too many.
    std::vector<std::uint8_t> trailing;
    Append(trailing, std::int32_t{1});
    trailing.push_back(0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
    };
    const Case cases[] = {
        {"a record of the wrong size", RequestFrame(Method::Connect, shortRecord)},
        {"a text longer than its frame", RequestFrame(Method::SendCommand, longText)},
        {"a byte after the last field", RequestFrame(Method::Disconnect, trailing)},
        {"a field cut short", RequestFrame(Method::Disconnect, {1, 0})},
        {"no body where one belongs", RequestFrame(Method::GetConnectionInfo, {})},
        {"an unknown method", RequestFrame(static_cast<Method>(0x107), {})},
        {"a reply where a request belongs", EncodeReply({Method::QueryStatus, 1})},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that a message left by an earlier case cannot satisfy the
        // check below.
        std::string problem;
        EXPECT_FALSE(Decode(c.frame, problem)) << c.name;
        EXPECT_FALSE(problem.empty()) << c.name;
    }
}

TEST(MirovaWire, RepliesSayWhatWasWrittenAndCarryOnlyTheirMethodsRecord)
{
    Reply reply{Method::GetConnectionInfo, 12, MirovaResult::kOk, MIROVA_STATUS_SUCCESS, std::nullopt};
    MirovaConnectionInfo_t info{};
    info.hMirovaHandle = 4;
    // The record is the structure's raw bytes, so its size must equal sizeof info on both sides.
    reply.record.assign(reinterpret_cast<const std::uint8_t*>(&info),
                        reinterpret_cast<const std::uint8_t*>(&info) + sizeof info);
    const auto frame = EncodeReply(reply);
    const Scan scan = ScanFrame(frame);
    ASSERT_EQ(scan.status, ScanStatus::Complete);
    std::string problem;
    const auto decoded = DecodeReply(scan.header, std::span(frame).subspan(kHeaderSize), problem);
    ASSERT_TRUE(decoded) << problem;
    EXPECT_EQ(decoded->callId, 12u);
    EXPECT_EQ(decoded->status, MIROVA_STATUS_SUCCESS);
    // An absent value must come back absent, not as a zero.
    EXPECT_FALSE(decoded->value);
    ASSERT_EQ(decoded->record.size(), sizeof info);

    // The same record as the reply of a method that has none, or cut short.
    for (const auto& [method, size] : {std::pair{Method::Disconnect, sizeof info}, {Method::GetConnectionInfo, 100ul}}) {
        // EncodeReply does not check the record against the method, so both wrong replies can be
        // built, and DecodeReply has to refuse them.
        Reply wrong{method, 1};
        wrong.record.resize(size);
        const auto bytes = EncodeReply(wrong);
        EXPECT_FALSE(DecodeReply(ScanFrame(bytes).header, std::span(bytes).subspan(kHeaderSize), problem))
            << static_cast<int>(method);
    }
    // Event id 9 can be encoded but not decoded. The connected notification below takes the same
    // path and is accepted, so the id makes the difference.
    const auto event = EncodeEvent({9, 1});
    EXPECT_FALSE(DecodeEvent(ScanFrame(event).header, std::span(event).subspan(kHeaderSize), problem));
    const auto connected = EncodeEvent({MirovaDispId::kOnConnectedNotify, 1});
    EXPECT_TRUE(DecodeEvent(ScanFrame(connected).header, std::span(connected).subspan(kHeaderSize), problem));
}

TEST(MirovaWire, ACallTooLargeForAFrameIsNotEncoded)
{
    Request send{Method::SendCommand, 1};
    // The 8 bytes are the handle and the text's length, and each character takes 2. This text is
    // the longest that fits, and one more character puts the body over kMaxBody.
    send.command.assign((kMaxBody - 8) / 2, u'x');
    EXPECT_TRUE(EncodeRequest(send));
    send.command.push_back(u'x');
    EXPECT_FALSE(EncodeRequest(send));
    // Far past the edge as well: 524288 characters are 1048576 bytes, or 1048584 with the two
    // fields before them.
    send.command.assign(512 * 1024, u'x');
    EXPECT_FALSE(EncodeRequest(send));
}

} // namespace
