// What the system-information runtime reads from other processes: the
// Plug and Play id the driver reports, the processor tool's output, and the
// numbers of the driver's chipset record and of the installed memory. The
// first byte chooses which; the rest is the answer.
#include "areas/info/runtime/InfoCenter.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

int IntAt(const std::uint8_t* data, std::size_t size, std::size_t index)
{
    std::int32_t value = 0;
    if ((index + 1) * 4 <= size)
        std::memcpy(&value, data + index * 4, 4);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Runtime::InfoCenter;
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t* rest = data + 1;
    const std::size_t length = std::min<std::size_t>(size - 1, 1 << 16);
    switch (mode % 4) {
    case 0:
        // The id comes as an 8-bit text of the adapter record.
        InfoCenter::ParsePnPString(QString::fromUtf8(reinterpret_cast<const char*>(rest), static_cast<int>(length)));
        break;
    case 1:
        InfoCenter::ProcessorNameOf(QByteArray(reinterpret_cast<const char*>(rest), static_cast<int>(length)));
        break;
    case 2:
        InfoCenter::BusTextsOf(IntAt(rest, length, 0), IntAt(rest, length, 1), IntAt(rest, length, 2),
                               IntAt(rest, length, 3), IntAt(rest, length, 4));
        break;
    default: {
        std::uint64_t kilobytes = 0;
        std::memcpy(&kilobytes, rest, std::min<std::size_t>(length, 8));
        InfoCenter::SystemMemoryText(kilobytes);
        break;
    }
    }
    return 0;
}
