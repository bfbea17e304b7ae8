// The server program: its registration switches, its run as the service
// under the service control manager, its endpoint facing clients that
// misbehave, and mirovactl.
#include "platform/FileUtil.h"
#include "platform/LocalSocket.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/Service.h"
#include "platform/WindowsPath.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"
#include "tests/wireless/MirovaFixture.h"
#include "tests/wireless/ServerFixture.h"
#include "tools/wdsink/WDSink.h"
#include "wireless/server/MirovaEndpoint.h"
#include "wireless/server/MirovaRegistration.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Platform::Hive;
using namespace MirovaRegistration;
namespace Registry = Platform::Registry;

using KxTest::DebugOutput;

std::optional<std::string> Text(Hive hive, const std::string& key, const std::string& name)
{
    const auto value = Registry::GetValue(hive, key, name);
    return value ? std::optional(value->text) : std::nullopt;
}

// What a registration for all users (HKLM) or the user (HKCU) leaves.
void ExpectRegistered(Hive hive, bool registered, const std::string& row)
{
    const std::string classes = "SOFTWARE\\Classes\\";
    const std::string clsid = classes + "CLSID\\" + kClsid;
    const std::string module = "\"" + Platform::WindowsPath(KxTest::BinDir() / "mirovasvc") + "\"";
    const struct {
        std::string key;
        const char* name;
        std::string text;
    } values[] = {
        {classes + "AppID\\" + kAppId, "", "OvrinMirova"},
        {classes + "AppID\\mirovasvc.exe", "AppID", kAppId},
        {classes + kProgId, "", "OvrinMirovaMain Class"},
        {classes + kProgId + "\\CLSID", "", kClsid},
        {classes + kVersionIndependentProgId + "\\CurVer", "", kProgId},
        {clsid, "", "OvrinMirovaMain Class"},
        {clsid, "AppID", kAppId},
        {clsid + "\\ProgID", "", kProgId},
        {clsid + "\\VersionIndependentProgID", "", kVersionIndependentProgId},
        {clsid + "\\LocalServer32", "", module},
        {clsid + "\\LocalServer32", "ThreadingModel", "Apartment"},
        {clsid + "\\TypeLib", "", kLibId},
        {classes + "TypeLib\\" + kLibId + "\\3.0", "", "Ovrin Mirova 3.0 Type Library"},
        {classes + "Interface\\" + kIidMain, "", "IOvrinMirovaMain"},
        {classes + "Interface\\" + kIidEvents + "\\TypeLib", "Version", "3.0"},
    };
    for (const auto& v : values)
        EXPECT_EQ(Text(hive, v.key, v.name), registered ? std::optional(v.text) : std::nullopt)
            << row << ": " << v.key << " " << v.name;
    EXPECT_EQ(Registry::KeyExists(hive, clsid + "\\Programmable"), registered) << row;
}

TEST(MirovaServer, RegistrationSwitchesWriteAndRemoveTheirKeys)
{
    const std::string services = "SYSTEM\\CurrentControlSet\\Services\\mirovasvc";
    const std::string appId = std::string("SOFTWARE\\Classes\\AppID\\") + kAppId;
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> runs;
        bool machine, user, service;
        std::optional<Hive> unregistered = std::nullopt;
        bool installedElsewhere = false; // a service of another program's path is there first
    } rows[] = {
        {"RegServer", {{"/RegServer"}}, true, false, false},
        {"a dash and any case", {{"-regserver"}}, true, false, false},
        {"RegServer twice", {{"/RegServer"}, {"/RegServer"}}, true, false, false},
        {"the first known switch decides", {{"-Embedding", "/RegServer", "/UnregServer"}}, true, false, false},
        {"UnregServer", {{"/RegServer"}, {"/UnregServer"}}, false, false, false, Hive::LocalMachine},
        {"RegServerPerUser", {{"/RegServerPerUser"}}, false, true, false},
        {"UnregServerPerUser", {{"/RegServerPerUser"}, {"/UnregServerPerUser"}}, false, false, false,
         Hive::CurrentUser},
        {"Service", {{"/Service"}}, true, false, true},
        {"Service over a service installed from elsewhere", {{"/Service"}}, true, false, true, std::nullopt, true},
        {"RegServer after Service", {{"/Service"}, {"/RegServer"}}, true, false, false},
        {"UnregServer after Service", {{"/Service"}, {"/UnregServer"}}, false, false, false, Hive::LocalMachine},
    };
    for (const auto& row : rows) {
        KxTest::TempMachine machine;
        if (row.installedElsewhere) {
            Platform::ServiceConfig elsewhere;
            elsewhere.name = "mirovasvc";
            elsewhere.imagePath = "\"C:\\Old\\mirovasvc.exe\"";
            ASSERT_TRUE(Platform::ServiceManager::CreateService(elsewhere)) << row.name;
        }
        for (const auto& run : row.runs)
            ASSERT_EQ(KxTest::RunTool("mirovasvc", run), 0) << row.name;
        ExpectRegistered(Hive::LocalMachine, row.machine, row.name);
        ExpectRegistered(Hive::CurrentUser, row.user, row.name);
        // Unregistering leaves the folders of every class and AppID in place.
        if (row.unregistered) {
            EXPECT_TRUE(Registry::KeyExists(*row.unregistered, "SOFTWARE\\Classes\\AppID")) << row.name;
            EXPECT_TRUE(Registry::KeyExists(*row.unregistered, "SOFTWARE\\Classes\\CLSID")) << row.name;
        }
        EXPECT_EQ(Text(Hive::LocalMachine, appId, "LocalService"),
                  row.service ? std::optional<std::string>("mirovasvc") : std::nullopt)
            << row.name;
        const auto config = Platform::ServiceManager::QueryServiceConfig("mirovasvc");
        ASSERT_EQ(config.has_value(), row.service) << row.name;
        if (!config)
            continue;
        EXPECT_EQ(config->imagePath, "\"" + Platform::WindowsPath(KxTest::BinDir() / "mirovasvc") + "\"");
        EXPECT_EQ(config->type, Platform::SERVICE_WIN32_OWN_PROCESS);
        EXPECT_EQ(config->start, Platform::SERVICE_DEMAND_START);
        EXPECT_EQ(config->errorControl, Platform::SERVICE_ERROR_NORMAL);
        EXPECT_EQ(config->dependencies, std::vector<std::string>{"RPCSS"});
        EXPECT_EQ(Text(Hive::LocalMachine, services, "ObjectName"), "LocalSystem");
    }
}

