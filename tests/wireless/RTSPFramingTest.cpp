// The RTSP framing against a socket peer on loopback, with a clock the test
// moves: lines, headers, bodies, dispatch, deadlines and keep-alives.
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"
#include "tests/wireless/MovableClock.h"
#include "wireless/session/RTSPFraming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records what the framing hands the session; answers requests with 0,
// except a method named STOP.
struct Session {
    // The hook fills both vectors under the mutex, on the loop's thread when one runs; entry i of
    // bodies belongs to entry i of requests.
    std::mutex mutex;
    std::vector<RTSPRequest> requests;
    std::vector<std::string> bodies;
    std::atomic<int> keepAlives{0};
    std::atomic<int> timeouts{0};

    // The hooks capture this, so the Session has to outlive the framing that holds them.
    RTSPFraming::Hooks Hooks()
    {
        return {[this](const RTSPRequest& request) {
                    std::lock_guard lock(mutex);
                    requests.push_back(request);
                    bodies.push_back(request.body);
                    return request.method == "STOP" ? 1 : 0;
                },
                [this] {
                    ++keepAlives;
                    return true;
                },
                [this] { ++timeouts; }, nullptr};
    }
    // Takes the mutex itself and must not be called with it held, since std::mutex is not
    // recursive. The tests poll this first and lock afterwards to look at the entries.
    size_t Count()
    {
        std::lock_guard lock(mutex);
        return requests.size();
    }
};

// A sink on the other end of a TCP connection; the framing's receive loop
// runs on a thread of its own.
class RTSPFramingTest : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
    // A new connection, framing and session record.
    void Open()
    {
        CWDSocket listener;
        ASSERT_TRUE(listener.Create(CWDSocket::kTcp));
        ASSERT_TRUE(listener.Bind("127.0.0.1", 0));
        ASSERT_TRUE(listener.Listen());
        ASSERT_TRUE(peer_.Create(CWDSocket::kTcp));
        // The system completes the TCP handshake for a listening socket, so one thread can connect
        // first and accept afterwards.
        ASSERT_TRUE(peer_.Connect("127.0.0.1", listener.LocalPort()));
        ASSERT_TRUE(listener.Accept(server_));
        // Made before the framing, whose hooks point into it.
        session_ = std::make_unique<Session>();
        framing_ = std::make_unique<RTSPFraming>(stream_, log_, clock_, session_->Hooks());
    }
    void Close()
    {
        // The order matters: the shutdown wakes a Run that is blocked in a read, the join waits
        // until it has left the framing, and only then can the framing be destroyed and the
        // sockets closed.
        server_.Shutdown();
        if (loop_.joinable())
            loop_.join();
        framing_.reset();
        server_.Close();
        peer_.Close();
    }
    void StartLoop()
    {
        // end_ is written on the loop's thread and may be read only after the join.
        loop_ = std::thread([this] { end_ = framing_->Run(); });
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    void Say(const std::string& text) { ASSERT_TRUE(peer_.SendAll(text.data(), text.size(), 5000)); }
    // Blocks until Run returns by itself, so the input must already have ended the session. Close
    // later finds the thread no longer joinable and skips its own join.
    RTSPFraming::End EndOfLoop()
    {
        loop_.join();
        return end_;
    }
    void ScanAfter(std::int64_t ms)
    {
        // A look that began before the clock moved does not count.
        clock_.Advance(ms);
        // Waits for a scan stamped at or after the new time, so that a count checked next, even an
        // unchanged one, reflects that time. Each test that calls this starts the time-out thread
        // first.
        const std::int64_t now = clock_.NowMs();
        ASSERT_TRUE(KxTest::WaitUntil([&] { return framing_->LastScanTime() >= now; }));
    }

    KxTest::TempMachine machine_;
    CWDSocket peer_;
    CWDSocket server_;
    // stream_, log_ and clock_ are declared before framing_, which is built over them, and so are
    // destroyed after it.
    RTSPSocketStream stream_{server_};
    CWDUtility log_;
    WDTest::MovableClock clock_{1000000};
    std::unique_ptr<Session> session_;
    std::unique_ptr<RTSPFraming> framing_;
    std::thread loop_;
    RTSPFraming::End end_ = RTSPFraming::End::Running;
};

