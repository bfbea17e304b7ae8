#include "core/base/RegistryAccess.h"

#include <QString>

#include <cstring>

namespace RegistryAccess {

using Platform::Hive;
using Platform::RegType;

namespace {

// The longest sub key a key can be opened with.
constexpr std::size_t kMaxSubKeyLength = 1023;

bool ReadDwordFrom(Hive hive, const char* subKey, const char* valueName, void* data, int size)
{
    if (!subKey || !valueName || !data || size < static_cast<int>(sizeof(std::uint32_t)))
        return false;
    const auto value = Platform::Registry::GetValue(hive, subKey, valueName);
    if (!value || value->type != RegType::Dword)
        return false;
    const auto number = static_cast<std::uint32_t>(value->number);
    std::memcpy(data, &number, sizeof number);
    return true;
}

bool ReadStringFrom(Hive hive, const char* subKey, const char* valueName, std::string* text)
{
    if (!subKey || !valueName || !text)
        return false;
    auto value = Platform::Registry::GetValue(hive, subKey, valueName);
    if (!value || value->type != RegType::String)
        return false;
    *text = std::move(value->text);
    return true;
}

} // namespace

bool ReadUserDword(const char* subKey, const char* valueName, void* data, int size)
{
    return ReadDwordFrom(Hive::CurrentUser, subKey, valueName, data, size);
}

bool ReadMachineDword(const char* subKey, const char* valueName, void* data, int size)
{
    return ReadDwordFrom(Hive::LocalMachine, subKey, valueName, data, size);
}

bool ReadDword(const char* subKey, const char* valueName, std::uint32_t* value)
{
    return ReadUserDword(subKey, valueName, value, sizeof *value) ||
           ReadMachineDword(subKey, valueName, value, sizeof *value);
}

bool ReadUserString(const char* subKey, const char* valueName, std::string* text)
{
    return ReadStringFrom(Hive::CurrentUser, subKey, valueName, text);
}

bool ReadMachineString(const char* subKey, const char* valueName, std::string* text)
{
    return ReadStringFrom(Hive::LocalMachine, subKey, valueName, text);
}

bool ReadString(const char* subKey, const char* valueName, std::string* text)
{
    if (ReadUserString(subKey, valueName, text) && !text->empty())
        return true;
    return ReadMachineString(subKey, valueName, text);
}

bool ReadStringValues(Hive root, const char* subKey, std::map<std::string, std::string>& values)
{
    if (!subKey)
        return false;
    const auto listed = Platform::Registry::EnumValues(root, subKey);
    if (!listed)
        return true;
    // Each key is read once: a value of the user's key that is a non-empty
    // string wins, else the machine's string of the same (case-blind) name.
    using Strings = std::map<std::string, std::string>;
    const auto stringsOf = [](const std::vector<std::pair<std::string, Platform::RegValue>>& all) {
        Strings strings;
        for (const auto& [name, value] : all)
            if (value.type == RegType::String)
                strings.try_emplace(QString::fromStdString(name).toLower().toStdString(), value.text);
        return strings;
    };
    const auto read = [&](Hive hive) {
        if (hive == root)
            return stringsOf(*listed);
        const auto all = Platform::Registry::EnumValues(hive, subKey);
        return all ? stringsOf(*all) : Strings();
    };
    const Strings user = read(Hive::CurrentUser);
    const Strings machine = read(Hive::LocalMachine);
    for (const auto& [name, ignored] : *listed) {
        auto key = QString::fromStdString(name).toLower().toStdString();
        const auto fromUser = user.find(key);
        if (fromUser != user.end() && !fromUser->second.empty()) {
            values[std::move(key)] = fromUser->second;
            continue;
        }
        const auto fromMachine = machine.find(key);
        if (fromMachine != machine.end())
            values[std::move(key)] = fromMachine->second;
    }
    return true;
}

bool EnumerateSubKeys(Hive root, const char* subKey, std::vector<std::string>& names)
{
    if (!subKey)
        return false;
    const auto subKeys = Platform::Registry::EnumSubKeys(root, subKey);
    if (!subKeys)
        return false;
    names.insert(names.end(), subKeys->begin(), subKeys->end());
    return true;
}

std::uint64_t GetKeyLastWriteTime(Hive root, const char* subKey)
{
    if (!subKey)
        return 0;
    return Platform::Registry::LastWriteTime(root, subKey).value_or(0);
}

bool KeyExists(Hive root, const char* subKey)
{
    if (!subKey || std::strlen(subKey) > kMaxSubKeyLength)
        return false;
    return Platform::Registry::KeyExists(root, subKey);
}

bool WriteDword(const char* subKey, const char* valueName, const std::uint32_t* value)
{
    if (!subKey || !valueName || !value)
        return false;
    return Platform::Registry::SetValue(Hive::CurrentUser, subKey, valueName, Platform::RegValue::Dword(*value));
}

bool WriteString(const char* subKey, const char* valueName, const char* text)
{
    if (!subKey || !valueName || !text)
        return false;
    return Platform::Registry::SetValue(Hive::CurrentUser, subKey, valueName, Platform::RegValue::String(text));
}

bool WriteStrings(const char* subKey, const std::vector<std::pair<std::string, std::string>>& values)
{
    if (!subKey)
        return false;
    std::vector<std::pair<std::string, Platform::RegValue>> converted;
    converted.reserve(values.size());
    for (const auto& [name, text] : values)
        converted.emplace_back(name, Platform::RegValue::String(text));
    return Platform::Registry::SetValues(Hive::CurrentUser, subKey, converted);
}

bool DeleteValue(const char* subKey, const char* valueName)
{
    if (!subKey || !valueName)
        return false;
    return Platform::Registry::DeleteValue(Hive::CurrentUser, subKey, valueName);
}

} // namespace RegistryAccess
