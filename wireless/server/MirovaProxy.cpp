/*
 * Carries calls to the server's object over a local socket and brings back replies and events.
 * Create connects to a listening server, or has StartServer launch one and retries until a
 * deadline. Call sends a numbered request and sleeps until ReadThread stores its reply, the
 * connection ends or time runs out; ReadThread also queues events, which EventThread hands to the
 * sinks. What the threads share changes under lock_, and changed_ wakes both the caller and
 * EventThread. Locks are taken in the order adviseLock_, callLock_, lock_, so Call must not be
 * entered with either of the last two held.
 */
#include "wireless/server/MirovaProxy.h"

#include "platform/LocalSocket.h"
#include "platform/Process.h"
#include "platform/Service.h"
#include "wireless/server/MirovaRegistration.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

using MirovaWire::Method;
using MirovaWire::Reply;
using MirovaWire::Request;

namespace {

// The pause between connection attempts in Create; with kActivationMs at 5000 it allows about 250
// of them.
constexpr int kRetryMs = 20;

// Copies only a record of exactly the expected size, so memcpy cannot read past the reply's bytes.
// Any other size leaves the caller's struct as it was.
template <typename Record>
void CopyOut(const Reply& reply, Record* record)
{
    if (record && reply.record.size() == sizeof(Record))
        std::memcpy(static_cast<void*>(record), reply.record.data(), sizeof(Record));
}

template <typename Value>
void CopyOut(const std::optional<std::int32_t>& written, Value* value)
{
    if (value && written)
        *value = static_cast<Value>(*written);
}

// A connection to the server; -1 with errno when nobody listens.
int ConnectServer()
{
    return Platform::ConnectLocal(MirovaWire::SocketPath());
}

// ENOENT means there is no socket file, ECONNREFUSED that a file is there with no listener behind
// it. Only these two errors make Create start a server.
bool NobodyListens(int error)
{
    return error == ENOENT || error == ECONNREFUSED;
}

// Starts the server as COM does; MirovaResult::kOk when it was started.
HRESULT StartServer(std::string& problem)
{
    // A named service wins over the LocalServer32 program. When it does not start, that is the
    // result: the program is not tried in its place.
    const std::string service = MirovaRegistration::LocalService();
    if (!service.empty()) {
        using Platform::ServiceManager::StartResult;
        const StartResult started = Platform::ServiceManager::StartService(service);
        if (started == StartResult::Running || started == StartResult::AlreadyRunning)
            return MirovaResult::kOk;
        problem = "the service " + service + " did not start";
        return MirovaResult::kServerExecFailure;
    }
    const auto server = MirovaRegistration::LocalServer();
    if (!server) {
        problem = "the class is not registered";
        return MirovaResult::kClassNotRegistered;
    }
    // COM passes -Embedding to a local server it launches, and the program gets the same here.
    // Success means only that the process was started; Create still has to wait for its socket.
    if (!Platform::StartProcessWithoutConsole(*server, {"-Embedding"})) {
        problem = "cannot start " + server->string();
        return MirovaResult::kServerExecFailure;
    }
    return MirovaResult::kOk;
}

} // namespace

std::unique_ptr<MirovaProxy> MirovaProxy::Create(HRESULT& result, std::string& problem, Activation activation)
{
    // A socket address holds its path in a small fixed array. Checking the length first avoids
    // starting a server that could never be reached.
    if (!Platform::FitsSocketAddress(MirovaWire::SocketPath())) {
        result = MirovaResult::kServerExecFailure;
        problem = "the machine root is too deep for a socket address: " + MirovaWire::SocketPath().string();
        return nullptr;
    }
    int fd = ConnectServer();
    // This test and the ones below read the errno that ConnectServer left, so nothing that may
    // change it can go between them. A link or a plain file at the path would not go away by
    // waiting, hence the early returns.
    if (fd < 0 && errno == ELOOP) {
        result = MirovaResult::kServerExecFailure;
        problem = "the server's socket " + MirovaWire::SocketPath().string() +
                  " is reached through a symbolic link: no server of this machine is there";
        return nullptr;
    }
    if (fd < 0 && errno == ENOTSOCK) {
        result = MirovaResult::kServerExecFailure;
        problem = "the server's socket " + MirovaWire::SocketPath().string() +
                  " cannot be used: " + Platform::LocalSocketFailure(MirovaWire::SocketPath(), ENOTSOCK);
        return nullptr;
    }
    if (fd < 0 && NobodyListens(errno) && activation == Activation::RunningOnly) {
        result = MirovaResult::kUnavailable;
        problem = "no server is running (nothing listens at " + MirovaWire::SocketPath().string() + ")";
        return nullptr;
    }
    if (fd < 0 && NobodyListens(errno)) {
        result = StartServer(problem);
        if (result != MirovaResult::kOk)
            return nullptr;
    }
    // Counted from after the start attempt, so a slow StartService does not shorten the wait.
    // Errors that started nothing are retried here too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kActivationMs);
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
        fd = ConnectServer();
    }
    if (fd < 0) {
        result = MirovaResult::kServerExecFailure;
        problem = "the server did not answer at " + MirovaWire::SocketPath().string() + ": " + std::strerror(errno);
        return nullptr;
    }
    result = MirovaResult::kOk;
    return std::unique_ptr<MirovaProxy>(new MirovaProxy(fd));
}

