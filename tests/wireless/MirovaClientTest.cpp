// One client script run against the server's object in process and through
// the proxy of a client of another process (the server started as COM
// would start it): status, configuration, a registered window, a connection
// to a scripted sink with its events, a second client sharing the object,
// and the answers after Shutdown. And the bad input either way.
#include "platform/FileUtil.h"
#include "platform/WindowsPath.h"
#include "tests/wireless/MirovaFixture.h"
#include "tests/wireless/PeerWindow.h"
#include "tests/wireless/ServerFixture.h"
#include "tools/wdsink/WDSink.h"
#include "wireless/common/WDText.h"
#include "wireless/server/COvrinMirovaMain.h"

#include <gtest/gtest.h>

namespace {

using MirovaTest::RecordingSink;

// The parameter of the ClientScript tests: whether the calls go straight to the object or through
// a proxy to a server process. MakeClients turns it into the matching Clients.
enum class Path { InProcess, Proxy };

// The clients of one run: two that share the server's object.
class Clients {
public:
    // MakeClients hands out derived objects as Clients pointers, so deleting through the base must
    // reach the derived destructors.
    virtual ~Clients() = default;
    virtual IOvrinMirova& First() = 0;
    virtual IOvrinMirova& Second() = 0;
    // What the first client is answered once a client has shut the object down.
    virtual void CheckAfterShutdown() = 0;
    // The folder both sides work in: the script puts the window's file there and reads the
    // server's debug log from below it.
    virtual const std::filesystem::path& Root() const = 0;
};

// Calls the server's object directly. The first CreateInstance gets the working folder, and the
// later one without arguments has to return the same object.
class InProcessClients : public Clients {
public:
    InProcessClients()
    {
        first_ = COvrinMirovaMain::CreateInstance(Platform::WindowsPath(machine_.Root()) + "\\");
        // Creating the object does not start it, so startup is a call of its own before the script
        // uses it.
        first_->StartupObject();
    }
    ~InProcessClients() override
    {
        // The script has normally shut the object down by now. This call matters when a failed
        // ASSERT left the test early with the object still running.
        if (first_)
            first_->ShutdownObject();
    }
    IOvrinMirova& First() override { return *first_; }
    IOvrinMirova& Second() override
    {
        // Made on first use, so the second client joins while the first one's connection is
        // already streaming.
        if (!second_)
            second_ = COvrinMirovaMain::CreateInstance();
        EXPECT_EQ(second_, first_) << "the class factory is a singleton";
        return *second_;
    }
    void CheckAfterShutdown() override;
    const std::filesystem::path& Root() const override { return machine_.Root(); }

private:
    // Declared first and so destroyed last: the folder outlives the object that writes into it.
    KxTest::TempMachine machine_;
    std::shared_ptr<COvrinMirovaMain> first_;
    std::shared_ptr<COvrinMirovaMain> second_;
};

// Reaches the object through proxies. Each client has a proxy of its own, and equal server process
// IDs show that both are served by one process.
class ProxyClients : public Clients {
public:
    ProxyClients() : first_(MirovaTest::CreateProxy()) {}
    IOvrinMirova& First() override { return *first_; }
    IOvrinMirova& Second() override
    {
        if (!second_)
            second_ = MirovaTest::CreateProxy();
        EXPECT_EQ(second_->ServerPid(), first_->ServerPid()) << "one server serves both";
        return *second_;
    }
    void CheckAfterShutdown() override
    {
        // Shutdown ends the server's process, whoever holds the object.
        EXPECT_TRUE(MirovaTest::Ended(first_->ServerPid()));
        MirovaStatusInfo_t info{};
        MirovaStatus_e status = MIROVA_STATUS_ERROR;
        EXPECT_EQ(first_->QueryStatus(&info), MirovaResult::kDisconnected);
        // The lost server is told by the HRESULT; the status still reads ERROR as it did before
        // the call, so a client must look at the result first.
        EXPECT_EQ(first_->SetConfig(&config_, &status), MirovaResult::kDisconnected);
        EXPECT_EQ(status, MIROVA_STATUS_ERROR);
    }
    const std::filesystem::path& Root() const override { return server_.machine.Root(); }

private:
    // Members are initialized in the order of their declaration, so the server is registered
    // before first_ calls CreateProxy. In reverse, the proxies are gone before the registration
    // ends.
    MirovaTest::RegisteredServer server_;
    MirovaConfig_t config_{};
    std::unique_ptr<MirovaProxy> first_;
    std::unique_ptr<MirovaProxy> second_;
};

// Without a core: QueryStatus says so, four calls leave the status
// unwritten, the others are not implemented.
void InProcessClients::CheckAfterShutdown()
{
    // The object itself is still alive through first_; only its inner parts are gone. That is why
    // it can answer here, where a proxy reports a lost server.
    IOvrinMirova& object = *first_;
    MirovaStatusInfo_t info{};
    EXPECT_EQ(object.QueryStatus(&info), MirovaResult::kOk);
    EXPECT_EQ(info.eStatus, MIROVA_STATUS_UNSUPPORTED);
    EXPECT_EQ(info.uiConnectionsAvail, 0u);
    EXPECT_EQ(info.uiConnectionsOpen, 0u);

    // A planted value: any write to the status by a call would replace it and show up in the
    // comparison.
    constexpr auto kUnwritten = static_cast<MirovaStatus_e>(99);
    MirovaConfig_t config{};
    MirovaConnectionConfig_t connectionConfig{};
    MirovaConnectionInfo_t connectionInfo{};
    const MirovaDisplayDesc_t display{};
    const MirovaRemoteDeviceDesc_t remote = MirovaTest::Sink(MIROVA_PROTOCOL_WFD10, 0);
    MirovaHandle handle = 0;
    // The first four calls return kOk with the status unwritten, the other six return kNotImpl. A
    // kOk alone therefore does not tell a client that its call had an effect.
    const struct {
        const char* call;
        std::function<HRESULT(MirovaStatus_e*)> run;
        HRESULT result;
    } cases[] = {
        {"SetConfig", [&](MirovaStatus_e* s) { return object.SetConfig(&config, s); }, MirovaResult::kOk},
        {"QueryConnectionList", [&](MirovaStatus_e* s) { return object.QueryConnectionList(0, &handle, s); },
         MirovaResult::kOk},
        {"Mirova_Connect", [&](MirovaStatus_e* s) { return object.Mirova_Connect(&display, &remote, &handle, s); },
         MirovaResult::kOk},
        {"Mirova_Disconnect", [&](MirovaStatus_e* s) { return object.Mirova_Disconnect(0, s); }, MirovaResult::kOk},
        {"GetConfig", [&](MirovaStatus_e* s) { return object.GetConfig(&config, s); }, MirovaResult::kNotImpl},
        {"RegisterMessageHandler", [&](MirovaStatus_e* s) { return object.RegisterMessageHandler(1, 0, s); },
         MirovaResult::kNotImpl},
        {"Mirova_GetConnectionInfo",
         [&](MirovaStatus_e* s) { return object.Mirova_GetConnectionInfo(0, 0, &connectionInfo, s); },
         MirovaResult::kNotImpl},
        {"Mirova_SetConnectionConfig",
         [&](MirovaStatus_e* s) { return object.Mirova_SetConnectionConfig(0, &connectionConfig, s); },
         MirovaResult::kNotImpl},
        {"Mirova_GetConnectionConfig",
         [&](MirovaStatus_e* s) { return object.Mirova_GetConnectionConfig(0, &connectionConfig, s); },
         MirovaResult::kNotImpl},
        {"Mirova_SendCommand", [&](MirovaStatus_e* s) { return object.Mirova_SendCommand(0, u"KEYFRAME", s); },
         MirovaResult::kNotImpl},
    };
    for (const auto& c : cases) {
        // Planted afresh for each call, so that one call's write cannot be blamed on the next.
        MirovaStatus_e status = kUnwritten;
        EXPECT_EQ(c.run(&status), c.result) << c.call;
        EXPECT_EQ(status, kUnwritten) << c.call;
    }
    // A second Shutdown only finds the object shut down.
    std::int32_t status = -1;
    EXPECT_EQ(object.Shutdown(0, &status), MirovaResult::kOk);
    EXPECT_EQ(status, 0);
}

std::unique_ptr<Clients> MakeClients(Path path)
{
    if (path == Path::InProcess)
        return std::make_unique<InProcessClients>();
    return std::make_unique<ProxyClients>();
}

// Holds no state of its own: each test builds its clients from the parameter, and each runs once
// for either path.
class ClientScript : public ::testing::TestWithParam<Path> {};

// Among the state messages of one connection, where each of the others follows.
void ExpectMessagesInOrder(const std::vector<Platform::Msg>& received, MirovaHandle handle)
{
    // Keeps message and lParam of the messages in the range from kStateChange to kDisconnected
    // whose wParam is this handle. Dropping the rest first is what lets the checks below compare
    // direct neighbours.
    std::vector<std::pair<std::uint32_t, std::int64_t>> sequence;
    for (const Platform::Msg& m : received)
        if (m.message >= MirovaMessages::kStateChange && m.message <= MirovaMessages::kDisconnected &&
            m.wParam == static_cast<Platform::WParam>(handle))
            sequence.emplace_back(m.message, m.lParam);
    // An ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(sequence.empty());
    EXPECT_EQ(sequence.front(), std::pair(MirovaMessages::kStateChange, std::int64_t{MIROVA_STATE_CONNECT_START}));
    for (size_t i = 0; i < sequence.size(); ++i) {
        if (sequence[i].first == MirovaMessages::kConnected) {
            // Should kConnected come first of all, i - 1 wraps round and at() throws, which fails
            // the test instead of reading outside the vector.
            EXPECT_EQ(sequence.at(i - 1), std::pair(MirovaMessages::kStateChange, std::int64_t{MIROVA_STATE_CONNECTED}));
        }
        if (sequence[i].first == MirovaMessages::kDisconnected) {
            EXPECT_EQ(sequence.at(i - 1),
                      std::pair(MirovaMessages::kStateChange, std::int64_t{MIROVA_STATE_DISCONNECTED}));
        }
    }
}

// Events 3 and 4 come right after event 1 with 30 and with 74, once each.
void ExpectEventsInOrder(const std::vector<MirovaEvent>& changes, MirovaHandle handle)
{
    // Whole events are compared, so the neighbour has to match in kind, handle and state.
    const MirovaEvent connected{MirovaDispId::kOnStateChangeNotify, handle, MIROVA_STATE_CONNECTED};
    const MirovaEvent disconnected{MirovaDispId::kOnStateChangeNotify, handle, MIROVA_STATE_DISCONNECTED};
    int seen3 = 0, seen4 = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].dispId == MirovaDispId::kOnConnectedNotify) {
            ++seen3;
            // For a first element the index wraps here too, and at() throws.
            EXPECT_EQ(changes.at(i - 1), connected);
        }
        if (changes[i].dispId == MirovaDispId::kOnDisconnectedNotify) {
            ++seen4;
            EXPECT_EQ(changes.at(i - 1), disconnected);
        }
    }
    // The loop passes when an event is missing altogether; the counts catch that, and a repeated
    // one as well.
    EXPECT_EQ(seen3, 1);
    EXPECT_EQ(seen4, 1);
}

