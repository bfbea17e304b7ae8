#include "standins/vyxlib/VyxDisplayFeatures.h"

#include "platform/Registry.h"

namespace VyxSim {

DisplayFeatureStates ReadDisplayFeatures(const Adapter& adapter, const Display& display)
{
    const auto stored = Platform::Registry::EnumValues(Platform::Hive::LocalMachine,
                                                       DisplayFeatureKey(adapter, display.logicalIndex));
    DisplayFeatureStates states;
    states.gpuScaling = StoredDword(stored, DisplayFeature::kGpuScaling, display.gpuScaling.current);
    states.preservedAspectRatio =
        StoredDword(stored, DisplayFeature::kPreservedAspectRatio, display.preservedAspectRatio.current);
    states.imageExpansion = StoredDword(stored, DisplayFeature::kImageExpansion, display.imageExpansion.current);
    states.glidra = StoredDword(stored, DisplayFeature::kGlidra, display.glidraCurrent);
    states.virtualResolution =
        StoredDword(stored, DisplayFeature::kVirtualResolution, display.virtualResolutionCurrent);
    return states;
}

bool StoreDisplayFeatures(const Adapter& adapter, const Display& display,
                          const std::vector<std::pair<std::string, int>>& states)
{
    if (adapter.driverPath.empty())
        return false;
    std::vector<std::pair<std::string, Platform::RegValue>> values;
    for (const auto& [name, state] : states)
        values.emplace_back(name, Platform::RegValue::Dword(static_cast<std::uint32_t>(state)));
    return Platform::Registry::SetValues(Platform::Hive::LocalMachine, DisplayFeatureKey(adapter, display.logicalIndex),
                                         values);
}

int ScalingModeOf(const Display& display, const DisplayFeatureStates& states)
{
    const bool expanding = display.imageExpansion.supported && states.imageExpansion == 1;
    if (!expanding)
        return 2;
    return display.preservedAspectRatio.supported && states.preservedAspectRatio == 1 ? 0 : 1;
}

const Display* FindConnectedDisplay(const Adapter& adapter, int displayLogicalIndex)
{
    for (const Display& display : adapter.displays)
        if (display.logicalIndex == displayLogicalIndex && display.connected)
            return &display;
    return nullptr;
}

} // namespace VyxSim
