// The HDCP relay between the scripted sink's fake receiver and the stand-in
// display-control library's transmitter: the message framing, whole
// exchanges with receivers and repeaters, RTT_Ready, the library's timer,
// refusals on either side and a terminate during a read.
#include "interfaces/VyxLib.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"
#include "tools/wdsink/WDSinkPeers.h"
#include "wireless/hdcp/HDCP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace VyxHdcp;
using KxTest::WaitUntil;
using Misbehaviour = WDHdcpReceiver::Misbehaviour;

// --- framing ------------------------------------------------------------------

std::vector<std::uint8_t> Bytes(std::initializer_list<int> head, size_t filler = 0)
{
    // The head list carries the ID and the fields the framing reads; filler then adds that many
    // 0x11 bytes. Bytes({kAkeSendCert}, 523) is therefore 1 + 523 = 524 bytes long.
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.resize(bytes.size() + filler, 0x11);
    return bytes;
}

// Each case feeds its bytes to ReadHDCPMessage through a reader over a buffer, then checks the
// verdict. For a whole message it also checks the length and that the input was used up.
TEST(HdcpFraming, MessagesAreFramedByTheirId)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        // The flags as earlier messages would have left them, in the order repeater, hdcp21,
        // rttReady. They change the framing: L' is 33 bytes without rttReady and 17 with it.
        HDCPReceiverFlags before;
        HDCPReadResult result;
        // Counts the ID byte as well. It stays 0 where no message is expected, and is not compared
        // then.
        size_t length;
    };
    // A list of 2 takes 5 head bytes, 32 more under HDCP 2.0 or 21 under 2.1, and 5 for each
    // device: 5 + 32 + 10 = 47, or 5 + 21 + 10 = 36. A list whose second or third byte is set ends
    // after 3 bytes. The list of 255 is supplied in full, 5 + 32 + 1275 bytes, so TooLong comes
    // from its size and not from missing input.
    const Case cases[] = {
        {"cert", Bytes({kAkeSendCert}, 523), {}, HDCPReadResult::Message, 524},
        {"L' before RTT_Ready", Bytes({kLcSendLPrime}, 32), {}, HDCPReadResult::Message, 33},
        {"L' after RTT_Ready", Bytes({kLcSendLPrime}, 16), {false, false, true}, HDCPReadResult::Message, 17},
        {"RTT_Ready", Bytes({kRttReady}), {}, HDCPReadResult::Message, 1},
        {"list, too many devices", Bytes({kReceiverIdList, 1, 0}), {}, HDCPReadResult::Message, 3},
        {"list, too deep", Bytes({kReceiverIdList, 0, 1}), {}, HDCPReadResult::Message, 3},
        {"list of 2, HDCP 2.0", Bytes({kReceiverIdList, 0, 0, 2, 1}, 32 + 10), {}, HDCPReadResult::Message, 47},
        {"list of 2, HDCP 2.1", Bytes({kReceiverIdList, 0, 0, 2, 1}, 21 + 10), {false, true, false},
         HDCPReadResult::Message, 36},
        {"list of 255", Bytes({kReceiverIdList, 0, 0, 255, 1}, 32 + 1275), {}, HDCPReadResult::TooLong, 0},
        {"half a list", Bytes({kReceiverIdList, 0, 0, 2, 1}, 20), {}, HDCPReadResult::Short, 0},
        {"half a cert", Bytes({kAkeSendCert}, 200), {}, HDCPReadResult::Short, 0},
        {"nothing", {}, {}, HDCPReadResult::Short, 0},
        {"ID 0", Bytes({0}), {}, HDCPReadResult::UnknownId, 0},
        {"ID 21", Bytes({21}, 40), {}, HDCPReadResult::UnknownId, 0},
    };
    CWDUtility log;
    for (const Case& c : cases) {
        size_t at = 0;
        const HDCPByteReader read = [&](std::uint8_t* bytes, size_t count) {
            // A read is all or nothing: a short one copies nothing and leaves the position alone.
            // The position thus never passes the end, and the unsigned subtraction cannot wrap.
            if (c.input.size() - at < count)
                return false;
            std::memcpy(bytes, c.input.data() + at, count);
            at += count;
            return true;
        };
        HDCPReceiverFlags flags = c.before;
        std::vector<std::uint8_t> message;
        EXPECT_EQ(ReadHDCPMessage(read, flags, message, log), c.result) << c.name;
        if (c.result == HDCPReadResult::Message) {
            EXPECT_EQ(message.size(), c.length) << c.name;
            // Bytes left over here would be taken for the start of the next message on a real
            // connection.
            EXPECT_EQ(at, c.input.size()) << c.name;
        }
    }
}