// A service entry that is there but cannot be opened (its configuration is
// unreadable) is reported as the service control manager reports it, and
// left alone; the rest of the registration is removed all the same.
TEST(MirovaServer, AServiceThatCannotBeOpenedIsReported)
{
    KxTest::TempMachine machine;
    const std::string services = "SYSTEM\\CurrentControlSet\\Services\\mirovasvc";
    ASSERT_EQ(KxTest::RunTool("mirovasvc", {"/RegServer"}), 0);
    ASSERT_TRUE(Registry::SetValue(Hive::LocalMachine, services, "Start", Platform::RegValue::Dword(3)));
    std::string output;
    EXPECT_NE(KxTest::RunTool("mirovasvc", {"/UnregServer"}, &output), 0);
    EXPECT_NE(output.find("Could not open service"), std::string::npos) << output;
    EXPECT_TRUE(Registry::KeyExists(Hive::LocalMachine, services));
    ExpectRegistered(Hive::LocalMachine, false, "the damaged service");
}

// Starts the installed service with mirovactl and reaches its object,
// which is the service's process; running: the service's status.
std::unique_ptr<MirovaProxy> StartService(Platform::ServiceStatus& running)
{
    std::string output;
    EXPECT_EQ(KxTest::RunTool("mirovactl", {"service", "start"}, &output), 0) << output;
    EXPECT_EQ(output, "running\n");
    running = Platform::ServiceManager::QueryServiceStatus("mirovasvc");
    EXPECT_EQ(running.state, Platform::SERVICE_RUNNING);
    if (running.state != Platform::SERVICE_RUNNING)
        return nullptr;
    auto proxy = MirovaTest::CreateProxy();
    if (proxy)
        EXPECT_EQ(proxy->ServerPid(), running.pid);
    return proxy;
}

// The service: started and stopped by the service control manager (played
// by mirovactl), reached by COM's activation; the stop deletes the core
// without a Shutdown, which ends the sink's session through its teardown.
TEST(MirovaServer, RunsAsTheServiceThatTheServiceManagerStartsAndStops)
{
    MirovaTest::RegisteredServer server("/Service");
    std::string output;
    // Not started by the service control manager, the program refuses to run.
    EXPECT_NE(KxTest::RunTool("mirovasvc", {"-Embedding"}, &output), 0);
    EXPECT_NE(output.find("Could not start service"), std::string::npos) << output;

    Platform::ServiceStatus running;
    const auto proxy = StartService(running);
    ASSERT_TRUE(proxy);

    MirovaStatus_e status = MIROVA_STATUS_ERROR;
    MirovaConnectionConfig_t config{};
    ASSERT_EQ(proxy->Mirova_GetConnectionConfig(-1, &config, &status), MirovaResult::kOk);
    config.eMode = 0;
    ASSERT_EQ(proxy->Mirova_SetConnectionConfig(-1, &config, &status), MirovaResult::kOk);
    const auto events = std::make_shared<MirovaTest::RecordingSink>();
    std::uint32_t cookie = 0;
    ASSERT_EQ(proxy->Advise(events, &cookie), MirovaResult::kOk);
    const std::uint16_t port = WDTest::FreePort();
    const MirovaDisplayDesc_t display{};
    const MirovaRemoteDeviceDesc_t remote = MirovaTest::Sink(MIROVA_PROTOCOL_WFD10, port);
    MirovaHandle handle = -1;
    ASSERT_EQ(proxy->Mirova_Connect(&display, &remote, &handle, &status), MirovaResult::kOk);
    WDSink sink;
    ASSERT_TRUE(sink.Connect(port, 20000));
    ASSERT_TRUE(sink.PlayThrough());
    ASSERT_TRUE(events->WaitForState(handle, MIROVA_STATE_CONNECTED_STREAMING));

    std::thread stop([&] {
        std::string stopped;
        EXPECT_EQ(KxTest::RunTool("mirovactl", {"service", "stop"}, &stopped), 0) << stopped;
        EXPECT_EQ(stopped, "stopped\n");
    });
    // The stopping server tears the session down and the sink goes along.
    std::optional<WDSinkMessage> trigger;
    while (!trigger || trigger->Trigger() != "TEARDOWN")
        ASSERT_TRUE(trigger = sink.Read(30000)) << ::testing::PrintToString(sink.Log());
    sink.Reply(trigger->cseq, 200);
    sink.Call("TEARDOWN");
    stop.join();
    EXPECT_TRUE(MirovaTest::Ended(running.pid));
    EXPECT_EQ(Platform::ServiceManager::QueryServiceStatus("mirovasvc").state, Platform::SERVICE_STOPPED);
    EXPECT_NE(DebugOutput().find("Service stopped"), std::string::npos);
    MirovaStatusInfo_t info{};
    EXPECT_EQ(proxy->QueryStatus(&info), MirovaResult::kDisconnected);

    // Activation of a class that runs as a service starts the service; a
    // client's Shutdown stops it.
    const auto activated = MirovaTest::CreateProxy();
    ASSERT_TRUE(activated);
    EXPECT_EQ(Platform::ServiceManager::QueryServiceStatus("mirovasvc").pid, activated->ServerPid());
    std::int32_t shutdownStatus = -1;
    EXPECT_EQ(activated->Shutdown(0, &shutdownStatus), MirovaResult::kOk);
    EXPECT_TRUE(Platform::ServiceManager::WaitServiceStopped("mirovasvc"));
    EXPECT_EQ(KxTest::RunTool("mirovactl", {"service", "stop"}, &output), 0);
    EXPECT_EQ(output, "not running\n");
}