MirovaProxy::MirovaProxy(int fd) : fd_(fd)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0)
        serverPid_ = peer.pid;
    // Both threads use lock_, changed_ and the queues, so they start in the body, once every
    // member has been constructed.
    reader_ = std::thread([this] { ReadThread(); });
    dispatcher_ = std::thread([this] { EventThread(); });
}

// Must not run on the event thread, so not from a sink or the OnDisconnected handler: a thread
// cannot join itself. stopping_ is set before the shutdown so that EventThread does not report the
// closing socket as a lost server, and the descriptor is closed only after the reader has finished
// with it.
MirovaProxy::~MirovaProxy()
{
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    dispatcher_.join();
    ::close(fd_);
}

void MirovaProxy::ReadThread()
{
    std::vector<std::uint8_t> input;
    std::uint8_t chunk[16 * 1024];
    for (;;) {
        // Scans what is buffered before receiving again, as one recv may bring several frames or
        // part of one. With one and a half frames in input, the first is handled and erased, and
        // the half stays until more bytes complete it.
        const MirovaWire::Scan scan = MirovaWire::ScanFrame(input);
        if (scan.status == MirovaWire::ScanStatus::Invalid)
            break;
        if (scan.status == MirovaWire::ScanStatus::Incomplete) {
            if (!Platform::WaitReadable(fd_, -1))
                break;
            // A wakeup that brings no data gives EAGAIN and goes back to waiting; 0 is the end of
            // the server's stream.
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got <= 0)
                break;
            input.insert(input.end(), chunk, chunk + got);
            continue;
        }
        // A view into input, so the frame may be erased only after it has been decoded.
        const std::span<const std::uint8_t> body(input.data() + MirovaWire::kHeaderSize, scan.header.bodySize);
        std::string problem;
        bool understood = false;
        if (scan.header.kind == MirovaWire::Kind::Event) {
            if (auto event = MirovaWire::DecodeEvent(scan.header, body, problem)) {
                std::lock_guard lock(lock_);
                events_.push_back(*event);
                understood = true;
            }
        } else if (auto reply = MirovaWire::DecodeReply(scan.header, body, problem)) {
            std::lock_guard lock(lock_);
            // waitingFor_ is 0 between calls and ids begin at 1, so a reply to a finished call
            // does not match and ends the connection.
            understood = reply->callId == waitingFor_;
            if (understood)
                reply_ = std::move(*reply);
        }
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(scan.size));
        changed_.notify_all();
        if (!understood)
            break; // the server said something it cannot have meant: it is not trusted further
    }
    Disconnected();
}

void MirovaProxy::Disconnected()
{
    {
        std::lock_guard lock(lock_);
        connected_ = false;
    }
    changed_.notify_all();
}

void MirovaProxy::OnDisconnected(std::function<void()> handler)
{
    std::lock_guard lock(lock_);
    onDisconnected_ = std::move(handler);
}

// Sinks run here and not on ReadThread so that a sink may make a call of its own: the reader stays
// free to take in the reply.
void MirovaProxy::EventThread()
{
    std::unique_lock lock(lock_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !events_.empty() || !connected_; });
        // Queued events are handed out even after a stop or a disconnect; only an empty queue ends
        // the thread.
        if (events_.empty()) {
            // The server went while the proxy lives: whoever asked is told.
            if (!stopping_ && onDisconnected_) {
                // Taken out and run without lock_, so the handler can use methods of the proxy
                // that lock it again.
                const std::function<void()> handler = std::exchange(onDisconnected_, {});
                lock.unlock();
                handler();
            }
            return;
        }
        // The sinks are copied under the lock and invoked without it. The copies keep them alive,
        // so a sink that Unadvise removes meanwhile still gets this event.
        const MirovaEvent event = events_.front();
        events_.pop_front();
        std::vector<std::shared_ptr<IOvrinMirovaEvents>> sinks;
        for (const auto& [cookie, sink] : sinks_)
            sinks.push_back(sink);
        lock.unlock();
        for (const auto& sink : sinks)
            sink->Invoke(event);
        lock.lock();
    }
}

