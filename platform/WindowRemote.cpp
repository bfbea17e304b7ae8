// Windows of other processes, reached through the desktop: the addresses of
// their threads' sockets (cached), posts to them and data blocks sent to
// them with the wait for the answer.
#include "platform/WindowInternal.h"

#include "platform/DesktopEntry.h"
#include "platform/Diagnostics.h"
#include "platform/WindowWire.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>

namespace Platform::WindowImpl {

namespace fs = std::filesystem;
using WindowWire::SocketAddress;

namespace {

constexpr size_t kMaxCachedRemotes = 256; // socket addresses of other processes' windows kept

struct RemoteWindow {
    SocketAddress address;
    fs::path entryPath;
};

struct RemoteCache {
    std::mutex mutex;
    std::unordered_map<Hwnd, RemoteWindow> windows;
};

RemoteCache& Remotes()
{
    static auto* cache = new RemoteCache;
    return *cache;
}

// The socket of a published window of another process. The address is
// cached; the entry's presence is checked every time, so a destroyed
// window is noticed at once.
std::optional<SocketAddress> ResolveRemote(Hwnd hwnd)
{
    auto& cache = Remotes();
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.windows.find(hwnd);
        if (it != cache.windows.end()) {
            if (::access(it->second.entryPath.c_str(), F_OK) == 0)
                return it->second.address;
            cache.windows.erase(it);
            return std::nullopt;
        }
    }
    auto entry = DesktopStore::Read(hwnd);
    if (!entry)
        return std::nullopt;
    auto address = WindowWire::AbstractAddress(entry->socketName);
    if (!address)
        return std::nullopt;
    std::lock_guard lock(cache.mutex);
    if (cache.windows.size() >= kMaxCachedRemotes)
        cache.windows.clear(); // windows come and go; the cache only saves a file read
    cache.windows[hwnd] = RemoteWindow{*address, DesktopStore::EntryPath(DesktopStore::WindowsDir(), hwnd)};
    return address;
}

void ForgetRemote(Hwnd hwnd)
{
    auto& cache = Remotes();
    std::lock_guard lock(cache.mutex);
    cache.windows.erase(hwnd);
}

// Reads the handler's result from the reply end; nullopt when the receiver
// closed it unanswered or the deadline passed.
std::optional<LResult> AwaitResult(int fd, const Deadline& deadline)
{
    LResult result = 0;
    size_t got = 0;
    while (got < sizeof result) {
        if (!WaitReadable(fd, deadline))
            return std::nullopt;
        ssize_t n = ::recv(fd, reinterpret_cast<char*>(&result) + got, sizeof result - got, MSG_DONTWAIT);
        if (n == 0)
            return std::nullopt;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return std::nullopt;
        }
        got += static_cast<size_t>(n);
    }
    return result;
}

} // namespace

bool PostRemote(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam)
{
    auto address = ResolveRemote(hwnd);
    if (!address)
        return false;
    if (WindowWire::SendPost(*address, hwnd, message, wParam, lParam))
        return true;
    int error = errno;
    ForgetRemote(hwnd);
    if (error == EAGAIN || error == EWOULDBLOCK)
        ReportProblem("the queue of window " + HexHandle(hwnd) + " stayed full; message " + std::to_string(message) +
                      " was not posted");
    return false;
}

std::optional<LResult> SendDataRemote(Hwnd hwnd, std::uint32_t message, WParam wParam, const void* data,
                                      std::uint32_t size, std::uint64_t dwData, const Deadline& deadline)
{
    auto address = ResolveRemote(hwnd);
    if (!address)
        return std::nullopt;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ReportProblem(std::string("cannot send data: ") + std::strerror(errno));
        return std::nullopt;
    }
    UniqueFd mine(pair[0]), theirs(pair[1]);
    if (!WindowWire::SendDataBlock(*address, hwnd, message, wParam, data, size, dwData, theirs.Get())) {
        ForgetRemote(hwnd);
        return std::nullopt;
    }
    // Only the receiver holds the other end now: if it ends or drops the
    // block, the reply end reads EOF.
    theirs.Reset();
    return AwaitResult(mine.Get(), deadline);
}

bool PostDataRemote(Hwnd hwnd, std::uint32_t message, WParam wParam, const void* data, std::uint32_t size)
{
    auto address = ResolveRemote(hwnd);
    if (!address)
        return false;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ReportProblem(std::string("cannot post data: ") + std::strerror(errno));
        return false;
    }
    // Both ends go at once: the receiver's answer finds no one to read it.
    UniqueFd mine(pair[0]), theirs(pair[1]);
    if (!WindowWire::SendDataBlock(*address, hwnd, message, wParam, data, size, 0, theirs.Get())) {
        ForgetRemote(hwnd);
        return false;
    }
    return true;
}

} // namespace Platform::WindowImpl