TEST_F(RTSPFramingTest, RequestsAreFramedByCrLf)
{
    StartLoop();
    // Ends with a blank line and has no Content-Length, so the next message starts directly after
    // it.
    Say("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nRequire: org.wfa.wfd1.0\r\n\r\n");
    // The body is 17 characters and two CR LF pairs, 21 bytes, so the blank line inside it does
    // not end it early. Among the headers, a bare LF stays in its value, while a line without a
    // colon and a header without a value are left out of the map.
    Say("GET_PARAMETER rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: 2\r\nSession: 12345678;timeout=60\r\n"
        "Content-Length: 21\r\nX-Bare: a\nb\r\nNoColon\r\nEmpty:\r\n\r\nwfd_video_formats\r\n\r\n");
    Say("PLAY rtsp://x RTSP/1.0\r\n\r\n"); // no CSeq: dropped, the session goes on
    // Over-long fields are cut and the request is still handed on: the URI from 300 to 255
    // characters, the version from 28 to 15.
    Say("SETUP " + std::string(300, 'u') + " RTSP/1.0" + std::string(20, '0') + "\r\nCSeq: 3\r\n\r\n");
    // A lone CR inside a line is dropped, which joins TEARDOWN and X. The header name matches in
    // lower case, and the extra space before 4 does no harm.
    Say("TEARDOWN\rX rtsp://x RTSP/1.0\r\ncseq:  4\r\n\r\n");
    // Five requests were sent; the PLAY without a CSeq is not handed on, so r[2] is SETUP and r[3]
    // is TEARDOWN.
    ASSERT_TRUE(KxTest::WaitUntil([&] { return session_->Count() == 4; }));
    std::lock_guard lock(session_->mutex);
    const auto& r = session_->requests;
    EXPECT_EQ(r[0].method, "OPTIONS");
    // Names are stored in upper case, whatever the sender wrote.
    EXPECT_EQ(r[0].headers.at("REQUIRE"), "org.wfa.wfd1.0");
    EXPECT_EQ(r[1].cseq, 2u);
    EXPECT_EQ(r[1].headers.at("SESSION"), "12345678;timeout=60");
    EXPECT_EQ(r[1].headers.at("X-BARE"), "a\nb");
    EXPECT_EQ(r[1].headers.count("NOCOLON") + r[1].headers.count("EMPTY"), 0u);
    EXPECT_EQ(session_->bodies[1], "wfd_video_formats\r\n\r\n");
    EXPECT_EQ(r[2].uri.size(), 255u);
    EXPECT_EQ(r[2].version, "RTSP/1.0" + std::string(7, '0'));
    EXPECT_EQ(r[3].method, "TEARDOWNX");
    EXPECT_EQ(r[3].cseq, 4u);
}

TEST_F(RTSPFramingTest, RepliesGoToTheHandlerOfTheirCSeq)
{
    std::atomic<int> status{0};
    // Registered before the loop starts, so the reply cannot arrive ahead of its handler.
    framing_->ExpectReply(7, [&](const RTSPResponse& reply) {
        status = reply.status;
        return 0;
    }, 30);
    StartLoop();
    // A reason phrase of 300 characters does not keep the status from being read.
    Say("RTSP/1.0 200 " + std::string(300, 'r') + "\r\nCSeq: 7\r\n\r\n");
    ASSERT_TRUE(KxTest::WaitUntil([&] { return status == 200; }));
    Say("RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\n"); // its handler is gone
    // The second reply finds no handler for 7, and that ends Run with Dispatch, so the join
    // returns although the peer is still connected.
    EXPECT_EQ(EndOfLoop(), RTSPFraming::End::Dispatch);
}