// Three messages are read with one set of flags, which has to carry over from call to call: the 1
// after the cert's ID makes a repeater, the receiver info tells HDCP 2.1, and RTT_Ready sets the
// last flag.
TEST(HdcpFraming, TheReceiverTellsWhatItIs)
{
    CWDUtility log;
    HDCPReceiverFlags flags;
    std::vector<std::uint8_t> input = Bytes({kAkeSendCert, 1}, 522);
    // The receiver info is its ID and five zero bytes, so the input is 524 + 6 + 1 = 531 bytes.
    for (int id : {int{kAkeReceiverInfo}, 0, 0, 0, 0, 0, int{kRttReady}})
        input.push_back(static_cast<std::uint8_t>(id));
    size_t at = 0;
    // This reader has no end check; it relies on the input holding exactly the three messages that
    // the loop below reads.
    const HDCPByteReader read = [&](std::uint8_t* bytes, size_t count) {
        std::memcpy(bytes, input.data() + at, count);
        at += count;
        return true;
    };
    std::vector<std::uint8_t> message;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ReadHDCPMessage(read, flags, message, log), HDCPReadResult::Message);
    EXPECT_TRUE(flags.repeater);
    EXPECT_TRUE(flags.hdcp21);
    EXPECT_TRUE(flags.rttReady);
}

// --- relay against the stand-in -----------------------------------------------

// A relay to a receiver on loopback, with the library the relay found under control.
struct RelayRun {
    // The default timer of 600000 ms, ten minutes, keeps the library's timer out of the tests that
    // do not set it.
    explicit RelayRun(WDHdcpReceiver::Script script, bool refuse = false, int timerMs = 600000) : receiver(script)
    {
        // The directory has to be set before the relay is made, because the relay looks for the
        // library.
        Platform::SetDriverLibraryDirectory(KxTest::BinDir());
        EXPECT_TRUE(receiver.Start(refuse));
        const VyxDisplayIDRecord id{5, 5, 0, 0};
        std::uint8_t bytes[16];
        // Copies 16 bytes out of the record, so the record must not become smaller than that.
        std::memcpy(bytes, &id, sizeof bytes);
        relay = std::make_unique<HDCP>("127.0.0.1", receiver.Port(), bytes, 0);
        // The control needs the name of the library the relay found, so it can only be made after
        // the relay. Clearing the journal makes Calls count this run alone.
        control = std::make_unique<VyxLibControl>(relay->LibraryName());
        control->ClearJournal();
        control->HdcpTimerMs(timerMs);
    }
    ~RelayRun()
    {
        // The relay goes first, while the receiver and the control still exist. The constructor
        // sets the timer but does not clear a failing call, so the reset here keeps one case's
        // refusal out of the next.
        relay.reset();
        control->HdcpTimerMs(0);
        control->FailCall(nullptr, 0);
    }
    int Calls(const char* name) { return control->CountCalls(std::string("Vyx_RemoteDisplay_Hdcp20_") + name); }

    KxTest::TempMachine machine;
    // Declared before the relay, so it is also destroyed after it.
    WDHdcpReceiver receiver;
    std::unique_ptr<HDCP> relay;
    std::unique_ptr<VyxLibControl> control;
};

