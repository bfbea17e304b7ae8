/*
 * Reads and stores a display's scaling settings in the registry and derives its scaling mode from
 * them. The settings lie under a key for the display, but GPU scaling can also have a binary value
 * under the adapter's driver key. Reading prefers that second value when asked to look there, and
 * storing updates it only where it already exists, so the two places stay in step.
 */
#include "standins/vyxlib/VyxDisplayFeatures.h"

#include "platform/Registry.h"

#include <cstdint>

namespace VyxSim {

DisplayFeatureStates ReadDisplayFeatures(const Adapter& adapter, const Display& display, GpuScalingRead gpuScaling)
{
    const auto stored = Platform::Registry::EnumValues(Platform::Hive::LocalMachine,
                                                       DisplayFeatureKey(adapter, display.logicalIndex));
    DisplayFeatureStates states;
    std::optional<int> kept;
    if (gpuScaling == GpuScalingRead::WithClassKey)
        kept = ClassKeyGpuScaling(adapter, display);
    if (kept) {
        states.gpuScaling = *kept;
        states.gpuScalingInClassKey = true;
    } else {
        // Reached also when the class key was asked for but holds no usable value.
        states.gpuScaling = StoredDword(stored, DisplayFeature::kGpuScaling, display.gpuScaling.current);
    }
    states.preservedAspectRatio =
        StoredDword(stored, DisplayFeature::kPreservedAspectRatio, display.preservedAspectRatio.current);
    states.imageExpansion = StoredDword(stored, DisplayFeature::kImageExpansion, display.imageExpansion.current);
    states.glidra = StoredDword(stored, DisplayFeature::kGlidra, display.glidraCurrent);
    states.virtualResolution =
        StoredDword(stored, DisplayFeature::kVirtualResolution, display.virtualResolutionCurrent);
    return states;
}

std::string ClassKeyGpuScalingName(const Adapter& adapter, const Display& display)
{
    // The two indexes follow the name without a separator: adapter 0 and display 1 add "01".
    return std::string(DisplayFeature::kGpuScaling) + std::to_string(adapter.index) +
           std::to_string(display.logicalIndex);
}

std::optional<int> ClassKeyGpuScaling(const Adapter& adapter, const Display& display)
{
    if (adapter.driverPath.empty())
        return std::nullopt;
    const auto value = Platform::Registry::GetValue(Platform::Hive::LocalMachine, DriverKey(adapter),
                                                    ClassKeyGpuScalingName(adapter, display));
    // One to four bytes of binary data count as a value; another type or length is treated as
    // absent.
    if (!value || value->type != Platform::RegType::Binary || value->bytes.empty() || value->bytes.size() > 4)
        return std::nullopt;
    // The lowest byte is the state, as the value is little-endian: 02 00 00 00 reads as 2.
    return value->bytes[0];
}

bool StoreDisplayFeatures(const Adapter& adapter, const Display& display,
                          const std::vector<std::pair<std::string, int>>& states)
{
    if (adapter.driverPath.empty())
        return false;
    std::vector<std::pair<std::string, Platform::RegValue>> values;
    for (const auto& [name, state] : states)
        values.emplace_back(name, Platform::RegValue::Dword(static_cast<std::uint32_t>(state)));
    // This key is written first; if the class key write below fails, the result is false although
    // these values are stored.
    if (!Platform::Registry::SetValues(Platform::Hive::LocalMachine, DisplayFeatureKey(adapter, display.logicalIndex),
                                       values))
        return false;
    for (const auto& [name, state] : states) {
        // Tests whether the value exists, not what it is, so a stored state of 0 is updated too.
        if (name != DisplayFeature::kGpuScaling || !ClassKeyGpuScaling(adapter, display))
            continue;
        // Four little-endian bytes, as Vyx2_Adapter_RegValueInt_Set stores them.
        const auto v = static_cast<std::uint32_t>(state);
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                        static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        if (!Platform::Registry::SetValue(Platform::Hive::LocalMachine, DriverKey(adapter),
                                          ClassKeyGpuScalingName(adapter, display),
                                          Platform::RegValue::Binary(std::move(bytes))))
            return false;
    }
    return true;
}

// Gives 0 for expansion that keeps the aspect ratio, 1 for expansion that does not, and 2 without
// expansion. A setting the display does not support counts as off, whatever is stored.
int ScalingModeOf(const Display& display, const DisplayFeatureStates& states)
{
    const bool expanding = display.imageExpansion.supported && states.imageExpansion == 1;
    if (!expanding)
        return 2;
    return display.preservedAspectRatio.supported && states.preservedAspectRatio == 1 ? 0 : 1;
}

// The pointer leads into the adapter's own list, so it must not outlive that list. Null means no
// connected display has the index.
const Display* FindConnectedDisplay(const Adapter& adapter, int displayLogicalIndex)
{
    for (const Display& display : adapter.displays)
        if (display.logicalIndex == displayLogicalIndex && display.connected)
            return &display;
    return nullptr;
}

} // namespace VyxSim
