// What the display-control library gives the 3D runtime: driver values in
// 8-bit or UTF-16 form with their list forms, per-GPU value texts of the
// profile store, and the packed property list of a profile search. The first
// byte chooses which; the rest is the library's answer.
#include "areas/gaming/runtime/Velar3DRuntime.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Runtime::Velar3DRuntime;
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const int length = static_cast<int>(std::min<std::size_t>(size - 1, 1 << 16));
    static const std::array<const char*, 6> kNames = {"AntiAliasMapping_SET", "EQAAMapping_SET", "AAF_Mapping_SET",
                                                      "AAF_Value_SET",        "AnisoDegree_SET", "AntiAlias"};
    switch (mode % 3) {
    case 0: {
        // The read takes a fixed buffer of 1024 bytes.
        std::array<char, 1024> buffer{};
        std::memcpy(buffer.data(), bytes, std::min<std::size_t>(length, buffer.size()));
        Velar3DRuntime::DecodeAdapterValue(kNames[(mode / 3) % kNames.size()], buffer.data(), 1024);
        break;
    }
    case 1: {
        QString value;
        Velar3DRuntime::GetValueForGpu(QString::fromUtf8(bytes, length), mode, value);
        break;
    }
    default: {
        // The list comes in a buffer of the library's memory callback.
        // Zeroed, so that the bytes past the input read the same in every build.
        void* list = std::calloc(static_cast<std::size_t>(length) + 1, 1);
        std::memcpy(list, bytes, static_cast<std::size_t>(length));
        Velar3DRuntime::ReadPropertyList(static_cast<const VyxPropertyList*>(list), mode & 8, QStringLiteral("f"));
        std::free(list);
        break;
    }
    }
    return 0;
}