TEST(HdcpRelay, WholeExchangesWithReceiversAndRepeaters)
{
    struct Case {
        const char* name;
        WDHdcpReceiver::Script script;
        std::vector<int> sent; // the transmitter's messages, in order
        int processed;         // the receiver's messages through the library
    };
    // The script's first three values are repeater, hdcp21 and rtt. With one Notify for each sent
    // message after the first, the plain receiver gives 3 calls and the other cases 4.
    const Case cases[] = {
        {"receiver", {}, {kAkeInit, kAkeNoStoredKm, kLcInit, kSkeSendEks}, 4},
        {"repeater",
         {true, false, false, 3},
         {kAkeInit, kAkeNoStoredKm, kLcInit, kSkeSendEks, kRepeaterAuthStreamManage},
         6},
        {"HDCP 2.1 repeater",
         {true, true, false, 1},
         {kAkeInit, kAkeNoStoredKm, kLcInit, kSkeSendEks, kRepeaterAuthStreamManage},
         7},
        {"RTT_Ready",
         {false, true, true},
         {kAkeInit, kAkeNoStoredKm, kLcInit, kRttChallenge, kSkeSendEks},
         6},
    };
    for (const Case& c : cases) {
        RelayRun run(c.script);
        ASSERT_TRUE(run.relay->StartSession()) << c.name;
        // StartSession returns before the exchange is over, so its outcome has to be waited for.
        ASSERT_TRUE(WaitUntil([&] { return run.receiver.Authenticated(); })) << c.name;
        EXPECT_EQ(run.receiver.Received(), c.sent) << c.name;
        EXPECT_FALSE(run.receiver.Confused()) << c.name;
        const HDCPReceiverFlags flags = run.relay->Flags();
        EXPECT_EQ(flags.repeater, c.script.repeater) << c.name;
        EXPECT_EQ(flags.hdcp21, c.script.hdcp21) << c.name;
        EXPECT_EQ(flags.rttReady, c.script.rtt) << c.name;
        // The receiver's last message may still be on its way to the library.
        ASSERT_TRUE(WaitUntil([&] { return run.Calls("Process") == c.processed; })) << c.name;
        // Every answer sent but the first is notified; null answers are neither.
        EXPECT_EQ(run.Calls("Notify"), static_cast<int>(c.sent.size()) - 1) << c.name;
        // Authentication does not end the relay; it runs on until the terminate.
        EXPECT_FALSE(run.relay->Ended()) << c.name;
        EXPECT_TRUE(run.relay->TerminateSession()) << c.name;
        EXPECT_TRUE(run.relay->Ended()) << c.name;
        EXPECT_EQ(run.Calls("Destroy"), 1) << c.name;
        EXPECT_EQ(run.control->HdcpSessions(), 0) << c.name;
    }
}

TEST(HdcpRelay, EveryCallNamesTheRemoteDisplay)
{
    RelayRun run({});
    ASSERT_TRUE(run.relay->StartSession());
    ASSERT_TRUE(WaitUntil([&] { return run.receiver.Authenticated(); }));
    // Terminating before the journal is read puts the Destroy call in it too.
    run.relay->TerminateSession();
    int calls = 0;
    for (const std::string& line : run.control->Journal())
        if (line.rfind("Vyx_RemoteDisplay_Hdcp20_", 0) == 0) {
            ++calls;
            EXPECT_NE(line.find(" 0 5 "), std::string::npos) << line;
        }
    // One Create, four Process, three Notify and one Destroy make 9. The lower bound also keeps
    // the loop from passing because no line matched.
    EXPECT_GE(calls, 1 + 4 + 3 + 1);
}

