#pragma once
// The per-display features as the driver keeps them: the machine file gives
// what each display can do and the state it starts with; what was set since
// lives in the registry below the adapter's driver key (DisplayFeatureKey),
// so it survives the programs and is shared by every running library.
#include "standins/vyxlib/VyxMachine.h"

#include <optional>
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

// The states in force: a stored DWORD, else the fixture's. GPU scaling: the
// value the host keeps in the GPU's class key first (ClassKeyGpuScaling).
struct DisplayFeatureStates {
    int gpuScaling = 0;
    // The state comes from the class key, which makes the host count the
    // display as having GPU scaling whatever the machine file says.
    bool gpuScalingInClassKey = false;
    int preservedAspectRatio = 0;
    int imageExpansion = 0;
    int glidra = 0;
    int virtualResolution = 0;
};

// Which GPU-scaling state a read needs: the class key's value is read only
// for the GPU-scaling state (a read of the whole driver key), not for the others.
enum class GpuScalingRead { WithClassKey, Stored };

DisplayFeatureStates ReadDisplayFeatures(const Adapter& adapter, const Display& display,
                                         GpuScalingRead gpuScaling = GpuScalingRead::WithClassKey);

// The GPU-scaling value the host keeps in the GPU's class key:
// "GPUScaling<adapter index><display logical index>", four bytes written by
// Vyx2_Adapter_RegValueInt_Set.
std::string ClassKeyGpuScalingName(const Adapter& adapter, const Display& display);
// Its state (the first byte) when it is a value the host reads there: a
// REG_BINARY of 1 to 4 bytes. None for any other value or none at all.
std::optional<int> ClassKeyGpuScaling(const Adapter& adapter, const Display& display);

// Stores several states of the display at once (one registry write); a GPU
// scaling state also replaces the class key's value when the host reads one
// there, so that what is stored and what the host reads stay one state.
bool StoreDisplayFeatures(const Adapter& adapter, const Display& display,
                          const std::vector<std::pair<std::string, int>>& states);

// The scaling mode the states make: 0 preserve aspect ratio, 1 full panel, 2 center.
int ScalingModeOf(const Display& display, const DisplayFeatureStates& states);

// The connected display with that logical index, null when none.
const Display* FindConnectedDisplay(const Adapter& adapter, int displayLogicalIndex);

} // namespace VyxSim