TEST_F(RTSPFramingTest, EveryBoundStopsTheSession)
{
    struct Case {
        const char* name;
        std::string input;
        RTSPFraming::End end;
        size_t requests;
    };
    std::string manyHeaders = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n";
    // Every name is different, so the headers cannot collapse into one map entry.
    for (int i = 0; i < 10000; ++i)
        manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    // The length is passed as text so that the cases can give values that are not valid numbers.
    const auto withLength = [](const std::string& length, const std::string& body = "") {
        return "SET_PARAMETER * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: " + length + "\r\n\r\n" + body;
    };
    // Dispatch means that a message was refused and the session ended with it. StreamEnded with no
    // requests means that the input was passed over and Run read on to its end. An over-long first
    // line gives LineTooLong, an over-long header line Dispatch. The NUL case passes its length
    // explicitly, because a plain C string would stop at the NUL.
    const Case cases[] = {
        {"64 KiB without CR LF", std::string(65536, 'a'), RTSPFraming::End::LineTooLong, 0},
        {"only bare LF", std::string(8192, '\n'), RTSPFraming::End::LineTooLong, 0},
        {"over-long header line", "OPTIONS * RTSP/1.0\r\nX: " + std::string(5000, 'h') + "\r\n\r\n",
         RTSPFraming::End::Dispatch, 0},
        {"10,000 headers", manyHeaders + "\r\n", RTSPFraming::End::Dispatch, 0},
        {"CTRL-D", "\x04\r\nOPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", RTSPFraming::End::CtrlD, 0},
        {"NUL ends the line's text", std::string("OPTIONS * RTSP/1.0\0junk\r\nCSeq: 1\r\n\r\n", 37),
         RTSPFraming::End::StreamEnded, 1},
        {"missing fields", "OPTIONS\r\nRTSP/1.0 abc\r\n\r\n", RTSPFraming::End::StreamEnded, 0},
        {"reply without CSeq", "RTSP/1.0 200 OK\r\n\r\n", RTSPFraming::End::Dispatch, 0},
        {"non-numeric CSeq", "OPTIONS * RTSP/1.0\r\nCSeq: 1x\r\n\r\n", RTSPFraming::End::StreamEnded, 0},
        {"repeated CSeq, the later counts", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nCSeq: 2\r\n\r\n",
         RTSPFraming::End::StreamEnded, 1},
        {"two Content-Lengths that differ",
         "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 5\r\nContent-Length: 0\r\n\r\nabcde",
         RTSPFraming::End::Dispatch, 0},
        {"the same Content-Length twice",
         "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nab",
         RTSPFraming::End::StreamEnded, 1},
        {"Content-Length huge", withLength("999999999999999999999"), RTSPFraming::End::Dispatch, 0},
        {"Content-Length over the cap", withLength("131073"), RTSPFraming::End::Dispatch, 0},
        {"Content-Length negative", withLength("-5", "abcde"), RTSPFraming::End::Dispatch, 0},
        {"Content-Length hex", withLength("0x10"), RTSPFraming::End::Dispatch, 0},
        {"Content-Length past the close", withLength("100", "short"), RTSPFraming::End::Dispatch, 0},
        {"a line cut by the close", "OPTIONS * RTSP/1.0", RTSPFraming::End::StreamEnded, 0},
    };
    for (const Case& c : cases) {
        // Run is called on the test's own thread, since input from memory ends by itself. Stream,
        // session and framing are new for each case, so nothing carries over.
        RTSPMemoryStream memory(c.input, 7);
        Session session;
        RTSPFraming framing(memory, log_, clock_, session.Hooks());
        EXPECT_EQ(framing.Run(), c.end) << c.name;
        EXPECT_EQ(session.Count(), c.requests) << c.name;
    }
}