// The README's order: a per-user registration and a test session with the
// server it starts, then the service: started, reached, stopped, and
// removed by /UnregServer while it runs. The per-user AppID, which names no
// service, hides nothing of the machine's.
TEST(MirovaServer, TheServiceWorksAfterAPerUserRegistration)
{
    MirovaTest::RegisteredServer server("/RegServerPerUser");
    std::string output;
    {
        const auto session = MirovaTest::CreateProxy();
        ASSERT_TRUE(session);
        const int plain = session->ServerPid();
        std::int32_t shutdownStatus = -1;
        EXPECT_EQ(session->Shutdown(0, &shutdownStatus), MirovaResult::kOk);
        EXPECT_TRUE(MirovaTest::Ended(plain));
    }
    ASSERT_EQ(KxTest::RunTool("mirovasvc", {"/Service"}, &output), 0) << output;
    for (int round = 0; round < 2; ++round) {
        Platform::ServiceStatus running;
        const auto proxy = StartService(running);
        ASSERT_TRUE(proxy);
        if (round == 0) {
            ASSERT_EQ(KxTest::RunTool("mirovactl", {"service", "stop"}, &output), 0) << output;
            EXPECT_EQ(output, "stopped\n");
        } else {
            EXPECT_EQ(KxTest::RunTool("mirovasvc", {"/UnregServer"}, &output), 0) << output;
            EXPECT_FALSE(Platform::ServiceManager::QueryServiceConfig("mirovasvc"));
        }
        EXPECT_TRUE(MirovaTest::Ended(running.pid));
    }
}

// A client of the server's socket that writes frames by hand.
class RawClient {
public:
    RawClient() : fd_(Platform::ConnectLocal(MirovaWire::SocketPath())) {}
    ~RawClient() { Close(); }
    bool Connected() const { return fd_ >= 0; }
    bool Send(const std::vector<std::uint8_t>& bytes)
    {
        return Platform::SendAll(fd_, bytes.data(), bytes.size(), 30000);
    }
    bool Call(MirovaWire::Method method, std::uint32_t callId = 1)
    {
        return Send(*MirovaWire::EncodeRequest({method, callId}));
    }
    struct Answer {
        std::uint32_t callId = 0;
        HRESULT result = 0;
        size_t recordSize = 0;
    };
    // The next reply, skipping events; nothing once the server closed. It
    // may answer a method that does not exist.
    std::optional<Answer> ReadReply()
    {
        for (;;) {
            const auto scan = MirovaWire::ScanFrame(input_);
            if (scan.status == MirovaWire::ScanStatus::Complete && scan.header.kind == MirovaWire::Kind::Reply &&
                scan.header.bodySize >= sizeof(HRESULT)) {
                Answer answer{scan.header.callId};
                std::memcpy(&answer.result, input_.data() + MirovaWire::kHeaderSize, sizeof answer.result);
                std::string problem;
                if (const auto reply = MirovaWire::DecodeReply(
                        scan.header, std::span(input_).subspan(MirovaWire::kHeaderSize, scan.header.bodySize), problem))
                    answer.recordSize = reply->record.size();
                input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(scan.size));
                return answer;
            }
            if (scan.status == MirovaWire::ScanStatus::Complete)
                input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(scan.size));
            else if (!Receive())
                return std::nullopt;
        }
    }
    // Until the server closes the connection; false when it stays open.
    bool ClosedByServer()
    {
        while (Receive())
            input_.clear();
        return closed_;
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }

