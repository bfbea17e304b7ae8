// The driver's application-profile store, driver/profiles.json, which the
// library rewrites and users and fixtures edit: parsed, written back and
// parsed again, then searched as the library searches it.
#include "standins/vyxlib/VyxProfileStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    auto store = VyxSim::ParseProfileStore(std::string(reinterpret_cast<const char*>(data), size), &error);
    if (!store)
        return 0;
    // What the store writes, it reads back alike.
    auto again = VyxSim::ParseProfileStore(VyxSim::ProfileStoreJson(*store), &error);
    if (!again || again->areas.size() != store->areas.size() || again->release != store->release)
        std::abort();
    for (const VyxSim::StoreArea& area : store->areas)
        for (const VyxSim::StoreAssignment& a : area.assignments) {
            const std::string version = a.version.value_or("");
            const VyxSim::StoreAssignment* found =
                area.Match(a.fileName.value_or(""), a.path.value_or(""), &version);
            if (a.fileName && !found)
                std::abort();
            if (found && found->profile)
                if (const VyxSim::StoreProfile* profile = area.FindProfile(*found->profile))
                    for (const VyxSim::StoreProperty& p : profile->properties)
                        VyxSim::PropertyData(p);
        }
    return 0;
}
