#pragma once
// The client's proxy of the server's object: the same interfaces, carried
// over the server's local socket (MirovaWire). Making one is what
// CoCreateInstance does for the class: it connects to the running server,
// or starts the program that the class's LocalServer32 names (through the
// service control manager when the AppID names a service) and waits up to
// kActivationMs for it. Every proxy reaches the server's one object.
//
// Calls wait for their reply, one at a time per proxy, as long as the call
// time allows (no limit unless one is set): a call that gets no answer in
// time answers RPC_E_TIMEOUT and the proxy lets go of the server. Events
// are read on a thread of the proxy and handed to the advised sinks on
// another, in order. Once the server has gone, every call answers
// RPC_E_DISCONNECTED.
#include "wireless/server/MirovaInterfaces.h"
#include "wireless/server/MirovaWire.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class MirovaProxy final : public IOvrinMirova {
public:
    static constexpr int kActivationMs = 5000;

    // Whether a proxy made where nothing listens starts the server.
    enum class Activation { StartServer, RunningOnly };

    // The proxy, or nothing with the HRESULT in result and why in problem.
    // With RunningOnly a server that does not run is not started: the
    // result is MK_E_UNAVAILABLE.
    static std::unique_ptr<MirovaProxy> Create(HRESULT& result, std::string& problem,
                                               Activation activation = Activation::StartServer);
    ~MirovaProxy() override;
    MirovaProxy(const MirovaProxy&) = delete;
    MirovaProxy& operator=(const MirovaProxy&) = delete;

    HRESULT QueryStatus(MirovaStatusInfo_t* info) override;
    HRESULT SetConfig(const MirovaConfig_t* config, MirovaStatus_e* status) override;
    HRESULT GetConfig(MirovaConfig_t* config, MirovaStatus_e* status) override;
    HRESULT RegisterMessageHandler(Platform::Hwnd window, std::int32_t bUnregister, MirovaStatus_e* status) override;
    HRESULT QueryConnectionList(std::uint32_t index, MirovaHandle* handle, MirovaStatus_e* status) override;
    HRESULT Shutdown(std::int32_t bForce, std::int32_t* status) override;

    HRESULT Mirova_Connect(const MirovaDisplayDesc_t* display, const MirovaRemoteDeviceDesc_t* remote,
                           MirovaHandle* handle, MirovaStatus_e* status) override;
    HRESULT Mirova_Disconnect(MirovaHandle handle, MirovaStatus_e* status) override;
    HRESULT Mirova_GetConnectionInfo(MirovaHandle handle, std::uint32_t flags, MirovaConnectionInfo_t* info,
                                     MirovaStatus_e* status) override;
    HRESULT Mirova_SetConnectionConfig(MirovaHandle handle, const MirovaConnectionConfig_t* config,
                                       MirovaStatus_e* status) override;
    HRESULT Mirova_GetConnectionConfig(MirovaHandle handle, MirovaConnectionConfig_t* config,
                                       MirovaStatus_e* status) override;
    HRESULT Mirova_SendCommand(MirovaHandle handle, std::u16string_view command, MirovaStatus_e* status) override;

    // The sinks advised here share one advise of the server's.
    HRESULT Advise(std::shared_ptr<IOvrinMirovaEvents> sink, std::uint32_t* cookie) override;
    HRESULT Unadvise(std::uint32_t cookie) override;

    // The server's process, as the socket's peer.
    int ServerPid() const { return serverPid_; }
    // How long each later call waits for its answer; below 0 without limit.
    void SetCallTimeout(int timeoutMs);
    // Runs once the server has gone (its socket closed, or what it sent
    // could not be trusted), on the thread that hands out the events, after
    // the last of them; not when the proxy itself goes first.
    void OnDisconnected(std::function<void()> handler);

private:
    explicit MirovaProxy(int fd);
    // The call's HRESULT (the transport's, when it failed), its reply in reply.
    HRESULT Call(MirovaWire::Request request, MirovaWire::Reply& reply);
    // A call whose reply carries a status (and maybe a record or a value).
    HRESULT CallForStatus(const MirovaWire::Request& request, MirovaStatus_e* status,
                          MirovaWire::Reply* replyOut = nullptr);
    void ReadThread();
    void EventThread();
    void Disconnected();

    int fd_;
    int serverPid_ = 0;
    std::mutex callLock_;   // one call at a time
    std::mutex adviseLock_; // the server's advise follows the local sinks
    std::mutex lock_;
    std::condition_variable changed_;
    int callTimeoutMs_ = -1;
    std::uint32_t nextCallId_ = 1;
    std::uint32_t waitingFor_ = 0;
    std::optional<MirovaWire::Reply> reply_;
    bool connected_ = true;
    bool stopping_ = false;
    std::deque<MirovaEvent> events_;
    std::map<std::uint32_t, std::shared_ptr<IOvrinMirovaEvents>> sinks_;
    std::function<void()> onDisconnected_;
    std::uint32_t nextCookie_ = 1;
    std::optional<std::uint32_t> serverCookie_;
    std::thread reader_;
    std::thread dispatcher_;
};
