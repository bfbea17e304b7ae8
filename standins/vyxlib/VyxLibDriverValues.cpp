// Driver values: texts and numbers kept in the machine's registry below the
// adapter's driver key, and the restore of the 3D settings' defaults.
#include "standins/vyxlib/VyxLibInternal.h"

#include "platform/Registry.h"
#include "standins/vyxlib/VyxUmdValues.h"

#include <cstdint>
#include <cstring>

using namespace VyxLib;

namespace {

// Checks the arguments the driver value calls share and gives the key that
// holds the value.
int ValueTarget(const VyxSim::Adapter& adapter, int option, const char* subKey, const char* valueName, std::string* key)
{
    if (option != VYX_REG_DRIVER_PATH)
        return VYX_ERR_INVALID_PARAM;
    if (!valueName)
        return VYX_ERR_NULL_POINTER;
    if (adapter.driverPath.empty())
        return VYX_ERR;
    // The first driver-value call on the adapter brings the fixture's 3D
    // values into its class key, where kxreg shows and changes them.
    VyxSim::SeedUmdValues(adapter);
    *key = VyxSim::DriverValueKey(adapter, subKey ? subKey : "");
    return VYX_OK;
}

// Writes a driver value; a value that is stored already is left as it is, so
// repeated writes of the same setting cost no disk write.
int StoreValue(const std::string& key, const char* valueName, const Platform::RegValue& value)
{
    if (Platform::Registry::GetValue(Platform::Hive::LocalMachine, key, valueName) == value)
        return VYX_OK;
    return Platform::Registry::SetValue(Platform::Hive::LocalMachine, key, valueName, value) ? VYX_OK : VYX_ERR;
}

} // namespace

// Answers the stored bytes (a REG_SZ's text, a REG_BINARY's raw bytes: UTF-16
// bytes are answered as they are) and a zero byte when there is room for it.
VYX_EXPORT int Vyx2_Adapter_RegValueString_Get(VyxContext context, int adapterIndex, int option, const char* subKey,
                                               const char* valueName, int size, char* value)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, option, subKey, valueName, size,
                                   static_cast<const void*>(value));
    if (call.result)
        return call.result;
    std::string key;
    if (int r = ValueTarget(*call.adapter, option, subKey, valueName, &key))
        return r;
    if (!value)
        return VYX_ERR_NULL_POINTER;
    if (size < 1)
        return VYX_ERR_INVALID_PARAM;
    // Until the class key holds its own, the driver answers the fixture's values.
    const auto bytes = VyxSim::UmdValueBytes(*call.adapter, subKey ? subKey : "", valueName);
    if (!bytes)
        return VYX_ERR;
    if (bytes->size() > static_cast<size_t>(size))
        return VYX_ERR_INVALID_PARAM;
    std::memcpy(value, bytes->data(), bytes->size());
    if (bytes->size() < static_cast<size_t>(size))
        value[bytes->size()] = '\0';
    return VYX_OK;
}

// Keeps the size bytes handed in as a REG_SZ (which may hold UTF-16 bytes),
// without trailing zero bytes: "0" with its terminator and UTF-16 "0" store
// the same value.
VYX_EXPORT int Vyx2_Adapter_RegValueString_Set(VyxContext context, int adapterIndex, int option, const char* subKey,
                                               const char* valueName, int size, const char* value)
{
    std::string bytes;
    if (value && size > 0)
        bytes = VyxSim::WithoutTrailingZeros(std::string(value, static_cast<size_t>(size)));
    // Journaled as the host reads the value back: its zero bytes dropped.
    const std::string shown = VyxSim::DecodedText(bytes);
    const Call call = EnterAdapter(__func__, context, adapterIndex, option, subKey, valueName, size,
                                   value ? shown.c_str() : nullptr);
    if (call.result)
        return call.result;
    if (int failure = MachineFailure(__func__))
        return failure;
    std::string key;
    if (int r = ValueTarget(*call.adapter, option, subKey, valueName, &key))
        return r;
    if (!value)
        return VYX_ERR_NULL_POINTER;
    if (size < 1)
        return VYX_ERR_INVALID_PARAM;
    return StoreValue(key, valueName, Platform::RegValue::String(bytes));
}

VYX_EXPORT int Vyx2_Adapter_RegValueInt_Set(VyxContext context, int adapterIndex, int option, const char* subKey,
                                            const char* valueName, int value)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, option, subKey, valueName, value);
    if (call.result)
        return call.result;
    if (int failure = MachineFailure(__func__))
        return failure;
    std::string key;
    if (int r = ValueTarget(*call.adapter, option, subKey, valueName, &key))
        return r;
    // Stored as four little-endian bytes, the form the driver's readers expect.
    const auto v = static_cast<std::uint32_t>(value);
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                    static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    return StoreValue(key, valueName, Platform::RegValue::Binary(std::move(bytes)));
}

VYX_EXPORT int Vyx2_Adapter_RegValueInt_Get(VyxContext context, int adapterIndex, int option, const char* subKey,
                                            const char* valueName, int* value)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, option, subKey, valueName, value);
    if (call.result)
        return call.result;
    std::string key;
    if (int r = ValueTarget(*call.adapter, option, subKey, valueName, &key))
        return r;
    if (!value)
        return VYX_ERR_NULL_POINTER;
    auto stored = Platform::Registry::GetValue(Platform::Hive::LocalMachine, key, valueName);
    if (!stored)
        return VYX_ERR;
    if (stored->type == Platform::RegType::Dword) {
        *value = static_cast<int>(stored->number);
        return VYX_OK;
    }
    if (stored->type != Platform::RegType::Binary || stored->bytes.empty() || stored->bytes.size() > 4)
        return VYX_ERR;
    std::uint32_t v = 0;
    for (size_t i = 0; i < stored->bytes.size(); ++i)
        v |= static_cast<std::uint32_t>(stored->bytes[i]) << (8 * i);
    *value = static_cast<int>(v);
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_VeskDefaults_Restore(VyxContext context, int adapterIndex)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    if (call.result)
        return call.result;
    if (call.adapter->driverPath.empty())
        return VYX_ERR;
    // The 3D settings go back to the driver's defaults: their values are dropped.
    Platform::Registry::DeleteKey(Platform::Hive::LocalMachine, VyxSim::DriverValueKey(*call.adapter, "UMD"));
    return VYX_OK;
}
