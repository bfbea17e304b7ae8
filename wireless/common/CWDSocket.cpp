/*
 * Wraps one IPv4 TCP or UDP descriptor: Create opens it, then Bind, Listen and Accept serve the
 * receiving side, while Connect or ConnectWithin serve the calling side. Failed system calls
 * mostly pass through Result, which keeps errno for LastError; an argument refused early leaves
 * the earlier error in place. The timed operations rest on Wait, a poll of the single descriptor.
 * Sends carry MSG_NOSIGNAL, so a peer that has gone shows up as an error and not as a SIGPIPE,
 * which by default ends the process.
 */
#include "wireless/common/CWDSocket.h"

#include "platform/System.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// inet_pton takes only dotted numbers, so a host name is refused, as is null, before the socket is
// touched.
bool MakeAddress(const char* text, std::uint16_t port, sockaddr_in& address)
{
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return text && ::inet_pton(AF_INET, text, &address.sin_addr) == 1;
}

// The caller's system call fills address while its result is being passed in. As address is a
// reference, it is read only after that call, whatever the order of evaluation.
bool AddressText(int result, const sockaddr_in& address, char* text, size_t size)
{
    return result == 0 && address.sin_family == AF_INET &&
           ::inet_ntop(AF_INET, &address.sin_addr, text, static_cast<socklen_t>(size)) != nullptr;
}

} // namespace

CWDSocket::~CWDSocket()
{
    Close();
}

int CWDSocket::Result(long result)
{
    // errno is saved at once, since a later library call may overwrite it. Success does not clear
    // lastError_, so it means something only after a failure.
    if (result < 0)
        lastError_ = errno;
    return static_cast<int>(result);
}

bool CWDSocket::Create(int kind)
{
    // Closing comes before the check of kind, so a refused kind also leaves the object closed.
    Close();
    if (kind != kTcp && kind != kUdp)
        return false;
    fd_ = Result(::socket(AF_INET, (kind == kTcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC,
                          kind == kTcp ? IPPROTO_TCP : IPPROTO_UDP));
    return fd_ >= 0;
}

bool CWDSocket::Bind(const char* text, std::uint16_t port)
{
    sockaddr_in address;
    if (!MakeAddress(text, port, address))
        return false;
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT. It
    // has to be set before bind to have that effect.
    const int reuse = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    return Result(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address)) == 0;
}

bool CWDSocket::Listen(int backlog)
{
    return Result(::listen(fd_, backlog)) == 0;
}

bool CWDSocket::Accept(CWDSocket& connection)
{
    connection.Close();
    // Result runs on the listener, so a failed accept is found in the listener's LastError, not in
    // that of connection.
    connection.fd_ = Result(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    return connection.fd_ >= 0;
}

bool CWDSocket::Connect(const char* text, std::uint16_t port)
{
    sockaddr_in address;
    if (!MakeAddress(text, port, address))
        return false;
    return Result(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address)) == 0;
}

bool CWDSocket::ConnectWithin(const char* text, std::uint16_t port, int timeoutMs)
{
    sockaddr_in address;
    if (!MakeAddress(text, port, address) || !SetNonBlocking(true))
        return false;
    bool connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    int error = connected ? 0 : errno;
    if (error == EINPROGRESS) {
        // The time-out is assumed first: unless Wait reports the socket writable, this value
        // stands. Writable only means that the attempt has ended; SO_ERROR then replaces the value
        // with 0 or the reason for the failure.
        error = ETIMEDOUT;
        socklen_t length = sizeof error;
        if (Wait(POLLOUT, std::max(timeoutMs, 1)) == 1 && ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        connected = error == 0;
    }
    if (!connected)
        lastError_ = error;
    // SetNonBlocking(false) stands first so that blocking mode is restored after a failed connect
    // too.
    return SetNonBlocking(false) && connected;
}

int CWDSocket::Send(const void* bytes, int count)
{
    if (fd_ < 0 || count < 0)
        return -1;
    return Result(::send(fd_, bytes, static_cast<size_t>(count), MSG_NOSIGNAL));
}

int CWDSocket::Receive(void* buffer, int count)
{
    if (count == 0)
        return 0;
    if (fd_ < 0 || count < 0)
        return -1;
    // MSG_WAITALL holds the call until count bytes have come, but a closing peer, an error or a
    // signal can still cut it short, so callers must compare the result with count.
    return Result(::recv(fd_, buffer, static_cast<size_t>(count), MSG_WAITALL));
}

int CWDSocket::ReceiveSome(void* buffer, int count)
{
    if (fd_ < 0 || count <= 0)
        return -1;
    long received;
    do
        received = ::recv(fd_, buffer, static_cast<size_t>(count), 0);
    while (received < 0 && errno == EINTR);
    return Result(received);
}

int CWDSocket::SendMsg(const void* first, size_t firstLength, const void* second, size_t secondLength)
{
    if (fd_ < 0)
        return -1;
    // Gathering both buffers in one call makes them a single datagram on a UDP socket, without
    // copying them together. The casts only satisfy iovec; sendmsg does not write to the buffers.
    iovec parts[2] = {{const_cast<void*>(first), firstLength}, {const_cast<void*>(second), secondLength}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    return Result(::sendmsg(fd_, &message, MSG_NOSIGNAL));
}

bool CWDSocket::SendAll(const void* bytes, size_t count, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole transfer, so a peer that takes a few bytes at a time cannot
    // extend it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* next = static_cast<const char*>(bytes);
    while (count > 0 && fd_ >= 0) {
        // MSG_DONTWAIT keeps this single send from blocking past the deadline, even on a blocking
        // socket.
        const long sent = ::send(fd_, next, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            next += sent;
            count -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            lastError_ = errno;
            return false;
        }
        // The remainder is rounded down to whole milliseconds, and 0 has to end the loop here:
        // Wait would take it as no limit at all.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || Wait(POLLOUT, static_cast<int>(left)) <= 0) {
            lastError_ = ETIMEDOUT;
            return false;
        }
    }
    return count == 0;
}

int CWDSocket::Wait(short events, int timeoutMs)
{
    if (fd_ < 0)
        return -1;
    pollfd entry{fd_, events, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, timeoutMs < 1 ? -1 : timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return Result(ready);
    // poll also reports errors and hang-ups that were not asked for; when only those are set, the
    // result is -1.
    return (entry.revents & events) ? 1 : -1;
}

int CWDSocket::WaitReadable(int timeoutMs)
{
    return Wait(POLLIN, timeoutMs);
}

int CWDSocket::WaitWritable(int timeoutMs)
{
    return Wait(POLLOUT, timeoutMs);
}

bool CWDSocket::GetLocalAddress(char* text, size_t size) const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    return AddressText(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), address, text, size);
}

bool CWDSocket::GetPeerAddress(char* text, size_t size) const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    return AddressText(::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length), address, text, size);
}

std::uint16_t CWDSocket::LocalPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool CWDSocket::SetNonBlocking(bool on)
{
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0)
        return Result(flags) >= 0;
    return Result(::fcntl(fd_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK)) == 0;
}

bool CWDSocket::SetNoDelay()
{
    const int on = 1;
    return Result(::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on)) == 0;
}

bool CWDSocket::AddToQoSFlow()
{
    if (fd_ >= 0 && Platform::AddSocketToQoSFlow(fd_))
        return true;
    lastError_ = errno;
    return false;
}

void CWDSocket::Shutdown()
{
    // fd_ stays valid here, so the system cannot give the number to another file while a second
    // thread is still using it.
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void CWDSocket::Close()
{
    if (fd_ < 0)
        return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
}
