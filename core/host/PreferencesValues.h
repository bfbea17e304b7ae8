#pragma once
// How Preferences reads its registry values, shared by the files that make
// up the class: limits on a string's length, a value read from the user's
// hive then the machine's (or the machine's only), and whether a value is
// there with another type than expected.
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "platform/Registry.h"

#include <QString>

#include <cstdint>
#include <string>

namespace PreferencesValues {

using RegistryAccess::kHostKey;

// Strings are read into 260 wide characters, the link values into 1040; a
// longer value does not fit and counts as missing.
inline constexpr int kMaxString = 260;
inline constexpr int kMaxLink = 1040;

// A string value: user then machine, or machine only. Empty and over-long
// values count as missing.
inline bool ReadText(const char* key, const char* name, bool machineOnly, int maxLength, QString* text)
{
    std::string raw;
    const bool read = machineOnly ? RegistryAccess::ReadMachineString(key, name, &raw)
                                  : RegistryAccess::ReadString(key, name, &raw);
    if (!read || raw.empty())
        return false;
    QString value = QString::fromStdString(raw);
    if (value.size() >= maxLength) {
        Log::WarningF(ComponentId::Configurations, "Preferences: %s is longer than %d characters; ignored", name,
                      maxLength - 1);
        return false;
    }
    *text = value;
    return true;
}

// A DWORD value: user then machine, or machine only.
inline bool ReadNumber(const char* key, const char* name, bool machineOnly, std::uint32_t* value)
{
    if (machineOnly)
        return RegistryAccess::ReadMachineDword(key, name, value, sizeof *value);
    return RegistryAccess::ReadDword(key, name, value);
}

// A value of that name stored with another type than expected.
inline bool StoredWithOtherType(const char* key, const char* name, bool machineOnly, Platform::RegType expected)
{
    for (Platform::Hive hive : {Platform::Hive::CurrentUser, Platform::Hive::LocalMachine}) {
        if (machineOnly && hive == Platform::Hive::CurrentUser)
            continue;
        const auto value = Platform::Registry::GetValue(hive, key, name);
        if (value && value->type != expected)
            return true;
    }
    return false;
}

} // namespace PreferencesValues
