// The installer's answer, a data block another process sends to the host:
// its text and the XML document in it.
#include "areas/home/runtime/DriverUpdateXml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = Runtime::TextOfDataBlock(data, static_cast<std::uint32_t>(size));
    QString error;
    Runtime::ReadInstallerAnswer(text, &error);
    return 0;
}
