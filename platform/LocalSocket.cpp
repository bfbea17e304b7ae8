#include "platform/LocalSocket.h"

#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/WindowsPath.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

namespace fs = std::filesystem;

namespace {

bool MakeAddress(const fs::path& path, sockaddr_un& address)
{
    const std::string& text = path.native();
    if (text.empty() || text.size() + 1 > sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

int NewSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Connects without waiting: a local listener takes the connection at once,
// or its backlog is full (EAGAIN).
int Connect(const sockaddr_un& address)
{
    const int fd = NewSocket();
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

bool WaitFor(int fd, short events, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0)
            wait = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                       .count()));
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready > 0)
            return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Whether a socket path of the machine is reached through a symbolic link,
// at its name or at a folder on the way: such a link may lead to another
// machine's listener, or to one outside every machine.
bool LinkedInMachine(const fs::path& path)
{
    const fs::path relative = path.lexically_normal().lexically_relative(MachineRoot().lexically_normal());
    const bool inMachine = !relative.empty() && relative != "." && *relative.begin() != "..";
    return inMachine && HasLinkBelowRoot(path);
}

// What stands at the path in place of a socket; nullptr for nothing or a socket.
const char* NonSocketAt(const fs::path& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || S_ISSOCK(st.st_mode))
        return nullptr;
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISREG(st.st_mode))
        return "a file";
    if (S_ISLNK(st.st_mode))
        return "a symbolic link";
    return "a device";
}

} // namespace

bool FitsSocketAddress(const fs::path& path)
{
    sockaddr_un address;
    return MakeAddress(path, address);
}

int ListenLocal(const fs::path& path)
{
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return -1;
    // Never made through a link: the folder is made in the machine (a link on
    // the way is reported), and no link may stand on the way or at the name.
    CreateFolders(path.parent_path());
    if (LinkedInMachine(path)) {
        errno = ELOOP;
        return -1;
    }
    // A socket file that nobody serves is a leftover of a listener that ended.
    if (const int probe = Connect(address); probe >= 0 || errno == EAGAIN) {
        if (probe >= 0)
            ::close(probe);
        errno = EADDRINUSE;
        return -1;
    }
    // Nothing but a socket is replaced: a FIFO or a folder there is refused.
    if (NonSocketAt(path)) {
        errno = ENOTSOCK;
        return -1;
    }
    ::unlink(path.c_str());
    const int fd = NewSocket();
    if (fd < 0)
        return -1;
    // Made 0600 from the start: nobody else can connect in between.
    const mode_t previous = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int AcceptLocal(int listener, int* peerPid)
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        (peer.uid != ::geteuid() && peer.uid != 0)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    if (peerPid)
        *peerPid = peer.pid;
    return fd;
}

int ConnectLocal(const fs::path& path)
{
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return -1;
    if (LinkedInMachine(path)) {
        errno = ELOOP;
        return -1;
    }
    const int fd = Connect(address);
    if (fd < 0 && errno != EAGAIN && NonSocketAt(path))
        errno = ENOTSOCK;
    return fd;
}

std::string LocalSocketFailure(const fs::path& path, int error)
{
    if (error == ENOTSOCK)
        if (const char* what = NonSocketAt(path))
            return std::string(what) + " stands there, not a socket";
    if (error == ELOOP)
        return "it is reached through a symbolic link";
    return std::strerror(error);
}

bool WaitReadable(int fd, int timeoutMs)
{
    return WaitFor(fd, POLLIN, timeoutMs);
}

bool WaitWritable(int fd, int timeoutMs)
{
    return WaitFor(fd, POLLOUT, timeoutMs);
}

bool SendAll(int fd, const void* data, size_t size, int timeoutMs)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && errno == EAGAIN) {
            if (!WaitWritable(fd, timeoutMs))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace Platform
