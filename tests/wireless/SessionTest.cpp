// Wi-Fi Display sessions between the server core in test mode and the
// scripted sink on loopback: the normal sequence with pause, standby and
// teardown from either side, and the sink's misbehaviours.
#include "platform/Diagnostics.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Wait.h"
#include "tests/wireless/MovableClock.h"
#include "tests/wireless/ServerFixture.h"
#include "tools/wdsink/WDSink.h"
#include "tools/wdsink/WDSinkPeers.h"
#include "wireless/hdcp/HDCP.h"
#include "wireless/session/RTSPClientSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

// The core's clock stands still unless the test moves it.
struct Session {
    // flags and cleared: configuration flags set and cleared before the
    // connection is made; address: the sink's address the connection is
    // made for (empty: any).
    explicit Session(std::uint32_t flags = 0, const std::string& address = {}, std::uint32_t cleared = 0)
    {
        server.core->SetClock(&clock);
        if (flags || cleared) {
            MirovaConfig_t config{};
            server.core->GetConfig(&config);
            config.uiFlags = (config.uiFlags | flags) & ~cleared;
            server.core->SetConfig(&config);
        }
        port = WDTest::FreePort();
        handle = server.Connect(MIROVA_PROTOCOL_WFD10, port, &status, address);
    }
    bool Connect() { return sink.Connect(port, 20000); }
    // Connects the sink and plays through to streaming, the first keep-alive answered.
    bool Stream()
    {
        if (!Connect() || !sink.PlayThrough() || !server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING))
            return false;
        const auto keepAlive = sink.Expect("GET_PARAMETER");
        return keepAlive && sink.Reply(keepAlive->cseq, 200);
    }
    CWDActiveConnection* Connection() { return server.core->FindConnection(handle); }

    WDTest::MovableClock clock;
    WDTest::Server server;
    std::uint16_t port = 0;
    MirovaStatus_e status = MIROVA_STATUS_ERROR;
    MirovaHandle handle = -1;
    WDSink sink;
};

TEST(WfdSession, NormalSequencePauseResumeAndTeardownBySource)
{
    Session s;
    EXPECT_EQ(s.status, MIROVA_STATUS_CONNECT_PENDING);
    s.sink.capabilities.edid = "1 " + std::string(256, '0');
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(s.sink.PlayThrough()) << ::testing::PrintToString(s.sink.Log());
    EXPECT_EQ(s.sink.session.size(), 8u);
    // Test mode sends no stream: the transport names the sink's port only.
    EXPECT_EQ(s.sink.transport, "RTP/AVP/UDP;unicast;client_port=19000");
    ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
    {
        std::lock_guard state(s.server.core->StateLock());
        CWDActiveConnection* connection = s.Connection();
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->edidLength, 128);
        EXPECT_STREQ(connection->remote.pszIPAddress, "127.0.0.1");
        EXPECT_EQ(connection->remote.uiVideoPort, 19000);
        EXPECT_EQ(connection->active.uiRtspSessionID, std::stoul(s.sink.session, nullptr, 16));
    }
    // The first keep-alive follows the PLAY reply.
    const auto keepAlive = s.sink.Expect("GET_PARAMETER");
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(keepAlive->Header("Session"), s.sink.session);
    ASSERT_TRUE(s.sink.Reply(keepAlive->cseq, 200));

    const auto paused = s.sink.Call("PAUSE");
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->status, 200);
    EXPECT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAM_PAUSED));
    EXPECT_EQ(s.sink.Call("PAUSE")->status, 455);
    EXPECT_EQ(s.sink.Call("PLAY")->status, 200);
    EXPECT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
    EXPECT_EQ(s.sink.Call("GET_PARAMETER")->status, 501);
    EXPECT_EQ(s.sink.Call("SET_PARAMETER", "wfd_idr_request\r\n")->status, 501);

    // Teardown from the source: the trigger, then the sink's TEARDOWN.
    std::thread client([&] { EXPECT_EQ(s.server.core->SendCommand(s.handle, "TEARDOWN"), MIROVA_STATUS_SUCCESS); });
    const auto trigger = s.sink.Expect("SET_PARAMETER", "TEARDOWN");
    client.join();
    ASSERT_TRUE(trigger);
    s.sink.Reply(trigger->cseq, 200);
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
    EXPECT_EQ(s.server.core->DisconnectReason(), MIROVA_DISCONNECT_GENERIC);
    EXPECT_FALSE(s.sink.Failed());
}

