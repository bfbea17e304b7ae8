// mirovactl: a client of the wireless-display server, through its proxy (the
// server is started as COM would start it; "shutdown" only reaches one that
// runs), and the service control manager's part for its service. Each call
// to the server has a time limit: a server that does not answer (stopped,
// or hung) is named and the command fails. Exit code 0 on success, 1 on
// failure, 2 on bad usage.
#include "platform/MachineRoot.h"
#include "platform/Service.h"
#include "platform/Window.h"
#include "tools/ToolCommands.h"
#include "wireless/common/WDText.h"
#include "wireless/server/MirovaEndpoint.h"
#include "wireless/server/MirovaProxy.h"
#include "wireless/server/MirovaRegistration.h"

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <thread>

namespace {

using KxTool::kFailed;
using KxTool::kOk;
using KxTool::UsageError;

const char* const kUsage =
    "usage: mirovactl status\n"
    "       mirovactl config [flags=N] [mode=N]\n"
    "       mirovactl connect ADDRESS PORT\n"
    "       mirovactl list\n"
    "       mirovactl info HANDLE\n"
    "       mirovactl send HANDLE TEXT\n"
    "       mirovactl disconnect HANDLE\n"
    "       mirovactl watch\n"
    "       mirovactl shutdown\n"
    "       mirovactl service start|stop\n";

const char* const kStatusNames[] = {
    "SUCCESS",        "ERROR",          "UNSUPPORTED",        "NOTIMPL",
    "MEMORY",         "WRONGSTATE",     "PENDING",            "INVALIDHANDLE",
    "CONNECT_PENDING", "CONNECT_FAILURE", "DEVICE_UNSUPPORTED", "PROTOCOL_UNSUPPORTED",
    "CONNECTION_LOST", "MAXHANDLES",     "NOTFOUND",           "INVALIDARG",
    "ENDOFLIST",
};

// How long a call waits for the server's answer: most answer at once; a
// connection's first steps, a configuration that loads the encoder, and the
// server's shutdown (which waits for its connections to end) take longer.
constexpr int kCallTimeoutMs = 10'000;
constexpr int kLongCallTimeoutMs = 30'000;

// The server reached, for the messages: its process id once connected, and
// the time its calls have.
int g_serverPid = 0;
int g_callTimeoutMs = kCallTimeoutMs;

std::string StatusName(MirovaStatus_e status)
{
    return status >= 0 && status <= MIROVA_STATUS_ENDOFLIST ? kStatusNames[status] : std::to_string(status);
}

int Fail(const std::string& text)
{
    return KxTool::Fail("mirovactl", text);
}

// Decimal, or hexadecimal after "0x", with an optional minus sign: a
// leading zero is no octal ("07236" is port 7236).
std::int64_t Number(const std::string& text, std::int64_t low, std::int64_t high)
{
    const std::string range = "not a number from " + std::to_string(low) + " to " + std::to_string(high) + ": " + text;
    const bool negative = text.starts_with('-');
    std::uint64_t magnitude = 0;
    try {
        magnitude = KxTool::ParseUnsigned(negative ? text.substr(1) : text, "number", std::uint64_t{1} << 62);
    } catch (const UsageError&) {
        throw UsageError{range};
    }
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < low || value > high)
        throw UsageError{range};
    return value;
}

void Arguments(const std::vector<std::string>& args, size_t count)
{
    if (args.size() != count + 1)
        throw UsageError{"'" + args[0] + "' takes " + std::to_string(count) + " argument(s)"};
}