void MirovaProxy::SetCallTimeout(int timeoutMs)
{
    std::lock_guard lock(lock_);
    callTimeoutMs_ = timeoutMs;
}

// callLock_ is held until the end, because reply_ and waitingFor_ have room for one call. When the
// transport fails, reply stays untouched and the callers' CopyOut finds nothing to copy.
HRESULT MirovaProxy::Call(Request request, Reply& reply)
{
    std::lock_guard call(callLock_);
    std::unique_lock lock(lock_);
    if (!connected_)
        return MirovaResult::kDisconnected;
    const int timeoutMs = callTimeoutMs_;
    // Sending and waiting share one deadline: with a limit of 200 ms, a send that takes 150 leaves
    // 50 for the reply. Time spent waiting for callLock_ does not count.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    request.callId = nextCallId_++;
    const auto frame = MirovaWire::EncodeRequest(request);
    if (!frame)
        return MirovaResult::kInvalidArg; // more than a frame carries
    // Set before sending, since the reply can arrive before SendAll returns and ReadThread would
    // otherwise reject it.
    waitingFor_ = request.callId;
    reply_.reset();
    lock.unlock();
    const bool sent = Platform::SendAll(fd_, frame->data(), frame->size(), timeoutMs);
    lock.lock();
    const auto answered = [&] { return reply_.has_value() || !connected_ || !sent; };
    // A failed send ends the wait at once; it counts as a timeout only if the deadline has passed,
    // and as a disconnect otherwise.
    bool timedOut = false;
    if (timeoutMs < 0)
        changed_.wait(lock, answered);
    else
        timedOut = !changed_.wait_until(lock, deadline, answered) ||
                   (!sent && std::chrono::steady_clock::now() >= deadline);
    waitingFor_ = 0;
    if (timedOut) {
        // The server holds the call: what it answers later, if ever, is not
        // this proxy's business any more. It lets go of the server.
        ::shutdown(fd_, SHUT_RDWR);
        return MirovaResult::kTimeout;
    }
    if (!reply_)
        return MirovaResult::kDisconnected;
    reply = std::move(*reply_);
    reply_.reset();
    return reply.result;
}

// The status is copied before the reply is moved away, and also when the server's HRESULT is a
// failure, as long as the reply carries one.
HRESULT MirovaProxy::CallForStatus(const Request& request, MirovaStatus_e* status, Reply* replyOut)
{
    Reply reply;
    const HRESULT result = Call(request, reply);
    CopyOut(reply.status, status);
    if (replyOut)
        *replyOut = std::move(reply);
    return result;
}

HRESULT MirovaProxy::QueryStatus(MirovaStatusInfo_t* info)
{
    Reply reply;
    const HRESULT result = Call({Method::QueryStatus}, reply);
    CopyOut(reply, info);
    return result;
}

// A null status is refused before anything is sent. A null config is not: the request then goes
// out with its config unset.
HRESULT MirovaProxy::SetConfig(const MirovaConfig_t* config, MirovaStatus_e* status)
{
    if (!status)
        return MirovaResult::kPointer;
    Request request{Method::SetConfig};
    if (config)
        request.config = *config;
    return CallForStatus(request, status);
}

HRESULT MirovaProxy::GetConfig(MirovaConfig_t* config, MirovaStatus_e* status)
{
    if (!config || !status)
        return MirovaResult::kPointer;
    Reply reply;
    const HRESULT result = CallForStatus({Method::GetConfig}, status, &reply);
    CopyOut(reply, config);
    return result;
}

HRESULT MirovaProxy::RegisterMessageHandler(Platform::Hwnd window, std::int32_t bUnregister, MirovaStatus_e* status)
{
    if (!status)
        return MirovaResult::kPointer;
    Request request{Method::RegisterMessageHandler};
    request.window = window;
    request.flag = bUnregister;
    return CallForStatus(request, status);
}

HRESULT MirovaProxy::QueryConnectionList(std::uint32_t index, MirovaHandle* handle, MirovaStatus_e* status)
{
    if (!handle || !status)
        return MirovaResult::kPointer;
    Request request{Method::QueryConnectionList};
    request.number = index;
    Reply reply;
    const HRESULT result = CallForStatus(request, status, &reply);
    CopyOut(reply.value, handle);
    return result;
}