private:
    bool Receive()
    {
        if (!Platform::WaitReadable(fd_, 30000))
            return false;
        std::uint8_t chunk[65536];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        closed_ = got <= 0;
        if (got > 0)
            input_.insert(input_.end(), chunk, chunk + got);
        return got > 0;
    }

    int fd_;
    bool closed_ = false;
    std::vector<std::uint8_t> input_;
};

std::vector<std::uint8_t> Header(std::uint32_t bodySize, std::uint16_t kind, std::uint16_t method, std::uint32_t callId)
{
    std::vector<std::uint8_t> bytes(MirovaWire::kHeaderSize);
    std::memcpy(bytes.data(), &bodySize, 4);
    std::memcpy(bytes.data() + 4, &kind, 2);
    std::memcpy(bytes.data() + 6, &method, 2);
    std::memcpy(bytes.data() + 8, &callId, 4);
    return bytes;
}

TEST(MirovaServer, ClientsThatMisbehaveAreAnsweredOrDroppedAndTheOthersServed)
{
    MirovaTest::RegisteredServer server;
    const auto healthy = MirovaTest::CreateProxy();
    ASSERT_TRUE(healthy);
    const auto served = [&] {
        MirovaStatusInfo_t info{};
        return healthy->QueryStatus(&info) == MirovaResult::kOk && info.eStatus == MIROVA_STATUS_SUCCESS;
    };
    using MirovaWire::Method;
    const auto setConfig = *MirovaWire::EncodeRequest({Method::SetConfig, 1, 0, 0, 0, 0, MirovaConfig_t{}});
    auto oneMegabyteCommand = Header(8 + (1u << 20), 1, static_cast<std::uint16_t>(Method::SendCommand), 77);
    oneMegabyteCommand.resize(oneMegabyteCommand.size() + 8 + (1u << 20), 'x');
    auto wrongRecord = Header(4 + 100, 1, static_cast<std::uint16_t>(Method::SetConfig), 5);
    const std::uint32_t hundred = 100;
    wrongRecord.insert(wrongRecord.end(), reinterpret_cast<const std::uint8_t*>(&hundred),
                       reinterpret_cast<const std::uint8_t*>(&hundred) + 4);
    wrongRecord.resize(wrongRecord.size() + 100);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<HRESULT> answer; // the reply it gets, if any
        bool dropped;                  // the server closes the connection
    };
    const Case cases[] = {
        {"a 1 MB command", oneMegabyteCommand, MirovaResult::kBadStubData, true},
        {"a frame of unknown kind", Header(0, 9, 0x101, 3), MirovaResult::kBadStubData, true},
        {"a reply instead of a call", MirovaWire::EncodeReply({Method::QueryStatus, 4}), std::nullopt, true},
        {"an unknown method", Header(0, 1, 0x1FF, 6), MirovaResult::kInvalidMethod, false},
        {"a record of the wrong size", wrongRecord, MirovaResult::kBadStubData, false},
        {"a call", *MirovaWire::EncodeRequest({Method::QueryStatus, 8}), MirovaResult::kOk, false},
    };
    for (const Case& c : cases) {
        RawClient client;
        ASSERT_TRUE(client.Connected()) << c.name;
        client.Send(c.bytes); // a dropped client may find the server gone before it has sent everything
        if (c.answer) {
            const auto reply = client.ReadReply();
            ASSERT_TRUE(reply) << c.name;
            EXPECT_EQ(reply->result, *c.answer) << c.name;
        }
        if (c.dropped) {
            EXPECT_TRUE(client.ClosedByServer()) << c.name;
        } else {
            // The stream goes on: the next call is answered.
            ASSERT_TRUE(client.Call(Method::QueryStatus, 9)) << c.name;
            const auto next = client.ReadReply();
            ASSERT_TRUE(next) << c.name;
            EXPECT_EQ(next->callId, 9u) << c.name;
        }
        EXPECT_TRUE(served()) << c.name;
    }

    // A frame cut short by a client that goes, and a client that goes before its answer.
    {
        RawClient truncated;
        truncated.Send({setConfig.begin(), setConfig.begin() + 100});
        RawClient impatient;
        impatient.Call(Method::GetConfig);
    }
    EXPECT_TRUE(KxTest::WaitUntil([] { return DebugOutput().find("ended inside a frame (100 bytes)") != std::string::npos; }));
    EXPECT_TRUE(served());

    // A client that calls and never reads what comes back is dropped.
    RawClient deaf;
    std::vector<std::uint8_t> calls;
    for (std::uint32_t id = 1; id <= 1000; ++id) {
        const auto call = *MirovaWire::EncodeRequest({Method::GetConfig, id});
        calls.insert(calls.end(), call.begin(), call.end());
    }
    deaf.Send(calls);
    EXPECT_TRUE(KxTest::WaitUntil([] { return DebugOutput().find("does not read") != std::string::npos; }));
    EXPECT_TRUE(deaf.ClosedByServer());
    EXPECT_TRUE(served());

    // A hundred clients at once are all answered.
    std::vector<std::unique_ptr<RawClient>> many;
    for (int i = 0; i < 100; ++i) {
        many.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(many.back()->Call(Method::QueryStatus, static_cast<std::uint32_t>(i))) << i;
    }
    for (int i = 0; i < 100; ++i) {
        const auto reply = many[i]->ReadReply();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->callId, static_cast<std::uint32_t>(i));
        EXPECT_EQ(reply->recordSize, sizeof(MirovaStatusInfo_t));
    }
    many.clear();

    // A client process killed while it watches: its advise goes with it.
    KxTest::PeerProcess watch("mirovactl", {"watch"});
    ASSERT_EQ(watch.ReadLine(), "watching");
    watch.Kill();
    watch.Wait();
    EXPECT_TRUE(served());
    std::int32_t status = -1;
    EXPECT_EQ(healthy->Shutdown(0, &status), MirovaResult::kOk);
    EXPECT_TRUE(MirovaTest::Ended(healthy->ServerPid()));
}