// The order of steps carries the checks: the sink is advised and the configuration set before
// connecting, the second client joins during streaming, and the shutdown comes from the second
// client so that the first one's answers afterwards prove they shared one object.
TEST_P(ClientScript, StatusConfigurationConnectionEventsSharingAndShutdown)
{
    const auto clients = MakeClients(GetParam());
    IOvrinMirova& first = clients->First();
    const auto events = std::make_shared<RecordingSink>();
    // Kept for Unadvise near the end, which needs the value Advise wrote.
    std::uint32_t cookie = 0;
    ASSERT_EQ(first.Advise(events, &cookie), MirovaResult::kOk);

    MirovaStatusInfo_t info{};
    ASSERT_EQ(first.QueryStatus(&info), MirovaResult::kOk);
    EXPECT_EQ(info.uiVersion, 1u);
    EXPECT_EQ(info.uiBuild, 1u);
    EXPECT_EQ(info.eStatus, MIROVA_STATUS_SUCCESS);
    EXPECT_EQ(info.uiConnectionsAvail, 8u);
    EXPECT_EQ(info.uiConnectionsOpen, 0u);
    // A null record is accepted here, unlike in GetConfig, which answers kPointer for one.
    EXPECT_EQ(first.QueryStatus(nullptr), MirovaResult::kOk);

    // The configuration: as the core has it, and as a client sets it.
    MirovaStatus_e status = MIROVA_STATUS_ERROR;
    MirovaConfig_t config{};
    ASSERT_EQ(first.GetConfig(&config, &status), MirovaResult::kOk);
    EXPECT_EQ(status, MIROVA_STATUS_SUCCESS);
    EXPECT_EQ(WDText::TextOf(config.pszLogPath), u"C:\\wd");
    // A flag and a text are changed in the record just read, so the rest of the configuration is
    // written back as it was.
    config.uiFlags |= MirovaFlags::kConnectionInfo;
    WDText::CopyW(config.pszOptions, u"client script");
    ASSERT_EQ(first.SetConfig(&config, &status), MirovaResult::kOk);
    EXPECT_EQ(status, MIROVA_STATUS_SUCCESS);
    MirovaConfig_t readBack{};
    ASSERT_EQ(first.GetConfig(&readBack, &status), MirovaResult::kOk);
    // Compares every byte, not just the two changed fields, so the server has to return the record
    // exactly as it was set.
    EXPECT_EQ(std::memcmp(&readBack, &config, sizeof config), 0);
    MirovaConnectionConfig_t connectionConfig{};
    // There is no connection yet: -1 takes the place of a handle, and the mode set this way is
    // meant for the connection made below.
    ASSERT_EQ(first.Mirova_GetConnectionConfig(-1, &connectionConfig, &status), MirovaResult::kOk);
    connectionConfig.eMode = 0; // the test source: no media
    ASSERT_EQ(first.Mirova_SetConnectionConfig(-1, &connectionConfig, &status), MirovaResult::kOk);
    EXPECT_EQ(status, MIROVA_STATUS_SUCCESS);

    // A window of another process, registered for the messages.
    WDTest::PeerWindow window(clients->Root() / "window.txt", "MirovaClientScript");
    // Without a window the later check of its messages would have nothing to look at, so the test
    // stops here.
    ASSERT_NE(window.Hwnd(), 0u);
    ASSERT_EQ(first.RegisterMessageHandler(window.Hwnd(), 0, &status), MirovaResult::kOk);
    EXPECT_EQ(status, MIROVA_STATUS_SUCCESS);

    // A connection to the scripted sink, through its session to streaming.
    const std::uint16_t port = WDTest::FreePort();
    const MirovaDisplayDesc_t display{};
    const MirovaRemoteDeviceDesc_t remote = MirovaTest::Sink(MIROVA_PROTOCOL_WFD10, port);
    MirovaHandle handle = -1;
    // Returns before any sink has connected: the result is kOk, the status says pending, and the
    // handle is already valid. The rest is learned from the events.
    ASSERT_EQ(first.Mirova_Connect(&display, &remote, &handle, &status), MirovaResult::kOk);
    EXPECT_EQ(status, MIROVA_STATUS_CONNECT_PENDING);
    ASSERT_GE(handle, 0);
    WDSink sink;
    ASSERT_TRUE(sink.Connect(port, 20000));
    ASSERT_TRUE(sink.PlayThrough()) << ::testing::PrintToString(sink.Log());
    // Waited for because the state changes arrive on their own time, and the connection info below
    // expects streaming.
    ASSERT_TRUE(events->WaitForState(handle, MIROVA_STATE_CONNECTED_STREAMING));

    // A second client reaches the same object: the connection, and its own sink.
    IOvrinMirova& second = clients->Second();
    MirovaHandle listed = -1;
    ASSERT_EQ(second.QueryConnectionList(0, &listed, &status), MirovaResult::kOk);
    EXPECT_EQ(status, MIROVA_STATUS_SUCCESS);
    EXPECT_EQ(listed, handle);
    // Index 0 gave the handle; index 1 is past the end. The result is still kOk and listed becomes
    // 0, which may also be a real handle, so a client walking the list must stop on the status.
    ASSERT_EQ(second.QueryConnectionList(1, &listed, &status), MirovaResult::kOk);
    EXPECT_EQ(status, MIROVA_STATUS_ENDOFLIST);
    EXPECT_EQ(listed, 0);
    const auto secondEvents = std::make_shared<RecordingSink>();
    std::uint32_t secondCookie = 0;
    // Advised after streaming began, so this sink is asked only about the disconnection.
    ASSERT_EQ(second.Advise(secondEvents, &secondCookie), MirovaResult::kOk);
    MirovaConnectionInfo_t connection{};
    ASSERT_EQ(second.Mirova_GetConnectionInfo(handle, 0, &connection, &status), MirovaResult::kOk);
    EXPECT_EQ(status, MIROVA_STATUS_SUCCESS);
    EXPECT_EQ(connection.hMirovaHandle, handle);
    EXPECT_EQ(connection.eState, MIROVA_STATE_CONNECTED_STREAMING);
    EXPECT_STREQ(connection.pszIPAddress, "127.0.0.1");
    ASSERT_EQ(first.QueryStatus(&info), MirovaResult::kOk);
    EXPECT_EQ(info.uiConnectionsOpen, 1u);
    // One of the 8 connections is in use: 1 open and 7 available.
    EXPECT_EQ(info.uiConnectionsAvail, 7u);

    // The sink ends the session: both clients' sinks hear the disconnection.
    const auto keepAlive = sink.Expect("GET_PARAMETER");
    ASSERT_TRUE(keepAlive);
    sink.Reply(keepAlive->cseq, 200);
    EXPECT_EQ(sink.Call("TEARDOWN")->status, 200);
    // Both sinks are waited for before the order is checked, since the disconnection reaches them
    // asynchronously.
    for (RecordingSink* recorded : {events.get(), secondEvents.get()})
        ASSERT_TRUE(recorded->WaitFor([&](const MirovaEvent& e) {
            return e.dispId == MirovaDispId::kOnDisconnectedNotify && e.handle == handle;
        }));
    // Done for the first sink alone: the second joined after the connection was up, and its count
    // of connected events would be 0 instead of 1.
    ExpectEventsInOrder(events->Changes(handle), handle);
    ASSERT_EQ(first.Unadvise(cookie), MirovaResult::kOk);
    // A cookie is good for one Unadvise; the second finds no connection point entry.
    EXPECT_EQ(first.Unadvise(cookie), MirovaResult::kNoConnection);
    ASSERT_EQ(first.RegisterMessageHandler(window.Hwnd(), 1, &status), MirovaResult::kOk);
    // Closing the window hands back the messages it received, so this has to come after the
    // disconnection.
    ExpectMessagesInOrder(window.Close(), handle);

    std::int32_t shutdownStatus = -1;
    // Shut down by the second client, while CheckAfterShutdown asks the first.
    ASSERT_EQ(second.Shutdown(0, &shutdownStatus), MirovaResult::kOk);
    EXPECT_EQ(shutdownStatus, 0);
    clients->CheckAfterShutdown();
}

