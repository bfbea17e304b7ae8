#pragma once
// Writes raw datagrams to the socket of a window's thread, as a process that
// bypasses PostMessage and SendData could: for the tests of what the
// receiving side lets through.
#include "platform/DesktopEntry.h"
#include "platform/WindowWire.h"

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace KxTest {

class RawWindowSocket {
public:
    // The socket of a published window; Valid() is false for an unknown one.
    explicit RawWindowSocket(Platform::Hwnd hwnd)
    {
        auto entry = Platform::DesktopStore::Read(hwnd);
        if (auto address = entry ? Platform::WindowWire::AbstractAddress(entry->socketName) : std::nullopt)
            address_ = *address;
        if (address_.length > 0)
            fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~RawWindowSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawWindowSocket(const RawWindowSocket&) = delete;
    RawWindowSocket& operator=(const RawWindowSocket&) = delete;

    bool Valid() const { return fd_ >= 0; }

    // Sends bytes as one datagram, passing the descriptors along.
    bool Send(const std::string& bytes, const std::vector<int>& fds = {}) const
    {
        iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
        msghdr mh{};
        mh.msg_name = const_cast<sockaddr_un*>(&address_.addr);
        mh.msg_namelen = address_.length;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
        if (!fds.empty()) {
            mh.msg_control = control.data();
            mh.msg_controllen = control.size();
            cmsghdr* cm = CMSG_FIRSTHDR(&mh);
            cm->cmsg_level = SOL_SOCKET;
            cm->cmsg_type = SCM_RIGHTS;
            cm->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(cm), fds.data(), sizeof(int) * fds.size());
        }
        return ::sendmsg(fd_, &mh, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // The record of a plain post, as PostMessage would write it.
    static Platform::WindowWire::Record Post(Platform::Hwnd hwnd, std::uint32_t message, Platform::WParam wParam,
                                             Platform::LParam lParam)
    {
        return {Platform::WindowWire::kMagic, Platform::WindowWire::kPost, hwnd, message, 0, wParam, lParam, 0, 0, 0};
    }

    // A record's bytes, with more bytes behind it.
    static std::string Bytes(const Platform::WindowWire::Record& record, const std::string& more = {})
    {
        return std::string(reinterpret_cast<const char*>(&record), sizeof record) + more;
    }

private:
    Platform::WindowWire::SocketAddress address_;
    int fd_ = -1;
};

} // namespace KxTest