// Each bad receiver or refusal ends the relay with the library's session
// destroyed (once one was created); the relay never hangs.
TEST(HdcpRelay, BadPeersAndRefusalsEndOnlyTheRelay)
{
    struct Case {
        const char* name;
        Misbehaviour misbehaviour;
        const char* failingCall; // made to fail in the library
        std::vector<int> sent;
        // The sessions the library created, and so the Destroy calls expected: 0 only where Create
        // itself fails.
        int created;
    };
    // The sent lists show where each failure strikes. With Process refused, AKE_Init is already
    // out. With Notify refused two messages arrive, since the first is not notified and the second
    // is sent before its Notify fails.
    const Case cases[] = {
        {"unknown ID", Misbehaviour::UnknownId, nullptr, {kAkeInit}, 1},
        {"half a message", Misbehaviour::HalfMessage, nullptr, {kAkeInit}, 1},
        {"255 devices", Misbehaviour::HugeList, nullptr, {kAkeInit, kAkeNoStoredKm, kLcInit, kSkeSendEks}, 1},
        {"Create refused", Misbehaviour::None, "Vyx_RemoteDisplay_Hdcp20_Create", {}, 0},
        {"Process refused", Misbehaviour::None, "Vyx_RemoteDisplay_Hdcp20_Process", {kAkeInit}, 1},
        {"Notify refused", Misbehaviour::None, "Vyx_RemoteDisplay_Hdcp20_Notify", {kAkeInit, kAkeNoStoredKm}, 1},
    };
    for (const Case& c : cases) {
        WDHdcpReceiver::Script script;
        // The oversized device list is a repeater's message, so that case needs the repeater role.
        script.repeater = c.misbehaviour == Misbehaviour::HugeList;
        script.misbehaviour = c.misbehaviour;
        RelayRun run(script);
        if (c.failingCall)
            run.control->FailCall(c.failingCall, -1);
        // Starting succeeds even where Create will be refused; the failure shows in the relay
        // ending.
        ASSERT_TRUE(run.relay->StartSession()) << c.name;
        ASSERT_TRUE(run.relay->WaitEnded(30000)) << c.name;
        // The receiver reads on a thread of its own: the last message sent
        // may still be on its way to it.
        EXPECT_TRUE(WaitUntil([&] { return run.receiver.Received() == c.sent; })) << c.name;
        EXPECT_FALSE(run.receiver.Authenticated()) << c.name;
        EXPECT_EQ(run.control->HdcpSessions(), 0) << c.name;
        EXPECT_EQ(run.Calls("Destroy"), c.created) << c.name;
        // Terminating a relay that has already ended by itself still answers true.
        EXPECT_TRUE(run.relay->TerminateSession()) << c.name;
    }
}

TEST(HdcpRelay, ASinkRefusingTheConnectionIsRetriedUntilTheTerminate)
{
    RelayRun run({}, true);
    ASSERT_TRUE(run.relay->StartSession());
    EXPECT_FALSE(run.relay->Ended());
    EXPECT_TRUE(run.relay->TerminateSession());
    EXPECT_TRUE(run.relay->Ended());
    // The library's session is created only once there is a connection, so a refused one leaves no
    // Create call.
    EXPECT_EQ(run.Calls("Create"), 0);
    // A second terminate answers at once.
    EXPECT_TRUE(run.relay->TerminateSession());
}

TEST(HdcpRelay, TheLibrarysTimerRestartsASilentExchange)
{
    WDHdcpReceiver::Script script;
    script.misbehaviour = Misbehaviour::Silent;
    // A timer of 1 ms fires while the silent receiver leaves AKE_Init unanswered.
    RelayRun run(script, false, 1);
    ASSERT_TRUE(run.relay->StartSession());
    // The call back with the null message starts over: a second AKE_Init.
    ASSERT_TRUE(WaitUntil([&] { return run.receiver.Received().size() == 2; }));
    EXPECT_EQ(run.receiver.Received(), (std::vector<int>{kAkeInit, kAkeInit}));
    // The receiver sent nothing, so the one Process call is the timer's, with the null message.
    EXPECT_EQ(run.Calls("Process"), 1);
    EXPECT_EQ(run.Calls("Notify"), 0);
    // The call back does not re-arm: nothing more comes.
    EXPECT_TRUE(run.relay->TerminateSession());
    EXPECT_EQ(run.receiver.Received().size(), 2u);
}

// The ten-minute default timer stays out of the way here, so the relay is still waiting for an
// answer when the terminate comes.
TEST(HdcpRelay, TerminateDuringAReadEndsTheRelayAndDestroysTheSession)
{
    WDHdcpReceiver::Script script;
    script.misbehaviour = Misbehaviour::Silent;
    RelayRun run(script);
    ASSERT_TRUE(run.relay->StartSession());
    // Once AKE_Init has arrived the session must exist, which makes the count of 1 below certain.
    ASSERT_TRUE(WaitUntil([&] { return run.receiver.Received().size() == 1; }));
    EXPECT_EQ(run.control->HdcpSessions(), 1);
    EXPECT_TRUE(run.relay->TerminateSession());
    EXPECT_TRUE(run.relay->Ended());
    EXPECT_EQ(run.Calls("Destroy"), 1);
    EXPECT_EQ(run.control->HdcpSessions(), 0);
    EXPECT_TRUE(run.receiver.WaitDone(30000));
}

} // namespace
