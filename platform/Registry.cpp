/*
 * Carries out the registry's operations on a tree of folders. An operation turns hive and sub key
 * into a stored key with Store and into a folder with Locate, then works on that folder. Writers
 * hold the hive's HiveWriteLock while they note the folder's write time, make the change and pass
 * the noted time to AdvanceWriteTime; value writers read the whole key and write it back in
 * between. Readers take no lock and rely on a key's values being replaced as a whole. An empty
 * folderName marks a hive's root key, which several operations treat as existing even without a
 * folder.
 */
#include "platform/Registry.h"

#include "platform/Diagnostics.h"
#include "platform/RegistryInternal.h"
#include "platform/System.h"
#include "platform/TextUtil.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <span>
#include <string_view>

// The registry's API: key names and hives, and the operations on keys and
// values over the key tree on disk (RegistryKeyTree.cpp).

namespace Platform {

namespace fs = std::filesystem;

// Goes by the first two parts of the path: "SOFTWARE\Ovrin\KX" becomes
// "SOFTWARE\Wow6432Node\Ovrin\KX", and "SOFTWARE" alone becomes "SOFTWARE\Wow6432Node". A second
// call changes nothing more. A rewritten path is joined anew from its parts, while the others come
// back exactly as given.
std::string Wow64Key(const std::string& subKey)
{
    auto parts = RegistryImpl::SplitSubKey(subKey);
    if (parts.empty() || !EqualsNoCase(parts[0], "SOFTWARE") ||
        (parts.size() > 1 && EqualsNoCase(parts[1], "Wow6432Node")))
        return subKey;
    std::string out = parts[0] + "\\Wow6432Node";
    for (size_t i = 1; i < parts.size(); ++i)
        out += '\\' + parts[i];
    return out;
}

namespace {

// Compares the text before the first backslash with each root, ignoring case. "HKLM\SOFTWARE\X"
// has its separator at 4 and gives LocalMachine with "SOFTWARE\X"; "HKLM" alone has none and gives
// the empty sub key, the root. A key with a leading backslash has an empty root name and matches
// nothing.
std::optional<std::pair<Hive, std::string>> ParseRootedKeyOf(const std::string& key,
                                                             std::span<const std::pair<std::string_view, Hive>> roots)
{
    size_t sep = key.find('\\');
    std::string_view root = std::string_view(key).substr(0, sep);
    for (const auto& [name, hive] : roots) {
        if (EqualsNoCase(root, name))
            return std::pair{hive, sep == std::string::npos ? std::string() : key.substr(sep + 1)};
    }
    return std::nullopt;
}

constexpr std::pair<std::string_view, Hive> kUserAndMachineRoots[] = {
    {"HKCU", Hive::CurrentUser},
    {"HKEY_CURRENT_USER", Hive::CurrentUser},
    {"HKLM", Hive::LocalMachine},
    {"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
};

constexpr std::pair<std::string_view, Hive> kEveryRoot[] = {
    {"HKCU", Hive::CurrentUser},   {"HKEY_CURRENT_USER", Hive::CurrentUser},
    {"HKLM", Hive::LocalMachine},  {"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
    {"HKU", Hive::Users},          {"HKEY_USERS", Hive::Users},
    {"HKCR", Hive::ClassesRoot},   {"HKEY_CLASSES_ROOT", Hive::ClassesRoot},
};

} // namespace

std::optional<std::pair<Hive, std::string>> ParseRootedKey(const std::string& key)
{
    return ParseRootedKeyOf(key, kUserAndMachineRoots);
}

std::optional<std::pair<Hive, std::string>> ParseAnyRootedKey(const std::string& key)
{
    return ParseRootedKeyOf(key, kEveryRoot);
}

// These long names stand in kEveryRoot too, so ParseAnyRootedKey reads each of them back;
// ParseRootedKey accepts only the first two.
const char* HiveName(Hive hive)
{
    switch (hive) {
    case Hive::CurrentUser:
        return "HKEY_CURRENT_USER";
    case Hive::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case Hive::Users:
        return "HKEY_USERS";
    case Hive::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    }
    return "";
}

namespace Registry {

fs::path KeyFolder(Hive hive, const std::string& subKey)
{
    return RegistryImpl::Locate(RegistryImpl::Store(hive, subKey)).dir;
}

bool KeyExists(Hive hive, const std::string& subKey)
{
    auto loc = RegistryImpl::Locate(RegistryImpl::Store(hive, subKey));
    return loc.folderName.empty() || RegistryImpl::IsRealFolder(loc.dir);
}

// True needs both the lock and the creation; lock stays in scope until CreateKeyLocked has
// finished.
bool CreateKey(Hive hive, const std::string& subKey)
{
    auto key = RegistryImpl::Store(hive, subKey);
    RegistryImpl::HiveWriteLock lock(key.store);
    return lock.Locked() && RegistryImpl::CreateKeyLocked(key).has_value();
}

bool DeleteKey(Hive hive, const std::string& subKey)
{
    auto key = RegistryImpl::Store(hive, subKey);
    auto loc = RegistryImpl::Locate(key);
    if (loc.folderName.empty())
        return false; // a hive's root key cannot be deleted
    RegistryImpl::HiveWriteLock lock(key.store);
    // Checked under the lock, so of two processes deleting the same key the later one finds no
    // folder and returns false.
    if (!lock.Locked() || !RegistryImpl::IsRealFolder(loc.dir))
        return false;
    // Move the subtree out of the hive in one step, so readers and watchers
    // see the whole key vanish at once, then remove it at leisure.
    static std::atomic<unsigned> counter{0};
    fs::path parent = loc.dir.parent_path();
    // Read before the rename, which itself changes the parent folder's time.
    auto before = RegistryImpl::FolderWriteTime(parent);
    // Process id and counter keep the names of parallel and repeated deletions apart: for a store
    // named HKCU, the first deletion by process 4711 moves to "HKCU.deleted.4711.0". The target
    // must be on the hive's file system, as rename does not work across two.
    fs::path doomed = RegistryImpl::RegistryFolder() / (key.store + ".deleted." +
                                          std::to_string(CurrentProcessId()) + "." + std::to_string(counter++));
    if (::rename(loc.dir.c_str(), doomed.c_str()) != 0) {
        ReportProblem("cannot delete the registry key folder " + loc.dir.string());
        return false;
    }
    // The key is already out of the hive here, so the result is true however much of the moved
    // folder can be removed now.
    RegistryImpl::RemoveDeletedLeftovers(key.store);
    RegistryImpl::AdvanceWriteTime(parent, before);
    return true;
}

std::optional<RegValue> GetValue(Hive hive, const std::string& subKey, const std::string& name)
{
    auto data = RegistryImpl::ReadKey(RegistryImpl::Locate(RegistryImpl::Store(hive, subKey)));
    if (!data)
        return std::nullopt;
    auto it = data->Find(name);
    if (it == data->values.end())
        return std::nullopt;
    // Moved out of the local copy of the key, which ends with this call.
    return std::move(it->second);
}

bool SetValue(Hive hive, const std::string& subKey, const std::string& name, const RegValue& value)
{
    return SetValues(hive, subKey, {{name, value}});
}

bool SetValues(Hive hive, const std::string& subKey, const std::vector<std::pair<std::string, RegValue>>& values)
{
    // Checked before anything is locked or created, so one value of an unknown type refuses the
    // whole set and leaves no new key behind.
    if (!std::all_of(values.begin(), values.end(),
                     [](const auto& v) { return RegistryImpl::IsKnownType(v.second.type); }))
        return false;
    auto key = RegistryImpl::Store(hive, subKey);
    RegistryImpl::HiveWriteLock lock(key.store);
    if (!lock.Locked())
        return false;
    auto loc = RegistryImpl::CreateKeyLocked(key);
    if (!loc)
        return false;
    auto before = RegistryImpl::FolderWriteTime(loc->dir);
    // Read under the lock: values that another writer stored just before are then part of what is
    // written back.
    auto data = RegistryImpl::ReadKey(*loc);
    if (!data)
        return false;
    // The values by name, so that the key is read and written once.
    RegistryImpl::NameIndex index(data->values, data->values.size() + values.size());
    // The index hands out positions, which stay right while the vector grows below.
    for (std::size_t i = 0; i < data->values.size(); ++i)
        index.Add(i);
    data->values.reserve(data->values.size() + values.size());
    for (const auto& [name, value] : values) {
        if (const auto position = index.Find(name)) {
            // The name keeps the case it was created with.
            data->values[*position].second = RegistryImpl::Normalized(value);
        } else {
            data->values.emplace_back(name, RegistryImpl::Normalized(value));
            // Indexed at once, so that a later entry of the same call finds it: setting "A" to 1
            // and "a" to 2 in an empty key leaves a single value "A" with 2.
            index.Add(data->values.size() - 1);
        }
    }
    if (!RegistryImpl::WriteKey(*loc, *data))
        return false;
    RegistryImpl::AdvanceWriteTime(loc->dir, before);
    return true;
}

bool DeleteValue(Hive hive, const std::string& subKey, const std::string& name)
{
    return DeleteValues(hive, subKey, {name}) == 1;
}

// Unlike SetValues it does not create a missing key. Names are first marked and then removed in
// one pass, so a name given twice, in whatever case, counts once.
std::size_t DeleteValues(Hive hive, const std::string& subKey, const std::vector<std::string>& names)
{
    auto key = RegistryImpl::Store(hive, subKey);
    auto loc = RegistryImpl::Locate(key);
    RegistryImpl::HiveWriteLock lock(key.store);
    if (!lock.Locked())
        return 0;
    auto before = RegistryImpl::FolderWriteTime(loc.dir);
    auto data = RegistryImpl::ReadKey(loc);
    if (!data)
        return 0;
    RegistryImpl::NameIndex index(data->values, data->values.size());
    for (std::size_t i = 0; i < data->values.size(); ++i)
        index.Add(i);
    std::vector<bool> doomed(data->values.size(), false);
    for (const auto& name : names)
        if (const auto position = index.Find(name))
            doomed[*position] = true;
    std::size_t kept = 0;
    // Closes the gaps and keeps the order. With A, B, C, D and B doomed, A stays, C moves from 2
    // to 1 and D from 3 to 2; kept ends at 3 and removed is 1. The comparison with i avoids moving
    // a value onto itself.
    for (std::size_t i = 0; i < data->values.size(); ++i)
        if (!doomed[i] && kept++ != i)
            data->values[kept - 1] = std::move(data->values[i]);
    const std::size_t removed = data->values.size() - kept;
    data->values.resize(kept);
    // When no name matched, nothing is written, so the key's write time stays as it was.
    if (removed == 0 || !RegistryImpl::WriteKey(loc, *data))
        return 0;
    RegistryImpl::AdvanceWriteTime(loc.dir, before);
    return removed;
}

std::optional<std::vector<std::string>> EnumSubKeys(Hive hive, const std::string& subKey)
{
    auto loc = RegistryImpl::Locate(RegistryImpl::Store(hive, subKey));
    std::vector<std::string> names;
    if (hive == Hive::Users && loc.folderName.empty())
        names.push_back(CurrentUserSid()); // the current user's hive is stored apart
    // A root key without a folder still gives a list: empty, or for Users just the current user's
    // SID.
    if (!RegistryImpl::IsRealFolder(loc.dir))
        return loc.folderName.empty() ? std::optional(names) : std::nullopt;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(loc.dir, ec)) {
        // A separate code, so that an entry that cannot be examined, such as one deleted
        // meanwhile, is skipped without failing the whole listing through ec.
        std::error_code typeEc;
        if (entry.symlink_status(typeEc).type() != fs::file_type::directory)
            continue; // links to folders are no keys
        auto unfolded = RegistryImpl::UnfoldName(entry.path().filename().string());
        if (!unfolded)
            continue; // not a key folder
        names.push_back(RegistryImpl::SubKeyName(entry.path(), *unfolded));
    }
    if (ec)
        return std::nullopt;
    // A directory is read in no defined order, and the SID was put in front, so the sort comes
    // last.
    std::sort(names.begin(), names.end(), RegistryImpl::LessNoCase);
    return names;
}

std::optional<std::vector<std::pair<std::string, RegValue>>> EnumValues(Hive hive, const std::string& subKey)
{
    auto loc = RegistryImpl::Locate(RegistryImpl::Store(hive, subKey));
    auto data = RegistryImpl::ReadKey(loc);
    // A root key that cannot be read counts as one without values; for another key it means
    // missing.
    if (!data)
        return loc.folderName.empty() ? std::optional(std::vector<std::pair<std::string, RegValue>>{}) : std::nullopt;
    return std::move(data->values);
}

std::optional<std::uint64_t> LastWriteTime(Hive hive, const std::string& subKey)
{
    auto loc = RegistryImpl::Locate(RegistryImpl::Store(hive, subKey));
    // Stricter than KeyExists: a root key without a folder has no time to report and gives
    // nullopt.
    if (!RegistryImpl::IsRealFolder(loc.dir))
        return std::nullopt;
    return RegistryImpl::FolderWriteTime(loc.dir);
}

std::uint64_t WriteTimeFloor()
{
    // Files are stamped from the kernel's coarse clock, which never runs
    // ahead of the moment of the write.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Seconds and nanoseconds become one count since 1970: 1 s and 500 ns give 1,000,000,500. The
    // cast comes before the multiplication, so that it is done in 64 bits whatever the width of
    // tv_sec.
    return RegistryImpl::FileTimeFromNanoseconds(static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
}

} // namespace Registry

} // namespace Platform
