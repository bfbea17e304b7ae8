#pragma once
// The client surface of the wireless-display server (type library
// OvrinMirovaLib 3.0): the dual interfaces IOvrinMirovaMain and
// IOvrinMirovaControl of the coclass OvrinMirovaMain, its event interface
// _IOvrinMirovaEvents and the connection point through which a client
// advises an event sink. The server's object implements them and so does
// the client's proxy, so a client is written once for either.
//
// Every method answers an HRESULT; most give a MirovaStatus_e through their
// last parameter. A null pointer for an out parameter is refused with
// E_POINTER (QueryStatus alone accepts one and writes nothing).
#include "platform/Types.h"
#include "wireless/common/MirovaTypes.h"

#include <cstdint>
#include <memory>
#include <string_view>

using HRESULT = std::int32_t;

namespace MirovaResult {
constexpr HRESULT kOk = 0;
constexpr HRESULT kNotImpl = static_cast<HRESULT>(0x80004001);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);
// CONNECT_E_NOCONNECTION: no sink is advised with that cookie.
constexpr HRESULT kNoConnection = static_cast<HRESULT>(0x80040200);
// RPC_E_DISCONNECTED: the server has gone (ended, or dropped this client).
constexpr HRESULT kDisconnected = static_cast<HRESULT>(0x80010108);
// RPC_X_BAD_STUB_DATA: a call the server could not read (garbled or too large).
constexpr HRESULT kBadStubData = static_cast<HRESULT>(0x800706F7);
// RPC_E_INVALIDMETHOD: a method the server does not have.
constexpr HRESULT kInvalidMethod = static_cast<HRESULT>(0x80010104);
// REGDB_E_CLASSNOTREG: the class is not registered.
constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154);
// RPC_S_SERVER_TOO_BUSY: every client slot of the server is taken; a later
// call may find room.
constexpr HRESULT kServerTooBusy = static_cast<HRESULT>(0x800706BB);
// CO_E_SERVER_EXEC_FAILURE: the server could not be started or reached.
constexpr HRESULT kServerExecFailure = static_cast<HRESULT>(0x80080005);
// MK_E_UNAVAILABLE: no server runs, and none was to be started for the call.
constexpr HRESULT kUnavailable = static_cast<HRESULT>(0x800401E3);
// RPC_E_TIMEOUT: the server did not answer a call within the client's time.
constexpr HRESULT kTimeout = static_cast<HRESULT>(0x8001011F);
} // namespace MirovaResult

// The events, by DISPID. Events 3 and 4 are not in the type library; a sink
// receives them by number.
namespace MirovaDispId {
constexpr std::int32_t kOnStateChangeNotify = 1;
constexpr std::int32_t kOnConnectionStatusNotify = 2;
constexpr std::int32_t kOnConnectedNotify = 3;
constexpr std::int32_t kOnDisconnectedNotify = 4;
} // namespace MirovaDispId

// One invocation of a sink: the DISPID and the arguments it carries
// (1: handle and state; 2: handle, state, status and link uptime; 3 and 4:
// the handle; the others are 0).
struct MirovaEvent {
    std::int32_t dispId = 0;
    MirovaHandle handle = 0;
    MirovaState_e state = MIROVA_STATE_UNKNOWN;
    MirovaStatus_e status = MIROVA_STATUS_SUCCESS;
    std::uint32_t linkUptime = 0;

    bool operator==(const MirovaEvent&) const = default;
};

// _IOvrinMirovaEvents: what a client advises to receive the events. It is
// invoked on a thread of the server (in process) or of the proxy, never on
// the caller's own.
class IOvrinMirovaEvents {
public:
    virtual ~IOvrinMirovaEvents() = default;
    virtual void Invoke(const MirovaEvent& event) = 0;
};

class IOvrinMirovaMain {
public:
    virtual ~IOvrinMirovaMain() = default;
    virtual HRESULT QueryStatus(MirovaStatusInfo_t* info) = 0;
    virtual HRESULT SetConfig(const MirovaConfig_t* config, MirovaStatus_e* status) = 0;
    virtual HRESULT GetConfig(MirovaConfig_t* config, MirovaStatus_e* status) = 0;
    // bUnregister 1 unregisters; any other value registers.
    virtual HRESULT RegisterMessageHandler(Platform::Hwnd window, std::int32_t bUnregister,
                                           MirovaStatus_e* status) = 0;
    virtual HRESULT QueryConnectionList(std::uint32_t index, MirovaHandle* handle, MirovaStatus_e* status) = 0;
    virtual HRESULT Shutdown(std::int32_t bForce, std::int32_t* status) = 0;
};

class IOvrinMirovaControl {
public:
    virtual ~IOvrinMirovaControl() = default;
    virtual HRESULT Mirova_Connect(const MirovaDisplayDesc_t* display, const MirovaRemoteDeviceDesc_t* remote,
                                   MirovaHandle* handle, MirovaStatus_e* status) = 0;
    virtual HRESULT Mirova_Disconnect(MirovaHandle handle, MirovaStatus_e* status) = 0;
    virtual HRESULT Mirova_GetConnectionInfo(MirovaHandle handle, std::uint32_t flags, MirovaConnectionInfo_t* info,
                                             MirovaStatus_e* status) = 0;
    virtual HRESULT Mirova_SetConnectionConfig(MirovaHandle handle, const MirovaConnectionConfig_t* config,
                                               MirovaStatus_e* status) = 0;
    virtual HRESULT Mirova_GetConnectionConfig(MirovaHandle handle, MirovaConnectionConfig_t* config,
                                               MirovaStatus_e* status) = 0;
    // The command is a BSTR: UTF-16 with its length.
    virtual HRESULT Mirova_SendCommand(MirovaHandle handle, std::u16string_view command, MirovaStatus_e* status) = 0;
};

// The connection point of _IOvrinMirovaEvents.
class IOvrinMirovaEventPoint {
public:
    virtual ~IOvrinMirovaEventPoint() = default;
    // Sinks are invoked one after another in the order they were advised.
    virtual HRESULT Advise(std::shared_ptr<IOvrinMirovaEvents> sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
};

// What a client holds of the object.
class IOvrinMirova : public IOvrinMirovaMain, public IOvrinMirovaControl, public IOvrinMirovaEventPoint {};
