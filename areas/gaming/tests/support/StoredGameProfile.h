#pragma once
// A game's own 3D value changed in the driver's store, as another program
// changes it.
#include "standins/vyxlib/VyxProfileStore.h"

#include <string>

namespace PageTest {

// Sets the property key of the profile that the store's 3D_User area assigns
// to the executable fileName; how many properties it set, -1 when the store
// could not be written.
inline int SetStoredGameValue(const std::string& fileName, const std::string& key, const std::string& value)
{
    int found = 0;
    const int written = VyxSim::EditProfileStore([&](VyxSim::ProfileStore& store) {
        VyxSim::StoreArea* area = store.FindArea("3D_User");
        if (!area)
            return VyxSim::kStoreUnchanged;
        for (const VyxSim::StoreAssignment& assigned : area->assignments)
            if (assigned.fileName == fileName && assigned.profile)
                for (VyxSim::StoreProfile& profile : area->profiles)
                    if (profile.name == *assigned.profile)
                        for (VyxSim::StoreProperty& property : profile.properties)
                            if (property.name == key) {
                                property.value = value;
                                ++found;
                            }
        return found ? 0 : VyxSim::kStoreUnchanged;
    });
    return written == 0 ? found : -1;
}

} // namespace PageTest
