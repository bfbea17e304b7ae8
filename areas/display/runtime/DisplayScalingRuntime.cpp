#include "areas/display/runtime/DisplayScalingRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/SystemServices.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace Runtime {

namespace {

constexpr const char* kScalingClassKey = "SYSTEM\\ControlSet001\\Control\\Class\\";
constexpr int kDriverPathOption = 1;
constexpr int kPreservedAspectRatio = 0;
constexpr int kFullPanel = 1;
constexpr int kCentered = 2;

std::string GpuScalingValueName(const VyxDisplayID& id)
{
    return "GPUScaling" + std::to_string(id.logicalAdapterIndex) + std::to_string(id.displayLogicalIndex);
}

std::string ImageScaleValueName(const VyxDisplayID& id)
{
    return "CurrentImageScale," + std::to_string(id.logicalAdapterIndex) + "," +
           std::to_string(id.displayLogicalIndex);
}

bool IsScalingMode(std::int64_t mode)
{
    return mode >= kPreservedAspectRatio && mode <= kCentered;
}

// The state stored in the GPU's class key: a REG_BINARY of 1 to 4 bytes whose
// first byte says on (non-zero) or off. None for any other value.
std::optional<bool> ReadStoredGpuScaling(const VyxDisplayID& id, int gpuBdf)
{
    const Core::GPURecord gpu = ServiceLocator::GetSystemServices()->GetGPU(gpuBdf);
    if (gpu.GetDriverPath().empty())
        return std::nullopt;
    const auto value = Platform::Registry::GetValue(Platform::Hive::LocalMachine,
                                                    kScalingClassKey + gpu.GetDriverPath(), GpuScalingValueName(id));
    if (!value || value->type != Platform::RegType::Binary || value->bytes.empty() || value->bytes.size() > 4)
        return std::nullopt;
    return value->bytes[0] != 0;
}

// The modes the display offers and the one it has, from the library's
// aspect-ratio and image-expansion switches.
void ReadScalingModes(const VyxDisplayID& id, DisplayScalingState& state)
{
    const int a = id.logicalAdapterIndex;
    const int d = id.displayLogicalIndex;
    int parSupported = -1, parCurrent = -1, parDefault = -1;
    int ieSupported = -1, ieCurrent = -1, ieDefault = -1;
    VyxApi::Call(&VyxEntryPoints::Vyx2_Display_PreservedAspectRatio_Get, a, d, &parSupported, &parCurrent, &parDefault);
    const bool expansionAvailable = VyxApi::Call(&VyxEntryPoints::Vyx2_Display_ImageExpansion_Get, a, d, &ieSupported,
                                                 &ieCurrent, &ieDefault) == 0 &&
                                    ieSupported == 1;

    // The mode last chosen for a display without the aspect-ratio switch,
    // whose mode the library cannot tell.
    std::optional<int> chosen;
    std::uint32_t stored = 0;
    if (parSupported == 0 && RegistryAccess::ReadDword(DisplayScalingRuntime::ScalingModeKey,
                                                       ImageScaleValueName(id).c_str(), &stored) &&
        IsScalingMode(stored))
        chosen = static_cast<int>(stored);

    // The driver reports image expansion only while the image is expanded: a
    // centred display reports none. A display that keeps the aspect ratio
    // scales its image, so it can expand or centre it; so can one that was
    // set to full panel or center before.
    const bool keepsAspect = parSupported > 0;
    const bool expands = expansionAvailable || keepsAspect || (chosen && *chosen != kPreservedAspectRatio);
    if (keepsAspect)
        state.scalingModes.push_back(kPreservedAspectRatio);
    if (expands) {
        state.scalingModes.push_back(kFullPanel);
        state.scalingModes.push_back(kCentered);
    }

    state.scalingMode = expansionAvailable ? (parCurrent != 1 ? kFullPanel : kPreservedAspectRatio) : kCentered;
    // The mode chosen counts where the display offers it: the mode shown is
    // always one of those offered.
    if (chosen && std::find(state.scalingModes.begin(), state.scalingModes.end(), *chosen) != state.scalingModes.end())
        state.scalingMode = *chosen;
}

} // namespace

