// What a sink answers on its I2C port: the first byte picks the exchange (an
// EDID read, the read/write test, one write), the rest is the sink's side of
// it; the whole rest is also parsed as one reply.
#include "wireless/hdcp/RemoteI2C.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CWDUtility log;
    log.SetLogEcho(CWDUtility::kMainSlot, false);
    if (size == 0)
        return 0;
    RTSPMemoryStream stream(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), 37);
    RemoteI2C i2c(stream, log);
    switch (data[0] % 3) {
    case 0: {
        const std::vector<std::uint8_t> edid = i2c.ReadEdid();
        if (edid.size() % RemoteI2C::kBlockSize != 0 || edid.size() > RemoteI2C::kMaxEdid)
            __builtin_trap();
        break;
    }
    case 1:
        i2c.Test();
        break;
    default: {
        const std::uint8_t zero = 0;
        i2c.Write(RemoteI2C::kEdidAddress, &zero, 1);
    }
    }
    const Remote_I2C_Reply reply = Remote_I2C_Reply::Parse(data + 1, size - 1);
    if (reply.type == Remote_I2C_Reply::Remote_I2C_Reply_Read_ACK && reply.data.size() + 2 != size - 1)
        __builtin_trap();
    return 0;
}
