// A datagram received on a thread's window socket, without descriptors.
#include "platform/WindowInternal.h"
#include "platform/WindowWire.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned char> buffer(data, data + size);
    // Datagrams for windows of another process stop at the first check: the
    // window handle is made one of this process, so the checks behind it run.
    constexpr std::size_t kPidOffset = offsetof(WindowWire::Record, hwnd) + 4;
    if (size >= kPidOffset + 4) {
        const std::int32_t pid = WindowImpl::OwnPid();
        std::memcpy(buffer.data() + kPidOffset, &pid, sizeof pid);
    }
    std::vector<WindowImpl::UniqueFd> fds;
    WindowWire::HandleDatagram(buffer, size, fds);
    return 0;
}
