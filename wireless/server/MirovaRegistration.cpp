/*
 * Writes, reads and removes the registry entries through which clients find and start the server,
 * and installs or removes its service. Keys builds the one table that both Register and Unregister
 * walk, which keeps what is written and what is deleted in step. Scope picks the hive to change,
 * while LocalService and LocalServer look in the user's hive first and then in the machine's.
 */
#include "wireless/server/MirovaRegistration.h"

#include "platform/Registry.h"
#include "platform/Service.h"
#include "platform/WindowsPath.h"

#include <utility>
#include <vector>

namespace MirovaRegistration {

namespace {

using Platform::Hive;
using Platform::RegValue;
namespace Registry = Platform::Registry;

constexpr const char* kClasses = "SOFTWARE\\Classes\\";
constexpr const char* kClassName = "OvrinMirovaMain Class";
// The automation marshaller of dual interfaces.
constexpr const char* kAutomationMarshaller = "{00020424-0000-0000-C000-000000000046}";

// One key of the registration below the classes root, with its values.
struct ClassKey {
    // Relative to kClasses, which Register and Unregister put in front.
    std::string path;
    std::vector<std::pair<std::string, std::string>> values;
    bool removed = false;     // unregistering deletes it with everything below
    bool forceRemove = false; // registering replaces it whole
};

Hive HiveOf(Scope scope)
{
    return scope == Scope::Machine ? Hive::LocalMachine : Hive::CurrentUser;
}

std::string AppIdKey()
{
    return std::string(kClasses) + "AppID\\" + kAppId;
}

// GCC 12's optimiser reports an overlapping memcpy (-Wrestrict) inside
// std::string for "literal" + std::string below: a known false positive
// (GCC bug 105651), the two strings never share memory.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// The quotes keep a path with spaces, such as one below Program Files, together as one program
// name; LocalServer takes them off again.
std::string Quoted(const std::filesystem::path& module)
{
    return "\"" + Platform::WindowsPath(module) + "\"";
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Only the interface's own key is marked removed, as deleting it takes the two subkeys along.
void AddInterface(std::vector<ClassKey>& keys, const char* iid, const char* name)
{
    const std::string key = std::string("Interface\\") + iid;
    keys.push_back({key, {{"", name}}, true});
    keys.push_back({key + "\\ProxyStubClsid32", {{"", kAutomationMarshaller}}});
    keys.push_back({key + "\\TypeLib", {{"", kLibId}, {"Version", "3.0"}}});
}

// A text value of the classes root, the user's over the machine's.
std::optional<std::string> ClassesText(const std::string& key, const std::string& name)
{
    // The first hive that has the key decides, even when the value is missing there: a user's key
    // without it hides the machine's.
    for (const Hive hive : {Hive::CurrentUser, Hive::LocalMachine})
        if (Registry::KeyExists(hive, kClasses + key)) {
            const auto value = Registry::GetValue(hive, kClasses + key, name);
            return value ? std::optional(value->text) : std::nullopt;
        }
    return std::nullopt;
}

// The keys of the registration for the program at module, in the order
// they are written.
std::vector<ClassKey> Keys(const std::filesystem::path& module)
{
    const std::string clsid = std::string("CLSID\\") + kClsid;
    const std::string typeLib = std::string("TypeLib\\") + kLibId;
    // Order matters: the CLSID key has forceRemove, so it must precede its subkeys, or replacing
    // it would delete what was just written. The AppID key has no forceRemove, so registering
    // again keeps a LocalService value set on it.
    std::vector<ClassKey> keys = {
        {std::string("AppID\\") + kAppId, {{"", "OvrinMirova"}}, true},
        {"AppID\\mirovasvc.exe", {{"AppID", kAppId}}, true},
        {kProgId, {{"", kClassName}}, true},
        {std::string(kProgId) + "\\CLSID", {{"", kClsid}}},
        {kVersionIndependentProgId, {{"", kClassName}}, true},
        {std::string(kVersionIndependentProgId) + "\\CLSID", {{"", kClsid}}},
        {std::string(kVersionIndependentProgId) + "\\CurVer", {{"", kProgId}}},
        {clsid, {{"", kClassName}, {"AppID", kAppId}}, true, true},
        {clsid + "\\ProgID", {{"", kProgId}}},
        {clsid + "\\VersionIndependentProgID", {{"", kVersionIndependentProgId}}},
        {clsid + "\\Programmable", {}, false, true},
        {clsid + "\\LocalServer32", {{"", Quoted(module)}, {"ThreadingModel", "Apartment"}}},
        {clsid + "\\TypeLib", {{"", kLibId}}},
        {typeLib, {}, true},
        {typeLib + "\\3.0", {{"", "Ovrin Mirova 3.0 Type Library"}}},
        {typeLib + "\\3.0\\FLAGS", {{"", "0"}}},
        {typeLib + "\\3.0\\0\\win64", {{"", Platform::WindowsPath(module)}}},
        {typeLib + "\\3.0\\HELPDIR", {{"", Platform::WindowsPath(module.parent_path())}}},
    };
    AddInterface(keys, kIidMain, "IOvrinMirovaMain");
    AddInterface(keys, kIidControl, "IOvrinMirovaControl");
    AddInterface(keys, kIidEvents, "_IOvrinMirovaEvents");
    return keys;
}

} // namespace

bool Register(Scope scope, const std::filesystem::path& module)
{
    const Hive hive = HiveOf(scope);
    bool written = true;
    for (const ClassKey& key : Keys(module)) {
        const std::string path = kClasses + key.path;
        if (key.forceRemove)
            Registry::DeleteKey(hive, path);
        // The registry call stands before && written so that it runs even after an earlier
        // failure: one failed key makes the result false but does not stop the rest.
        written = Registry::CreateKey(hive, path) && written;
        for (const auto& [name, text] : key.values)
            written = Registry::SetValue(hive, path, name, RegValue::String(text)) && written;
    }
    return written;
}

bool Unregister(Scope scope)
{
    const Hive hive = HiveOf(scope);
    bool removed = true;
    // Only the paths and the removed flags matter here, so an empty module will do. Keys that are
    // already absent are skipped and do not count as failures.
    for (const ClassKey& key : Keys({}))
        if (key.removed && Registry::KeyExists(hive, kClasses + key.path))
            removed = Registry::DeleteKey(hive, kClasses + key.path) && removed;
    return removed;
}

// The value lives in the AppID key, so Unregister deletes it too and it has to be set again after
// a new registration.
bool SetLocalService(Scope scope, const std::string& service)
{
    return Registry::SetValue(HiveOf(scope), AppIdKey(), "LocalService", RegValue::String(service));
}

void RemoveLocalService(Scope scope)
{
    Registry::DeleteValue(HiveOf(scope), AppIdKey(), "LocalService");
}

std::string LocalService()
{
    // Value by value: a per-user AppID (a test registration) has no
    // LocalService and does not hide the machine's service.
    const std::string key = kClasses + std::string("AppID\\") + kAppId;
    for (const Hive hive : {Hive::CurrentUser, Hive::LocalMachine})
        if (const auto value = Registry::GetValue(hive, key, "LocalService"); value && !value->text.empty())
            return value->text;
    return "";
}

std::optional<std::filesystem::path> LocalServer()
{
    auto command = ClassesText(std::string("CLSID\\") + kClsid + "\\LocalServer32", "");
    if (!command || command->empty())
        return std::nullopt;
    // Strips the pair of quotes that Quoted added. The size test keeps a lone quote from counting
    // as both ends, and a command with arguments after the closing quote stays whole.
    if (command->size() >= 2 && command->front() == '"' && command->back() == '"')
        *command = command->substr(1, command->size() - 2);
    return Platform::HostPath(*command);
}

bool InstallService(const std::filesystem::path& module, std::string& failure)
{
    namespace Services = Platform::ServiceManager;
    // An installed service is left as it is, image path included, even when module names another
    // program.
    if (Services::QueryServiceConfig(kServiceName))
        return true;
    Platform::ServiceConfig config;
    config.name = kServiceName;
    config.imagePath = Quoted(module);
    config.dependencies = {"RPCSS"};
    if (Services::CreateService(config))
        return true;
    failure = "Could not open Service Manager";
    return false;
}

bool UninstallService(std::string& failure)
{
    namespace Services = Platform::ServiceManager;
    if (!Services::QueryServiceConfig(kServiceName)) {
        // An entry whose configuration cannot be read (a damaged one) is
        // installed but cannot be opened to stop and delete it.
        const std::string key = std::string("SYSTEM\\CurrentControlSet\\Services\\") + kServiceName;
        if (!Registry::KeyExists(Hive::LocalMachine, key))
            return true;
        failure = "Could not open service";
        return false;
    }
    // A running service is stopped and waited for before it is deleted. The || chain runs in
    // order: a refused stop request fails at once, without the wait.
    if (Services::QueryServiceStatus(kServiceName).state != Platform::SERVICE_STOPPED &&
        (!Services::ControlService(kServiceName, Platform::SERVICE_CONTROL_STOP) ||
         !Services::WaitServiceStopped(kServiceName))) {
        failure = "Could not stop service";
        return false;
    }
    if (Services::DeleteService(kServiceName))
        return true;
    failure = "Could not delete service";
    return false;
}

} // namespace MirovaRegistration