// A sink with content protection and an I2C port but no EDID: the relay
// authenticates through the display-control library before PLAY, the EDID
// comes over I2C (four blocks), and TESTI2C reads and writes the bus.
TEST(WfdSession, HdcpIsRelayedAndTheEdidReadOverI2C)
{
    Platform::SetDriverLibraryDirectory(KxTest::BinDir());
    WDHdcpReceiver receiver({false, true, true});
    ASSERT_TRUE(receiver.Start());
    const std::vector<std::uint8_t> served = WDI2CPort::MakeEdid(3);
    WDI2CPort i2c({served});
    ASSERT_TRUE(i2c.Start());
    Session s(MirovaFlags::kHDCPSupport);
    s.sink.capabilities.contentProtection = "HDCP2.1 port=" + std::to_string(receiver.Port());
    s.sink.capabilities.i2c = std::to_string(i2c.Port());
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(s.sink.PlayThrough()) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
    EXPECT_TRUE(KxTest::WaitUntil([&] { return receiver.Authenticated(); }));
    {
        std::lock_guard state(s.server.core->StateLock());
        CWDActiveConnection* connection = s.Connection();
        ASSERT_NE(connection, nullptr);
        ASSERT_EQ(connection->edidLength, 512);
        EXPECT_TRUE(std::equal(served.begin(), served.end(), connection->edid));
    }
    const auto keepAlive = s.sink.Expect("GET_PARAMETER");
    ASSERT_TRUE(keepAlive);
    s.sink.Reply(keepAlive->cseq, 200);
    EXPECT_EQ(s.server.core->SendCommand(s.handle, "TESTI2C"), MIROVA_STATUS_SUCCESS);
    const auto requests = i2c.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_TRUE(requests[4].read);
    EXPECT_FALSE(requests[5].read);
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
    // The relay ended with the session: its connection is closed and the
    // library's session destroyed.
    EXPECT_TRUE(receiver.WaitDone(30000));
    for (const char* name : HDCP::kLibraryNames)
        if (VyxLibControl library(name); library.Valid()) {
            EXPECT_EQ(library.HdcpSessions(), 0) << name;
            break;
        }
}

TEST(WfdSession, StandbyWithAndWithoutSinkSupport)
{
    for (const bool capable : {true, false}) {
        Session s;
        if (capable)
            s.sink.capabilities.standby = "supported";
        ASSERT_TRUE(s.Stream());
        std::thread client([&] { s.server.core->SendCommand(s.handle, "STANDBY"); });
        if (capable) {
            const auto m12 = s.sink.Expect("SET_PARAMETER");
            ASSERT_TRUE(m12);
            EXPECT_NE(m12->body.find("wfd_standby"), std::string::npos);
            s.sink.Reply(m12->cseq, 200);
        }
        client.join();
        EXPECT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_SOURCE_DISABLED)) << capable;
        // A sink that took the standby: only PLAY and TEARDOWN are handled.
        // A sink that was not told of it is answered as while streaming:
        // its key-frame request is answered 200 (the stream begins with
        // one at the resume), and its other requests as ever.
        EXPECT_EQ(s.sink.Call("SET_PARAMETER", "wfd_idr_request\r\n")->status, capable ? 406 : 200) << capable;
        EXPECT_EQ(s.sink.Call("GET_PARAMETER")->status, capable ? 406 : 501) << capable;
        ASSERT_TRUE(s.server.Resume(s.handle, s.sink, capable)) << capable;
        if (capable) {
            // Keep-alives start again with the PLAY after standby.
            const auto again = s.sink.Expect("GET_PARAMETER");
            ASSERT_TRUE(again);
            s.sink.Reply(again->cseq, 200);
        }
        EXPECT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING)) << capable;
        // Teardown by the sink on its own.
        EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
        EXPECT_TRUE(s.server.WaitGone(s.handle));
        EXPECT_EQ(s.server.core->DisconnectReason(), MIROVA_DISCONNECT_SINK_REQUEST);
    }
}

