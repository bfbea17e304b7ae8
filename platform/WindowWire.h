#pragma once
// Inside the platform layer only: the datagrams through which a process
// posts to, and sends data blocks to, the windows of another one. Each
// thread that owns windows has a Unix datagram socket in the abstract
// namespace; its name is published with the windows (DesktopEntry.h).
#include "platform/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>

namespace Platform::WindowImpl {
class UniqueFd;
}

namespace Platform::WindowWire {

// A post is exactly one record. A data block is a record followed by the
// data, or, for large blocks, a record alone with the data in a memory file
// passed along; either way with the descriptor the result goes back through
// passed first.
constexpr std::uint32_t kMagic = 0x314D584B; // "KXM1"
constexpr std::uint32_t kPost = 1;
constexpr std::uint32_t kData = 2;
constexpr std::uint32_t kDataInMemFile = 1; // flag: the data is in the second descriptor

struct Record {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint64_t hwnd;
    std::uint32_t message;
    std::uint32_t flags;
    std::uint64_t wParam;
    std::int64_t lParam;
    std::uint64_t dwData;
    std::uint32_t cbData;
    std::uint32_t reserved;
};
static_assert(sizeof(Record) == 56, "the wire record layout is fixed");

// Data blocks up to this size travel inside the datagram.
constexpr std::uint32_t kInlineDataLimit = 64 * 1024;

struct SocketAddress {
    sockaddr_un addr{};
    socklen_t length = 0;
};

// An address in the abstract namespace: a leading NUL, then the name.
// nullopt for an empty or too long name.
std::optional<SocketAddress> AbstractAddress(const std::string& name);

// Send through the calling thread's own unbound socket. A full receiver
// makes them wait (up to a second) instead of losing the message; false
// when the datagram could not be sent (errno tells why).
bool SendPost(const SocketAddress& to, Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam);
bool SendDataBlock(const SocketAddress& to, Hwnd hwnd, std::uint32_t message, WParam wParam, const void* data,
                   std::uint32_t size, std::uint64_t dwData, int replyFd);

// Takes the datagrams waiting on a thread's socket (at most a batch, so the
// loop is not starved) and routes posts and data blocks to the windows of
// this process. Malformed datagrams are dropped with a report. The buffer
// is the receiving thread's own.
void ReceiveDatagrams(int socketFd, std::vector<unsigned char>& buffer);

// Checks one received datagram, its first `size` bytes in buffer, with the
// descriptors passed along, and routes it (ReceiveDatagrams, for each one).
void HandleDatagram(const std::vector<unsigned char>& buffer, size_t size, std::vector<WindowImpl::UniqueFd>& fds);

} // namespace Platform::WindowWire