std::string Hex(std::uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

std::string HResultText(HRESULT result)
{
    const std::string code = Hex(static_cast<std::uint32_t>(result));
    switch (result) {
    case MirovaResult::kServerTooBusy:
        return "the server has no free client slot (every one is taken; idle clients make room after " +
               std::to_string(MirovaEndpoint::kIdleDropMs / 1000) + " s): " + code;
    case MirovaResult::kDisconnected:
        return "the server has ended or dropped this client: " + code;
    case MirovaResult::kTimeout:
        return "the server (mirovasvc, process " + std::to_string(g_serverPid) + ", at " +
               MirovaWire::SocketPath().string() + ") did not answer within " +
               std::to_string(g_callTimeoutMs / 1000) + " s; it may be stopped or hung: " + code;
    default:
        return "the call failed with " + code;
    }
}

// The object, as a client creates it, its calls limited to timeoutMs each.
std::unique_ptr<MirovaProxy> Object(int timeoutMs = kCallTimeoutMs,
                                    MirovaProxy::Activation activation = MirovaProxy::Activation::StartServer)
{
    HRESULT result = MirovaResult::kOk;
    std::string problem;
    auto proxy = MirovaProxy::Create(result, problem, activation);
    if (!proxy && result == MirovaResult::kUnavailable)
        throw std::runtime_error(problem);
    if (!proxy)
        throw std::runtime_error("cannot reach the server: " + problem);
    g_serverPid = proxy->ServerPid();
    g_callTimeoutMs = timeoutMs;
    proxy->SetCallTimeout(timeoutMs);
    return proxy;
}

// A call's answer printed: the status name; 0 when it is one of the wanted ones.
int Answer(HRESULT result, MirovaStatus_e status, std::initializer_list<MirovaStatus_e> wanted = {MIROVA_STATUS_SUCCESS})
{
    if (result != MirovaResult::kOk)
        return Fail(HResultText(result));
    std::cout << StatusName(status) << "\n";
    return std::find(wanted.begin(), wanted.end(), status) != wanted.end() ? kOk : kFailed;
}

int Status(const std::vector<std::string>& args)
{
    Arguments(args, 0);
    MirovaStatusInfo_t info{};
    if (const HRESULT result = Object()->QueryStatus(&info); result != MirovaResult::kOk)
        return Fail(HResultText(result));
    std::cout << "version " << info.uiVersion << " build " << info.uiBuild << " status " << StatusName(info.eStatus)
              << " available " << info.uiConnectionsAvail << " open " << info.uiConnectionsOpen << "\n";
    return kOk;
}

int Config(const std::vector<std::string>& args)
{
    // The settings are read first: a bad one reaches no server.
    std::optional<std::uint32_t> flags;
    std::optional<std::uint32_t> mode;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].starts_with("flags="))
            flags = static_cast<std::uint32_t>(Number(args[i].substr(6), 0, UINT32_MAX));
        else if (args[i].starts_with("mode="))
            mode = static_cast<std::uint32_t>(Number(args[i].substr(5), 0, 2));
        else
            throw UsageError{"not a setting: " + args[i]};
    }
    const auto object = Object(kLongCallTimeoutMs);
    MirovaConfig_t config{};
    MirovaConnectionConfig_t connection{};
    MirovaStatus_e status = MIROVA_STATUS_ERROR;
    HRESULT result = object->GetConfig(&config, &status);
    if (result == MirovaResult::kOk)
        result = object->Mirova_GetConnectionConfig(-1, &connection, &status);
    if (result != MirovaResult::kOk)
        return Fail("the configuration cannot be read: " + HResultText(result));
    if (flags)
        config.uiFlags = *flags;
    if (mode)
        connection.eMode = *mode;
    if (args.size() > 1) {
        result = object->SetConfig(&config, &status);
        if (result == MirovaResult::kOk)
            result = object->Mirova_SetConnectionConfig(-1, &connection, &status);
        if (result != MirovaResult::kOk)
            return Fail("the configuration cannot be written: " + HResultText(result));
    }
    std::cout << "flags " << Hex(config.uiFlags) << " mode " << connection.eMode << "\n";
    return kOk;
}

int Connect(const std::vector<std::string>& args)
{
    Arguments(args, 2);
    MirovaRemoteDeviceDesc_t remote{};
    remote.eProtocol = MIROVA_PROTOCOL_WFD10;
    remote.eStreamFormat = MIROVA_STREAMFORMAT_TS_AV;
    // The server takes a dotted IPv4 address only: a host name is a usage
    // error, said before any server is reached.
    in_addr parsed{};
    if (args[1].size() >= sizeof remote.pszIPAddress || inet_pton(AF_INET, args[1].c_str(), &parsed) != 1)
        throw UsageError{"ADDRESS must be an IPv4 address such as 127.0.0.1: " + args[1]};
    std::strncpy(remote.pszIPAddress, args[1].c_str(), sizeof remote.pszIPAddress - 1);
    remote.uiPort = static_cast<std::int32_t>(Number(args[2], 0, 65535));
    const MirovaDisplayDesc_t display{};
    MirovaHandle handle = -1;
    MirovaStatus_e status = MIROVA_STATUS_ERROR;
    const HRESULT result = Object(kLongCallTimeoutMs)->Mirova_Connect(&display, &remote, &handle, &status);
    if (result != MirovaResult::kOk)
        return Fail(HResultText(result));
    if (status != MIROVA_STATUS_SUCCESS && status != MIROVA_STATUS_CONNECT_PENDING)
        return Fail("the connection was refused: " + StatusName(status));
    std::cout << handle << "\n";
    return kOk;
}

