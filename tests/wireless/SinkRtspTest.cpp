// The sink's wait for the reply to its own request, against a scripted
// source on loopback: requests of the source that come first are answered
// 200 with their CSeq and the wait goes on to the reply with the request's
// CSeq.
#include "tests/support/TempMachine.h"
#include "tools/wdsink/WDSink.h"
#include "wireless/common/CWDSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A source that listens on a free loopback port and takes the sink's connection.
struct ScriptedSource {
    ScriptedSource()
    {
        EXPECT_TRUE(listener.Create(CWDSocket::kTcp) && listener.Bind("127.0.0.1", 0) && listener.Listen());
        EXPECT_TRUE(sink.Connect(listener.LocalPort(), 10000));
        EXPECT_TRUE(listener.Accept(connection));
    }
    bool Send(const std::string& text) { return connection.SendAll(text.data(), text.size(), 5000); }
    // Everything the sink sent, once it has closed.
    std::string Received()
    {
        sink.Close();
        std::string all;
        char chunk[4096];
        while (connection.WaitReadable(10000) == 1) {
            const int n = connection.ReceiveSome(chunk, sizeof chunk);
            if (n <= 0)
                break;
            all.append(chunk, static_cast<size_t>(n));
        }
        return all;
    }

    KxTest::TempMachine machine;
    CWDSocket listener;
    CWDSocket connection;
    WDSink sink;
};

std::string Request(const std::string& method, int cseq, const std::string& body = {})
{
    std::string text = method + " rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
                       "\r\nSession: 0000abcd\r\n";
    if (!body.empty())
        text += "Content-Type: text/parameters\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

std::string Reply(int status, int cseq)
{
    return "RTSP/1.0 " + std::to_string(status) + " OK\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n";
}

std::string Answer(int cseq)
{
    return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n";
}

// The source's side is sent before the sink's TEARDOWN (CSeq 1) goes out, so
// it is what the sink meets, in that order, once it waits.
TEST(SinkRtsp, RequestsBeforeTheReplyAreAnsweredAndTheWaitGoesOn)
{
    const struct {
        const char* name;
        std::string source;
        bool endsSending;
        std::optional<int> status; // of the reply Call returns
        std::vector<int> answered; // CSeqs the sink answered 200, in order
    } cases[] = {
        {"a keep-alive, then the reply", Request("GET_PARAMETER", 7) + Reply(200, 1), false, 200, {7}},
        {"requests with and without a body, then the reply",
         Request("SET_PARAMETER", 8, "wfd_av_format_change_timing: 000000000F 000000000F\r\n") +
             Request("GET_PARAMETER", 9) + Reply(455, 1),
         false,
         455,
         {8, 9}},
        {"the reply alone", Reply(200, 1), false, 200, {}},
        {"a keep-alive, then a reply with another CSeq", Request("GET_PARAMETER", 7) + Reply(200, 2), false, {}, {7}},
        {"a keep-alive, then the source stops sending", Request("GET_PARAMETER", 7), true, {}, {7}},
    };
    for (const auto& c : cases) {
        ScriptedSource source;
        ASSERT_TRUE(source.Send(c.source)) << c.name;
        if (c.endsSending)
            ::shutdown(source.connection.Handle(), SHUT_WR);
        const auto reply = source.sink.Call("TEARDOWN", {}, 10000);
        ASSERT_EQ(reply.has_value(), c.status.has_value()) << c.name << ::testing::PrintToString(source.sink.Log());
        if (reply) {
            EXPECT_TRUE(reply->reply) << c.name;
            EXPECT_EQ(reply->status, *c.status) << c.name;
            EXPECT_EQ(reply->cseq, 1u) << c.name;
        }
        EXPECT_EQ(source.sink.Failed(), !c.status) << c.name;
        std::string expected = "TEARDOWN rtsp://localhost/wfd1.0/streamid=0 RTSP/1.0\r\nCSeq: 1\r\n\r\n";
        for (int cseq : c.answered)
            expected += Answer(cseq);
        EXPECT_EQ(source.Received(), expected) << c.name;
    }
}

// A source that asks something whenever it hears from the sink, and never
// replies, keeps it busy answering: the wait still ends at its time limit.
TEST(SinkRtsp, TheWaitEndsInTimeWhileTheSourceKeepsAsking)
{
    ScriptedSource source;
    std::atomic<int> asked = 0;
    std::thread asking([&] {
        char chunk[4096];
        for (int cseq = 2; source.Send(Request("GET_PARAMETER", cseq)); ++cseq) {
            ++asked;
            if (source.connection.WaitReadable(30000) != 1 || source.connection.ReceiveSome(chunk, sizeof chunk) <= 0)
                break;
        }
    });
    const auto reply = source.sink.Call("TEARDOWN", {}, 300);
    const bool failed = source.sink.Failed();
    source.sink.Close();
    asking.join();
    EXPECT_FALSE(reply);
    EXPECT_TRUE(failed);
    EXPECT_GT(asked.load(), 1) << "the sink answered the source's requests while it waited";
}

// The source's RTP port is the server_port of the SETUP reply's Transport;
// a value that is no port names none.
TEST(SinkRtsp, TheSourcesRtpPortIsTheServerPortOfTheTransport)
{
    const struct {
        const char* transport;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"RTP/AVP/UDP;unicast;client_port=1028;server_port=5004", 5004},
        {"RTP/AVP/UDP;unicast;client_port=1028;server_port=5004-5005", 5004},
        {"RTP/AVP/UDP;unicast;server_port=65535;client_port=1028", 65535},
        {"RTP/AVP/UDP;unicast;client_port=1028", std::nullopt},
        {"RTP/AVP/UDP;unicast;client_port=1028;server_port=0", std::nullopt},
        {"RTP/AVP/UDP;unicast;client_port=1028;server_port=65536", std::nullopt},
        {"RTP/AVP/UDP;unicast;client_port=1028;server_port=50x4", std::nullopt},
        {"RTP/AVP/UDP;unicast;client_port=1028;server_port=", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        WDSink sink;
        sink.transport = c.transport;
        EXPECT_EQ(sink.ServerRtpPort(), c.port) << c.transport;
    }
}

} // namespace