// Records the server refuses, and calls it answers without a change; the
// server serves on.
TEST_P(ClientScript, BadInputIsRefusedAndTheServerServesOn)
{
    const auto clients = MakeClients(GetParam());
    IOvrinMirova& object = clients->First();
    const MirovaDisplayDesc_t display{};
    // Starts from a valid sink and applies one change, so a refusal can be put down to that one
    // field.
    const auto sink = [](auto change) {
        MirovaRemoteDeviceDesc_t remote = MirovaTest::Sink(MIROVA_PROTOCOL_RAWRTP, 0);
        change(remote);
        return remote;
    };
    // Returns a call to be run later by the loop. The description is captured by copy because the
    // parameter is gone by then; object and display are references to locals that live as long as
    // the test.
    const auto connect = [&](const MirovaRemoteDeviceDesc_t& remote) {
        return [&object, &display, remote](MirovaStatus_e* status) {
            MirovaHandle handle = -1;
            return object.Mirova_Connect(&display, &remote, &handle, status);
        };
    };
    using Remote = MirovaRemoteDeviceDesc_t;
    MirovaConfig_t unterminatedConfig{};
    // Fills every element, leaving no terminator anywhere. This text has 16-bit characters, so it
    // is filled by element; pszVideo below has single bytes, and memset does.
    std::fill(std::begin(unterminatedConfig.pszLogPath), std::end(unterminatedConfig.pszLogPath), u'x');
    MirovaConnectionConfig_t unterminatedVideo{};
    std::memset(unterminatedVideo.pszVideo, 'v', sizeof unterminatedVideo.pszVideo);
    MirovaConnectionInfo_t info{};
    // Two levels of answer are checked. Bad content gives kOk with the reason in the status; a
    // null pointer gives kPointer and leaves the planted 99. The ports are chosen to show a lost
    // range check: cut to 16 bits, 65536 would become 0, the default port, and 70000 would become
    // 4464.
    const struct {
        const char* name;
        std::function<HRESULT(MirovaStatus_e*)> call;
        HRESULT result;
        MirovaStatus_e status;
    } cases[] = {
        {"an address of names", connect(sink([](Remote& r) { std::strcpy(r.pszIPAddress, "sink.local"); })),
         MirovaResult::kOk, MIROVA_STATUS_INVALIDARG},
        {"an address out of IPv4", connect(sink([](Remote& r) { std::strcpy(r.pszIPAddress, "256.1.1.1"); })),
         MirovaResult::kOk, MIROVA_STATUS_INVALIDARG},
        {"an IPv6 address", connect(sink([](Remote& r) { std::strcpy(r.pszIPAddress, "::1"); })), MirovaResult::kOk,
         MIROVA_STATUS_INVALIDARG},
        {"an unterminated address",
         connect(sink([](Remote& r) { std::memset(r.pszIPAddress, '1', sizeof r.pszIPAddress); })),
         MirovaResult::kOk, MIROVA_STATUS_INVALIDARG},
        {"an unterminated device id",
         connect(sink([](Remote& r) { std::fill(std::begin(r.pszDeviceID), std::end(r.pszDeviceID), u'd'); })),
         MirovaResult::kOk, MIROVA_STATUS_INVALIDARG},
        {"port 65536", connect(sink([](Remote& r) { r.uiPort = 65536; })), MirovaResult::kOk,
         MIROVA_STATUS_INVALIDARG},
        {"port -1", connect(sink([](Remote& r) { r.uiPort = -1; })), MirovaResult::kOk, MIROVA_STATUS_INVALIDARG},
        {"video port 70000", connect(sink([](Remote& r) { r.uiVideoPort = 70000; })), MirovaResult::kOk,
         MIROVA_STATUS_INVALIDARG},
        {"protocol 3", connect(sink([](Remote& r) { r.eProtocol = static_cast<MirovaProtocol_e>(3); })),
         MirovaResult::kOk, MIROVA_STATUS_INVALIDARG},
        {"stream format -1", connect(sink([](Remote& r) { r.eStreamFormat = static_cast<MirovaStreamFormat_e>(-1); })),
         MirovaResult::kOk, MIROVA_STATUS_INVALIDARG},
        {"no sink", [&](MirovaStatus_e* s) {
             MirovaHandle handle = -1;
             return object.Mirova_Connect(&display, nullptr, &handle, s);
         },
         MirovaResult::kOk, MIROVA_STATUS_INVALIDARG},
        {"an unterminated log folder", [&](MirovaStatus_e* s) { return object.SetConfig(&unterminatedConfig, s); },
         MirovaResult::kOk, MIROVA_STATUS_INVALIDARG},
        {"an unterminated video mode",
         [&](MirovaStatus_e* s) { return object.Mirova_SetConnectionConfig(-1, &unterminatedVideo, s); },
         MirovaResult::kOk, MIROVA_STATUS_INVALIDARG},
        {"no window", [&](MirovaStatus_e* s) { return object.RegisterMessageHandler(0, 0, s); }, MirovaResult::kOk,
         MIROVA_STATUS_INVALIDHANDLE},
        {"an unknown connection",
         [&](MirovaStatus_e* s) { return object.Mirova_GetConnectionInfo(12345, 0, &info, s); }, MirovaResult::kOk,
         MIROVA_STATUS_INVALIDHANDLE},
        {"a null out record", [&](MirovaStatus_e* s) { return object.GetConfig(nullptr, s); }, MirovaResult::kPointer,
         static_cast<MirovaStatus_e>(99)},
        {"a null status", [&](MirovaStatus_e*) { return object.Mirova_Disconnect(0, nullptr); },
         MirovaResult::kPointer, static_cast<MirovaStatus_e>(99)},
    };
    for (const auto& c : cases) {
        // Planted before each call, so a case that expects 99 proves the status was left alone.
        auto status = static_cast<MirovaStatus_e>(99);
        EXPECT_EQ(c.call(&status), c.result) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
    // No Advise has succeeded in this test yet, so no cookie can be known.
    EXPECT_EQ(object.Unadvise(777), MirovaResult::kNoConnection);
    EXPECT_EQ(object.Advise(nullptr, nullptr), MirovaResult::kPointer);

    // Port 0 and an empty address are the defaults: the server's own RTSP
    // port, the sink's address once it connects (no network here).
    MirovaConfig_t config{};
    MirovaStatus_e status = MIROVA_STATUS_ERROR;
    // Also shows that the server still answers after all the refusals. SetConfig takes a whole
    // record, so the current one is read first and a single flag added.
    ASSERT_EQ(object.GetConfig(&config, &status), MirovaResult::kOk);
    // Lets the connection below reach streaming although no scripted sink takes part in this test.
    config.uiFlags |= MirovaFlags::kNullNetwork;
    ASSERT_EQ(object.SetConfig(&config, &status), MirovaResult::kOk);
    MirovaConnectionConfig_t connectionConfig{};
    ASSERT_EQ(object.Mirova_GetConnectionConfig(-1, &connectionConfig, &status), MirovaResult::kOk);
    connectionConfig.eMode = 0;
    ASSERT_EQ(object.Mirova_SetConnectionConfig(-1, &connectionConfig, &status), MirovaResult::kOk);
    // Advised before connecting, so that no state change can pass unheard.
    const auto events = std::make_shared<RecordingSink>();
    std::uint32_t cookie = 0;
    ASSERT_EQ(object.Advise(events, &cookie), MirovaResult::kOk);
    MirovaRemoteDeviceDesc_t defaults = MirovaTest::Sink(MIROVA_PROTOCOL_RAWRTP, 0);
    // Ending the text at its first character makes the address empty while the rest of the
    // description stays valid.
    defaults.pszIPAddress[0] = '\0';
    MirovaHandle handle = -1;
    ASSERT_EQ(object.Mirova_Connect(&display, &defaults, &handle, &status), MirovaResult::kOk);
    EXPECT_EQ(status, MIROVA_STATUS_CONNECT_PENDING);
    EXPECT_TRUE(events->WaitForState(handle, MIROVA_STATE_CONNECTED_STREAMING));
    MirovaStatusInfo_t info2{};
    ASSERT_EQ(object.QueryStatus(&info2), MirovaResult::kOk);
    // Exactly 1: the refused connects above left no connection open.
    EXPECT_EQ(info2.uiConnectionsOpen, 1u);
    std::int32_t shutdownStatus = -1;
    // Called with the connection still open, unlike in the other test, where the sink had ended it
    // before.
    EXPECT_EQ(object.Shutdown(1, &shutdownStatus), MirovaResult::kOk);
    EXPECT_EQ(shutdownStatus, 0);
    // The client's sink still hears the disconnection that the shutdown causes.
    EXPECT_TRUE(events->WaitFor([&](const MirovaEvent& e) {
        return e.dispId == MirovaDispId::kOnDisconnectedNotify && e.handle == handle;
    }));
    // The shutdown disconnected the connection and released the objects once it had ended.
    const std::string output = Platform::ReadFile(clients->Root() / "debug" / "output.log").value_or("");
    // The handle is part of the text, so the line found belongs to this connection. A log that
    // cannot be read counts as empty and fails the ASSERTs below.
    const size_t disconnecting = output.find("CMirova_WD1::ShutdownObject() Disconnecting Handle=" + std::to_string(handle));
    const size_t released = output.find("CMirova_WD1::ShutdownObject() release objects (Connection pending=0)");
    // Both must be found before they are compared: npos is the largest size_t, so a missing
    // release line would pass the comparison.
    ASSERT_NE(disconnecting, std::string::npos);
    ASSERT_NE(released, std::string::npos);
    EXPECT_LT(disconnecting, released);
}

INSTANTIATE_TEST_SUITE_P(InProcessAndThroughTheProxy, ClientScript,
                         ::testing::Values(Path::InProcess, Path::Proxy),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             // The name becomes part of the test's name, where googletest allows
                             // letters, digits and underscores.
                             return info.param == Path::InProcess ? "InProcess" : "Proxy";
                         });

} // namespace