DisplayScalingRuntime::DisplayScalingRuntime()
    : PerDisplayRuntime(ComponentId::DisplayScalingRuntime, "DISPLAYSCALING")
{
}

DisplayScalingState DisplayScalingRuntime::ReadDisplay(const VyxDisplayID& id, const Core::DisplayRecord& display)
{
    DisplayScalingState state;
    const int a = id.logicalAdapterIndex;
    const int d = id.displayLogicalIndex;

    if (const auto stored = ReadStoredGpuScaling(id, display.gpuBdf)) {
        state.gpuScalingSupported = true;
        state.gpuScalingOn = *stored;
    } else {
        int supported = 0, current = 0, defaultState = 0;
        // A failed query reads as not supported and off, whatever it left.
        const int result =
            VyxApi::Call(&VyxEntryPoints::Vyx2_DFP_GPUScalingEnable_Get, a, d, &supported, &current, &defaultState);
        if (result == 0) {
            state.gpuScalingSupported = supported != 0;
            state.gpuScalingOn = current != 0;
        }
    }

    ReadScalingModes(id, state);
    return state;
}

bool DisplayScalingRuntime::SetGPUScaling(const VyxDisplayID& id, bool& on)
{
    SemaphoreLockGuard guard(lock_);
    RefreshLocked();
    DisplayScalingState* record = FindLocked(id);
    if (!record)
        return false;
    if (record->gpuScalingOn == on)
        return true;
    const int a = record->id.logicalAdapterIndex;
    const int d = record->id.displayLogicalIndex;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_DFP_GPUScalingEnable_Set, a, d, on ? 1 : 0) != 0)
        return false;
    int supported = -1, current = -1, defaultState = -1;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_DFP_GPUScalingEnable_Get, a, d, &supported, &current, &defaultState) != 0)
        return false;
    record->gpuScalingOn = current == 1;
    // Kept in the GPU's class key, which the next read prefers, only once the
    // driver switched: a refused switch must not read as done later.
    const std::string valueName = GpuScalingValueName(record->id);
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueInt_Set, a, kDriverPathOption, nullptr, valueName.c_str(),
                     record->gpuScalingOn ? 1 : 0) != 0)
        Log::ErrorF(ComponentId::DisplayScalingRuntime, "Failed to store %s", valueName.c_str());
    on = record->gpuScalingOn;
    return true;
}

bool DisplayScalingRuntime::SetScalingMode(const VyxDisplayID& id, int mode)
{
    if (!IsScalingMode(mode))
        return false;
    SemaphoreLockGuard guard(lock_);
    RefreshLocked();
    DisplayScalingState* record = FindLocked(id);
    if (!record)
        return false;
    if (record->scalingMode == mode)
        return true;
    if (std::find(record->scalingModes.begin(), record->scalingModes.end(), mode) == record->scalingModes.end()) {
        Log::WarningF(ComponentId::DisplayScalingRuntime, "Scaling mode %d is not offered by display %d of adapter %d",
                      mode, record->id.displayLogicalIndex, record->id.logicalAdapterIndex);
        return false;
    }
    const int a = record->id.logicalAdapterIndex;
    const int d = record->id.displayLogicalIndex;
    const int result = mode == kPreservedAspectRatio
                           ? VyxApi::Call(&VyxEntryPoints::Vyx2_Display_PreservedAspectRatio_Set, a, d, 1)
                           : VyxApi::Call(&VyxEntryPoints::Vyx2_Display_ImageExpansion_Set, a, d,
                                          mode == kFullPanel ? 1 : 0);
    if (result != 0)
        return false;
    const std::uint32_t stored = static_cast<std::uint32_t>(mode);
    RegistryAccess::WriteDword(ScalingModeKey, ImageScaleValueName(record->id).c_str(), &stored);
    record->scalingMode = mode;
    return true;
}

} // namespace Runtime

Runtime::DisplayScalingRuntime* ServiceLocator::GetDisplayScalingRuntime()
{
    return Get<Runtime::DisplayScalingRuntime, Place::DisplayScalingRuntime>();
}
