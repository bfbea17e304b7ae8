// An Origin game's installer data file, which the game's installer wrote.
#include "areas/gaming/runtime/InstallerData.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QBuffer buffer;
    buffer.setData(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    buffer.open(QIODevice::ReadOnly);
    Runtime_GameManager::OriginGameInstallerDataParser parser;
    parser.Parse(buffer);
    return 0;
}