// A client that goes frees what it held: eight watches killed leave their
// window slots to the next watch. Silent clients that take every client slot
// leave a newcomer a refusal that says so, and make room once idle.
TEST(MirovaServer, ClientsThatGoFreeTheirSlotsAndAFullServerSaysSo)
{
    MirovaTest::RegisteredServer server;
    std::string output;
    {
        std::vector<std::unique_ptr<KxTest::PeerProcess>> watches;
        for (int i = 0; i < CMirova::kWindowSlots; ++i) {
            watches.push_back(std::make_unique<KxTest::PeerProcess>("mirovactl", std::vector<std::string>{"watch"}));
            ASSERT_EQ(watches.back()->ReadLine(), "watching") << i;
        }
        EXPECT_EQ(KxTest::RunTool("mirovactl", {"watch"}, &output), 1);
        EXPECT_NE(output.find("cannot watch the server"), std::string::npos) << output;
        for (const auto& watch : watches) {
            ::kill(watch->Pid(), SIGKILL);
            watch->Wait();
        }
    }
    // The server lets go of a killed client once it sees it gone.
    EXPECT_TRUE(KxTest::WaitUntil([] {
        KxTest::PeerProcess watch("mirovactl", {"watch"});
        const bool watching = watch.ReadLine() == "watching";
        ::kill(watch.Pid(), SIGTERM);
        watch.Wait();
        return watching;
    }));

    // The refusal is due only while no silent client has been idle long
    // enough to make room: a machine that stalled longer than that between
    // the first connection and the reply leaves nothing to check here.
    const auto firstConnect = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (size_t i = 0; i < MirovaEndpoint::kMaxClients; ++i) {
        silent.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(silent.back()->Connected()) << i;
    }
    RawClient newcomer;
    ASSERT_TRUE(newcomer.Call(MirovaWire::Method::QueryStatus, 1));
    const auto refusal = newcomer.ReadReply();
    ASSERT_TRUE(refusal);
    if (std::chrono::steady_clock::now() - firstConnect < std::chrono::milliseconds(MirovaEndpoint::kIdleDropMs)) {
        EXPECT_EQ(refusal->result, MirovaResult::kServerTooBusy);
        EXPECT_TRUE(newcomer.ClosedByServer());
    }
    // Once the silent ones have been idle long enough, a client finds room.
    EXPECT_TRUE(KxTest::WaitUntil([&] {
        const int code = KxTest::RunTool("mirovactl", {"status"}, &output);
        EXPECT_TRUE(code == 0 || output.find("no free client slot") != std::string::npos) << output;
        return code == 0;
    }));
    EXPECT_TRUE(KxTest::WaitUntil([] { return DebugOutput().find("idle while every client slot") != std::string::npos; }));
    silent.clear();
    EXPECT_EQ(KxTest::RunTool("mirovactl", {"shutdown"}, &output), 0);
}

