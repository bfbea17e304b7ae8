#pragma once
// What the tuning tests share: the driver's tuning state of an adapter, read
// through a new binding of the library.
#include "areas/gaming/runtime/TunaraBackends.h"
#include "core/base/VyxApi.h"
#include "core/host/TunaraSettings.h"

#include <gtest/gtest.h>

namespace TunaraTest {

// What the driver holds for an adapter, read through a new binding of the
// library: its kept state, not a copy of the host's.
inline TunaraGpuSettings Driver(int adapterIndex)
{
    VyxApi::Unload();
    VyxApi::Load();
    int supported = 0;
    int enabled = 0;
    int version = 0;
    VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara_Caps, adapterIndex, &supported, &enabled, &version);
    return version == 5 ? Runtime::Tunara::ReadV5(adapterIndex) : Runtime::Tunara::ReadV6(adapterIndex);
}

// One feature of what the driver holds; an empty one (a failure) when the
// adapter has no such feature.
inline TunaraSetting DriverFeature(int adapterIndex, int featureId)
{
    const TunaraGpuSettings gpu = Driver(adapterIndex);
    const auto feature = gpu.settings.find(featureId);
    EXPECT_NE(feature, gpu.settings.end()) << "adapter " << adapterIndex << " feature " << featureId;
    return feature == gpu.settings.end() ? TunaraSetting{} : feature->second;
}

} // namespace TunaraTest
