// Driver values: texts and numbers kept in the machine's registry below the
// adapter's driver key, and the restore of the 3D settings' defaults.
#include "standins/vyxlib/VyxLibInternal.h"

#include "platform/Registry.h"

#include <cstdint>
#include <cstring>

using namespace VyxLib;

namespace {

std::string ValueKey(const VyxSim::Adapter& a, const char* subKey)
{
    std::string key = VyxSim::DriverKey(a);
    if (subKey && *subKey) {
        key += '\\';
        key += subKey;
    }
    return key;
}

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
    *key = ValueKey(adapter, subKey);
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
    value[0] = '\0';
    auto stored = Platform::Registry::GetValue(Platform::Hive::LocalMachine, key, valueName);
    // Until the host writes its own, the driver holds the machine's "UMD" values.
    const auto& umd = call.adapter->umdValues;
    if (!stored && subKey && std::string(subKey) == "UMD" && umd.count(valueName))
        stored = Platform::RegValue::String(umd.at(valueName));
    if (!stored || (stored->type != Platform::RegType::String && stored->type != Platform::RegType::ExpandString))
        return VYX_ERR;
    if (stored->text.size() + 1 > static_cast<size_t>(size))
        return VYX_ERR_INVALID_PARAM;
    std::memcpy(value, stored->text.c_str(), stored->text.size() + 1);
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_RegValueString_Set(VyxContext context, int adapterIndex, int option, const char* subKey,
                                               const char* valueName, int size, const char* value)
{
    // The text is the size bytes handed in, up to the first NUL among them.
    std::string text;
    if (value && size > 0) {
        const void* nul = std::memchr(value, '\0', static_cast<size_t>(size));
        text.assign(value, nul ? static_cast<const char*>(nul) - value : size);
    }
    const Call call = EnterAdapter(__func__, context, adapterIndex, option, subKey, valueName, size,
                                   value ? text.c_str() : nullptr);
    if (call.result)
        return call.result;
    std::string key;
    if (int r = ValueTarget(*call.adapter, option, subKey, valueName, &key))
        return r;
    if (!value)
        return VYX_ERR_NULL_POINTER;
    if (size < 1)
        return VYX_ERR_INVALID_PARAM;
    return StoreValue(key, valueName, Platform::RegValue::String(text));
}

VYX_EXPORT int Vyx2_Adapter_RegValueInt_Set(VyxContext context, int adapterIndex, int option, const char* subKey,
                                            const char* valueName, int value)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, option, subKey, valueName, value);
    if (call.result)
        return call.result;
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
    Platform::Registry::DeleteKey(Platform::Hive::LocalMachine, ValueKey(*call.adapter, "UMD"));
    return VYX_OK;
}
