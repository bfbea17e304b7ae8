#pragma once
// A server core on a private machine (defaults unless a configuration is given),
// in test mode unless told otherwise, and the descriptions of a sink.
#include "platform/WindowsPath.h"
#include "tests/support/TempMachine.h"
#include "tools/wdsink/WDSink.h"
#include "wireless/common/CWDSocket.h"
#include "wireless/server/CMirova_WD1.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace WDTest {

// A TCP port that was free a moment ago.
inline std::uint16_t FreePort()
{
    CWDSocket probe;
    probe.Create(CWDSocket::kTcp);
    probe.Bind("127.0.0.1", 0);
    return probe.LocalPort();
}

// address: the sink's, empty for any.
inline MirovaRemoteDeviceDesc_t Sink(MirovaProtocol_e protocol, std::uint16_t port = 0, const std::string& address = {})
{
    MirovaRemoteDeviceDesc_t remote{};
    remote.eProtocol = protocol;
    remote.eStreamFormat = MIROVA_STREAMFORMAT_TS_AV;
    remote.uiPort = port;
    address.copy(remote.pszIPAddress, sizeof remote.pszIPAddress - 1);
    return remote;
}

struct Server {
    // configuration: the text of a mirovasvc.config for the core to read, if any.
    explicit Server(std::uint32_t mode = 0, IWDDisplayHardware* display = nullptr,
                    const std::string& configuration = {})
    {
        if (!configuration.empty())
            std::ofstream(machine.Root() / "mirovasvc.config", std::ios::binary) << configuration;
        core = std::make_unique<CMirova_WD1>(Platform::WindowsPath(machine.Root()) + "\\", display);
        MirovaConnectionConfig_t config{};
        core->GetConnectionConfig(-1, &config);
        config.eMode = mode;
        core->SetConnectionConfig(-1, &config);
    }
    MirovaHandle Connect(MirovaProtocol_e protocol, std::uint16_t port = 0, MirovaStatus_e* status = nullptr,
                         const std::string& address = {})
    {
        const MirovaDisplayDesc_t display{};
        const MirovaRemoteDeviceDesc_t remote = Sink(protocol, port, address);
        MirovaHandle handle = -1;
        const MirovaStatus_e result = core->Connect(&display, &remote, &handle);
        if (status)
            *status = result;
        return handle;
    }
    // The connection's state, or nothing once it is gone.
    MirovaState_e StateOf(MirovaHandle handle)
    {
        MirovaState_e state = MIROVA_STATE_UNKNOWN;
        core->ForEachConnection([&](CWDActiveConnection& connection) {
            if (connection.Handle() == handle)
                state = connection.GetCurrentState();
        });
        return state;
    }
    bool WaitFor(MirovaHandle handle, MirovaState_e state, int ms = 20000)
    {
        return core->WaitForStateChange(ms, [&] { return StateOf(handle) == state; });
    }
    bool WaitGone(MirovaHandle handle, int ms = 20000) { return WaitFor(handle, MIROVA_STATE_UNKNOWN, ms); }
    // A client's RESUME of a connection in standby. A sink that took the
    // standby is asked to play (M5) and plays; false when that exchange failed.
    bool Resume(MirovaHandle handle, WDSink& sink, bool sinkTookStandby)
    {
        std::thread resume([&] { core->SendCommand(handle, "RESUME"); });
        bool played = true;
        if (sinkTookStandby) {
            const auto trigger = sink.Expect("SET_PARAMETER", "PLAY");
            played = trigger && sink.Reply(trigger->cseq, 200);
        }
        resume.join();
        if (played && sinkTookStandby) {
            const auto play = sink.Call("PLAY");
            played = play && play->status == 200;
        }
        return played;
    }

    KxTest::TempMachine machine;
    std::unique_ptr<CMirova_WD1> core;
};

} // namespace WDTest