// No connection has a stream source here: the client's key-frame command is
// not processed, and each of the sink's IDR requests is answered 501, also
// 3 s and 11 s after the first on the session's clock (the spacing of key
// frames starts with one that was asked for). The session goes on.
TEST(WfdSession, KeyFrameRequestsWithoutAStreamSourceAreRefusedAtAnyPace)
{
    Session s;
    ASSERT_TRUE(s.Stream());
    for (const char* command : {"KEYFRAME", "idr"})
        EXPECT_EQ(s.server.core->SendCommand(s.handle, command), MIROVA_STATUS_UNSUPPORTED) << command;
    for (const std::int64_t stepMs : {0, 3000, 8000}) {
        s.clock.Advance(stepMs);
        const auto reply = s.sink.Call("SET_PARAMETER", "wfd_idr_request\r\n");
        ASSERT_TRUE(reply) << stepMs;
        EXPECT_EQ(reply->status, 501) << stepMs;
    }
    EXPECT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTED_STREAMING);
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
    EXPECT_FALSE(s.sink.Failed());
}

// The session's trace: the options of the sink's M1 reply and of the
// source's M2 reply, each reply's body length and the state it is handled
// in (a format change among them), the sink's identity checked for a
// profile, the answers to the sink's standby requests, the body of a
// request the session does not know, and a refused trigger with its headers.
TEST(WfdSession, TheTraceNamesTheRepliesTheirStatesAndTheAnswers)
{
    KxTest::DebugOutputCapture log;
    Session s;
    s.sink.capabilities.sinkInfo = "manufacturer=Maker model_name=Screen";
    ASSERT_TRUE(s.Stream()) << ::testing::PrintToString(s.sink.Log());
    // Standby asked for by the sink while playing, then while paused.
    EXPECT_EQ(s.sink.Call("SET_PARAMETER", "wfd_standby\r\n")->status, 200);
    ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_SOURCE_DISABLED));
    ASSERT_TRUE(s.server.Resume(s.handle, s.sink, false));
    ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
    // A format change the sink takes; the stream starts again.
    std::thread change([&] { s.server.core->SendCommand(s.handle, "FORMATCHANGE"); });
    const auto formats = s.sink.Expect("SET_PARAMETER");
    change.join();
    ASSERT_TRUE(formats);
    EXPECT_NE(formats->body.find("wfd_av_format_change_timing"), std::string::npos);
    s.sink.Reply(formats->cseq, 200);
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        const auto texts = log.Texts();
        return std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
            return text.starts_with("RTSPClientSession::handleREPLY_SET_PARAMETER() STATE_CHANGE_AV_FORMAT");
        });
    }));
    ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
    EXPECT_EQ(s.sink.Call("PAUSE")->status, 200);
    EXPECT_EQ(s.sink.Call("SET_PARAMETER", "wfd_standby\r\n")->status, 455);
    EXPECT_EQ(s.sink.Call("DESCRIBE", "wfd_route: primary\r\n")->status, 501);
    // The sink refuses the PLAY trigger: the session ends.
    std::thread client([&] { s.server.core->SendCommand(s.handle, "PLAY"); });
    const auto trigger = s.sink.Expect("SET_PARAMETER", "PLAY");
    client.join();
    ASSERT_TRUE(trigger);
    s.sink.Reply(trigger->cseq, 500);
    EXPECT_TRUE(s.server.WaitGone(s.handle));

    std::vector<std::string> lines;
    for (std::string text : log.Texts()) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    const struct {
        std::string text;
        bool whole; // the whole line, else its beginning
    } expected[] = {
        {"WFA WFD 1.0", true},
        {"SET PARAMETER", true},
        {"GET PARAMETER", true},
        {"Supported Options:", true},
        {"GET_PARAMETER", true},
        {"RTSPClientSession::handleREPLY_GET_PARAMETER() contentLen=" +
             std::to_string(s.sink.capabilities.Body().size()),
         true},
        {"RTSPClientSession::handleREPLY_GET_PARAMETER() STATE_QUERY_SINK_CAPABILITIES", true},
        {"RTSPClientSession::handleREPLY_GET_PARAMETER() Profile override check for: [Maker] - [Screen].", true},
        {"RTSPClientSession::handleREPLY_SET_PARAMETER () contentLen=0", true},
        {"RTSPClientSession::handleREPLY_SET_PARAMETER() STATE_SET_SINK_CAPABILITIES", true},
        {"RTSPClientSession::handleREPLY_SET_PARAMETER() STATE_TRIGGER_SETUP", true},
        {"RTSPClientSession::handleREPLY_SET_PARAMETER() STATE_CHANGE_AV_FORMAT", true},
        {"Sink -> Source - M12 RESPONSE (STANDBY) sent (OK).", true},
        {"Sink -> Source - M12 RESPONSE (STANDBY) sent (Method Not Valid In This State).", true},
        {"RTSPClientSession::handleCMD_UNKNOWN () content=\"wfd_route: primary", false},
        {"RTSPClientSession::handleREPLY_SET_PARAMETER() STATUS_FAILURE", true},
        {"Found fields: CSEQ: " + std::to_string(trigger->cseq), true},
    };
    for (const auto& line : expected)
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& logged) {
                                    return line.whole ? logged == line.text : logged.starts_with(line.text);
                                }))
            << line.text;
}