HRESULT MirovaProxy::Shutdown(std::int32_t bForce, std::int32_t* status)
{
    if (!status)
        return MirovaResult::kPointer;
    Request request{Method::Shutdown};
    request.flag = bForce;
    Reply reply;
    const HRESULT result = Call(request, reply);
    CopyOut(reply.status, status);
    return result;
}

HRESULT MirovaProxy::Mirova_Connect(const MirovaDisplayDesc_t* display, const MirovaRemoteDeviceDesc_t* remote,
                                    MirovaHandle* handle, MirovaStatus_e* status)
{
    if (!handle || !status)
        return MirovaResult::kPointer;
    Request request{Method::Connect};
    if (display)
        request.display = *display;
    if (remote)
        request.remote = *remote;
    Reply reply;
    const HRESULT result = CallForStatus(request, status, &reply);
    CopyOut(reply.value, handle);
    return result;
}

HRESULT MirovaProxy::Mirova_Disconnect(MirovaHandle handle, MirovaStatus_e* status)
{
    if (!status)
        return MirovaResult::kPointer;
    Request request{Method::Disconnect};
    request.handle = handle;
    return CallForStatus(request, status);
}

HRESULT MirovaProxy::Mirova_GetConnectionInfo(MirovaHandle handle, std::uint32_t flags, MirovaConnectionInfo_t* info,
                                              MirovaStatus_e* status)
{
    if (!info || !status)
        return MirovaResult::kPointer;
    // The request's number holds the flags here, the index in QueryConnectionList and the server's
    // cookie in Unadvise.
    Request request{Method::GetConnectionInfo};
    request.handle = handle;
    request.number = flags;
    Reply reply;
    const HRESULT result = CallForStatus(request, status, &reply);
    CopyOut(reply, info);
    return result;
}

HRESULT MirovaProxy::Mirova_SetConnectionConfig(MirovaHandle handle, const MirovaConnectionConfig_t* config,
                                                MirovaStatus_e* status)
{
    if (!status)
        return MirovaResult::kPointer;
    Request request{Method::SetConnectionConfig};
    request.handle = handle;
    if (config)
        request.connectionConfig = *config;
    return CallForStatus(request, status);
}

HRESULT MirovaProxy::Mirova_GetConnectionConfig(MirovaHandle handle, MirovaConnectionConfig_t* config,
                                                MirovaStatus_e* status)
{
    if (!config || !status)
        return MirovaResult::kPointer;
    Request request{Method::GetConnectionConfig};
    request.handle = handle;
    Reply reply;
    const HRESULT result = CallForStatus(request, status, &reply);
    CopyOut(reply, config);
    return result;
}

HRESULT MirovaProxy::Mirova_SendCommand(MirovaHandle handle, std::u16string_view command, MirovaStatus_e* status)
{
    if (!status)
        return MirovaResult::kPointer;
    Request request{Method::SendCommand};
    request.handle = handle;
    request.command = command;
    return CallForStatus(request, status);
}

HRESULT MirovaProxy::Advise(std::shared_ptr<IOvrinMirovaEvents> sink, std::uint32_t* cookie)
{
    if (!sink || !cookie)
        return MirovaResult::kPointer;
    // Held across the round trip, so that two first sinks arriving together cause a single advise
    // at the server.
    std::lock_guard call(adviseLock_);
    if (!serverCookie_) {
        Reply reply;
        const HRESULT result = Call({Method::Advise}, reply);
        if (result != MirovaResult::kOk || !reply.value)
            return result == MirovaResult::kOk ? MirovaResult::kFail : result;
        serverCookie_ = static_cast<std::uint32_t>(*reply.value);
    }
    // The sink is added only once the server has accepted. Cookies are the proxy's own: the first
    // two sinks get 1 and 2, while the server knows one cookie for both.
    std::lock_guard lock(lock_);
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, std::move(sink));
    return MirovaResult::kOk;
}

HRESULT MirovaProxy::Unadvise(std::uint32_t cookie)
{
    std::lock_guard call(adviseLock_);
    bool last = false;
    {
        std::lock_guard lock(lock_);
        if (!sinks_.erase(cookie))
            return MirovaResult::kNoConnection;
        last = sinks_.empty();
    }
    if (!last || !serverCookie_)
        return MirovaResult::kOk;
    Request request{Method::Unadvise};
    // The cookie is forgotten before the answer is known, so even after a failed call the next
    // Advise asks the server for a new one.
    request.number = *std::exchange(serverCookie_, std::nullopt);
    Reply reply;
    return Call(request, reply);
}
