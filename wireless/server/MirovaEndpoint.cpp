/*
 * Serves clients of a local socket with one I/O thread, while their calls run on the apartment
 * thread. The I/O thread polls and reads bytes into a client's input; TakeCalls cuts whole frames
 * from it and posts one call at a time. The posted task runs Invoke, queues the encoded reply and
 * sets the wake event, which sends the I/O thread round again to write it. Events from sinks leave
 * by the same queue. The two sides meet in that locked queue and the callPending flag, and a
 * closed client's holdings are let go by Release.
 */
#include "wireless/server/MirovaEndpoint.h"

#include "platform/Event.h"
#include "platform/InstanceClaim.h"
#include "platform/LocalSocket.h"
#include "wireless/server/MirovaDebug.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

using MirovaWire::Method;
using MirovaWire::Reply;
using MirovaWire::Request;

// Held through shared pointers by the endpoint's lists and by posted tasks, so a client that is
// closed during its call stays valid until the task has finished with it.
struct MirovaEndpoint::Client {
    int fd = -1;
    int pid = 0;
    std::uint64_t id = 0;
    // The I/O thread's.
    std::vector<std::uint8_t> input;
    // Once set, no more is polled for reading and no more calls are taken; TendClients closes the
    // client when its output is empty.
    bool closeWhenSent = false;
    // Set by the I/O thread when it hands a call over, cleared once its reply is queued.
    std::atomic<bool> callPending{false};
    // The frames to send, queued by the apartment and the threads that fire events.
    std::mutex lock;
    std::deque<std::vector<std::uint8_t>> output;
    // Counts whole frames: a front frame that is partly sent counts in full until its last byte
    // has gone.
    std::size_t queuedBytes = 0;
    std::size_t sentOfFront = 0;
    bool gone = false;
    bool slow = false;
    // The I/O thread's: when the client last sent something, whether it made
    // a call, and whether it came when every slot was taken.
    std::chrono::steady_clock::time_point heard = std::chrono::steady_clock::now();
    bool called = false;
    bool refused = false;
    // The apartment's: the object this client holds and the sinks it advised.
    std::shared_ptr<COvrinMirovaMain> object;
    std::unordered_set<std::uint32_t> cookies;
    std::unordered_set<Platform::Hwnd> windows;

    // False when the frame was not queued: the client is gone or no longer keeps up.
    bool Queue(std::vector<std::uint8_t> frame)
    {
        std::lock_guard guard(lock);
        if (gone || slow)
            return false;
        // The limit is 1,048,576 bytes: with 1,048,000 queued, a frame of 600 would make 1,048,600
        // and is refused. slow stays set even if the queue drains later, because the client has
        // now missed a frame; TendClients then closes it.
        if (queuedBytes + frame.size() > kMaxQueuedBytes) {
            slow = true;
            return false;
        }
        queuedBytes += frame.size();
        output.push_back(std::move(frame));
        return true;
    }
    bool HasOutput()
    {
        std::lock_guard guard(lock);
        return !output.empty();
    }
    bool Slow()
    {
        std::lock_guard guard(lock);
        return slow;
    }
};

namespace {

// Marks an out parameter that the method left alone, so that a written zero still goes into the
// reply and an unwritten value does not.
constexpr std::int32_t kUnwritten = INT32_MIN;
constexpr std::size_t kReadChunk = 64 * 1024;

// Copies the record's memory as it lies, padding included, so Record must be trivially copyable
// and hold no pointers that the other side would follow.
template <typename Record>
std::vector<std::uint8_t> BytesOf(const Record& record)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    return {bytes, bytes + sizeof record};
}

template <typename Record>
const Record* PointerOf(const std::optional<Record>& record)
{
    return record ? &*record : nullptr;
}

// A sink advised by a client: its events join the client's queue.
class ClientSink : public IOvrinMirovaEvents {
public:
    // The client pointer is weak because the client holds the object this sink is handed to; a
    // strong one could keep both alive in a ring. The wake event is shared, so it exists for as
    // long as a sink may set it.
    ClientSink(std::weak_ptr<MirovaEndpoint::Client> client, std::shared_ptr<Platform::Event> wake)
        : client_(std::move(client)), wake_(std::move(wake))
    {
    }
    void Invoke(const MirovaEvent& event) override
    {
        if (const auto client = client_.lock()) {
            // The result of Queue can be ignored: a refused frame means the client is gone or has
            // just been marked slow, and the wake lets the I/O thread close a slow one.
            client->Queue(MirovaWire::EncodeEvent(event));
            wake_->Set();
        }
    }

private:
    std::weak_ptr<MirovaEndpoint::Client> client_;
    std::shared_ptr<Platform::Event> wake_;
};