// A body the session has no use for, here one that reads as a TEARDOWN, is
// skipped with its request: the session answers the next one and streams on.
TEST(WfdSession, ABodyTheSessionHasNoUseForIsSkippedWithItsRequest)
{
    Session s;
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(s.sink.PlayThrough());
    ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
    const auto play = s.sink.Call("PLAY", "TEARDOWN rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: 77\r\n\r\n");
    ASSERT_TRUE(play);
    EXPECT_EQ(play->status, 455);
    const auto next = s.sink.Call("GET_PARAMETER");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 501);
    EXPECT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTED_STREAMING);
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
    EXPECT_FALSE(s.sink.Failed());
}

// The audio M4 names is what the sink and the encoder share; with nothing
// shared M4 names none and the stream is to carry none.
TEST(WfdSession, TheAudioOfM4IsWhatBothSidesTake)
{
    const struct {
        const char* sinkAudio;
        const char* told;
        std::uint32_t format; // the encoder's audio format word, 0 none
    } cases[] = {
        {"LPCM 00000003 00, AAC 00000001 00", "LPCM 00000002 00", 0x1241},
        {"LPCM 00000001 00", "LPCM 00000001 00", 0x1221},
        {"AAC 00000001 02", "AAC 00000001 02", 0x1242},
        {"AC3 00000007 00", "none", 0},
        {"none", "none", 0},
    };
    for (const auto& c : cases) {
        Session s;
        s.sink.capabilities.audioCodecs = c.sinkAudio;
        ASSERT_TRUE(s.Connect()) << c.sinkAudio;
        ASSERT_TRUE(s.sink.PlayThrough()) << c.sinkAudio;
        EXPECT_NE(s.sink.setParameters.find(std::string("wfd_audio_codecs: ") + c.told + "\r\n"), std::string::npos)
            << c.sinkAudio << ": " << s.sink.setParameters;
        {
            std::lock_guard state(s.server.core->StateLock());
            CWDActiveConnection* connection = s.Connection();
            ASSERT_NE(connection, nullptr);
            EXPECT_EQ(connection->Negotiated().audioFormat, c.format) << c.sinkAudio;
        }
        EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
        EXPECT_TRUE(s.server.WaitGone(s.handle));
    }
}

