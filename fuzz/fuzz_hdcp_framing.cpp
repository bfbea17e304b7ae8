// What a sink sends on its HDCP connection, through the relay's framing:
// message after message until one is refused, with what the relay learns of
// the receiver carried from one to the next.
#include "wireless/hdcp/HDCP.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CWDUtility log;
    log.SetLogEcho(CWDUtility::kMainSlot, false);
    size_t at = 0;
    const HDCPByteReader read = [&](std::uint8_t* bytes, size_t count) {
        if (size - at < count)
            return false;
        std::memcpy(bytes, data + at, count);
        at += count;
        return true;
    };
    HDCPReceiverFlags flags;
    std::vector<std::uint8_t> message;
    while (ReadHDCPMessage(read, flags, message, log) == HDCPReadResult::Message) {
        // Every message fits the library's input area and has a known ID.
        if (message.size() > VYX_HDCP_MAX_MESSAGE_IN || message[0] < 1 || message[0] > VyxHdcp::kLastId)
            __builtin_trap();
    }
    return 0;
}