// The out parameters a method may write; kUnwritten where it wrote none.
struct OutParameters {
    MirovaStatus_e status = static_cast<MirovaStatus_e>(kUnwritten);
    std::int32_t value = kUnwritten;
};

// Runs a method that fills a record; the record goes in the reply only when the method succeeded.
template <typename Record, typename Call>
void WithRecord(Reply& reply, Call call)
{
    Record record{};
    reply.result = call(&record);
    if (reply.result == MirovaResult::kOk)
        reply.record = BytesOf(record);
}

// The methods of the server as a whole. A window registered or unregistered
// is noted on the client, so that its registration ends with it.
void InvokeServerMethod(MirovaEndpoint::Client& client, const Request& request, Reply& reply, OutParameters& out)
{
    COvrinMirovaMain& object = *client.object;
    switch (request.method) {
    case Method::QueryStatus:
        WithRecord<MirovaStatusInfo_t>(reply, [&](MirovaStatusInfo_t* info) { return object.QueryStatus(info); });
        break;
    case Method::SetConfig:
        reply.result = object.SetConfig(PointerOf(request.config), &out.status);
        break;
    case Method::GetConfig:
        WithRecord<MirovaConfig_t>(reply, [&](MirovaConfig_t* config) { return object.GetConfig(config, &out.status); });
        break;
    case Method::RegisterMessageHandler:
        reply.result = object.RegisterMessageHandler(request.window, request.flag, &out.status);
        // Both the call and its status must have succeeded; otherwise the client's set would list
        // a window that it did not register, and Release would unregister it.
        if (reply.result == MirovaResult::kOk && out.status == MIROVA_STATUS_SUCCESS) {
            if (request.flag)
                client.windows.erase(request.window);
            else
                client.windows.insert(request.window);
        }
        break;
    case Method::QueryConnectionList:
        reply.result = object.QueryConnectionList(request.number, &out.value, &out.status);
        break;
    case Method::Shutdown:
        reply.result = object.Shutdown(request.flag, &out.value);
        // Shutdown gives its status through a plain integer, so it is moved from value to status
        // and the reply carries no value. If Shutdown wrote nothing, kUnwritten moves across and
        // the status is left out too.
        out.status = static_cast<MirovaStatus_e>(std::exchange(out.value, kUnwritten));
        break;
    default:
        break;
    }
}

// The methods of one connection.
void InvokeConnectionMethod(COvrinMirovaMain& object, const Request& request, Reply& reply, OutParameters& out)
{
    switch (request.method) {
    case Method::Connect:
        reply.result =
            object.Mirova_Connect(PointerOf(request.display), PointerOf(request.remote), &out.value, &out.status);
        break;
    case Method::Disconnect:
        reply.result = object.Mirova_Disconnect(request.handle, &out.status);
        break;
    case Method::GetConnectionInfo:
        WithRecord<MirovaConnectionInfo_t>(reply, [&](MirovaConnectionInfo_t* info) {
            return object.Mirova_GetConnectionInfo(request.handle, request.number, info, &out.status);
        });
        break;
    case Method::SetConnectionConfig:
        reply.result =
            object.Mirova_SetConnectionConfig(request.handle, PointerOf(request.connectionConfig), &out.status);
        break;
    case Method::GetConnectionConfig:
        WithRecord<MirovaConnectionConfig_t>(reply, [&](MirovaConnectionConfig_t* config) {
            return object.Mirova_GetConnectionConfig(request.handle, config, &out.status);
        });
        break;
    case Method::SendCommand:
        reply.result = object.Mirova_SendCommand(request.handle, request.command, &out.status);
        break;
    default:
        break;
    }
}

