#pragma once
// The server's one object, coclass OvrinMirovaMain: it owns the core
// (CMirova_WD1), forwards every client call to it and fires the core's
// state changes and status reports to the advised sinks. The class factory
// is a singleton: every client that creates the class gets the same object.
//
// Calls come one at a time on the thread that runs the server's message
// loop (the thread that made the object, which owns its hidden window and
// the core's display tracker); events are fired on whichever thread makes
// the change or the report.
#include "wireless/server/CMirova_WD1.h"
#include "wireless/server/MirovaInterfaces.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class COvrinMirovaMain final : public IOvrinMirova, public std::enable_shared_from_this<COvrinMirovaMain> {
public:
    static constexpr const char* kWindowClass = "OvrinMirovaMainWindow";
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::uint32_t kBuild = 1;

    // The object while it lives, else a new one (its core takes its
    // configuration from configFolder).
    static std::shared_ptr<COvrinMirovaMain> CreateInstance(
        const std::string& configFolder = CWDProfileManager::ProgramFolder());
    ~COvrinMirovaMain() override;
    COvrinMirovaMain(const COvrinMirovaMain&) = delete;
    COvrinMirovaMain& operator=(const COvrinMirovaMain&) = delete;

    // Once per process: the core is made and the object keeps itself alive.
    void StartupObject();
    // Deletes the core, lets go of the object's own reference and ends the
    // calling thread's message loop.
    void ShutdownObject();
    // On no interface: RegisterMessageHandler for the first top-level window
    // carrying the property.
    HRESULT RegisterMessageHandlerByProperty(const char* property, std::int32_t bUnregister, MirovaStatus_e* status);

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

    HRESULT Advise(std::shared_ptr<IOvrinMirovaEvents> sink, std::uint32_t* cookie) override;
    HRESULT Unadvise(std::uint32_t cookie) override;

    // What is wrong with a record a client hands in (texts without their
    // terminator, an address that is not IPv4, ports outside 0-65535, enum
    // values the type library does not have); nothing when it is sound.
    static std::optional<std::string> ProblemOf(const MirovaRemoteDeviceDesc_t& remote);
    static std::optional<std::string> ProblemOf(const MirovaConfig_t& config);
    static std::optional<std::string> ProblemOf(const MirovaConnectionConfig_t& config);

private:
    explicit COvrinMirovaMain(std::string configFolder);
    void Fire(const MirovaEvent& event);
    void OnStateChange(MirovaHandle handle, MirovaState_e state);
    // A record the core must not see: the status says so and the call is logged.
    template <typename Record>
    bool Refused(const char* method, const Record* record, MirovaStatus_e* status);

    std::string configFolder_;
    Platform::Hwnd window_ = 0;
    int startups_ = 0;
    bool started_ = false;
    std::shared_ptr<COvrinMirovaMain> self_;
    std::unique_ptr<CMirova_WD1> core_;
    std::mutex sinkLock_;
    // By cookie: cookies only grow, so the map keeps the order of advice.
    std::map<std::uint32_t, std::shared_ptr<IOvrinMirovaEvents>> sinks_;
    std::uint32_t nextCookie_ = 1;
};
