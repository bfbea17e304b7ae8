// The host's basic self-check: starts the log as its settings say, then
// prints what the host core sees of the simulated machine.
#include "core/ComponentId.h"
#include "core/Log.h"
#include "core/RegistryAccess.h"
#include "platform/Desktop.h"
#include "platform/MachineRoot.h"
#include "platform/System.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Goes through the host core's services in one pass and prints what each reports: machine root,
// system version, component count, the host's registry key, desktop windows and the log. The log
// is started first and closed last, so both debug messages fall between the two calls. A missing
// key or a log that is off shows in the output but does not change the exit code, which is 0.
int main()
{
    const bool logging = Log::Init();
    Log::DebugF(ComponentId::Unknown, "kxselfcheck started");

    std::printf("machine root: %s\n", Platform::MachineRoot().c_str());

    const Platform::OsVersion os = Platform::GetOsVersion();
    std::printf("os: %d.%d build %d, product type %d, %s\n", os.major, os.minor, os.build, os.productType,
                Platform::Is64BitOS() ? "64-bit" : "32-bit");

    std::printf("component names: %d\n", ComponentId::Count);

    const char* hostKey = "SOFTWARE\\Ovrin\\KX";
    // The map keeps the values sorted by name, so they print in that order.
    std::map<std::string, std::string> values;
    std::vector<std::string> subKeys;
    RegistryAccess::ReadStringValues(Platform::Hive::CurrentUser, hostKey, values);
    RegistryAccess::EnumerateSubKeys(Platform::Hive::CurrentUser, hostKey, subKeys);
    std::printf("HKCU\\%s: %s, %zu string values, %zu sub keys\n", hostKey,
                RegistryAccess::KeyExists(Platform::Hive::CurrentUser, hostKey) ? "present" : "missing",
                values.size(), subKeys.size());
    for (const auto& [name, text] : values)
        std::printf("  %s = %s\n", name.c_str(), text.c_str());
    for (const auto& name : subKeys)
        std::printf("  [%s]\n", name.c_str());

    std::printf("desktop windows: %zu\n", Platform::EnumWindows().size());
    std::printf("log: %s\n", logging ? "on" : "off");

    Log::DebugF(ComponentId::Unknown, "kxselfcheck done");
    Log::Close();
    return 0;
}