// The stub: the request run on the object, its out parameters in the reply.
// The event sinks a client advises are noted on it, so that they end with it.
Reply Invoke(const std::shared_ptr<MirovaEndpoint::Client>& client, const Request& request,
             const std::shared_ptr<Platform::Event>& wake)
{
    // The client's object must be set by now; the task posted in TakeCalls sees to that before it
    // calls Invoke.
    COvrinMirovaMain& object = *client->object;
    Reply reply{request.method, request.callId};
    OutParameters out;
    switch (request.method) {
    case Method::Advise: {
        std::uint32_t cookie = 0;
        reply.result = object.Advise(std::make_shared<ClientSink>(client, wake), &cookie);
        if (reply.result == MirovaResult::kOk) {
            client->cookies.insert(cookie);
            out.value = static_cast<std::int32_t>(cookie);
        }
        break;
    }
    case Method::Unadvise:
        reply.result = object.Unadvise(request.number);
        client->cookies.erase(request.number);
        break;
    case Method::Connect:
    case Method::Disconnect:
    case Method::GetConnectionInfo:
    case Method::SetConnectionConfig:
    case Method::GetConnectionConfig:
    case Method::SendCommand:
        InvokeConnectionMethod(object, request, reply, out);
        break;
    default:
        InvokeServerMethod(*client, request, reply, out);
        break;
    }
    if (out.status != kUnwritten)
        reply.status = out.status;
    if (out.value != kUnwritten)
        reply.value = out.value;
    return reply;
}

// What a client that went held of the object, let go on the apartment thread.
void Release(MirovaEndpoint::Client& client)
{
    // A client that made no call has no object and so nothing to let go. The sets are cleared and
    // the object reset at the end, so a second run would do nothing.
    if (client.object) {
        for (const std::uint32_t cookie : client.cookies)
            client.object->Unadvise(cookie);
        // A killed client never unregisters its windows: their slots go here.
        for (const Platform::Hwnd window : client.windows) {
            auto status = static_cast<MirovaStatus_e>(kUnwritten);
            // The 1 asks for unregistering. The status is not looked at, but the method refuses a
            // null pointer for it.
            client.object->RegisterMessageHandler(window, 1, &status);
        }
    }
    client.cookies.clear();
    client.windows.clear();
    client.object.reset();
}

} // namespace

// Each early return leaves listener_ negative, which is what Listening() reports, with the reason
// in problem_. The claim is taken before the socket is touched, so a second server stops here and
// leaves the path of the running one alone. The thread starts last, when all that it uses is in
// place.
MirovaEndpoint::MirovaEndpoint(MirovaApartment& apartment, ObjectSource object)
    : apartment_(apartment), object_(std::move(object)), claim_("mirovasvc"),
      wake_(std::make_shared<Platform::Event>(true))
{
    const std::filesystem::path path = MirovaWire::SocketPath();
    if (!Platform::FitsSocketAddress(path)) {
        problem_ = "the machine root is too deep for a socket address: " + path.string();
        return;
    }
    if (!claim_.TryClaim()) {
        problem_ = claim_.Problem().empty() ? "another server serves this machine" : claim_.Problem();
        return;
    }
    listener_ = Platform::ListenLocal(path);
    if (listener_ < 0) {
        problem_ = "cannot listen at " + path.string() + ": " + Platform::LocalSocketFailure(path, errno);
        return;
    }
    try {
        thread_ = std::thread([this] { IoThread(); });
    } catch (const std::system_error& error) {
        // No thread to serve the clients: the server does not listen.
        StopListening();
        problem_ = std::string("no thread can be had to serve the clients: ") + error.what();
    }
}

MirovaEndpoint::~MirovaEndpoint()
{
    // The flag is set before the wake, so the I/O thread finds it when its poll returns. After the
    // join nothing else touches finished_, which is why it is read here without a lock.
    stopping_ = true;
    wake_->Set();
    if (thread_.joinable())
        thread_.join();
    // Calls that did not run get no reply: the server ends.
    apartment_.Discard();
    for (const auto& client : finished_)
        Release(*client);
}

