/*
 * Turns requests, replies and events into framed bytes and back, and finds where a frame in a byte
 * stream ends. An encoder fills a Writer field by field, and Writer::Frame then puts the header
 * before the collected body. On the way in, ScanFrame judges the header and tells when the body is
 * whole; a decoder then takes header and body and reads the fields through a Reader. Requests
 * share VisitRequest in both directions, while replies and events list their fields in encoder and
 * decoder separately, so those lists must be changed together.
 */
#include "wireless/server/MirovaWire.h"

#include "platform/MachineRoot.h"

#include <cstring>
#include <type_traits>

namespace MirovaWire {

namespace {

// Bits of the reply's second field. An unset status or value is still sent, as 0, so these bits
// alone tell it from a real 0.
constexpr std::uint8_t kStatusWritten = 0x1;
constexpr std::uint8_t kValueWritten = 0x2;
constexpr std::uint8_t kRecordWritten = 0x4;

// Appends the body's fields.
class Writer {
public:
    // Copies the object's memory as it stands, so byte order and padding are the machine's own.
    // The result is true, as in the other writing methods, so that VisitRequest can chain them
    // with && just as it chains the Reader's checks.
    template <typename T>
    bool Value(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        body_.insert(body_.end(), bytes, bytes + sizeof value);
        return true;
    }
    template <typename T>
    bool Record(const std::optional<T>& record)
    {
        Value(static_cast<std::uint32_t>(record ? sizeof(T) : 0));
        return !record || Value(*record);
    }
    bool Text(const std::u16string& text)
    {
        // The count is in UTF-16 units, not bytes: a text of 3 units gives the count 3 and then 6
        // bytes, 10 in all.
        Value(static_cast<std::uint32_t>(text.size()));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        body_.insert(body_.end(), bytes, bytes + text.size() * sizeof(char16_t));
        return true;
    }
    bool Bytes(const std::vector<std::uint8_t>& bytes)
    {
        Value(static_cast<std::uint32_t>(bytes.size()));
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        return true;
    }
    // Leaves the body as it is and builds a new buffer. The four lengths below add up to 4 + 2 + 2
    // + 4 = 12, kHeaderSize, and their order must match the offsets in ReadHeader.
    std::vector<std::uint8_t> Frame(Kind kind, std::uint16_t method, std::uint32_t callId) const
    {
        std::vector<std::uint8_t> frame;
        frame.reserve(kHeaderSize + body_.size());
        const std::uint32_t size = static_cast<std::uint32_t>(body_.size());
        const std::uint16_t kindValue = static_cast<std::uint16_t>(kind);
        for (const auto& [field, length] : {std::pair<const void*, size_t>{&size, 4}, {&kindValue, 2}, {&method, 2},
                                            {&callId, 4}}) {
            const auto* bytes = static_cast<const std::uint8_t*>(field);
            frame.insert(frame.end(), bytes, bytes + length);
        }
        frame.insert(frame.end(), body_.begin(), body_.end());
        return frame;
    }
    std::size_t Size() const { return body_.size(); }

private:
    std::vector<std::uint8_t> body_;
};

// Takes the body's fields in order; every take is checked against what is left.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}

