/*
 * Places an adapter's 3D values in the registry and answers reads of them. A name's ending decides
 * which key holds it. SeedUmdValues writes the fixture values missing there, and UmdValueBytes
 * takes the stored value first and the fixture's second. Both turn fixture text into bytes through
 * UmdStoredBytes, so a fixture value reads the same before and after seeding.
 */
#include "standins/vyxlib/VyxUmdValues.h"

#include "standins/vyxlib/VyxProfileStore.h"

#include "platform/MachineRoot.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace VyxSim {

namespace {

constexpr const char* kUmdSubKey = "UMD";

bool EndsWith(const std::string& s, const std::string& tail)
{
    // The size test comes first because the unsigned subtraction would wrap for a shorter text.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

bool IsAdapterKeyValue(const std::string& name)
{
    return EndsWith(name, "_NA");
}

std::string UmdValueKey(const Adapter& adapter, const std::string& name)
{
    return DriverValueKey(adapter, IsAdapterKeyValue(name) ? "" : kUmdSubKey);
}

std::string UmdStoredBytes(const Adapter& adapter, const std::string& text)
{
    if (!adapter.umdUtf16)
        return text;
    // "AB" becomes 41 00 42: the high byte of the last letter goes with the terminator.
    return WithoutTrailingZeros(Utf16LeBytes(text));
}

std::string WithoutTrailingZeros(std::string bytes)
{
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return bytes;
}

std::string DecodedText(const std::string& bytes)
{
    std::string text;
    for (char c : bytes)
        if (c != '\0')
            text += c;
    return text;
}

std::optional<std::string> StoredBytes(const Platform::RegValue& value)
{
    switch (value.type) {
    case Platform::RegType::String:
    case Platform::RegType::ExpandString:
        return value.text;
    case Platform::RegType::Binary:
        return std::string(value.bytes.begin(), value.bytes.end());
    default:
        return std::nullopt;
    }
}

bool SeedUmdValues(const Adapter& adapter)
{
    if (adapter.driverPath.empty() || adapter.umdValues.empty())
        return true;
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> seeded;
    // Held during the registry work too, so a second thread returns only once the first has
    // finished.
    std::lock_guard lock(mutex);
    auto id = std::make_pair(Platform::MachineRoot().string(), adapter.driverPath);
    if (seeded.count(id))
        return true;
    std::map<std::string, std::vector<std::pair<std::string, Platform::RegValue>>> missing;
    std::map<std::string, std::set<std::string>> present;
    for (const auto& [name, text] : adapter.umdValues) {
        const std::string key = UmdValueKey(adapter, name);
        if (!present.count(key)) {
            // The entry is made even when the key cannot be listed; such a key counts as empty and
            // is listed once.
            auto& names = present[key];
            if (auto values = Platform::Registry::EnumValues(Platform::Hive::LocalMachine, key))
                for (const auto& value : *values)
                    names.insert(value.first);
        }
        if (!present[key].count(name))
            missing[key].emplace_back(name, Platform::RegValue::String(UmdStoredBytes(adapter, text)));
    }
    for (const auto& [key, values] : missing)
        if (!Platform::Registry::SetValues(Platform::Hive::LocalMachine, key, values))
            return false;
    seeded.insert(std::move(id));
    return true;
}

std::optional<std::string> UmdValueBytes(const Adapter& adapter, const std::string& subKey, const std::string& name)
{
    // A stored value of another type answers nullopt here; it does not fall through to the
    // fixture.
    if (auto stored = Platform::Registry::GetValue(Platform::Hive::LocalMachine, DriverValueKey(adapter, subKey), name))
        return StoredBytes(*stored);
    const auto fixture = adapter.umdValues.find(name);
    if (fixture == adapter.umdValues.end())
        return std::nullopt;
    // A name ending in "_NA" asked for below "UMD" gets no fixture answer, nor does another name
    // asked for in the adapter's own key.
    const bool held = IsAdapterKeyValue(name) ? subKey.empty() : subKey == kUmdSubKey;
    if (!held)
        return std::nullopt;
    return UmdStoredBytes(adapter, fixture->second);
}

} // namespace VyxSim
