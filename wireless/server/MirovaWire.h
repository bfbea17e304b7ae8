#pragma once
// The frames between the wireless-display server and its clients' proxies,
// on the server's local socket. A frame is a 12-byte header (body length,
// kind, method, call id; 32/16/16/32 bits, little-endian) and a body of at
// most kMaxBody bytes. A request carries the method's in parameters: numbers,
// records in their type-library layout, each behind its length (0 for a
// null pointer, else exactly the record's size), and the command text as a
// BSTR (length in UTF-16 units, then the units). A reply carries the call's
// HRESULT, which of the status, the second out value and the out record were
// written, and those. An event carries one MirovaEvent.
//
// Decoding is pure: the same bytes always give the same answer, nothing is
// trusted that the frame does not prove.
#include "wireless/server/MirovaInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace MirovaWire {

// Where the server listens: "<machine root>/run/mirovasvc.sock".
std::filesystem::path SocketPath();

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint32_t kMaxBody = 64 * 1024;

enum class Kind : std::uint16_t { Request = 1, Reply = 2, Event = 3 };

// IOvrinMirovaMain (0x1nn), IOvrinMirovaControl (0x2nn) by DISPID, and the
// connection point (0x3nn).
enum class Method : std::uint16_t {
    QueryStatus = 0x101,
    SetConfig = 0x102,
    GetConfig = 0x103,
    RegisterMessageHandler = 0x104,
    QueryConnectionList = 0x105,
    Shutdown = 0x106,
    Connect = 0x201,
    Disconnect = 0x202,
    GetConnectionInfo = 0x203,
    SetConnectionConfig = 0x204,
    GetConnectionConfig = 0x205,
    SendCommand = 0x206,
    Advise = 0x301,
    Unadvise = 0x302,
};

bool IsMethod(std::uint16_t value);
// The size of the record a method's reply carries (0: none).
std::size_t OutRecordSize(Method method);

struct Header {
    std::uint32_t bodySize = 0;
    Kind kind = Kind::Request;
    std::uint16_t method = 0;
    std::uint32_t callId = 0;
};

enum class ScanStatus {
    Incomplete, // more bytes are needed
    Complete,   // a whole frame starts the bytes
    Invalid,    // no frame can start here: the stream cannot be read on
};

struct Scan {
    ScanStatus status = ScanStatus::Incomplete;
    Header header;          // read once its 12 bytes are there
    std::size_t size = 0;   // the whole frame's, when complete
    std::string problem;    // why it is invalid
};

// What the start of a byte stream holds. A header with an unknown kind or a
// body longer than kMaxBody makes the stream invalid (the header itself is
// still given, so a call can be answered before the stream is dropped).
Scan ScanFrame(std::span<const std::uint8_t> bytes);

struct Request {
    Method method = Method::QueryStatus;
    std::uint32_t callId = 0;
    MirovaHandle handle = 0;      // the connection methods
    std::int32_t flag = 0;        // bUnregister, bForce
    std::uint32_t number = 0;     // the list index, the info flags, the advise cookie
    Platform::Hwnd window = 0;
    std::optional<MirovaConfig_t> config{};
    std::optional<MirovaDisplayDesc_t> display{};
    std::optional<MirovaRemoteDeviceDesc_t> remote{};
    std::optional<MirovaConnectionConfig_t> connectionConfig{};
    std::u16string command{};
};

struct Reply {
    Method method = Method::QueryStatus;
    std::uint32_t callId = 0;
    HRESULT result = MirovaResult::kOk;
    std::optional<std::int32_t> status{};
    std::optional<std::int32_t> value{}; // the handle or the advise cookie
    std::vector<std::uint8_t> record{};  // the out record, when written
};

// Whole frames; nothing when the body would be longer than kMaxBody.
std::optional<std::vector<std::uint8_t>> EncodeRequest(const Request& request);
std::vector<std::uint8_t> EncodeReply(const Reply& reply);
std::vector<std::uint8_t> EncodeEvent(const MirovaEvent& event);

// The content of a complete frame of that kind; nothing, with the reason in
// problem, when the body does not hold exactly what its method carries.
std::optional<Request> DecodeRequest(const Header& header, std::span<const std::uint8_t> body, std::string& problem);
std::optional<Reply> DecodeReply(const Header& header, std::span<const std::uint8_t> body, std::string& problem);
std::optional<MirovaEvent> DecodeEvent(const Header& header, std::span<const std::uint8_t> body, std::string& problem);

} // namespace MirovaWire