// A body that looks like a message, after a request or a reply whose
// handler never looks at it, and then a request: only the real requests
// reach the session, each with its CSeq.
TEST_F(RTSPFramingTest, ABodyItsHandlerIgnoresIsNotTakenForTheNextMessage)
{
    // A body taken for a message would show up in the results as OPTIONS 99.
    const std::string fake = "OPTIONS * RTSP/1.0\r\nCSeq: 99\r\n\r\n";
    // Includes the blank line that ends the headers, so the body can be appended directly. The
    // length is computed and thus covers the whole fake message.
    const std::string length = "Content-Length: " + std::to_string(fake.size()) + "\r\n\r\n";
    const std::string next = "GET_PARAMETER rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: 3\r\n\r\n";
    struct Case {
        const char* name;
        std::string first;
        std::vector<std::string> requests; // method and CSeq
    };
    const Case cases[] = {
        {"SET_PARAMETER", "SET_PARAMETER rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: 2\r\n" + length + fake,
         {"SET_PARAMETER 2", "GET_PARAMETER 3"}},
        {"unknown method", "ANNOUNCE * RTSP/1.0\r\nCSeq: 2\r\n" + length + fake, {"ANNOUNCE 2", "GET_PARAMETER 3"}},
        {"PLAY", "PLAY rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: 2\r\n" + length + fake,
         {"PLAY 2", "GET_PARAMETER 3"}},
        {"request without CSeq", "SET_PARAMETER * RTSP/1.0\r\n" + length + fake, {"GET_PARAMETER 3"}},
        {"reply", "RTSP/1.0 200 OK\r\nCSeq: 5\r\n" + length + fake, {"GET_PARAMETER 3"}},
    };
    for (const Case& c : cases) {
        const std::string input = c.first + next;
        RTSPMemoryStream memory(input, 7);
        std::vector<std::string> seen;
        RTSPFraming::Hooks hooks;
        // Looks only at method and CSeq and leaves the body alone; passing over it is up to the
        // framing.
        hooks.onCommand = [&](const RTSPRequest& request) {
            seen.push_back(request.method + " " + std::to_string(request.cseq));
            return 0;
        };
        RTSPFraming framing(memory, log_, clock_, hooks);
        int replies = 0;
        // Registered in every case but used only by the reply case; in the others it is still
        // pending when the stream ends, and Run returns StreamEnded all the same.
        framing.ExpectReply(5, [&](const RTSPResponse&) {
            ++replies;
            return 0;
        }, 30);
        EXPECT_EQ(framing.Run(), RTSPFraming::End::StreamEnded) << c.name;
        EXPECT_EQ(seen, c.requests) << c.name;
        EXPECT_EQ(replies, c.first.starts_with("RTSP") ? 1 : 0) << c.name;
        // Only the request without CSeq is answered by the framing itself.
        EXPECT_EQ(memory.Sent(), c.requests.size() == 1 && !c.first.starts_with("RTSP")
                                     ? "RTSP/1.0 400 Bad Request\r\n\r\n"
                                     : "")
            << c.name;
    }
}