// Only the same user and root reach the server: its socket is the user's
// alone, and a client of another user that gets through is refused.
TEST(MirovaServer, AClientOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user takes root";
    MirovaTest::RegisteredServer server;
    const auto proxy = MirovaTest::CreateProxy();
    ASSERT_TRUE(proxy);
    const std::string path = MirovaWire::SocketPath().string();
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Opened up to everyone on the way, the socket still serves only its user.
    for (const auto& folder : {server.machine.Root(), server.machine.Root() / "run"})
        std::filesystem::permissions(folder, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    ::chmod(path.c_str(), 0666);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    const auto call = *MirovaWire::EncodeRequest({MirovaWire::Method::QueryStatus, 1});
    const pid_t child = ::fork();
    if (child == 0) {
        // Connects as nobody; 0 when the server closes without an answer.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::setuid(65534) != 0)
            ::_exit(2);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        if (::send(fd, call.data(), call.size(), MSG_NOSIGNAL) < 0)
            ::_exit(0);
        char byte = 0;
        ::_exit(::read(fd, &byte, 1) > 0 ? 1 : 0);
    }
    int waited = 0;
    ASSERT_EQ(::waitpid(child, &waited, 0), child);
    ASSERT_TRUE(WIFEXITED(waited));
    EXPECT_EQ(WEXITSTATUS(waited), 0) << "2: not another user, 3: no connection, 1: answered";
    EXPECT_TRUE(KxTest::WaitUntil([] { return DebugOutput().find("refused a client of another user") != std::string::npos; }));
    std::int32_t status = -1;
    EXPECT_EQ(proxy->Shutdown(0, &status), MirovaResult::kOk);
}

// The end of the Windows session reaches the display tracker's window: the
// core shuts down, the tracker's window ends the message loop, and the
// process goes with it.
TEST(MirovaServer, TheEndOfTheSessionEndsTheServer)
{
    MirovaTest::RegisteredServer server;
    const auto proxy = MirovaTest::CreateProxy();
    ASSERT_TRUE(proxy);
    // The endpoint takes clients before the object has started; a call is
    // served only once it has, so the tracker's window exists after it.
    MirovaStatusInfo_t started{};
    ASSERT_EQ(proxy->QueryStatus(&started), MirovaResult::kOk);
    constexpr int kEndSession = 0x16;
    ASSERT_EQ(KxTest::RunTool("kxdesktop", {"post", "WDTrackerWindow", std::to_string(kEndSession), "1", "0"}), 0);
    EXPECT_TRUE(MirovaTest::Ended(proxy->ServerPid()));
    const std::string output = DebugOutput();
    EXPECT_NE(output.find("CWDDisplayTracker::WndProc() WM_ENDSESSION"), std::string::npos);
    EXPECT_NE(output.find("COvrinMirovaModule::PostMessageLoop"), std::string::npos);
    MirovaStatusInfo_t info{};
    EXPECT_EQ(proxy->QueryStatus(&info), MirovaResult::kDisconnected);
}

TEST(MirovaServer, AMachineRootTooDeepForASocketIsRefusedClearly)
{
    KxTest::TempMachine machine;
    const std::filesystem::path deep = machine.Root() / std::string(120, 'd');
    std::filesystem::create_directories(deep);
    Platform::SetMachineRoot(deep);
    ::setenv("KX_MACHINE_ROOT", deep.c_str(), 1);
    std::string output;
    EXPECT_EQ(KxTest::RunTool("mirovasvc", {"/RegServerPerUser"}), 0);
    EXPECT_NE(KxTest::RunTool("mirovasvc", {"-Embedding"}, &output), 0);
    EXPECT_NE(output.find("too deep for a socket address"), std::string::npos) << output;
    HRESULT result = MirovaResult::kOk;
    std::string problem;
    EXPECT_FALSE(MirovaProxy::Create(result, problem));
    EXPECT_EQ(result, MirovaResult::kServerExecFailure);
    EXPECT_NE(problem.find("too deep for a socket address"), std::string::npos) << problem;
    ::setenv("KX_MACHINE_ROOT", machine.Root().c_str(), 1);
    Platform::SetMachineRoot(machine.Root());
}

// A FIFO or a folder where the server's socket or the service's control
// socket belongs is neither used nor removed: the server, the client and
// the service each refuse it, naming the path and what stands there (the
// service, which has no console, in the console log).
TEST(MirovaServer, AFifoOrAFolderWhereASocketBelongsIsRefusedNamingIt)
{
    const auto make = [](const std::filesystem::path& path, bool fifo) {
        std::filesystem::create_directories(path.parent_path());
        if (fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            ASSERT_TRUE(std::filesystem::create_directory(path));
    };
    for (const bool fifo : {true, false}) {
        const std::string cause = std::string(fifo ? "a FIFO" : "a folder") + " stands there, not a socket";
        SCOPED_TRACE(cause);
        {
            MirovaTest::RegisteredServer server;
            const std::filesystem::path socket = MirovaWire::SocketPath();
            make(socket, fifo);
            std::string output;
            EXPECT_EQ(KxTest::RunTool("mirovasvc", {"-Embedding"}, &output), 1);
            EXPECT_NE(output.find("cannot listen at " + socket.string() + ": " + cause), std::string::npos) << output;
            EXPECT_EQ(KxTest::RunTool("mirovactl", {"status"}, &output), 1);
            EXPECT_EQ(output, "mirovactl: cannot reach the server: the server's socket " + socket.string() +
                                  " cannot be used: " + cause + "\n");
            EXPECT_EQ(std::filesystem::is_fifo(socket), fifo);
            EXPECT_EQ(std::filesystem::is_directory(socket), !fifo);
        }
        {
            MirovaTest::RegisteredServer server("/Service");
            const std::filesystem::path control = Platform::MachineRoot() / "run" / "services" / "mirovasvc.control";
            make(control, fifo);
            std::string output;
            EXPECT_EQ(KxTest::RunTool("mirovactl", {"service", "start"}, &output), 1);
            EXPECT_NE(output.find("the service did not start"), std::string::npos) << output;
            EXPECT_NE(Platform::ReadFile(Platform::MachineRoot() / "debug" / "console.log")
                          .value_or("")
                          .find("mirovasvc: Could not start service mirovasvc: its control socket cannot be made at " +
                                control.string() + ": " + cause),
                      std::string::npos);
            EXPECT_EQ(std::filesystem::is_fifo(control), fifo);
        }
    }
}

// A server or a service that cannot have the thread it runs on (every new
// thread of its process asks for a stack larger than the machine has: a
// stack limit of 4 TiB) does not run, says why and ends with 1; nothing is
// left listening and the service reads as stopped.
TEST(MirovaServer, AThreadThatCannotBeHadIsSaidAndEndsTheRun)
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer's programs do not start under a stack limit this large";
#endif
#endif
    rlimit usual{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &usual), 0);
    rlimit huge = usual;
    huge.rlim_cur = rlim_t{1} << 42;
    if (usual.rlim_max != RLIM_INFINITY && usual.rlim_max < huge.rlim_cur)
        huge.rlim_max = huge.rlim_cur; // needs the privilege; else passed over
    if (::setrlimit(RLIMIT_STACK, &huge) != 0)
        GTEST_SKIP() << "the stack limit cannot be raised here";
    std::string output;
    int server = 0;
    int service = 0;
    {
        MirovaTest::RegisteredServer registered;
        server = KxTest::RunTool("mirovasvc", {"-Embedding"}, &output);
        EXPECT_NE(output.find("mirovasvc: no thread can be had to serve the clients"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(MirovaWire::SocketPath()));
    }
    {
        MirovaTest::RegisteredServer registered("/Service");
        service = KxTest::RunTool("mirovactl", {"service", "start"}, &output);
        EXPECT_NE(output.find("the service did not start"), std::string::npos) << output;
        EXPECT_NE(Platform::ReadFile(Platform::MachineRoot() / "debug" / "console.log")
                      .value_or("")
                      .find("mirovasvc: Could not start service mirovasvc: no thread can be had for it"),
                  std::string::npos);
        EXPECT_EQ(Platform::ServiceManager::QueryServiceStatus("mirovasvc").state, Platform::SERVICE_STOPPED);
    }
    ::setrlimit(RLIMIT_STACK, &usual);
    EXPECT_EQ(server, 1);
    EXPECT_EQ(service, 1);
}

// mirovactl watch prints events and window messages until it is interrupted
// or the server ends.
TEST(MirovaCtl, ConnectsWatchesAndShutsTheServerDown)
{
    MirovaTest::RegisteredServer server;
    std::string output;
    ASSERT_EQ(KxTest::RunTool("mirovactl", {"config", "mode=0", "flags=0x850"}, &output), 0) << output;
    EXPECT_EQ(output, "flags 0x850 mode 0\n");
    KxTest::PeerProcess watch("mirovactl", {"watch"});
    ASSERT_EQ(watch.ReadLine(), "watching");
    const std::uint16_t port = WDTest::FreePort();
    ASSERT_EQ(KxTest::RunTool("mirovactl", {"connect", "127.0.0.1", std::to_string(port)}, &output), 0) << output;
    EXPECT_EQ(output, "0\n");
    WDSink sink;
    ASSERT_TRUE(sink.Connect(port, 20000));
    ASSERT_TRUE(sink.PlayThrough());
    // Lines of the watch that start so, in any order: events and window
    // messages come their own ways.
    const auto seen = [&](std::vector<std::string> wanted) {
        while (!wanted.empty()) {
            const auto line = watch.ReadLine();
            if (!line)
                return false;
            std::erase_if(wanted, [&](const std::string& start) { return line->rfind(start, 0) == 0; });
        }
        return true;
    };
    EXPECT_TRUE(seen({"event 3 handle 0", "message 0x1404 0 0", "event 1 handle 0 state 33"}));

    EXPECT_EQ(KxTest::RunTool("mirovactl", {"list"}, &output), 0);
    EXPECT_EQ(output, "0\n");
    EXPECT_EQ(KxTest::RunTool("mirovactl", {"info", "0"}, &output), 0);
    EXPECT_EQ(output.rfind("handle 0 state 33 status SUCCESS address 127.0.0.1 port " + std::to_string(port), 0), 0u)
        << output;
    EXPECT_EQ(KxTest::RunTool("mirovactl", {"send", "0", "KEYFRAME"}, &output), 1);
    EXPECT_EQ(output, "UNSUPPORTED\n");
    EXPECT_EQ(KxTest::RunTool("mirovactl", {"disconnect", "7"}, &output), 1);
    EXPECT_EQ(output, "INVALIDHANDLE\n");
    EXPECT_EQ(KxTest::RunTool("mirovactl", {"status"}, &output), 0);
    EXPECT_EQ(output, "version 1 build 1 status SUCCESS available 7 open 1\n");
    EXPECT_EQ(KxTest::RunTool("mirovactl", {"connect", "sink.local", "7236"}, &output), 2);

    const auto keepAlive = sink.Expect("GET_PARAMETER");
    ASSERT_TRUE(keepAlive);
    sink.Reply(keepAlive->cseq, 200);
    EXPECT_EQ(sink.Call("TEARDOWN")->status, 200);
    EXPECT_TRUE(seen({"message 0x1405 0 ", "event 4 handle 0"}));

    // A watch ends when it is interrupted; every watch ends with the server, saying so.
    KxTest::PeerProcess interrupted("mirovactl", {"watch"});
    ASSERT_EQ(interrupted.ReadLine(), "watching");
    ::kill(interrupted.Pid(), SIGTERM);
    EXPECT_EQ(interrupted.Wait(), 0);
    const std::filesystem::path errors = Platform::MachineRoot() / "watch-errors.txt";
    KxTest::PeerProcess ending("mirovactl", {"watch"}, errors.string());
    ASSERT_EQ(ending.ReadLine(), "watching");
    EXPECT_EQ(KxTest::RunTool("mirovactl", {"shutdown"}, &output), 0);
    EXPECT_EQ(output, "status 0\n");
    EXPECT_TRUE(KxTest::WaitUntil([] { return !std::filesystem::exists(MirovaWire::SocketPath()); }));
    EXPECT_EQ(watch.Wait(), 1);
    EXPECT_EQ(ending.Wait(), 1);
    EXPECT_EQ(Platform::ReadFile(errors), "mirovactl: the server has ended\n");
}

// Numbers on mirovactl's command line are decimal or 0x-hexadecimal, never
// octal; an address that is no dotted IPv4 address, or a missing port, is a
// usage error (exit code 2), saying so.
TEST(MirovaCtl, ReadsDecimalNumbersAndAsksForAnIPv4Address)
{
    MirovaTest::RegisteredServer server;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string output; // what the output starts with
    };
    const Case cases[] = {
        {{"config", "flags=0100"}, 0, "flags 0x64 mode 2\n"},
        {{"config", "flags=0x850", "mode=00"}, 0, "flags 0x850 mode 0\n"},
        {{"config", "flags=08"}, 0, "flags 0x8 mode 0\n"},
        {{"connect", "127.0.0.1", "070000"}, 2, "mirovactl: not a number from 0 to 65535: 070000\n"},
        {{"connect", "localhost", "7236"}, 2, "mirovactl: ADDRESS must be an IPv4 address such as 127.0.0.1: localhost\n"},
        {{"connect", "127.1", "7236"}, 2, "mirovactl: ADDRESS must be an IPv4 address"},
        {{"connect", "localhost"}, 2, "mirovactl: 'connect' takes 2 argument(s)\n"},
        {{"info", "-0x1"}, 1, "INVALIDHANDLE\n"},
        {{"info", "1e3"}, 2, "mirovactl: not a number from"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(KxTest::RunTool("mirovactl", c.args, &output), c.exitCode) << c.args[1] << ": " << output;
        EXPECT_EQ(output.rfind(c.output, 0), 0u) << c.args[1] << ": " << output;
    }
}

// The session of the test kind as a user plays it from a terminal: the
// sink program without a script goes through PLAY and tears down. The
// server's first keep-alive follows the PLAY reply at once, so it reaches
// the sink before the reply to TEARDOWN; the sink answers it and takes the
// reply that follows.
TEST(MirovaCtl, TheSinkProgramTearsDownAfterAnsweringTheFirstKeepAlive)
{
    MirovaTest::RegisteredServer server;
    std::string output;
    ASSERT_EQ(KxTest::RunTool("mirovactl", {"config", "mode=0", "flags=0x850"}, &output), 0) << output;
    KxTest::PeerProcess watch("mirovactl", {"watch"});
    ASSERT_EQ(watch.ReadLine(), "watching");
    const std::string port = std::to_string(WDTest::FreePort());
    ASSERT_EQ(KxTest::RunTool("mirovactl", {"connect", "127.0.0.1", port}, &output), 0) << output;
    ASSERT_EQ(output, "0\n");

    ASSERT_EQ(KxTest::RunTool("wdsink", {port}, &output), 0) << output;
    // The exchanges after the PLAY reply, each line "[time] direction first line".
    std::vector<std::string> tail;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t stamp = line.find("] ");
        const std::string exchange = stamp == std::string::npos ? line : line.substr(stamp + 2);
        if (!tail.empty() || exchange.starts_with("-> PLAY "))
            tail.push_back(exchange);
    }
    const std::vector<std::string> expected = {
        "-> PLAY rtsp://localhost/wfd1.0/streamid=0 RTSP/1.0",
        "<- RTSP/1.0 200 OK",
        "-> TEARDOWN rtsp://localhost/wfd1.0/streamid=0 RTSP/1.0",
        "<- GET_PARAMETER rtsp://localhost/wfd1.0 RTSP/1.0",
        "-> RTSP/1.0 200 OK",
        "<- RTSP/1.0 200 OK",
    };
    EXPECT_EQ(tail, expected) << output;

    // The server ends the connection on the sink's TEARDOWN.
    for (std::optional<std::string> line; !line || line->rfind("event 4 handle 0", 0) != 0;)
        ASSERT_TRUE(line = watch.ReadLine());
    EXPECT_EQ(KxTest::RunTool("mirovactl", {"shutdown"}, &output), 0);
    // The watch ends with the server.
    EXPECT_EQ(watch.Wait(), 1);
}

} // namespace