    // Every take keeps at_ at or below the body's size, so the subtraction below cannot wrap. A
    // failed take moves nothing and leaves the value as it was.
    template <typename T>
    bool Value(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (body_.size() - at_ < sizeof value)
            return Fail("the body ends inside a field");
        // Copied rather than read through a cast pointer, because a field may start at any offset
        // and need not be aligned for its type.
        std::memcpy(&value, body_.data() + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    template <typename T>
    bool Record(std::optional<T>& record)
    {
        std::uint32_t size = 0;
        if (!Value(size))
            return false;
        if (size == 0) {
            record.reset();
            return true;
        }
        // Only the exact size will do: a shorter or longer record means that the two sides
        // disagree on the layout, and its fields would be read from the wrong places.
        if (size != sizeof(T))
            return Fail("a record of " + std::to_string(size) + " bytes where " + std::to_string(sizeof(T)) +
                        " belong");
        T value;
        if (!Value(value))
            return false;
        record = value;
        return true;
    }
    bool Text(std::u16string& text)
    {
        std::uint32_t units = 0;
        if (!Value(units))
            return false;
        // Dividing what is left avoids the overflow that doubling a huge count could cause. With 5
        // bytes left, 5 / 2 = 2 units fit, so a count of 3 fails. The check also comes before the
        // resize, so a false count allocates nothing.
        if ((body_.size() - at_) / sizeof(char16_t) < units)
            return Fail("a text longer than its frame");
        text.resize(units);
        std::memcpy(text.data(), body_.data() + at_, units * sizeof(char16_t));
        at_ += units * sizeof(char16_t);
        return true;
    }
    bool Bytes(std::vector<std::uint8_t>& bytes)
    {
        std::uint32_t size = 0;
        if (!Value(size))
            return false;
        if (body_.size() - at_ < size)
            return Fail("a record longer than its frame");
        bytes.assign(body_.begin() + static_cast<std::ptrdiff_t>(at_),
                     body_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
        at_ += size;
        return true;
    }
    // Every byte of the body was taken.
    bool Done()
    {
        return at_ == body_.size() || Fail(std::to_string(body_.size() - at_) + " bytes after the last field");
    }
    // Keeps the first reason, the one nearest the cause, and returns false so that a check can
    // fail and report in one statement.
    bool Fail(std::string why)
    {
        if (problem_.empty())
            problem_ = std::move(why);
        return false;
    }
    const std::string& Problem() const { return problem_; }

private:
    std::span<const std::uint8_t> body_;
    std::size_t at_ = 0;
    std::string problem_;
};

// The in parameters of each method, in order; the one layout both ways.
template <typename Codec, typename R>
bool VisitRequest(Codec& codec, R& request)
{
    switch (request.method) {
    case Method::QueryStatus:
    case Method::GetConfig:
    case Method::Advise:
        return true;
    case Method::SetConfig:
        return codec.Record(request.config);
    case Method::RegisterMessageHandler:
        return codec.Value(request.window) && codec.Value(request.flag);
    case Method::QueryConnectionList:
    case Method::Unadvise:
        return codec.Value(request.number);
    case Method::Shutdown:
        return codec.Value(request.flag);
    case Method::Connect:
        return codec.Record(request.display) && codec.Record(request.remote);
    case Method::Disconnect:
    case Method::GetConnectionConfig:
        return codec.Value(request.handle);
    case Method::GetConnectionInfo:
        return codec.Value(request.handle) && codec.Value(request.number);
    case Method::SetConnectionConfig:
        return codec.Value(request.handle) && codec.Record(request.connectionConfig);
    case Method::SendCommand:
        return codec.Value(request.handle) && codec.Text(request.command);
    }
    // Reached only for a value that is none of the enumerators. DecodeRequest rules that out with
    // IsMethod first, as no reason is recorded here.
    return false;
}

// The caller must supply at least kHeaderSize bytes; nothing here checks it. All fields are copied
// before the first test, so the header is filled in even when the result is false.
bool ReadHeader(std::span<const std::uint8_t> bytes, Header& header, std::string& problem)
{
    std::uint16_t kind = 0;
    std::memcpy(&header.bodySize, bytes.data(), 4);
    std::memcpy(&kind, bytes.data() + 4, 2);
    std::memcpy(&header.method, bytes.data() + 6, 2);
    std::memcpy(&header.callId, bytes.data() + 8, 4);
    header.kind = static_cast<Kind>(kind);
    if (kind < static_cast<std::uint16_t>(Kind::Request) || kind > static_cast<std::uint16_t>(Kind::Event)) {
        problem = "a frame of unknown kind " + std::to_string(kind);
        return false;
    }
    // A body of exactly kMaxBody bytes, 65536, still passes. Refusing a larger one here means that
    // no reader has to gather it first.
    if (header.bodySize > kMaxBody) {
        problem = "a frame of " + std::to_string(header.bodySize) + " bytes, over the limit of " +
                  std::to_string(kMaxBody);
        return false;
    }
    return true;
}

// A body read to its end, or the reason it could not be.
template <typename Visit>
bool ReadBody(std::span<const std::uint8_t> body, std::string& problem, Visit visit)
{
    Reader reader(body);
    // Done runs only after every field was read, so leftover bytes are reported just for a body
    // that was otherwise sound. The problem text is touched only on failure.
    const bool read = visit(reader) && reader.Done();
    if (!read)
        problem = reader.Problem();
    return read;
}

} // namespace

std::filesystem::path SocketPath()
{
    return Platform::MachineRoot() / "run" / "mirovasvc.sock";
}

bool IsMethod(std::uint16_t value)
{
    // The ranges cover the enumerators without gaps, so a value that passes can be cast to Method:
    // 0x106 passes, 0x107 does not.
    return (value >= 0x101 && value <= 0x106) || (value >= 0x201 && value <= 0x206) || value == 0x301 ||
           value == 0x302;
}

std::size_t OutRecordSize(Method method)
{
    switch (method) {
    case Method::QueryStatus:
        return sizeof(MirovaStatusInfo_t);
    case Method::GetConfig:
        return sizeof(MirovaConfig_t);
    case Method::GetConnectionInfo:
        return sizeof(MirovaConnectionInfo_t);
    case Method::GetConnectionConfig:
        return sizeof(MirovaConnectionConfig_t);
    default:
        return 0;
    }
}

Scan ScanFrame(std::span<const std::uint8_t> bytes)
{
    Scan scan;
    if (bytes.size() < kHeaderSize)
        return scan;
    if (!ReadHeader(bytes, scan.header, scan.problem)) {
        scan.status = ScanStatus::Invalid;
        return scan;
    }
    // The scan stays Incomplete, but its header is already filled in. With a bodySize of 20, for
    // example, 31 bytes are not enough and 32 are; bytes after the frame are not counted in size.
    if (bytes.size() - kHeaderSize < scan.header.bodySize)
        return scan;
    scan.status = ScanStatus::Complete;
    scan.size = kHeaderSize + scan.header.bodySize;
    return scan;
}

std::optional<std::vector<std::uint8_t>> EncodeRequest(const Request& request)
{
    // Tested for whatever method is sent, before the text is copied. A text of 32768 units passes
    // here, yet its 65536 bytes and the 4-byte count exceed kMaxBody, so the test after writing
    // refuses it.
    if (request.command.size() > kMaxBody / sizeof(char16_t))
        return std::nullopt;
    Writer writer;
    VisitRequest(writer, request);
    if (writer.Size() > kMaxBody)
        return std::nullopt;
    return writer.Frame(Kind::Request, static_cast<std::uint16_t>(request.method), request.callId);
}

std::vector<std::uint8_t> EncodeReply(const Reply& reply)
{
    Writer writer;
    // A reply with a status and a record but no second value gets 0x1 | 0x4 = 0x5. An empty record
    // counts as not written.
    const std::uint8_t written = (reply.status ? kStatusWritten : 0) | (reply.value ? kValueWritten : 0) |
                                 (reply.record.empty() ? 0 : kRecordWritten);
    writer.Value(reply.result);
    writer.Value(written);
    writer.Value(reply.status.value_or(0));
    writer.Value(reply.value.value_or(0));
    writer.Bytes(reply.record);
    return writer.Frame(Kind::Reply, static_cast<std::uint16_t>(reply.method), reply.callId);
}

std::vector<std::uint8_t> EncodeEvent(const MirovaEvent& event)
{
    Writer writer;
    writer.Value(event);
    return writer.Frame(Kind::Event, 0, 0);
}

std::optional<Request> DecodeRequest(const Header& header, std::span<const std::uint8_t> body, std::string& problem)
{
    // The method number is checked before it is cast, so VisitRequest meets only known methods.
    // Fields that the method does not carry keep their defaults.
    if (header.kind != Kind::Request || !IsMethod(header.method)) {
        problem = "not a request of a known method (" + std::to_string(header.method) + ")";
        return std::nullopt;
    }
    Request request;
    request.method = static_cast<Method>(header.method);
    request.callId = header.callId;
    if (!ReadBody(body, problem, [&](Reader& reader) { return VisitRequest(reader, request); }))
        return std::nullopt;
    return request;
}

std::optional<Reply> DecodeReply(const Header& header, std::span<const std::uint8_t> body, std::string& problem)
{
    if (header.kind != Kind::Reply || !IsMethod(header.method)) {
        problem = "not a reply to a known method (" + std::to_string(header.method) + ")";
        return std::nullopt;
    }
    Reply reply;
    reply.method = static_cast<Method>(header.method);
    reply.callId = header.callId;
    std::uint8_t written = 0;
    std::int32_t status = 0;
    std::int32_t value = 0;
    if (!ReadBody(body, problem, [&](Reader& reader) {
            return reader.Value(reply.result) && reader.Value(written) && reader.Value(status) &&
                   reader.Value(value) && reader.Bytes(reply.record);
        }))
        return std::nullopt;
    const std::size_t expected = (written & kRecordWritten) ? OutRecordSize(reply.method) : 0;
    // Three things are refused: bits above 0x7, a record whose size is not the method's, and a
    // record bit for a method that has none. The last needs its own test, because an empty record
    // would match the expected 0. Without the bit the record must be empty.
    if (written > (kStatusWritten | kValueWritten | kRecordWritten) || reply.record.size() != expected ||
        ((written & kRecordWritten) && expected == 0)) {
        problem = "a reply whose out record does not fit its method";
        return std::nullopt;
    }
    if (written & kStatusWritten)
        reply.status = status;
    if (written & kValueWritten)
        reply.value = value;
    return reply;
}

std::optional<MirovaEvent> DecodeEvent(const Header& header, std::span<const std::uint8_t> body, std::string& problem)
{
    MirovaEvent event;
    if (header.kind != Kind::Event) {
        problem = "not an event";
        return std::nullopt;
    }
    if (!ReadBody(body, problem, [&](Reader& reader) { return reader.Value(event); }))
        return std::nullopt;
    // The id can be judged only once the event has been read. Both ends of the range are valid;
    // the header's method and call id, sent as 0, are not looked at.
    if (event.dispId < MirovaDispId::kOnStateChangeNotify || event.dispId > MirovaDispId::kOnDisconnectedNotify) {
        problem = "an event of unknown DISPID " + std::to_string(event.dispId);
        return std::nullopt;
    }
    return event;
}

} // namespace MirovaWire