void MirovaEndpoint::IoThread()
{
    std::optional<std::chrono::steady_clock::time_point> flushDeadline;
    for (;;) {
        // Runs once, on the first pass that sees the stop, because the deadline is set from then
        // on. Later passes only write out what is queued, until none is left or the time is up.
        if (stopping_ && !flushDeadline)
            flushDeadline = StopListening();
        const bool flushing = std::any_of(clients_.begin(), clients_.end(), [](const auto& c) { return c->HasOutput(); });
        if (flushDeadline && (!flushing || std::chrono::steady_clock::now() >= *flushDeadline))
            break;
        // The clients polled now; Accept adds others.
        const std::vector<std::shared_ptr<Client>> polled(clients_.begin(), clients_.end());
        // Entry 0 is the wake event, entry 1 the listener, and client i of polled sits at i + 2.
        // After StopListening the listener is -1, and poll skips a negative descriptor.
        std::vector<pollfd> fds{{wake_->Fd(), POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& client : polled) {
            // A client with a call pending is not read, so its further calls wait in the socket
            // and hold the sender back. poll reports a hangup or error even when no events are
            // asked for, so its going is still noticed.
            short events = client->HasOutput() ? POLLOUT : 0;
            if (!stopping_ && !client->callPending && !client->closeWhenSent)
                events |= POLLIN;
            fds.push_back({client->fd, events, 0});
        }
        // poll takes a negative timeout as no limit, hence the -1 in normal running and the clamp
        // to 0 when the deadline has just passed. With 2000 ms to flush and 350 gone, it waits at
        // most 1650.
        const int timeout = flushDeadline ? static_cast<int>(std::max<std::int64_t>(
                                                0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       *flushDeadline - std::chrono::steady_clock::now())
                                                       .count()))
                                          : -1;
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        // Reset comes before the queues are looked at again. A frame queued after this point sets
        // the event anew and the next poll returns at once; a reset at the end of the pass could
        // wipe out that signal and leave the frame waiting.
        wake_->Reset();
        if (fds[1].revents & POLLIN)
            Accept();
        ServePolled(polled, fds.data() + 2);
        TendClients();
    }
    for (const auto& client : clients_)
        Close(client, "the server ends");
    clients_.clear();
}

// Called by the constructor when no thread could be started, or else by the I/O thread, so the two
// do not compete for listener_.
std::chrono::steady_clock::time_point MirovaEndpoint::StopListening()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlushMs);
    ::close(std::exchange(listener_, -1));
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing, which would end the process if
    // it left the I/O thread.
    std::filesystem::remove(MirovaWire::SocketPath(), ec);
    return deadline;
}

void MirovaEndpoint::ServePolled(const std::vector<std::shared_ptr<Client>>& polled, const pollfd* fds)
{
    // Accept may have closed one of these clients to make room. Its descriptor is then -1 and its
    // output empty, so Write sends nothing, the receive in Read fails and Close returns at once.
    for (size_t i = 0; i < polled.size(); ++i) {
        const std::shared_ptr<Client>& client = polled[i];
        const short revents = fds[i].revents;
        if (revents & POLLOUT)
            Write(*client);
        // Closed without waiting for the call: the hangup would be reported by every poll until
        // the call ended and keep the loop spinning. The running task still holds the client, and
        // its reply is refused by Queue.
        if ((revents & (POLLHUP | POLLERR)) && client->callPending)
            Close(client, "it went during a call");
        else if (revents & (POLLIN | POLLHUP | POLLERR))
            Read(client);
    }
}

void MirovaEndpoint::TendClients()
{
    for (const std::shared_ptr<Client>& client : clients_) {
        if (client->fd < 0)
            continue;
        // Tried on every pass, not just after a read: input may already hold the next frame when a
        // call ends, and then no new bytes need arrive to announce it.
        if (!client->callPending)
            TakeCalls(client);
        if (client->Slow())
            Close(client, "it does not read what the server sends: dropped");
        else if (client->closeWhenSent && !client->HasOutput())
            Close(client, client->refused ? "every client slot is taken: refused" : "its stream cannot be read on");
    }
    // Closed clients are removed here and not in Close, which is called while loops are still
    // walking the list.
    std::erase_if(clients_, [](const auto& client) { return client->fd < 0; });
}