// Each misbehaviour ends the session, and the connection goes.
TEST(WfdSession, MisbehavingSinksAreDisconnected)
{
    using Script = std::function<void(WDSink&)>;
    const auto answerM1 = [](WDSink& sink, const std::string& options) {
        const auto m1 = sink.Expect("OPTIONS");
        ASSERT_TRUE(m1);
        sink.Reply(m1->cseq, 200, "Public: " + options + "\r\n");
    };
    const auto throughM3 = [&](WDSink& sink) {
        answerM1(sink, "org.wfa.wfd1.0");
        sink.Call("OPTIONS");
        const auto m3 = sink.Expect("GET_PARAMETER");
        ASSERT_TRUE(m3);
        sink.Reply(m3->cseq, 200, {}, sink.capabilities.Body());
    };
    const struct {
        const char* name;
        Script script;
    } cases[] = {
        {"refuses M1", [](WDSink& sink) { sink.Reply(sink.Expect("OPTIONS")->cseq, 404); }},
        {"no org.wfa.wfd1.0", [&](WDSink& sink) { answerM1(sink, "SETUP, PLAY"); }},
        {"closes after M1", [](WDSink& sink) { sink.Expect("OPTIONS"), sink.Close(); }},
        {"reply with an unknown CSeq", [](WDSink& sink) { sink.Expect("OPTIONS"), sink.Reply(999, 200); }},
        {"SETUP before its trigger", [&](WDSink& sink) { answerM1(sink, "org.wfa.wfd1.0"), sink.Request("SETUP"); }},
        {"closes mid-body",
         [&](WDSink& sink) {
             answerM1(sink, "org.wfa.wfd1.0");
             sink.SendRaw("SET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 5\r\nContent-Length: 100\r\n\r\nwfd_", true);
             sink.Close();
         }},
        {"oversize body",
         [](WDSink& sink) {
             sink.Expect("OPTIONS");
             sink.SendRaw("OPTIONS * RTSP/1.0\r\nCSeq: 5\r\nContent-Length: 999999999\r\n\r\n");
         }},
        {"refuses M4",
         [&](WDSink& sink) {
             throughM3(sink);
             sink.Reply(sink.Expect("SET_PARAMETER")->cseq, 500);
         }},
        {"closes while streaming",
         [](WDSink& sink) {
             ASSERT_TRUE(sink.PlayThrough());
             sink.Close();
         }},
    };
    for (const auto& c : cases) {
        Session s;
        ASSERT_TRUE(s.Connect()) << c.name;
        c.script(s.sink);
        EXPECT_TRUE(s.server.WaitGone(s.handle)) << c.name;
    }
}

// A sink that names no RTP port to stream to is refused at its M3 reply (a
// port 0, one that cannot be read, none at all, no body) or at its SETUP (a
// client_port that names no port is answered 461): the session ends before
// PLAY, and the disconnect reason says the connection failed.
TEST(WfdSession, ASinkWithoutAnRtpPortIsRefused)
{
    const WDSinkCapabilities usual;
    const struct {
        const char* name;
        std::string m3Ports, setupPorts;
        bool bodyless;
    } cases[] = {
        {"port 0 in M3", "RTP/AVP/UDP;unicast 0 0 mode=play", "", false},
        {"an unreadable port in M3", "RTP/AVP/UDP;unicast 99999999 -1 mode=play", "", false},
        {"no ports in M3", "", "", false},
        {"an M3 reply without a body", usual.rtpPorts, "", true},
        {"SETUP with port 0", usual.rtpPorts, "0", false},
        {"SETUP with no number", usual.rtpPorts, "rtp", false},
        {"SETUP past 65535", usual.rtpPorts, "70000-70001", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.sink.capabilities.rtpPorts = c.m3Ports;
        s.sink.setupPorts = c.setupPorts;
        ASSERT_TRUE(s.Connect());
        if (c.bodyless) {
            const auto m3 = s.sink.UpToCapabilityQuery();
            ASSERT_TRUE(m3);
            s.sink.Reply(m3->cseq, 200);
            EXPECT_FALSE(s.sink.Read(10000)) << "no M4";
        } else {
            EXPECT_FALSE(s.sink.PlayThrough());
        }
        const std::vector<std::string>& log = s.sink.Log();
        const bool refusedSetup = std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.find("<- RTSP/1.0 461 Unsupported Transport") != std::string::npos;
        });
        EXPECT_EQ(refusedSetup, !c.setupPorts.empty()) << ::testing::PrintToString(log);
        EXPECT_TRUE(s.server.WaitGone(s.handle));
        EXPECT_EQ(s.server.core->DisconnectReason(), MIROVA_DISCONNECT_CONNECT_FAILURE);
    }
}

