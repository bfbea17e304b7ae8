// The datagrams between processes: sending posts and data blocks to another
// process's thread socket, and taking apart what arrives on our own.
#include "platform/WindowWire.h"

#include "platform/Diagnostics.h"
#include "platform/WindowInternal.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/mman.h>
#include <sys/stat.h>

namespace Platform::WindowWire {

using WindowImpl::HexHandle;
using WindowImpl::SentItem;
using WindowImpl::UniqueFd;

namespace {

constexpr int kSendTimeoutMs = 1000;   // how long a send waits for a full receiver
constexpr int kMaxDrainPerWake = 1024; // datagrams taken from the socket per look

// Each thread sends through its own unbound socket. A full receiver makes
// the send wait (up to kSendTimeoutMs) instead of losing the message.
int SenderSocket()
{
    thread_local UniqueFd sender;
    if (!sender) {
        sender.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (sender) {
            timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
            ::setsockopt(sender.Get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        }
    }
    return sender.Get();
}

bool SendDatagram(const SocketAddress& to, const iovec* iov, size_t iovCount, const int* fds, size_t fdCount)
{
    int sock = SenderSocket();
    if (sock < 0)
        return false;
    msghdr mh{};
    mh.msg_name = const_cast<sockaddr_un*>(&to.addr);
    mh.msg_namelen = to.length;
    mh.msg_iov = const_cast<iovec*>(iov);
    mh.msg_iovlen = iovCount;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
    if (fdCount > 0) {
        mh.msg_control = control;
        mh.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
        cmsghdr* cm = CMSG_FIRSTHDR(&mh);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        std::memcpy(CMSG_DATA(cm), fds, sizeof(int) * fdCount);
    }
    for (;;) {
        if (::sendmsg(sock, &mh, MSG_NOSIGNAL) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// A memory file holding the data; an invalid descriptor when it cannot be made.
UniqueFd MemoryFileWith(const void* data, std::uint32_t size)
{
    UniqueFd memFile(::memfd_create("kx-data", MFD_CLOEXEC));
    size_t done = 0;
    while (memFile && done < size) {
        ssize_t n = ::write(memFile.Get(), static_cast<const char*>(data) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            memFile.Reset();
        else
            done += static_cast<size_t>(n);
    }
    return memFile;
}

// The descriptors passed along with a datagram, owned from here on.
std::vector<UniqueFd> PassedDescriptors(msghdr& mh)
{
    std::vector<UniqueFd> fds;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&mh); cm; cm = CMSG_NXTHDR(&mh, cm)) {
        if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS)
            continue;
        size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t k = 0; k < count; ++k) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(cm) + k * sizeof(int), sizeof fd);
            fds.emplace_back(fd);
        }
    }
    return fds;
}

void ReportDropped(const std::string& what, size_t size, size_t fdCount)
{
    ReportProblem("dropped " + what + " (" + std::to_string(size) + " bytes, " + std::to_string(fdCount) +
                  " descriptors)");
}

// A post is the record alone, without data or descriptors.
void HandlePost(const Record& rec, size_t size, const std::vector<UniqueFd>& fds)
{
    if (size != sizeof rec || !fds.empty() || rec.flags != 0 || rec.cbData != 0) {
        ReportDropped("a malformed post datagram", size, fds.size());
        return;
    }
    WindowImpl::RoutePost(Msg{rec.hwnd, rec.message, rec.wParam, rec.lParam});
}

// Whether a data block's record matches what came with it: its data inline
// and the reply descriptor, or the reply descriptor and a memory file
// holding at least the data.
bool DataBlockComplete(const Record& rec, size_t size, const std::vector<UniqueFd>& fds)
{
    if ((rec.flags & ~kDataInMemFile) != 0 || rec.cbData > WindowImpl::kMaxDataSize ||
        !WindowImpl::IsBlockMessage(rec.message))
        return false;
    if (!(rec.flags & kDataInMemFile))
        return size == sizeof rec + rec.cbData && fds.size() == 1;
    struct stat st{};
    return size == sizeof rec && fds.size() == 2 && ::fstat(fds[1].Get(), &st) == 0 &&
           st.st_size >= static_cast<off_t>(rec.cbData);
}

// Reads the data of a large block from the memory file it came in.
bool ReadMemoryFile(int fd, std::uint32_t size, std::vector<unsigned char>& data)
{
    data.resize(size);
    size_t done = 0;
    while (done < size) {
        ssize_t r = ::pread(fd, data.data() + done, size - done, static_cast<off_t>(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

void HandleDataBlock(const Record& rec, const std::vector<unsigned char>& buffer, size_t size,
                     std::vector<UniqueFd>& fds)
{
    if (!DataBlockComplete(rec, size, fds)) {
        ReportDropped("a malformed data block datagram", size, fds.size());
        return;
    }
    auto item = std::make_unique<SentItem>();
    item->hwnd = rec.hwnd;
    item->message = rec.message;
    item->wParam = rec.wParam;
    item->dwData = rec.dwData;
    if (rec.flags & kDataInMemFile) {
        if (!ReadMemoryFile(fds[1].Get(), rec.cbData, item->data)) {
            ReportDropped("a data block whose memory file cannot be read", size, fds.size());
            return;
        }
    } else {
        item->data.assign(buffer.begin() + sizeof rec, buffer.begin() + static_cast<std::ptrdiff_t>(size));
    }
    item->replyFd = std::move(fds[0]);
    WindowImpl::RouteSent(std::move(item));
}

} // namespace

// Every datagram is checked in full before anything of it is used: it may
// come from any process of the user, written byte by byte. A malformed one
// is dropped with one report, and the descriptors that came with it are
// closed (a sender waiting on its reply descriptor then learns it got no
// answer).
void HandleDatagram(const std::vector<unsigned char>& buffer, size_t size, std::vector<UniqueFd>& fds)
{
    Record rec{};
    if (size < sizeof rec) {
        ReportDropped("a message datagram shorter than its record", size, fds.size());
        return;
    }
    std::memcpy(&rec, buffer.data(), sizeof rec);
    if (rec.magic != kMagic) {
        ReportDropped("a message datagram with a wrong magic number", size, fds.size());
        return;
    }
    if (WindowImpl::PidOf(rec.hwnd) != WindowImpl::OwnPid()) {
        ReportDropped("a message for window " + HexHandle(rec.hwnd) + " of another process", size, fds.size());
        return;
    }
    switch (rec.kind) {
    case kPost:
        HandlePost(rec, size, fds);
        return;
    case kData:
        HandleDataBlock(rec, buffer, size, fds);
        return;
    default:
        ReportDropped("a message datagram of unknown kind " + std::to_string(rec.kind), size, fds.size());
    }
}

std::optional<SocketAddress> AbstractAddress(const std::string& name)
{
    SocketAddress a;
    if (name.empty() || name.size() + 1 > sizeof a.addr.sun_path)
        return std::nullopt;
    a.addr.sun_family = AF_UNIX;
    a.addr.sun_path[0] = '\0';
    std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

bool SendPost(const SocketAddress& to, Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam)
{
    Record rec{kMagic, kPost, hwnd, message, 0, wParam, lParam, 0, 0, 0};
    iovec iov{&rec, sizeof rec};
    return SendDatagram(to, &iov, 1, nullptr, 0);
}

bool SendDataBlock(const SocketAddress& to, Hwnd hwnd, std::uint32_t message, WParam wParam, const void* data,
                   std::uint32_t size, std::uint64_t dwData, int replyFd)
{
    Record rec{kMagic, kData, hwnd, message, 0, wParam, 0, dwData, size, 0};
    if (size <= kInlineDataLimit) {
        iovec iov[2] = {{&rec, sizeof rec}, {const_cast<void*>(data), size}};
        int fds[1] = {replyFd};
        return SendDatagram(to, iov, size > 0 ? 2 : 1, fds, 1);
    }
    // Too large for one datagram: the data goes in a memory file.
    UniqueFd memFile = MemoryFileWith(data, size);
    if (!memFile) {
        ReportProblem("cannot pass a data block of " + std::to_string(size) + " bytes to another process");
        return false;
    }
    rec.flags = kDataInMemFile;
    iovec iov{&rec, sizeof rec};
    int fds[2] = {replyFd, memFile.Get()};
    return SendDatagram(to, &iov, 1, fds, 2);
}

void ReceiveDatagrams(int socketFd, std::vector<unsigned char>& buffer)
{
    if (buffer.empty())
        buffer.resize(sizeof(Record) + kInlineDataLimit);
    for (int i = 0; i < kMaxDrainPerWake; ++i) {
        iovec iov{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(socketFd, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        std::vector<UniqueFd> fds = PassedDescriptors(mh);
        if (mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
            ReportDropped("an oversized message datagram", static_cast<size_t>(n), fds.size());
            continue;
        }
        HandleDatagram(buffer, static_cast<size_t>(n), fds);
    }
}

} // namespace Platform::WindowWire