int List(const std::vector<std::string>& args)
{
    Arguments(args, 0);
    const auto object = Object();
    MirovaStatus_e status = MIROVA_STATUS_SUCCESS;
    for (std::uint32_t index = 0; status == MIROVA_STATUS_SUCCESS; ++index) {
        MirovaHandle handle = 0;
        if (const HRESULT result = object->QueryConnectionList(index, &handle, &status); result != MirovaResult::kOk)
            return Fail(HResultText(result));
        if (status == MIROVA_STATUS_SUCCESS)
            std::cout << handle << "\n";
    }
    return kOk;
}

int Info(const std::vector<std::string>& args)
{
    Arguments(args, 1);
    const auto handle = static_cast<MirovaHandle>(Number(args[1], INT32_MIN, INT32_MAX));
    MirovaConnectionInfo_t info{};
    MirovaStatus_e status = MIROVA_STATUS_ERROR;
    const HRESULT result = Object()->Mirova_GetConnectionInfo(handle, 0, &info, &status);
    if (result != MirovaResult::kOk || status != MIROVA_STATUS_SUCCESS)
        return Answer(result, status);
    std::cout << "handle " << info.hMirovaHandle << " state " << info.eState << " status " << StatusName(info.eStatus)
              << " address " << std::string(info.pszIPAddress, strnlen(info.pszIPAddress, sizeof info.pszIPAddress))
              << " port " << info.uiPort << " video-port " << info.uiVideoPort << " uptime " << info.uiLinkUptime
              << " size " << info.uiSourceWidth << "x" << info.uiSourceHeight << "\n";
    return kOk;
}

int Send(const std::vector<std::string>& args)
{
    Arguments(args, 2);
    const auto handle = static_cast<MirovaHandle>(Number(args[1], INT32_MIN, INT32_MAX));
    MirovaStatus_e status = MIROVA_STATUS_ERROR;
    const HRESULT result = Object(kLongCallTimeoutMs)->Mirova_SendCommand(handle, WDText::Widen(args[2]), &status);
    return Answer(result, status);
}

int Disconnect(const std::vector<std::string>& args)
{
    Arguments(args, 1);
    const auto handle = static_cast<MirovaHandle>(Number(args[1], INT32_MIN, INT32_MAX));
    MirovaStatus_e status = MIROVA_STATUS_ERROR;
    const HRESULT result = Object(kLongCallTimeoutMs)->Mirova_Disconnect(handle, &status);
    return Answer(result, status, {MIROVA_STATUS_SUCCESS, MIROVA_STATUS_PENDING});
}

int ShutdownServer(const std::vector<std::string>& args)
{
    Arguments(args, 0);
    std::int32_t status = -1;
    // Only a server that runs is ended: none is started for it.
    const auto object = Object(kLongCallTimeoutMs, MirovaProxy::Activation::RunningOnly);
    if (const HRESULT result = object->Shutdown(0, &status); result != MirovaResult::kOk)
        return Fail(HResultText(result));
    std::cout << "status " << status << "\n";
    return kOk;
}

// Lines of the watch, whole, from the event thread and the message loop.
class WatchOutput : public IOvrinMirovaEvents {
public:
    void Invoke(const MirovaEvent& event) override
    {
        std::ostringstream line;
        line << "event " << event.dispId << " handle " << event.handle;
        if (event.dispId == 1 || event.dispId == 2)
            line << " state " << event.state;
        if (event.dispId == 2)
            line << " status " << event.status << " uptime " << event.linkUptime;
        Print(line.str());
    }
    void Print(const std::string& line)
    {
        std::lock_guard lock(lock_);
        std::cout << line << std::endl;
    }

private:
    std::mutex lock_;
};