// The source streams RTP over UDP alone. A SETUP whose Transport asks only
// for other transports (RTP over TCP) is answered 461 and the session waits
// for a SETUP it can serve; one that lists UDP among others, or UDP in
// another spelling, is served on that transport's client_port.
TEST(WfdSession, TheSetupTransportMustOfferRtpOverUdp)
{
    const struct {
        const char* name;
        std::string transport;
        bool served;
    } cases[] = {
        {"TCP interleaved", "RTP/AVP/TCP;unicast;interleaved=0-1", false},
        {"TCP, two transports", "RTP/AVP/TCP;unicast;interleaved=0-1, RTP/AVP/TCP;interleaved=2-3", false},
        {"another profile", "RTP/SAVP;unicast;client_port=19020", false},
        {"TCP before UDP", "RTP/AVP/TCP;unicast;interleaved=0-1,RTP/AVP/UDP;unicast;client_port=19020-19021", true},
        {"UDP before TCP", "RTP/AVP/UDP;unicast;client_port=19020, RTP/AVP/TCP;unicast;interleaved=0-1", true},
        {"RTP/AVP, UDP unnamed", "RTP/AVP;unicast;client_port=19020", true},
        {"lower case", "rtp/avp/udp;unicast;CLIENT_PORT=19020", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.sink.setupTransport = c.transport;
        ASSERT_TRUE(s.Connect());
        EXPECT_EQ(s.sink.PlayThrough(), c.served) << ::testing::PrintToString(s.sink.Log());
        if (c.served) {
            EXPECT_NE(s.sink.transport.find("RTP/AVP/UDP;unicast;client_port=19020"), std::string::npos)
                << s.sink.transport;
            EXPECT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
            std::lock_guard state(s.server.core->StateLock());
            ASSERT_NE(s.Connection(), nullptr);
            EXPECT_EQ(s.Connection()->remote.uiVideoPort, 19020u);
        } else {
            const std::vector<std::string>& log = s.sink.Log();
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
                return line.find("<- RTSP/1.0 461 Unsupported Transport") != std::string::npos;
            })) << ::testing::PrintToString(log);
            EXPECT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTING_RESOURCES_READY) << "no transport opened";
            // The sink asks again, for UDP this time, and is served.
            const auto setup = s.sink.Call("SETUP", {}, 10000);
            ASSERT_TRUE(setup);
            EXPECT_EQ(setup->status, 200);
            EXPECT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED));
        }
        EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
        EXPECT_TRUE(s.server.WaitGone(s.handle));
    }
}

// PLAY, PAUSE and TEARDOWN that name another session are answered 454
// (without this session's identifier) and change nothing; the session's own
// identifier works in any case and with its parameters.
TEST(WfdSession, RequestsOfAnotherSessionAreAnswered454)
{
    Session s;
    ASSERT_TRUE(s.Stream()) << ::testing::PrintToString(s.sink.Log());
    const std::string own = s.sink.session;
    std::string neighbour = own;
    neighbour.back() = neighbour.back() == '0' ? '1' : '0';
    for (const std::string& foreign : {neighbour, own + "0", std::string("session")}) {
        SCOPED_TRACE(foreign);
        s.sink.session = foreign;
        for (const char* method : {"PAUSE", "PLAY", "TEARDOWN"}) {
            const auto reply = s.sink.Call(method);
            ASSERT_TRUE(reply) << method;
            EXPECT_EQ(reply->status, 454) << method;
            EXPECT_EQ(reply->Header("Session"), "") << method;
        }
        EXPECT_EQ(s.server.StateOf(s.handle), MIROVA_STATE_CONNECTED_STREAMING);
    }
    std::string upper = own;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    s.sink.session = upper + ";timeout=60";
    EXPECT_EQ(s.sink.Call("PAUSE")->status, 200);
    EXPECT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAM_PAUSED));
    s.sink.session = own;
    EXPECT_EQ(s.sink.Call("PLAY")->status, 200);
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
}

