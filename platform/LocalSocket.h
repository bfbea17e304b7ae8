#pragma once
// Local stream sockets of the simulated machine: a Unix socket at a path
// under the machine root stands where Windows has a local RPC endpoint. The
// socket file is made with mode 0600 and every accepted peer's user is
// checked (SO_PEERCRED), so only the same user and root reach a listener.
//
// Descriptors are non-blocking and closed on exec. A path longer than a
// socket address holds is refused with ENAMETOOLONG.
#include <cstdint>
#include <filesystem>
#include <string>

namespace Platform {

// Whether the path fits a socket address.
bool FitsSocketAddress(const std::filesystem::path& path);

// Listens at the path (creating its folder, replacing a socket file that
// nobody serves); the listening descriptor, or -1 with errno set
// (ENAMETOOLONG for a deep path, EADDRINUSE when someone serves it, ELOOP
// when the path is reached through a symbolic link below the machine root,
// ENOTSOCK when something else, a FIFO or a folder, stands at the path).
// Listeners that may start together decide first who serves (InstanceClaim).
int ListenLocal(const std::filesystem::path& path);

// Takes one pending connection: its descriptor, or -1 when none is pending
// (errno EAGAIN) or the peer was refused (errno EACCES: another user than
// this one or root). peerPid receives the peer's process id.
int AcceptLocal(int listener, int* peerPid = nullptr);

// Connects to the listener at the path: the descriptor, or -1 with errno set
// (ENOENT or ECONNREFUSED when nobody listens, EAGAIN while the listener's
// backlog is full, ENAMETOOLONG, ELOOP when a path of the machine is reached
// through a symbolic link, at its name or a folder on the way: a listener
// there is no listener of this machine; ENOTSOCK when something else than a
// socket stands at the path).
int ConnectLocal(const std::filesystem::path& path);

// Why listening or connecting at the path failed with the error, for a
// message: what stands there in place of a socket ("a FIFO stands there,
// not a socket"), or the error's text.
std::string LocalSocketFailure(const std::filesystem::path& path, int error);

// Waits until the descriptor is readable (or writable); false on time-out
// (timeoutMs < 0: none) or failure.
bool WaitReadable(int fd, int timeoutMs);
bool WaitWritable(int fd, int timeoutMs);

// Writes all of it, waiting while the socket is full; false when the peer
// is gone or timeoutMs (< 0: none) ran out.
bool SendAll(int fd, const void* data, size_t size, int timeoutMs = -1);

} // namespace Platform