int Watch(const std::vector<std::string>& args)
{
    Arguments(args, 0);
    // An interruption ends the message loop: its signals are taken by a thread of their own.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const auto object = Object();
    const auto output = std::make_shared<WatchOutput>();
    const Platform::Hwnd window = Platform::CreateMessageWindow(
        "MirovaCtlWatch", "mirovactl watch",
        [&](Platform::Hwnd hwnd, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam) {
            if (message == Platform::WM_CLOSE)
                Platform::PostQuitMessage(0);
            else if (message >= Platform::WM_USER)
                output->Print("message " + Hex(message) + " " + std::to_string(static_cast<std::int64_t>(wParam)) +
                              " " + std::to_string(lParam));
            return Platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
    // The server's end ends the watch, after its last events.
    std::atomic<bool> serverEnded{false};
    object->OnDisconnected([&] {
        serverEnded = true;
        Platform::PostMessage(window, Platform::WM_CLOSE, 0, 0);
    });
    std::uint32_t cookie = 0;
    MirovaStatus_e status = MIROVA_STATUS_ERROR;
    HRESULT result = object->Advise(output, &cookie);
    if (result == MirovaResult::kOk)
        result = object->RegisterMessageHandler(window, 0, &status);
    if (result != MirovaResult::kOk || status != MIROVA_STATUS_SUCCESS) {
        Platform::DestroyWindow(window);
        return Fail("cannot watch the server: " +
                    (result != MirovaResult::kOk ? HResultText(result) : "its answer is " + StatusName(status)));
    }
    std::thread interrupt([&] {
        int signal = 0;
        sigwait(&stop, &signal);
        Platform::PostMessage(window, Platform::WM_CLOSE, 0, 0);
    });
    output->Print("watching");
    Platform::Msg msg;
    while (Platform::GetMessage(msg) > 0)
        Platform::DispatchMessage(msg);
    object->RegisterMessageHandler(window, 1, &status);
    object->Unadvise(cookie);
    pthread_kill(interrupt.native_handle(), SIGTERM);
    interrupt.join();
    Platform::DestroyWindow(window);
    return serverEnded ? Fail("the server has ended") : kOk;
}

int Service(const std::vector<std::string>& args)
{
    Arguments(args, 1);
    namespace Services = Platform::ServiceManager;
    const char* name = MirovaRegistration::kServiceName;
    if (args[1] == "start") {
        switch (Services::StartService(name)) {
        case Services::StartResult::Running:
            std::cout << "running\n";
            return kOk;
        case Services::StartResult::AlreadyRunning:
            std::cout << "already running\n";
            return kOk;
        case Services::StartResult::NoService:
            return Fail("no service " + std::string(name) + " is installed (mirovasvc /Service installs it)");
        case Services::StartResult::Failed:
            // A service has no console: what it said is in the console log.
            return Fail("the service did not start (what it said is in " +
                        (Platform::MachineRoot() / "debug" / "console.log").string() + ")");
        }
    }
    if (args[1] == "stop") {
        if (!Services::QueryServiceConfig(name))
            return Fail("no service " + std::string(name) + " is installed (mirovasvc /Service installs it)");
        if (Services::QueryServiceStatus(name).state == Platform::SERVICE_STOPPED) {
            std::cout << "not running\n";
            return kOk;
        }
        if (!Services::ControlService(name, Platform::SERVICE_CONTROL_STOP) || !Services::WaitServiceStopped(name))
            return Fail("the service did not stop");
        std::cout << "stopped\n";
        return kOk;
    }
    throw UsageError{"service takes start or stop"};
}

} // namespace

int main(int argc, char** argv)
{
    return KxTool::Run("mirovactl", kUsage, argc, argv,
                       {{"status", Status},
                        {"config", Config},
                        {"connect", Connect},
                        {"list", List},
                        {"info", Info},
                        {"send", Send},
                        {"disconnect", Disconnect},
                        {"watch", Watch},
                        {"shutdown", ShutdownServer},
                        {"service", Service}});
}