// Messages that arrive together in one read: each is handed on whole, in
// order, with its own body.
TEST_F(RTSPFramingTest, PipelinedMessagesInOneReadAreHandedOnWhole)
{
    // Counts the reads that brought bytes.
    struct CountingStream : IRTSPStream {
        RTSPMemoryStream memory;
        int reads = 0;
        explicit CountingStream(std::string_view input) : memory(input) {}
        int ReceiveSome(char* buffer, int count) override
        {
            const int received = memory.ReceiveSome(buffer, count);
            // A read that returns 0 or less brought nothing and is not counted, so the call that
            // finds the end of the input does not add to reads.
            reads += received > 0 ? 1 : 0;
            return received;
        }
        bool Send(const char* bytes, size_t count, int timeoutMs) override
        {
            return memory.Send(bytes, count, timeoutMs);
        }
    };
    const std::string parameters = "wfd_audio_codecs: LPCM 00000003 00\r\nwfd_video_formats: none\r\n";
    // One reply and three requests back to back. The SET_PARAMETER body is 11 characters and two
    // CR LF pairs, 15 bytes; one byte more or less would spoil the OPTIONS line after it.
    const std::string input =
        "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Type: text/parameters\r\nContent-Length: " +
        std::to_string(parameters.size()) + "\r\n\r\n" + parameters +
        "SET_PARAMETER rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: 4\r\nContent-Length: 15\r\n\r\nwfd_standby\r\n\r\n" +
        "OPTIONS * RTSP/1.0\r\nCSeq: 5\r\nRequire: org.wfa.wfd1.0\r\n\r\n" +
        "GET_PARAMETER rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: 6\r\nContent-Length: 0\r\n\r\n";
    CountingStream stream(input);
    RTSPFraming framing(stream, log_, clock_, session_->Hooks());
    RTSPResponse reply;
    framing.ExpectReply(1, [&](const RTSPResponse& r) {
        // Copied, because it is looked at after Run has returned.
        reply = r;
        return 0;
    }, 30);
    EXPECT_EQ(framing.Run(), RTSPFraming::End::StreamEnded);
    // A single read brought everything, so the later messages can only have come from bytes kept
    // after the first one was taken out.
    EXPECT_EQ(stream.reads, 1);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.cseq, 1u);
    EXPECT_EQ(reply.body, parameters);
    RTSPHeaderMap parsed;
    // Splits the body's lines at the colon and stores the names in upper case, as with headers.
    framing.ParseContentParameters(reply.body, parsed);
    EXPECT_EQ(parsed.at("WFD_AUDIO_CODECS"), "LPCM 00000003 00");
    std::lock_guard lock(session_->mutex);
    ASSERT_EQ(session_->requests.size(), 3u);
    EXPECT_EQ(session_->requests[0].method, "SET_PARAMETER");
    EXPECT_EQ(session_->requests[0].cseq, 4u);
    EXPECT_EQ(session_->bodies[0], "wfd_standby\r\n\r\n");
    EXPECT_EQ(session_->requests[1].method, "OPTIONS");
    EXPECT_EQ(session_->requests[1].headers.at("REQUIRE"), "org.wfa.wfd1.0");
    // No Content-Length means an empty body; nothing of the SET_PARAMETER body before it is left
    // over.
    EXPECT_EQ(session_->bodies[1], "");
    EXPECT_EQ(session_->requests[2].cseq, 6u);
    EXPECT_EQ(session_->bodies[2], "");
}

TEST_F(RTSPFramingTest, AReplyAfterItsDeadlineStillReachesItsHandler)
{
    // Needed for the reply and request deadlines below; the limit on a half-received message works
    // without it.
    framing_->SetEnforceTimeouts(true);
    framing_->StartTimeOutThread();
    std::atomic<int> status{0};
    // The last argument is in seconds: the deadline passes when the clock has moved 10,000 ms.
    framing_->ExpectReply(9, [&](const RTSPResponse& reply) {
        status = reply.status;
        return 0;
    }, 10);
    framing_->InsertRequestTimeout(RTSP_REQUEST_PLAY, 20);
    // One millisecond short of the deadline nothing is reported; the next one reaches it. The 20
    // seconds for PLAY are still running then, so exactly one time-out is counted.
    ScanAfter(9999);
    EXPECT_EQ(session_->timeouts, 0);
    ScanAfter(1);
    EXPECT_EQ(session_->timeouts, 1);
    // Reply 9 has run out and is no longer found here, while the entry for PLAY is still there to
    // be removed.
    EXPECT_FALSE(framing_->ProcessResponse(9));
    EXPECT_TRUE(framing_->RemoveRequestTimeout(RTSP_REQUEST_PLAY));
    // Started only now, so the reply is certain to be read after its deadline; the handler must
    // still get the 404.
    StartLoop();
    Say("RTSP/1.0 404 Not Found\r\nCSeq: 9\r\n\r\n");
    ASSERT_TRUE(KxTest::WaitUntil([&] { return status == 404; }));
    framing_->StopTimeOutThread();
}

