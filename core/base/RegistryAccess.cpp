/*
 * Wraps Platform::Registry with argument checks, strict type checks and the choice of hive. The
 * single-hive readers feed the two-hive ones, which try the user's hive and then the machine's,
 * while the writers and deleters name the user's hive themselves. ReadStringValues applies the
 * same choice to a whole key, working from listings instead of one lookup per value. Nothing is
 * cached between calls.
 */
#include "core/base/RegistryAccess.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <optional>

namespace RegistryAccess {

using Platform::Hive;
using Platform::RegType;

namespace {

// The longest sub key a key can be opened with.
constexpr std::size_t kMaxSubKeyLength = 1023;

// A value name as ReadStringValues keys it: lower-cased; an ASCII name (the
// common case) without a trip through QString.
std::string LowerName(const std::string& name)
{
    // The cast matters where plain char is signed: a byte such as 0xC3 would be negative there and
    // never reach 0x80. One such byte sends the whole name through QString, whose lower-casing
    // knows letters beyond A to Z.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return QString::fromStdString(name).toLower().toStdString();
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// On failure data is left untouched, so a caller may preset a default. On success exactly four
// bytes are written, however large size is.
bool ReadDwordFrom(Hive hive, const char* subKey, const char* valueName, void* data, int size)
{
    // sizeof is cast to int to keep the comparison signed; otherwise a size of -1 would convert to
    // a huge unsigned number and pass.
    if (!subKey || !valueName || !data || size < static_cast<int>(sizeof(std::uint32_t)))
        return false;
    const auto value = Platform::Registry::GetValue(hive, subKey, valueName);
    if (!value || value->type != RegType::Dword)
        return false;
    const auto number = static_cast<std::uint32_t>(value->number);
    // data is untyped and may be unaligned, so the number is copied as bytes.
    std::memcpy(data, &number, sizeof number);
    return true;
}

// An empty string counts as a successful read here; ReadString decides whether it is good enough.
// On failure text is left as it was.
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

// A user's value of 0 is a found value and hides the machine's. One stored with another type fails
// the user's read, so the machine's is tried.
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
    // A null text makes the first call fail, so the dereference after it is not reached. An empty
    // user's string has already overwritten text when the machine's read starts; if that fails
    // too, the result is false and text stays empty.
    if (ReadUserString(subKey, valueName, text) && !text->empty())
        return true;
    return ReadMachineString(subKey, valueName, text);
}

// The names come from root alone; the other hive merely supplies texts for them. Results are
// merged into values: an entry with the same lower-cased name is overwritten, others stay.
bool ReadStringValues(Hive root, const char* subKey, std::map<std::string, std::string>& values)
{
    if (!subKey)
        return false;
    auto listed = Platform::Registry::EnumValues(root, subKey);
    if (!listed)
        return true;
    // Each key is read once, the machine's only when a value needs it: a
    // value of the user's key that is a non-empty string wins, else the
    // machine's string of the same (case-blind) name.
    using Strings = std::map<std::string, std::string>;
    const auto stringsOf = [](const std::vector<std::pair<std::string, Platform::RegValue>>& all) {
        Strings strings;
        // try_emplace keeps the first of two names that differ only in case.
        for (const auto& [name, value] : all)
            if (value.type == RegType::String)
                strings.try_emplace(LowerName(name), value.text);
        return strings;
    };
    // Reuses the listing already made for root. The loop below moves texts out of it only when
    // root is the user's hive, and then only the machine's hive is asked for here, so a reused
    // listing still has its texts.
    const auto read = [&](Hive hive) {
        if (hive == root)
            return stringsOf(*listed);
        const auto all = Platform::Registry::EnumValues(hive, subKey);
        return all ? stringsOf(*all) : Strings();
    };
    // Stays unset when root is the user's hive; the loop dereferences it only in the branch for
    // other roots.
    std::optional<Strings> user;
    if (root != Hive::CurrentUser)
        user = read(Hive::CurrentUser);
    std::optional<Strings> machine;
    // With root the user's hive, Path holding "" there and PATH holding "C:\X" in the machine's,
    // the entry becomes "path" with "C:\X".
    for (auto& [name, value] : *listed) {
        std::string key = LowerName(name);
        if (root == Hive::CurrentUser) {
            if (value.type == RegType::String && !value.text.empty()) {
                values[std::move(key)] = std::move(value.text);
                continue;
            }
        } else if (const auto fromUser = user->find(key); fromUser != user->end() && !fromUser->second.empty()) {
            values[std::move(key)] = fromUser->second;
            continue;
        }
        // Filled on the first name the user's hive does not settle. A key that cannot be listed
        // gives an empty map, which still counts as read, so it is not tried again.
        if (!machine)
            machine = read(Hive::LocalMachine);
        // An empty machine's string is accepted as it is; a name without a string here gets no
        // entry.
        if (const auto fromMachine = machine->find(key); fromMachine != machine->end())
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
    // Names already in the vector are kept, so the results of several keys can be gathered in one.
    names.insert(names.end(), subKeys->begin(), subKeys->end());
    return true;
}

std::uint64_t GetKeyLastWriteTime(Hive root, const char* subKey)
{
    if (!subKey)
        return 0;
    return Platform::Registry::LastWriteTime(root, subKey).value_or(0);
}

std::uint64_t GetKeyWriteTimeFloor()
{
    return Platform::Registry::WriteTimeFloor();
}

bool KeyExists(Hive root, const char* subKey)
{
    // The null test must come first, since strlen needs a text. A sub key of 1023 bytes is still
    // looked up; one of 1024 is reported as missing.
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
    // Converted beforehand so that all values go down in a single SetValues call.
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

std::size_t DeleteValues(const char* subKey, const std::vector<std::string>& valueNames)
{
    // An empty list returns 0 without a call to the registry.
    if (!subKey || valueNames.empty())
        return 0;
    return Platform::Registry::DeleteValues(Hive::CurrentUser, subKey, valueNames);
}

} // namespace RegistryAccess