void MirovaEndpoint::Accept()
{
    for (;;) {
        int pid = 0;
        const int fd = Platform::AcceptLocal(listener_, &pid);
        if (fd < 0 && errno == EACCES) {
            MirovaDebugLine("MirovaEndpoint: refused a client of another user");
            continue;
        }
        if (fd < 0)
            return;
        // Skips clients already closed, since they stay in the list until TendClients removes
        // them; without that, the slot DropIdleClient has just freed would still count as taken.
        const auto count = [&](bool refused) {
            return static_cast<std::size_t>(std::count_if(clients_.begin(), clients_.end(), [&](const auto& c) {
                return c->fd >= 0 && c->refused == refused;
            }));
        };
        bool refused = false;
        // DropIdleClient closes a client as it answers, so it must be asked only when the slots
        // are full. With 256 served and none idle, 16 newcomers are kept to be told so and the
        // next is closed at once.
        if (count(false) >= kMaxClients && !DropIdleClient()) {
            MirovaDebugLine("MirovaEndpoint: refused client of pid %d: all %zu client slots are taken", pid,
                            kMaxClients);
            if (count(true) >= kRefusedRoom) {
                ::close(fd);
                continue;
            }
            refused = true;
        }
        auto client = std::make_shared<Client>();
        client->fd = fd;
        client->pid = pid;
        client->id = nextClient_++;
        client->refused = refused;
        clients_.push_back(std::move(client));
    }
}