// A message that stops coming part-way, in its line, its headers or its
// body, a reply or a request: five seconds after its first byte the session
// is ended, also without enforced time-outs. Silence between messages is no
// fault.
TEST_F(RTSPFramingTest, AMessageThatStopsComingEndsTheSessionAfterFiveSeconds)
{
    // Each text stops short of a complete message; the bodies bring 7 of 100 bytes and 250 of
    // 100,000.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"request line", "SET_PARAMETER rtsp://localhost/wfd1.0 RTS"},
        {"request headers", "SET_PARAMETER rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: 4\r\n"},
        {"request body", "SET_PARAMETER * RTSP/1.0\r\nCSeq: 4\r\nContent-Length: 100\r\n\r\nwfd_idr"},
        {"reply headers", "RTSP/1.0 200 OK\r\nCSeq: 7\r\nContent-"},
        {"reply body", "RTSP/1.0 200 OK\r\nCSeq: 7\r\nContent-Length: 100000\r\n\r\n" + std::string(250, 'w')},
    };
    for (const auto& c : cases) {
        // Each case ends its session, so the next one needs a new connection and a time-out count
        // of zero. Close has to come first, as it joins the old loop before Open replaces the
        // framing.
        Close();
        Open();
        std::atomic<int> replies{0};
        // An hour is far more than the 65 seconds the clock moves in a case, so the reply's own
        // deadline cannot cause the time-out that is counted.
        framing_->ExpectReply(7, [&](const RTSPResponse&) { return ++replies, 0; }, 3600);
        framing_->StartTimeOutThread();
        StartLoop();
        // Silence before a message has no deadline.
        ScanAfter(60000);
        EXPECT_FALSE(framing_->MessageUnderWay()) << c.name;
        Say(c.text);
        // The clock may move only after the framing has seen the first bytes. Otherwise the
        // message would begin at the later time and its five seconds would end later than the
        // scans below expect.
        ASSERT_TRUE(KxTest::WaitUntil([&] { return framing_->MessageUnderWay(); })) << c.name;
        // 4999 ms is still within the limit; one more makes 5000 and ends the session.
        ScanAfter(4999);
        EXPECT_EQ(session_->timeouts, 0) << c.name;
        ScanAfter(1);
        EXPECT_EQ(session_->timeouts, 1) << c.name;
        EXPECT_EQ(replies, 0) << c.name;
        framing_->StopTimeOutThread();
    }
}

TEST_F(RTSPFramingTest, KeepAlivesArePacedFiveSecondsInsideTheSessionTimeout)
{
    // 60 seconds less the margin of 5 gives a keep-alive every 55,000 ms.
    framing_->SetSessionTimeout(60);
    framing_->StartTimeOutThread();
    // Moves no time but waits for a scan, so the zero below is not just a thread that has yet to
    // look.
    ScanAfter(0);
    EXPECT_EQ(session_->keepAlives, 0); // none before the first one
    // The first one is sent by hand and starts the pacing; the time-out thread sends those after
    // it.
    EXPECT_TRUE(framing_->SendKeepAlive());
    EXPECT_EQ(session_->keepAlives, 1);
    // The second is due 55,000 ms after the first, so it is absent at 54,999 and sent one
    // millisecond later. The third counts from the second.
    ScanAfter(54999);
    EXPECT_EQ(session_->keepAlives, 1);
    ScanAfter(1);
    EXPECT_EQ(session_->keepAlives, 2);
    ScanAfter(55000);
    EXPECT_EQ(session_->keepAlives, 3);
    framing_->ClearKeepAlive(); // standby
    // More than two intervals pass, so pacing that was still on would have sent again.
    ScanAfter(120000);
    EXPECT_EQ(session_->keepAlives, 3);
    // The time-out thread still holds no lock while it sends: the session
    // lock is free for a trigger from another thread.
    std::unique_lock lock(framing_->SessionLock());
    lock.unlock();
    framing_->StopTimeOutThread();
}

TEST_F(RTSPFramingTest, ASinkThatNeverReadsDoesNotHoldASendForever)
{
    // Limits how long a send may wait for a peer that takes nothing.
    framing_->SetSendTimeoutMs(100);
    // 1 MiB per message, so that the socket buffers fill after a few rounds while the peer reads
    // nothing.
    const std::string message(1 << 20, 'm');
    bool sent = true;
    // Stops at the first send that fails. The bound of 256 rounds, 256 MiB in all, makes the test
    // fail instead of running on if sends keep succeeding.
    for (int i = 0; i < 256 && sent; ++i)
        sent = framing_->SendMessage(message);
    EXPECT_FALSE(sent);
}

} // namespace
