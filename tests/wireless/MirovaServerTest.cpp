// The server program: its registration switches, its refusal to run as a
// service it was not started as, and its endpoint serving a client until
// the client's Shutdown.
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/Service.h"
#include "platform/WindowsPath.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Wait.h"
#include "wireless/server/MirovaRegistration.h"
#include "wireless/server/MirovaWire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Platform::Hive;
using namespace MirovaRegistration;
namespace Registry = Platform::Registry;

std::string DebugOutput()
{
    return Platform::ReadFile(Platform::MachineRoot() / "debug" / "output.log").value_or("");
}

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
        {"RegServer after Service", {{"/Service"}, {"/RegServer"}}, true, false, false},
        {"UnregServer after Service", {{"/Service"}, {"/UnregServer"}}, false, false, false, Hive::LocalMachine},
    };
    for (const auto& row : rows) {
        KxTest::TempMachine machine;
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

TEST(MirovaServer, AProgramRegisteredAsAServiceRunsOnlyAsTheServiceManagerStartsIt)
{
    KxTest::TempMachine machine;
    ASSERT_EQ(KxTest::RunTool("mirovasvc", {"/Service"}), 0);
    std::string output;
    EXPECT_NE(KxTest::RunTool("mirovasvc", {"-Embedding"}, &output), 0);
    EXPECT_NE(output.find("Could not start service"), std::string::npos) << output;
    EXPECT_EQ(Platform::ServiceManager::QueryServiceStatus("mirovasvc").state, Platform::SERVICE_STOPPED);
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

// Started as COM starts it, the program serves its object on its socket
// until a client's Shutdown ends it.
TEST(MirovaServer, ServesItsObjectUntilAClientsShutdown)
{
    KxTest::TempMachine machine;
    KxTest::PeerProcess program("mirovasvc", {"-Embedding"});
    ASSERT_TRUE(program.Started());
    std::unique_ptr<RawClient> client;
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        client = std::make_unique<RawClient>();
        return client->Connected();
    }));
    ASSERT_TRUE(client->Call(MirovaWire::Method::QueryStatus, 1));
    const auto status = client->ReadReply();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->result, MirovaResult::kOk);
    EXPECT_EQ(status->recordSize, sizeof(MirovaStatusInfo_t));
    ASSERT_TRUE(client->Call(MirovaWire::Method::Shutdown, 2));
    const auto shutdown = client->ReadReply();
    ASSERT_TRUE(shutdown);
    EXPECT_EQ(shutdown->callId, 2u);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(MirovaWire::SocketPath()));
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
    ::setenv("KX_MACHINE_ROOT", machine.Root().c_str(), 1);
    Platform::SetMachineRoot(machine.Root());
}

} // namespace