void MirovaEndpoint::Read(const std::shared_ptr<Client>& client)
{
    // The size of the largest whole frame. The check comes before each chunk, so input can pass it
    // by up to 65,535 bytes but grows no further until a frame is taken out.
    const std::size_t room = MirovaWire::kHeaderSize + MirovaWire::kMaxBody;
    for (;;) {
        if (client->input.size() >= room)
            return; // one whole frame fits already: the rest waits in the socket
        const std::size_t before = client->input.size();
        client->input.resize(before + kReadChunk);
        const ssize_t got = ::recv(client->fd, client->input.data() + before, kReadChunk, MSG_DONTWAIT);
        // Cuts the buffer back to the bytes that arrived; a failed receive gives -1, which counts
        // as 0.
        client->input.resize(before + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got > 0) {
            client->heard = std::chrono::steady_clock::now();
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Reached at the end of the stream or on a hard error. The line is written only if the
        // bytes left over do not begin with a whole frame.
        if (!client->input.empty() && MirovaWire::ScanFrame(client->input).status != MirovaWire::ScanStatus::Complete)
            MirovaDebugLine("MirovaEndpoint: client %llu ended inside a frame (%zu bytes): dropped",
                            static_cast<unsigned long long>(client->id), client->input.size());
        Close(client, "it went");
        return;
    }
}

void MirovaEndpoint::Write(Client& client)
{
    // Held across the sends, which do not block, so a thread that queues an event waits only
    // briefly.
    std::lock_guard guard(client.lock);
    while (!client.output.empty()) {
        const std::vector<std::uint8_t>& front = client.output.front();
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error; otherwise SIGPIPE would
        // by default end the server.
        const ssize_t sent = ::send(client.fd, front.data() + client.sentOfFront, front.size() - client.sentOfFront,
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (sent < 0) {
            // The peer is gone: what it was sent goes nowhere; the read side closes it.
            client.output.clear();
            client.queuedBytes = 0;
            return;
        }
        // A send may take part of a frame: if 600 of 1000 bytes go, sentOfFront is 600 and the
        // next send offers the last 400. queuedBytes drops by the full 1000 only when the frame is
        // done.
        client.sentOfFront += static_cast<std::size_t>(sent);
        if (client.sentOfFront == front.size()) {
            client.queuedBytes -= front.size();
            client.output.pop_front();
            client.sentOfFront = 0;
        }
    }
}

void MirovaEndpoint::TakeCalls(const std::shared_ptr<Client>& client)
{
    // Handing over a call sets callPending and so ends the loop; it goes round again only after a
    // request that was answered without reaching the object.
    while (!client->callPending && !client->closeWhenSent) {
        const MirovaWire::Scan scan = MirovaWire::ScanFrame(client->input);
        if (scan.status == MirovaWire::ScanStatus::Incomplete)
            return;
        // With a bad header there is no telling where the next frame starts, so the client is
        // answered and then closed.
        if (scan.status == MirovaWire::ScanStatus::Invalid) {
            MirovaDebugLine("MirovaEndpoint: client %llu sent %s", static_cast<unsigned long long>(client->id),
                            scan.problem.c_str());
            Refuse(*client, scan.header, MirovaResult::kBadStubData);
            client->closeWhenSent = true;
            return;
        }
        // Looked at only once a whole frame is there, because the answer needs that frame's method
        // and call id.
        if (client->refused) {
            // Its first call learns why it is not served; then it goes.
            Refuse(*client, scan.header, MirovaResult::kServerTooBusy);
            client->closeWhenSent = true;
            return;
        }
        client->called = true;
        // The span points into input, so the request must be decoded before the frame is erased
        // from it.
        const std::span<const std::uint8_t> body(client->input.data() + MirovaWire::kHeaderSize,
                                                 scan.header.bodySize);
        std::string problem;
        std::optional<Request> request = MirovaWire::DecodeRequest(scan.header, body, problem);
        client->input.erase(client->input.begin(), client->input.begin() + static_cast<std::ptrdiff_t>(scan.size));
        if (scan.header.kind != MirovaWire::Kind::Request) {
            MirovaDebugLine("MirovaEndpoint: client %llu sent a frame that is no call", static_cast<unsigned long long>(client->id));
            client->closeWhenSent = true;
            return;
        }
        // The frame's bounds were sound and it has been removed, so the stream can be read on;
        // only this call fails. A known method means that its body was bad, an unknown one that
        // there is no such method.
        if (!request) {
            MirovaDebugLine("MirovaEndpoint: client %llu: %s", static_cast<unsigned long long>(client->id),
                            problem.c_str());
            Refuse(*client, scan.header,
                   MirovaWire::IsMethod(scan.header.method) ? MirovaResult::kBadStubData : MirovaResult::kInvalidMethod);
            continue;
        }
        // Set before the post: the apartment could otherwise finish the call and clear the flag
        // first, and setting it afterwards would leave the client waiting for good.
        client->callPending = true;
        apartment_.Post([this, client, request = std::move(*request)] {
            // The object is fetched at the first call and kept, so later calls of this client
            // reach the same one.
            if (!client->object)
                client->object = object_();
            // The reply is queued before the flag is cleared, so it goes out ahead of the reply to
            // the client's next call. The wake comes last, when the I/O thread can see both
            // changes.
            client->Queue(MirovaWire::EncodeReply(Invoke(client, request, wake_)));
            client->callPending = false;
            wake_->Set();
        });
    }
}

bool MirovaEndpoint::DropIdleClient()
{
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<Client> idlest;
    for (const auto& client : clients_) {
        // A client with a call running or frames still to receive is not idle, however long it has
        // been silent, and refused ones hold no slot that could be freed.
        if (client->fd < 0 || client->refused || client->callPending || client->HasOutput() ||
            now - client->heard < std::chrono::milliseconds(kIdleDropMs))
            continue;
        // One that never called goes before one that did; then the longest silent.
        if (!idlest || (idlest->called && !client->called) ||
            (idlest->called == client->called && client->heard < idlest->heard))
            idlest = client;
    }
    if (!idlest)
        return false;
    Close(idlest, "it was idle while every client slot was taken: dropped");
    return true;
}

void MirovaEndpoint::Refuse(Client& client, const MirovaWire::Header& header, HRESULT result)
{
    // Returns the caller's own method number and call id, so that it can match the answer to its
    // call.
    client.Queue(MirovaWire::EncodeReply({static_cast<Method>(header.method), header.callId, result}));
}

void MirovaEndpoint::Close(const std::shared_ptr<Client>& client, const char* why)
{
    // A negative descriptor marks a closed client, so closing it again does nothing and its
    // holdings are handed over once.
    if (client->fd < 0)
        return;
    MirovaDebugLine("MirovaEndpoint: client %llu (pid %d) closed: %s", static_cast<unsigned long long>(client->id),
                    client->pid, why);
    ::close(std::exchange(client->fd, -1));
    {
        std::lock_guard guard(client->lock);
        // The client's sinks stay advised until Release has run; from here on Queue turns their
        // events away.
        client->gone = true;
        client->output.clear();
        client->queuedBytes = 0;
    }
    // While the server stops, the message loop has ended and a posted task would not run, so the
    // destructor releases these clients. Otherwise Release is posted, which puts it behind a call
    // of this client that is still queued, on the thread that owns its object, cookies and
    // windows.
    if (stopping_)
        finished_.push_back(client);
    else
        apartment_.Post([client] { Release(*client); });
}
