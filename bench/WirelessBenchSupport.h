#pragma once
// What the wireless-display benchmarks share.
#include "wireless/common/CWDSocket.h"

#include <cstdint>

namespace KxBench {

// A loopback port of the kind (CWDSocket::kTcp or kUdp) nobody listens on right now.
inline std::uint16_t FreePort(int kind = CWDSocket::kTcp)
{
    CWDSocket probe;
    probe.Create(kind);
    probe.Bind("127.0.0.1", 0);
    return probe.LocalPort();
}

} // namespace KxBench