// A reply whose body does not come whole (an M1 reply with two lengths, an
// M3 reply and a keep-alive reply announcing 100000 bytes and sending 250)
// holds the connection no longer than the message's five seconds, whatever
// the time-out setting.
TEST(WfdSession, AReplyBodyThatNeverComesEndsTheSession)
{
    const std::string cut = std::string(250, 'w');
    const auto cutReply = [&](std::uint32_t cseq) {
        return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) +
               "\r\nContent-Type: text/parameters\r\nContent-Length: 100000\r\n\r\n" + cut;
    };
    const struct {
        const char* name;
        std::function<void(WDSink&)> script;
        bool waitsForTheBody;
    } cases[] = {
        {"M1 reply with two lengths",
         [](WDSink& sink) {
             const auto m1 = sink.Expect("OPTIONS");
             ASSERT_TRUE(m1);
             sink.Reply(m1->cseq, 200, "Public: org.wfa.wfd1.0\r\nContent-Length: 0\r\nContent-Length: 100000\r\n");
         },
         false},
        {"M3 reply",
         [&](WDSink& sink) {
             const auto m1 = sink.Expect("OPTIONS");
             ASSERT_TRUE(m1);
             sink.Reply(m1->cseq, 200, "Public: org.wfa.wfd1.0\r\n");
             sink.Call("OPTIONS");
             const auto m3 = sink.Expect("GET_PARAMETER");
             ASSERT_TRUE(m3);
             sink.SendRaw(cutReply(m3->cseq));
         },
         true},
        {"keep-alive reply",
         [&](WDSink& sink) {
             ASSERT_TRUE(sink.PlayThrough());
             const auto keepAlive = sink.Expect("GET_PARAMETER");
             ASSERT_TRUE(keepAlive);
             sink.SendRaw(cutReply(keepAlive->cseq));
         },
         true},
    };
    for (const auto& c : cases) {
        for (const bool enforced : {false, true}) {
            KxTest::DebugOutputCapture log;
            Session s(enforced ? MirovaFlags::kEnforceTimeout : 0, {}, enforced ? 0 : MirovaFlags::kEnforceTimeout);
            ASSERT_TRUE(s.Connect()) << c.name;
            c.script(s.sink);
            if (c.waitsForTheBody) {
                ASSERT_TRUE(KxTest::WaitUntil([&] {
                    const auto texts = log.Texts();
                    return std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
                        return text.starts_with("Parsed Header = CONTENT-LENGTH: 100000");
                    });
                })) << c.name;
                s.clock.Advance(RTSPFraming::kMessageSeconds * 1000);
            }
            EXPECT_TRUE(s.server.WaitGone(s.handle)) << c.name << (enforced ? " enforced" : "");
        }
    }
}

// A connection made for 127.0.0.1: a peer from 127.0.0.2 is closed before
// it hears anything, and the sink itself then connects and plays.
TEST(WfdSession, AConnectionMadeForAnAddressTakesOnlyThatPeer)
{
    KxTest::DebugOutputCapture log;
    Session s(0, "127.0.0.1");
    WDSink foreign;
    ASSERT_TRUE(foreign.Connect(s.port, 20000, "127.0.0.2"));
    const auto heard = foreign.Read(10000);
    EXPECT_FALSE(heard) << heard->method;
    const auto texts = log.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        return text.starts_with("CWDRTSPLinkManager::LinkThread() a peer from 127.0.0.2 is not the sink at 127.0.0.1");
    }));
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(s.sink.PlayThrough()) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
}

// Holds the first thread that logs a line holding the text until released
// (at the latest when it goes).
struct HeldLog {
    explicit HeldLog(std::string text) : wanted(std::move(text))
    {
        previous = Platform::SetDebugOutputHook([this](const std::string& line) {
            if (line.find(wanted) == std::string::npos)
                return;
            std::unique_lock guard(lock);
            if (std::exchange(held, true))
                return;
            changed.notify_all();
            changed.wait(guard, [&] { return released; });
        });
    }
    ~HeldLog()
    {
        Release();
        Platform::SetDebugOutputHook(previous);
    }
    bool WaitHeld()
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return held; });
    }
    void Release()
    {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    const std::string wanted;
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, released = false;
    Platform::DebugOutputHook previous;
};

