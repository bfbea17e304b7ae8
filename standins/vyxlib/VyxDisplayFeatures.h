#pragma once
// The per-display features as the driver keeps them: the machine file gives
// what each display can do and the state it starts with; what was set since
// lives in the registry below the adapter's driver key (DisplayFeatureKey),
// so it survives the programs and is shared by every running library.
#include "standins/vyxlib/VyxMachine.h"

#include <string>
#include <vector>

namespace VyxSim {

// The stored names of the settable features.
namespace DisplayFeature {
constexpr const char* kGpuScaling = "GPUScaling";
constexpr const char* kPreservedAspectRatio = "PreservedAspectRatio";
constexpr const char* kImageExpansion = "ImageExpansion";
constexpr const char* kGlidra = "Glidra";
constexpr const char* kVirtualResolution = "VirtualResolution";
} // namespace DisplayFeature

// The states in force: a stored DWORD, else the fixture's.
struct DisplayFeatureStates {
    int gpuScaling = 0;
    int preservedAspectRatio = 0;
    int imageExpansion = 0;
    int glidra = 0;
    int virtualResolution = 0;
};

DisplayFeatureStates ReadDisplayFeatures(const Adapter& adapter, const Display& display);

// Stores several states of the display at once (one registry write).
bool StoreDisplayFeatures(const Adapter& adapter, const Display& display,
                          const std::vector<std::pair<std::string, int>>& states);

// The scaling mode the states make: 0 preserve aspect ratio, 1 full panel, 2 center.
int ScalingModeOf(const Display& display, const DisplayFeatureStates& states);

// The connected display with that logical index, null when none.
const Display* FindConnectedDisplay(const Adapter& adapter, int displayLogicalIndex);

} // namespace VyxSim