// A burst of connects from another address while the link thread is busy
// (here held in its log line about the first of them) is queued by the
// system at once: the sink connecting behind it gets through and plays,
// and every foreign peer is closed.
TEST(WfdSession, ABurstOfForeignConnectsLeavesRoomForTheSink)
{
    constexpr int kBurst = 100;
    Session s(0, "127.0.0.1");
    HeldLog log("is not the sink at 127.0.0.1");
    WDSink first;
    ASSERT_TRUE(first.Connect(s.port, 20000, "127.0.0.2"));
    ASSERT_TRUE(log.WaitHeld());
    std::vector<std::unique_ptr<CWDSocket>> burst;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(s.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kBurst; ++i) {
        auto peer = std::make_unique<CWDSocket>();
        ASSERT_TRUE(peer->Create(CWDSocket::kTcp) && peer->Bind("127.0.0.2", 0) && peer->SetNonBlocking(true));
        const int result = ::connect(peer->Handle(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ASSERT_TRUE(result == 0 || errno == EINPROGRESS) << std::strerror(errno);
        burst.push_back(std::move(peer));
    }
    const auto connected = [&] {
        return std::all_of(burst.begin(), burst.end(), [](const auto& peer) {
            pollfd ready{peer->Handle(), POLLOUT, 0};
            int error = -1;
            socklen_t length = sizeof error;
            return ::poll(&ready, 1, 0) == 1 &&
                   ::getsockopt(peer->Handle(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        });
    };
    const bool queued = KxTest::WaitUntil(connected);
    log.Release();
    EXPECT_TRUE(queued) << "the system took the burst while the link was busy";
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(s.sink.PlayThrough()) << ::testing::PrintToString(s.sink.Log());
    ASSERT_TRUE(s.server.WaitFor(s.handle, MIROVA_STATE_CONNECTED_STREAMING));
    const auto closed = [&] {
        return std::all_of(burst.begin(), burst.end(), [](const auto& peer) {
            char byte = 0;
            return ::recv(peer->Handle(), &byte, 1, MSG_DONTWAIT) == 0;
        });
    };
    EXPECT_TRUE(KxTest::WaitUntil(closed));
    EXPECT_EQ(s.sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
}

TEST(WfdSession, RequestsOutOfStateAreRefusedWithoutEndingTheSession)
{
    Session s;
    ASSERT_TRUE(s.Connect());
    const auto m1 = s.sink.Expect("OPTIONS");
    ASSERT_TRUE(m1);
    // PLAY, PAUSE before SETUP; a request without CSeq is answered 400
    // (without CSeq), its body skipped by Content-Length.
    EXPECT_EQ(s.sink.Call("PLAY")->status, 455);
    EXPECT_EQ(s.sink.Call("PAUSE")->status, 455);
    s.sink.SendRaw("DESCRIBE rtsp://x RTSP/1.0\r\nContent-Length: 38\r\n\r\nGET_PARAMETER * RTSP/1.0\r\nCSeq: 99\r\n\r\n");
    const auto bad = s.sink.Read(10000);
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->reply);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(bad->Header("CSeq"), "");
    EXPECT_EQ(s.sink.Call("DESCRIBE")->status, 501);
    // A second sink finds nobody listening.
    WDSink second;
    EXPECT_FALSE(second.Connect(s.port, 200));
    s.sink.Reply(m1->cseq, 200, "Public: org.wfa.wfd1.0\r\n");
    ASSERT_TRUE(s.sink.Call("OPTIONS"));
    EXPECT_TRUE(s.sink.Expect("GET_PARAMETER"));
    EXPECT_EQ(s.server.core->Disconnect(s.handle), MIROVA_STATUS_PENDING);
    EXPECT_TRUE(s.server.WaitGone(s.handle));
}

TEST(WfdSession, NoRepliesWithEnforcedTimeOutsEndTheSession)
{
    Session s(MirovaFlags::kEnforceTimeout);
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(s.sink.Expect("OPTIONS"));
    // The M1 reply's deadline passes: the session ends.
    s.clock.Advance(RTSPClientSession::kReplyTimeoutSeconds * 1000);
    EXPECT_TRUE(s.server.WaitGone(s.handle, 30000));
}

} // namespace
